// The visibility stage.
#pragma once

#include <string>
#include <vector>

// args starts at the stage switch itself.
void RunVisStage(const std::vector<std::string>& args);
