// The information mode (-info) and the texture-only mode (-onlytextures).
#pragma once

#include <string>
#include <vector>

#include "common/switches.h"

// Prints the size report of each named level file; "-lightmaps <dir>" (and "-lightmapscale <n>")
// before the names also writes their lightmap pages there as PNG images.
void RunInfo(const std::vector<std::string>& args);
// The switches of -info: what RunInfo reads and zcomp -info -help lists.
SwitchTable InfoSwitches();
[[noreturn]] void UpdateTexturesOnly();
