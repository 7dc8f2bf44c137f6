// The visibility stage.
#pragma once

#include <string>
#include <vector>

#include "common/switches.h"

// The stage's switches: what it reads and zcomp -vis -help lists.
SwitchTable VisSwitches();

// args starts at the stage switch itself.
void RunVisStage(const std::vector<std::string>& args);
