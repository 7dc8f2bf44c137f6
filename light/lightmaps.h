// Lightmaps: TraceLtm, the work item of the lighting stage for one level surface. It lights the
// surface's vertices, places one sample per lightmap texel (four with -extra) one unit above the
// surface, nudges samples out of solid, gathers their light, fills samples left in solid from
// their neighbours, filters, and writes the surface's block of the lightmap bytes.
#pragma once

#include "compiler/mesh/mesh.h"

struct RayWork;

void TraceLtm(int surfaceNum, RayWork& work);

// The samples TraceLtm counted on the calling thread (visible, and left in solid) since the last
// call: what one surface adds to the printed counts, for the ranks of a distributed run.
struct SampleCounts {
  long long visible = 0;
  long long occluded = 0;
};
SampleCounts TakeThreadSampleCounts();

// A mesh twice as wide: between every two neighbours of a row two points at a quarter and three
// quarters of the way (position and normal); the first and last points stay.
Mesh DoubleMeshColumns(const Mesh& mesh);
