// What the lighting passes (grid, lightmaps, vertex light, triangle soups) share: the light list
// as an array, the shader of every surface, the light grid's frame and the lights that may reach
// each block of grid points, and the counts the passes print. Built on the main thread by
// PrepareLightPasses and the grid set-up; read-only while the workers run, except the counts,
// which the work items add to once each.
#pragma once

#include <atomic>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "light/lightstate.h"

struct ShaderInfo;

// Grid points are grouped in blocks of this many per axis for the reach test of the lights.
constexpr int GRID_BLOCK_POINTS = 4;

struct LightPassData {
  std::vector<const Light*> lights;               // the light list in list order (newest first)
  std::vector<const ShaderInfo*> surfaceShaders;  // per level surface
  // Per level surface: its vertices' smoothed normals (light/phong.h), empty when it has none.
  std::vector<std::vector<Vec3>> smoothNormals;

  // The light grid: the first point and the points along each axis. Point index =
  // x + y * gridBounds[0] + z * gridBounds[0] * gridBounds[1].
  Vec3 gridMins = {};
  int gridBounds[3] = {0, 0, 0};
  // Per block of GRID_BLOCK_POINTS^3 points (x fastest): the lights that may reach it.
  int gridBlocks[3] = {0, 0, 0};
  std::vector<std::vector<const Light*>> gridBlockLights;
};

extern LightPassData& lightPasses;

struct LightPassStats {
  std::atomic<long long> visibleSamples{0};
  std::atomic<long long> occludedSamples{0};
};

extern LightPassStats& lightPassStats;

void ResetLightPasses();
