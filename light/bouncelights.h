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
//
// Far patches are merged, so that a far wall costs one form factor and one ray, not one for each
// of its patches. Level by level (BOUNCE_MERGE_LEVELS), the patches (and the merged patches of the
// level below, and those left alone there) whose centres lie in one world cube of
// BOUNCE_MERGE_CELL x 2^level units and that lie on one plane are split into groups: the one whose
// centre lies nearest the centre of those left (by area), with every one left whose origin its
// origin sees (an unblocked shadow ray), while two or more are left; a group of two or more
// becomes one merged patch: their total area, their colour weighted by area, the centre of their
// centres by area, a radius reaching every corner of theirs, shining from the origin of that
// nearest one, reaching no farther than one it holds reaches. So a merged patch never holds
// patches on the two sides of a wall. A merged patch stands for the ones it holds at points at
// least BOUNCE_MERGE_RADII of its radii from its centre, with the form factor of a small patch.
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

// A patch's form factor is measured exactly within this many of its radii from its centre;
// farther it is that of a small patch (light/contribution.h's SmallPatchFormFactor).
constexpr float BOUNCE_EXACT_RADII = 2.0f;
// The same at the points of the light grid, which take each patch (never a merged one) from its
// place, in one direction a point.
constexpr float BOUNCE_GRID_EXACT_RADII = 8.0f;
// Merged patches: up to this many levels, the first of world cubes of BOUNCE_MERGE_CELL units,
// each next of cubes twice as large.
constexpr int BOUNCE_MERGE_LEVELS = 4;
constexpr float BOUNCE_MERGE_CELL = 256.0f;
// A merged patch stands for the patches it holds at points at least this many of its radii from
// its centre.
constexpr float BOUNCE_MERGE_RADII = 1.5f;

// The patches of one pass with the merged ones over them, and a grid of cells over the world that
// lists, for each cell, the top patches (those no merged one holds) whose patches may reach it.
struct BounceLights {
  // The patches by surface, within a surface cell by cell; then the merged ones, level by level.
  std::vector<std::unique_ptr<Light>> lights;
  int numPatches = 0;                  // the patches, before the merged ones
  std::vector<unsigned char> merged;   // per light: 1 for a merged patch,
  std::vector<Vec3> centres;           // the centre of its polygon (a merged one's: of its patches by area),
  std::vector<float> areas;            // its area,
  std::vector<float> radii;            // the farthest its corners lie from the centre,
  std::vector<float> patchReaches;     // its reach,
  std::vector<float> gridReaches;      // its reach for the light grid (BOUNCE_GRID_STEP),
  std::vector<float> treeReaches;      // the farthest from its origin it or one it holds reaches,
  std::vector<float> treeGridReaches;  // the same for the light grid
  std::vector<int> childStart;         // per light, into children: the ones it holds; one more at the end
  std::vector<int> children;
  std::vector<int> roots;  // the top patches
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

enum BounceReach {
  BOUNCE_PATCH_REACH,  // the reach of the patches (BouncePatchStep)
  BOUNCE_GRID_REACH,   // that of the light grid (BOUNCE_GRID_STEP)
};
// The patches that light points in the box, by their index: down from each top patch, for the
// lightmaps and vertices a merged one where its centre lies at least BOUNCE_MERGE_RADII of its
// radii from the box, else the ones it holds (the light grid takes the patches themselves), and of
// those only the ones whose reach meets the box. In the order of the top patches, each one's in
// the order they were made.
std::vector<int> BounceLightsNear(const BounceLights& b, const Vec3& mins, const Vec3& maxs,
                                  BounceReach reach = BOUNCE_PATCH_REACH);

// The distance from a point to a box (0 inside it).
float DistanceToBox(const Vec3& p, const Vec3& mins, const Vec3& maxs);

// The reflectance of the shader's surfaces: texture average colour / 255 x zcomp_bounce x
// -bouncescale.
Vec3 BounceReflectance(const struct ShaderInfo* si);
