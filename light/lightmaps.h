// Lightmaps: TraceLtm, the work item of the lighting stage for one level surface. It lights the
// surface's vertices, places one sample per lightmap texel (four with -extra) one unit above the
// surface, nudges samples out of solid, gathers their light, fills samples left in solid from
// their neighbours, filters, and writes the surface's block of the lightmap bytes.
#pragma once

#include "compiler/mesh/mesh.h"

struct RayWork;

void TraceLtm(int surfaceNum, RayWork& work);

// A mesh twice as wide: between every two neighbours of a row two points at a quarter and three
// quarters of the way (position and normal); the first and last points stay.
Mesh DoubleMeshColumns(const Mesh& mesh);
