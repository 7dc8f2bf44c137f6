// The level-file checker: every structural invariant of the level arrays, beyond what loading
// already enforces. Run it on every level the tests write.
#pragma once

#include <string>
#include <vector>

// Problems found in the level arrays as they are in memory; empty when the level is sound.
std::vector<std::string> CheckLevelData();
// What the watertightness check leaves out.
struct WatertightOptions {
  // Surfaces whose shader has one of these names (ignoring case) neither get nor give junctions,
  // as for shaders marked zcomp_notjunc or autosprite.
  std::vector<std::string> exemptShaders;
};
// T-junctions left in the planar and merged surfaces (-meta) of each model of the level arrays
// (a merged surface's triangles count one by one): a vertex of one surface that lies on an edge
// of another (within 0.1 of it and more than 0.3 from both ends)
// where that edge has no vertex of its own, while an edge of the vertex's own surface runs along
// the same line. Empty when every model is crack-free.
std::vector<std::string> CheckWatertight(const WatertightOptions& options = {});

// Loads the file (fatal on the loader's own checks) and checks it.
std::vector<std::string> CheckLevelFile(const std::string& path);
