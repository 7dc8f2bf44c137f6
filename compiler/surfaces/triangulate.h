// Triangulating the ring of a flat face: a strip across the ring when one has no thin triangle,
// else a fan around a new centre vertex. The level writer and merged surfaces share it.
#pragma once

#include <vector>

#include "common/levelfile.h"

// The strip of the first rotation of the ring of n vertices whose triangles are all thick
// enough (twice the area at least 10): 3 (n - 2) indexes into the ring, appended to indexes.
// False, with indexes as they were, when every rotation has a thin triangle.
bool StripTriangles(const DrawVert* v, int n, std::vector<int>& indexes);
// The centre of a fan over the ring: position, texture and lightmap coordinates averaged, colour
// bytes averaged and truncated, the normal of the first vertex.
DrawVert FanCentre(const DrawVert* v, int n);
// The fan's triangles (centre, j, j + 1) with the centre at index n, appended to indexes.
void FanTriangles(int n, std::vector<int>& indexes);
