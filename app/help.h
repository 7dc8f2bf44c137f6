// zcomp -help: the stages and the general options, and each stage's switches.
#pragma once

#include <string>
#include <vector>

#include "common/switches.h"

// When the arguments (general options removed) ask for help, prints it and returns true:
// "-help" (or -h, --help) alone lists the stages and the general options; "-help STAGE", or a
// help switch among a stage's arguments, lists that stage's switches.
bool PrintRequestedHelp(const std::vector<std::string>& args, const SwitchTable& general);
