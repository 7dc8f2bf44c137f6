// The information mode (-info) and the texture-only mode (-onlytextures).
#pragma once

#include <string>
#include <vector>

// Prints the size report of each named level file.
void RunInfo(const std::vector<std::string>& names);
[[noreturn]] void UpdateTexturesOnly();
