// -filter: a small filter over each lightmap block after it is lit. Every texel that is not on
// the block's edge becomes the weighted mean of itself and its eight neighbours,
//   1 2 1
//   2 4 2   / 16,
//   1 2 1
// read from the block before the filter; the texels on the edge keep their own light, so the
// light of one block never bleeds into another across a seam (blocks are filtered on their own)
// and the edges of two blocks that meet stay what both sampled.
#pragma once

#include <vector>

#include "compiler/geometry/vecmath.h"

// texels: width x height, [s * height + t].
void FilterBlock(std::vector<Vec3>& texels, int width, int height);
