// Where the texels of a chart-laid lightmap lie: a merged surface (-meta) without a lightmap
// frame has its triangles laid out in charts of its block (common/levelfile.h), so each texel
// is placed on the triangle its lightmap coordinates put nearest, by the triangle's own mapping
// from lightmap to world. Both lighting stages sample such a block with these frames.
#pragma once

#include <vector>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"

struct TexelFrame {
  Vec3 position = {};           // where the texel's centre lies on its triangle's plane
  Vec3 normal = {};             // the triangle's vertex normals blended at that point
  Vec3 sStep = {}, tStep = {};  // world steps of one texel along the block's columns and rows
  // False for a texel that no triangle is drawn with: more than a texel from every triangle (a
  // texel drawn on a triangle lies within one texel of it, on both axes).
  bool onSurface = false;
  // The chart of the texel's triangle (-1 off the surface). Texels of two charts may lie side by
  // side in the block and far apart in the world: a texel takes no light from another chart's.
  int chart = -1;
  // The texel's triangle (its corners' vertex numbers in the surface) and the weights its corners'
  // normals are blended with at the texel.
  int corners[3] = {-1, -1, -1};
  float weights[3] = {0.0f, 0.0f, 0.0f};
};

// The frames of the surface's block, texel (s, t) at [s * lightmapHeight + t]. Each texel takes
// the triangle nearest to its centre on the nearer of the two axes (the first on ties), whose
// mapping it extends where it lies outside it. Triangles are of one chart when they share a
// vertex or map the block onto the world the same way.
std::vector<TexelFrame> ChartTexelFrames(const LevelSurface& s);
