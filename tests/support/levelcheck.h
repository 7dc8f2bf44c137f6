// The level-file checker: every structural invariant of the level arrays, beyond what loading
// already enforces. Run it on every level the tests write.
#pragma once

#include <string>
#include <vector>

// Problems found in the level arrays as they are in memory; empty when the level is sound.
std::vector<std::string> CheckLevelData();
// Loads the file (fatal on the loader's own checks) and checks it.
std::vector<std::string> CheckLevelFile(const std::string& path);
