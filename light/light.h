// The lighting stages.
#pragma once

#include <string>
#include <vector>

// args starts at the stage switch itself.
void RunLightStage(const std::vector<std::string>& args);
void RunVolumeLightStage(const std::vector<std::string>& args);
