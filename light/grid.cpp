/*
 * Lays a regular grid of points over the world and stores eight bytes of light for each.
 * ReadGridSize sets the spacing, SetupLightGrid derives the origin and counts from it,
 * PrepareGridLights picks the lights for each block of points, and TraceGrid then lights one point
 * by index. To reuse ray results between passes, StartGridShadowPass must run after
 * PrepareGridLights and before the pass's first TraceGrid. TraceGrid writes only its own point's
 * slots in the shared arrays, so points can be lit at once, each worker with its own RayWork.
 */
#include "light/grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/threads.h"
#include "light/contribution.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
#include "light/passdata.h"
#include "light/trace.h"
#include "light/vertexlight.h"

namespace {

// Steps by which a grid point inside solid is moved to the corners of a cube around it.
constexpr float kGridNudgeSteps[2] = {9.0f, 18.0f};
// Most contributions one grid point gathers from the light list (the sun and the sky add theirs).
constexpr int kMaxGridContributions = 1023;

// The finite test is needed for infinity, which would pass the comparison with 0.
bool IsPositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

[[noreturn]] void BadGridSize(const char* value) {
  FatalError(
      "%s: world entity key \"gridsize\" is \"%s\": it must be three numbers above 0 (grid units along x, y and z, "
      "such as \"64 64 128\")",
      lightWorld.levelPath.c_str(), value);
}

// The grid point of an index, in solid moved to the first corner of a cube around it that is
// not; false when every corner of both cubes is solid.
bool GridPointOrigin(int index, Vec3& origin) {
  // x runs fastest, then y, then z: with bounds 10 x 8 x 4, index 95 is x 5, y 1, z 1.
  const int* bounds = lightPasses.gridBounds;
  int x = index % bounds[0];
  int y = (index / bounds[0]) % bounds[1];
  int z = index / (bounds[0] * bounds[1]);
  const int coords[3] = {x, y, z};
  for (int i = 0; i < 3; i++)
    origin[i] = lightPasses.gridMins[i] + static_cast<float>(coords[i]) * lightWorld.gridSize[i];
  if (!PointInSolidLeaf(origin)) return true;
  for (float step : kGridNudgeSteps) {
    for (int k = 0; k < 8; k++) {
      // Restarts from the unmoved point, so the steps do not add up. The bits of k choose the
      // signs: k = 5 moves +x, -y, +z.
      Vec3 corner = origin;
      for (int i = 0; i < 3; i++) corner[i] += (k & (1 << i)) ? step : -step;
      if (!PointInSolidLeaf(corner)) {
        origin = corner;
        return true;
      }
    }
  }
  return false;
}

// Must number blocks the way GridBlockBox unpacks them; otherwise a point would be lit from the
// list chosen for another box.
int GridBlockOf(int index) {
  const int* bounds = lightPasses.gridBounds;
  const int* blocks = lightPasses.gridBlocks;
  int x = index % bounds[0];
  int y = (index / bounds[0]) % bounds[1];
  int z = index / (bounds[0] * bounds[1]);
  return x / GRID_BLOCK_POINTS + (y / GRID_BLOCK_POINTS) * blocks[0] + (z / GRID_BLOCK_POINTS) * blocks[0] * blocks[1];
}

// A light's effect on one point, kept because the split into directed and ambient light needs the
// main direction, known only once the lights have been summed.
struct Contribution {
  Vec3 dir;
  Vec3 colour;
};

}  // namespace

void ReadGridSize() {
  if (entityTable.numEntities == 0) return;
  const char* value = GetKeyValue(&entityTable.entities[0], "gridsize");
  if (!value[0]) return;
  Vec3 size;
  const char* p = value;
  for (int i = 0; i < 3; i++) {
    char* end = nullptr;
    size[i] = strtof(p, &end);
    // No progress means no number was found: "64,64,128" stops at the first comma and fails on the
    // second round. strtof also accepts "inf" and "nan", which the finite test refuses.
    if (end == p || !IsPositiveFinite(size[i])) BadGridSize(value);
    p = end;
  }
  while (*p == ' ' || *p == '\t') p++;
  if (*p) BadGridSize(value);
  // Stored only once the whole value has passed; a missing or empty key leaves the size already
  // set.
  lightWorld.gridSize = size;
  Print("grid size = {%1.1f, %1.1f, %1.1f}\n", size[0], size[1], size[2]);
}

void SetupLightGrid() {
  const Vec3& size = lightWorld.gridSize;
  const char* path = lightWorld.levelPath.c_str();
  if (!IsPositiveFinite(size[0]) || !IsPositiveFinite(size[1]) || !IsPositiveFinite(size[2]))
    FatalError("SetupLightGrid: %s: grid size (%g %g %g) must be above 0 on every axis", path, size[0], size[1],
               size[2]);
  if (level.numModels == 0)
    FatalError("SetupLightGrid: %s: the level has no world model to place the light grid in", path);
  const LevelModel& world = level.models[0];
  for (int i = 0; i < 3; i++) {
    if (!std::isfinite(world.mins[i]) || !std::isfinite(world.maxs[i]) || world.mins[i] > world.maxs[i])
      FatalError(
          "SetupLightGrid: %s: the world model's bounds (%g %g %g) to (%g %g %g) are empty: there is no world to "
          "place the light grid in",
          path, world.mins[0], world.mins[1], world.mins[2], world.maxs[0], world.maxs[1], world.maxs[2]);
  }
  double points = 1;
  float counts[3];
  for (int i = 0; i < 3; i++) {
    // Points sit at whole multiples of the spacing, not at the world's corner. With size 64 and
    // bounds -100 to 200 the first is at -64 and the last at 192, which makes 5.
    lightPasses.gridMins[i] = size[i] * std::ceil(world.mins[i] / size[i]);
    float top = size[i] * std::floor(world.maxs[i] / size[i]);
    counts[i] = (top - lightPasses.gridMins[i]) / size[i] + 1.0f;
    // Bounds that hold no multiple, such as 10 to 50 at size 64, come out at 0 points; the clamp
    // catches rounding below that.
    if (counts[i] < 0.0f) counts[i] = 0.0f;
    points *= std::floor(counts[i]);
  }
  // In doubles: a count beyond the int range must be refused, not converted.
  bool tooMany = points * 8 >= static_cast<double>(MAX_MAP_LIGHTGRID + 1) * 8;
  // Each axis is checked by itself too: a count of 0 on one axis makes the product 0 and would
  // hide a huge count on another, which the conversion to int below could not hold.
  for (float count : counts) tooMany = tooMany || count > static_cast<float>(MAX_MAP_LIGHTGRID);
  if (tooMany) {
    LimitExceeded({FormatString("MAX_MAP_LIGHTGRID: %s: the world's bounds (%g %g %g) to (%g %g %g) at grid size (%g "
                                "%g %g) make %.0f x %.0f x %.0f = %.0f grid points, more than %i; give the world "
                                "entity a larger \"gridsize\"",
                                path, world.mins[0], world.mins[1], world.mins[2], world.maxs[0], world.maxs[1],
                                world.maxs[2], size[0], size[1], size[2], std::floor(counts[0]), std::floor(counts[1]),
                                std::floor(counts[2]), points, MAX_MAP_LIGHTGRID),
                   "MAX_MAP_LIGHTGRID", static_cast<long long>(points), MAX_MAP_LIGHTGRID, "grid points", "", true});
  }
  int total = 1;
  for (int i = 0; i < 3; i++) {
    lightPasses.gridBounds[i] = static_cast<int>(counts[i]);
    total *= lightPasses.gridBounds[i];
  }
  SetGridPoints(total);
  Print("%5i gridPoints\n", total);
}

void PrepareGridLights() {
  LightPassData& d = lightPasses;
  // Rounded up, so leftover points at the end of an axis get a block of their own.
  for (int i = 0; i < 3; i++) d.gridBlocks[i] = (d.gridBounds[i] + GRID_BLOCK_POINTS - 1) / GRID_BLOCK_POINTS;
  const int numBlocks = d.gridBlocks[0] * d.gridBlocks[1] * d.gridBlocks[2];
  d.gridBlockLights.assign(numBlocks, {});
  for (int b = 0; b < numBlocks; b++) {
    Vec3 mins, maxs;
    GridBlockBox(b, mins, maxs);
    // The lists are taken from the current lights, so they must be rebuilt whenever d.lights
    // changes.
    d.gridBlockLights[b] = LightsForGridPoints(d.lights, mins, maxs);
  }
}

void GridBlockBox(int block, Vec3& mins, Vec3& maxs) {
  const LightPassData& d = lightPasses;
  // A point of a block lies within its box, or up to the largest nudge out of solid beyond it.
  const float nudge = kGridNudgeSteps[1];
  const int coords[3] = {block % d.gridBlocks[0], (block / d.gridBlocks[0]) % d.gridBlocks[1],
                         block / (d.gridBlocks[0] * d.gridBlocks[1])};
  for (int i = 0; i < 3; i++) {
    int first = coords[i] * GRID_BLOCK_POINTS;
    // An inclusive index, cut off at the grid's end for a partly filled block.
    int last = std::min(first + GRID_BLOCK_POINTS, d.gridBounds[i]) - 1;
    // The nudge is the last entry of kGridNudgeSteps, which must stay the largest: a point moved
    // beyond the box could miss lights that were left out for it.
    mins[i] = d.gridMins[i] + static_cast<float>(first) * lightWorld.gridSize[i] - nudge;
    maxs[i] = d.gridMins[i] + static_cast<float>(last) * lightWorld.gridSize[i] + nudge;
  }
}

// Matches each block's lights with those of the pass before by their origins, so that TraceGrid
// can take over what a ray to the same end found last time.
void StartGridShadowPass(GridShadows& shadows) {
  const std::vector<std::vector<const Light*>>& blocks = lightPasses.gridBlockLights;
  shadows.pass++;
  // Resized, not cleared: the ends of the pass before are still needed for the matching below.
  shadows.ends.resize(blocks.size());
  shadows.sameAs.assign(blocks.size(), {});
  shadows.met.resize(static_cast<size_t>(level.numGridPoints));
  shadows.metPass.resize(static_cast<size_t>(level.numGridPoints), 0);
  // Each work item writes only its own block's entries, so the items need no lock.
  RunWorkItems(static_cast<int>(blocks.size()), false, [&shadows, &blocks](int block) {
    const size_t b = static_cast<size_t>(block);
    std::vector<Vec3>& ends = shadows.ends[b];
    std::vector<int>& same = shadows.sameAs[b];
    // Both lists run in the order the lights were made: most ends are found a step or two on.
    std::vector<std::pair<std::array<float, 3>, int>> before;
    before.reserve(ends.size());
    for (size_t k = 0; k < ends.size(); k++)
      before.push_back({{ends[k][0], ends[k][1], ends[k][2]}, static_cast<int>(k)});
    // Sorted by coordinates and then by old index, as the binary search below requires.
    std::sort(before.begin(), before.end());
    same.assign(blocks[b].size(), -1);
    // Safe to empty only now that the old ends are copied into before; the loop refills it for the
    // next pass.
    ends.clear();
    for (size_t k = 0; k < blocks[b].size(); k++) {
      const Vec3& end = blocks[b][k]->origin;
      ends.push_back(end);
      const std::array<float, 3> key = {end[0], end[1], end[2]};
      // The -1 sorts ahead of real indices, so among old lights sharing an origin the search lands
      // on the one with the lowest index. The match is exact: a light that moved at all keeps -1
      // and its ray is traced anew.
      auto it = std::lower_bound(before.begin(), before.end(), std::pair<std::array<float, 3>, int>{key, -1});
      if (it != before.end() && it->first == key) same[k] = it->second;
    }
  });
}

void TraceGrid(int index, RayWork& work, GridShadows* shadows) {
  work.patchShadows = lightSettings.patchShadows ? 1 : 0;
  unsigned char* out = &level.gridData[static_cast<size_t>(index) * 8];
  Vec3 origin;
  // A point with no way out of solid is stored black. It returns before its pass number is
  // stamped, so no ray record is claimed for it.
  if (!GridPointOrigin(index, origin)) {
    for (int i = 0; i < 8; i++) out[i] = 0;
    return;
  }

  const int block = GridBlockOf(index);
  const std::vector<const Light*>& lights = lightPasses.gridBlockLights[block];
  // The rays this point traced in the pass before (when this process lit it then), and this pass's.
  std::vector<unsigned char> before, met;
  const std::vector<int>* same = nullptr;
  if (shadows) {
    const size_t p = static_cast<size_t>(index);
    // sameAs links only two neighbouring passes, so an older record would be read with the wrong
    // indices.
    if (shadows->metPass[p] == shadows->pass - 1) {
      before = std::move(shadows->met[p]);
      same = &shadows->sameAs[static_cast<size_t>(block)];
    }
    // Lights not reached because of the cap below stay unknown, so the next pass traces them if it
    // needs them.
    met.assign(lights.size(), GRID_RAY_UNKNOWN);
  }
  std::vector<Contribution> contributions;
  contributions.reserve(std::min(lights.size(), static_cast<size_t>(kMaxGridContributions)) +
                        lightWorld.parallelLights.size());
  Vec3 summed = {0.0f, 0.0f, 0.0f};
  for (size_t k = 0; k < lights.size(); k++) {
    const Light* light = lights[k];
    unsigned char* ray = nullptr;
    if (shadows) {
      ray = &met[k];
      const int was = same ? (*same)[k] : -1;
      if (was >= 0 && static_cast<size_t>(was) < before.size()) *ray = before[static_cast<size_t>(was)];
    }
    Vec3 colour;
    if (!GridPointLight(*light, origin, colour, work, ray)) continue;
    Vec3 dir = VectorSubtract(light->origin, origin);
    NormalizeVector(dir);
    contributions.push_back({dir, colour});
    // Weighted by the colour's length, so brighter lights pull the main direction harder and equal
    // lights on opposite sides cancel.
    summed = VectorMA(summed, VectorLength(colour), dir);
    // Lights further down the block's list are dropped once the cap is met; the parallel lights
    // below are still added.
    if (static_cast<int>(contributions.size()) == kMaxGridContributions) break;
  }
  for (const ParallelLight& parallel : lightWorld.parallelLights) {
    Vec3 sun = ParallelLightAtPoint(origin, parallel, work);
    if (VectorLength(sun) > 0.0f) {
      contributions.push_back({parallel.direction, sun});
      summed = VectorMA(summed, VectorLength(sun), parallel.direction);
    }
  }
  NormalizeVector(summed);
  // Every light is finite, but a direction is never encoded from a number that is not.
  if (!std::isfinite(summed[0]) || !std::isfinite(summed[1]) || !std::isfinite(summed[2])) summed = {0.0f, 0.0f, 0.0f};

  Vec3 ambient = lightWorld.ambientColor;
  Vec3 directed = {0.0f, 0.0f, 0.0f};
  for (const Contribution& c : contributions) {
    float d = DotProduct(summed, c.dir);
    // Without the clamp a light from behind the main direction would take light out of directed
    // and put more than a quarter of its colour into ambient.
    if (d < 0.0f) d = 0.0f;
    directed = VectorMA(directed, d, c.colour);
    ambient = VectorMA(ambient, (1.0f - d) * 0.25f, c.colour);
  }
  // Completes the split so that ambient gets a quarter of each light whatever its angle. A colour
  // of 100 at d = 0.6 gives 60 directed and 10 ambient above, and a quarter of the 60 adds 15,
  // making 25.
  ambient = VectorMA(ambient, 0.25f, directed);
  // Applied to ambient only, after directed has been worked out, so the minimum has no influence
  // on the directed part.
  ApplyMinimumLight(ambient, lightWorld.minGridLight);

  // Layout of the eight bytes: ambient in 0 to 2, directed in 3 to 5, the encoded direction in 6
  // and 7.
  StoreColorBytes(ambient, out);
  StoreColorBytes(directed, out + 3);
  NormalizeVector(summed);
  EncodeNormalLatLong(summed, out + 6);
  if (shadows) {
    // Record and pass number are stored together; the number is what lets the next pass accept the
    // record.
    shadows->met[static_cast<size_t>(index)] = std::move(met);
    shadows->metPass[static_cast<size_t>(index)] = shadows->pass;
  }
}
