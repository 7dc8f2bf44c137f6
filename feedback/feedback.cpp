#include "feedback/feedback.h"

#include "common/console.h"

void InstallFeedback() { SetMessageSink({SendFeedbackMessage, CloseFeedbackConnection}); }

void OpenFeedbackConnection(const std::string&) {}

void SendFeedbackMessage(int, const char* text) { WriteConsole(text); }

void CloseFeedbackConnection() {}
