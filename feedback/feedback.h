// Editor feedback: every printed message of levels 0 to 3 mirrored to a connected level editor.
#pragma once

#include <string>

// Routes the console's messages through this layer; called once at start-up.
void InstallFeedback();
void OpenFeedbackConnection(const std::string& address);
void SendFeedbackMessage(int level, const char* text);
void CloseFeedbackConnection();
