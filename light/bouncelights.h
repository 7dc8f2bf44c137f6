// Bounce patches: the area lights through which the lightmapped surfaces re-emit the light they
// got, for one bounce pass (light/bounce.h).
//
// Each surface's lightmap block is cut into cells of n x n texels, n = BOUNCE_PATCH_SIZE / the
// surface's sample size rounded (at least 1); the last row and column of cells may be smaller.
// Each cell becomes bounce patches:
//   - its polygon: on a flat surface the cell's texel squares on the surface's plane, clipped to
//     each of the surface's facets (one patch per facet it overlaps); on a curved patch two
//     triangles between the texel centres at the cell's corners; on a merged surface's block of
//     charts, for each chart with texels in the cell, the texel squares those texels span on the
//     chart's plane;
//   - its colour: the mean light its texels re-emit (texels whose sample lies in solid left out),
//     times the surface's reflectance: its shader's texture average colour / 255 times the
//     shader's zcomp_bounce (or zcomp_bouncescale; default 1, 0: the surface re-emits nothing)
//     times -bouncescale;
//   - what a texel re-emits: in the first pass its direct light less the ambient colour, in every
//     later pass what the pass before added to it (for the light grid and the models, which are
//     lit again from scratch in every pass: all it got but the ambient); each brought down, as a
//     stored texel is, to its brightest channel at most 255 (a surface re-emits the light it
//     shows);
//   - it shines from the surface's front side as an area light of that colour does (its form
//     factor times its colour, traced to one unit in front of its centre), and reaches only as
//     far as it adds at least BOUNCE_STEP (with -fast FAST_STEP, as every light; light/reach.h);
//     a patch too dim to add that anywhere is not made.
#pragma once

#include <memory>
#include <vector>

#include "compiler/geometry/vecmath.h"
#include "light/lightmodel.h"

// The most world units a bounce patch spans along each axis of its block.
constexpr float BOUNCE_PATCH_SIZE = 128.0f;
// A patch is left out where it adds less than this (on the 0..255 scale of the lightmap bytes).
constexpr float BOUNCE_STEP = 0.25f;
// The step of the patches' reach: BOUNCE_STEP, with -fast FAST_STEP.
float BouncePatchStep();
// The light grid (low in detail, for moving models) takes the patches that add at least this to a
// point of its block of grid points.
constexpr float BOUNCE_GRID_STEP = 1.0f;

// The patches of one pass, and a grid of cells over the world that lists, for each cell, the
// patches whose reach meets it.
struct BounceLights {
  std::vector<std::unique_ptr<Light>> lights;  // by surface, within a surface cell by cell
  std::vector<Vec3> centres;                   // per patch: the centre of its polygon,
  std::vector<float> areas;                    // its area
  std::vector<float> radii;                    // and the farthest its corners lie from the centre
  std::vector<float> gridReaches;              // its reach for the light grid (BOUNCE_GRID_STEP)
  float cellSize = 0;
  Vec3 mins = {};
  int dims[3] = {0, 0, 0};
  std::vector<int> cellStart;  // per cell, into cellLights; one more at the end
  std::vector<int> cellLights;
};

// What the patches re-emit of each texel's kept light (light/texellight.h).
enum BounceEmission {
  BOUNCE_LAST,  // what the last pass added (before any pass: the direct light less the ambient)
  BOUNCE_ALL,   // all it got but the ambient: the direct light and every pass so far
};
// The patches re-emitting that light. Runs the surfaces on the workers.
BounceLights MakeBounceLights(BounceEmission emission);

// The patches whose reach meets the box, by their index, in the order they were made.
std::vector<int> BounceLightsNear(const BounceLights& b, const Vec3& mins, const Vec3& maxs);

// The reflectance of the shader's surfaces: texture average colour / 255 x zcomp_bounce x
// -bouncescale.
Vec3 BounceReflectance(const struct ShaderInfo* si);
