// The BSP stage: map source to level file.
#pragma once

#include <string>
#include <vector>

// args holds every argument left after the general options.
void RunBSPStage(const std::vector<std::string>& args);
