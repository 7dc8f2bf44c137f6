// The process entry shared by every stage: banner, general options, game directory, mounting
// and dispatch to one stage.
#pragma once

#include <string>
#include <vector>

// Removes -connect, -fs_basepath and -fs_game with their values wherever they stand, acting on
// -connect at once; returns the arguments left, in order.
std::vector<std::string> TakeGeneralOptions(const std::vector<std::string>& args);

// Runs zcomp on the arguments (without the program name); returns the exit status.
int ZcompMain(const std::vector<std::string>& args);
