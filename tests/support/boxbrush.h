// Axial box brushes built in memory, for the tree tests and the tree benchmark: six sides on the
// plane table, their windings built.
#pragma once

#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/shaders/shaders.h"

struct BoxSpec {
  Vec3 mins, maxs;
  int contents = CONTENTS_SOLID;
  bool detail = false;
  int surfaceFlags = 0;
};

// The box as brush number `number`, its sides in the order +X, -X, +Y, -Y, +Z, -Z.
inline Brush* BoxBrush(const BoxSpec& box, int number) {
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const float dists[6] = {box.maxs[0], -box.mins[0], box.maxs[1], -box.mins[1], box.maxs[2], -box.mins[2]};
  Brush* b = NewBrush(6);
  for (int i = 0; i < 6; i++) {
    Vec3 n = normals[i];  // FloatPlane may snap its arguments
    float d = dists[i];
    BrushSide& side = b->sides[b->sideCount++];
    side.planeNum = FloatPlane(n, d);
    side.contentFlags = box.contents;
    side.surfaceFlags = box.surfaceFlags;
  }
  b->brushNumber = number;
  b->contentFlags = box.contents;
  b->isDetail = box.detail;
  b->isOpaque = (box.contents & CONTENTS_SOLID) != 0;
  b->sourceBrush = b;
  b->portalAreas[0] = b->portalAreas[1] = -1;
  BuildBrushWindings(b);
  return b;
}
