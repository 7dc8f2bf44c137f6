// The light grid: a regular 3D grid of points over the world model, each holding an ambient
// colour, a directed colour and the direction the directed light comes from, with which the
// engine lights moving models. The set-up places the grid and sizes its lump; TraceGrid fills
// one point and is the work item of the grid pass.
#pragma once

#include "compiler/geometry/vecmath.h"

struct RayWork;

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
// Fills the 8 bytes of grid point `index`: ambient colour, directed colour, direction.
void TraceGrid(int index, RayWork& work);
