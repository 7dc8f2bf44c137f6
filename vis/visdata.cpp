/*
 * Holds the one VisData that the steps of the stage share, with the small helpers that work on it.
 * ResetVisData returns it to the state of a fresh run. The other functions count bits, size the
 * bit rows and derive planes and bounds from windings; they keep no state, so whoever changes a
 * winding must call SetPortalBounds again.
 */
#include "vis/visdata.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/console.h"
#include "common/state.h"

namespace {
VisData g_visdata;
}

VisData& visdata = g_visdata;

void ResetVisData() {
  VisData& d = visdata;
  d.options = VisOptions{};
  d.portalclusters = d.numportals = d.numfaces = 0;
  d.portalBytes = d.portalWords = d.rowBytes = 0;
  d.visdatasize = 0;
  d.extent = 0;
  d.portals.clear();
  // clear alone keeps the capacity; shrink_to_fit asks for the memory back as well.
  d.portals.shrink_to_fit();
  d.leafs.clear();
  d.faces.clear();
  d.faceLeafs.clear();
  d.floodBits.clear();
  d.floodBits.shrink_to_fit();
  d.visBits.clear();
  d.visBits.shrink_to_fit();
  d.packedPoints.clear();
  d.packedPoints.shrink_to_fit();
  d.pointStart.clear();
  d.sorted.clear();
  d.rank.clear();
  d.rowCounts.clear();
}

const StateReset kReset(STATE_STAGE, ResetVisData);

// For n = 130 this counts two whole words and then the lowest 2 bits of the third, through the
// mask 3. When n is a multiple of 64 the word after the last whole one is not read, as it may lie
// past the end.
int CountSetBits(const VisWord* bits, int n) {
  int count = 0;
  int whole = n >> 6;
  for (int w = 0; w < whole; w++) count += std::popcount(bits[w]);
  int rest = n & 63;
  if (rest) count += std::popcount(bits[whole] & ((VisWord(1) << rest) - 1));
  return count;
}

std::unique_ptr<VisWinding> NewWinding(int points) {
  // The count is only checked against the fixed capacity, not stored: the caller sets numpoints.
  if (points > MAX_POINTS_ON_VIS_WINDING) FatalError("NewWinding: %i points", points);
  return std::make_unique<VisWinding>();
}

// Needs at least three points. The normal is (p0 - p1) x (p2 - p1): (1,0,0), (0,0,0), (0,1,0) give
// (0,0,1), the side from which the points run clockwise. If the cross product is zero, as for
// coinciding points, normal and dist stay zero.
VisPlane PlaneFromPortalWinding(const VisWinding& w) {
  const VisVec& p0 = w.points[0];
  const VisVec& p1 = w.points[1];
  const VisVec& p2 = w.points[2];
  float a[3], b[3];
  for (int k = 0; k < 3; k++) {
    a[k] = p0.v[k] - p1.v[k];
    b[k] = p2.v[k] - p1.v[k];
  }
  VisPlane plane{};
  plane.normal.v[0] = a[1] * b[2] - a[2] * b[1];
  plane.normal.v[1] = a[2] * b[0] - a[0] * b[2];
  plane.normal.v[2] = a[0] * b[1] - a[1] * b[0];
  float length = std::sqrt(VisDot(plane.normal, plane.normal));
  if (length != 0) {
    float inv = 1.0f / length;
    for (float& c : plane.normal.v) c *= inv;
  }
  plane.dist = VisDot(p0, plane.normal);
  return plane;
}

VisBounds WindingBounds(const VisWinding& w) {
  VisBounds b{};
  // Starting from the first point keeps zero out of the box unless the winding is empty, which
  // gives an all-zero box.
  for (int k = 0; k < 3; k++) b.mins[k] = b.maxs[k] = w.numpoints ? w.points[0].v[k] : 0;
  for (int i = 1; i < w.numpoints; i++) {
    for (int k = 0; k < 3; k++) {
      b.mins[k] = std::min(b.mins[k], w.points[i].v[k]);
      b.maxs[k] = std::max(b.maxs[k], w.points[i].v[k]);
    }
  }
  return b;
}

// The origin is the average of the corners and the radius reaches the farthest one. An 8 by 6
// rectangle with a corner at zero gets origin (4,3,0) and radius 5.
void SetPortalBounds(VisPortal& p) {
  const VisWinding& w = *p.winding;
  VisVec total{{0, 0, 0}};
  for (int i = 0; i < w.numpoints; i++)
    for (int k = 0; k < 3; k++) total.v[k] += w.points[i].v[k];
  for (int k = 0; k < 3; k++) p.origin.v[k] = w.numpoints ? total.v[k] / w.numpoints : 0;
  float radius = 0;
  for (int i = 0; i < w.numpoints; i++) {
    VisVec d;
    for (int k = 0; k < 3; k++) d.v[k] = w.points[i].v[k] - p.origin.v[k];
    float length = std::sqrt(VisDot(d, d));
    if (length > radius) radius = length;
  }
  p.radius = radius;
  p.bounds = WindingBounds(w);
}

// Two bits per portal, rounded up to whole 64-bit words: 33 portals need 66 bits, so 16 bytes. The
// long long factor keeps the doubling from overflowing int.
int PortalBytesFor(int numportals) { return static_cast<int>(((2LL * numportals + 63) / 64) * 8); }

// One bit per cluster, rounded up likewise: 64 clusters take 8 bytes, 65 take 16.
int RowBytesFor(int clusters) { return static_cast<int>(((static_cast<long long>(clusters) + 63) / 64) * 8); }
