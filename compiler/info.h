// The information mode (-info) and the texture-only mode (-onlytextures).
#pragma once

#include <string>
#include <vector>

// Prints the size report of each named level file; "-lightmaps <dir>" (and "-lightmapscale <n>")
// before the names also writes their lightmap pages there as PNG images.
void RunInfo(const std::vector<std::string>& args);
[[noreturn]] void UpdateTexturesOnly();
