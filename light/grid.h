// The light grid: a regular 3D grid of points over the world model, each holding an ambient
// colour, a directed colour and the direction the directed light comes from, with which the
// engine lights moving models. The set-up places the grid and sizes its lump; TraceGrid fills
// one point and is the work item of the grid pass.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

struct RayWork;

// What the shadow rays of the grid's points met in one pass, so that the next pass (a bounce pass,
// whose patches lie where they lay) traces only the rays it has not traced before: a ray from a
// point to the same end meets the same.
struct GridShadows {
  int pass = 0;                                 // the pass being lit (1, 2, ...)
  std::vector<std::vector<Vec3>> ends;          // per block: the end of each light's ray, in list order
  std::vector<std::vector<int>> sameAs;         // per block and light: its ray's index in the pass before, or -1
  std::vector<std::vector<unsigned char>> met;  // per point: per light of its block, GRID_RAY_*
  std::vector<int> metPass;                     // per point: the pass its entries are of (0: none)
};
enum GridRay : unsigned char { GRID_RAY_UNKNOWN = 0, GRID_RAY_BLOCKED, GRID_RAY_CLEAR };
// Starts the next pass: the ends of the rays of each block's lights (lightPasses.gridBlockLights)
// matched with those of the pass before.
void StartGridShadowPass(GridShadows& shadows);

// Takes the world entity's "gridsize" (three numbers above 0) into the grid size and prints it;
// a value that is not three such numbers is fatal, naming it. Nothing happens without the key.
void ReadGridSize();
// The grid's first point and its points along each axis from the world model's bounds and the
// grid size; allocates the light-grid lump (zero-filled) and prints "%5i gridPoints\n". Fatal
// for a grid size that is not above 0, for empty world bounds and for more than
// MAX_MAP_LIGHTGRID points (counted in 64 bits, before anything is allocated).
void SetupLightGrid();
// The lights that may reach each block of grid points; call after the lights are built and
// PrepareLightPasses, before the grid pass.
void PrepareGridLights();
// The box the points of a block of grid points (lightPasses.gridBlockLights) may lie in.
void GridBlockBox(int block, Vec3& mins, Vec3& maxs);
// Fills the 8 bytes of grid point `index`: ambient colour, directed colour, direction. With
// shadows, the rays the pass before traced from the point are not traced again, and this pass's are
// kept in their place.
void TraceGrid(int index, RayWork& work, GridShadows* shadows = nullptr);
