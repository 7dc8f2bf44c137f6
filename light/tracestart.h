// The compact trace nodes and the start grid of the shadow ray (built by BuildStartGrid in
// light/tracestart.cpp, looked up for every ray, so the look-ups are here to be inlined). Private
// to the tracer's files.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/geometry/planes.h"
#include "light/trace.h"

// A trace node as the walk of a point down the tree reads it: half the size, so twice as many
// stay in the cache. The normal of a node that is not axial is in its TraceNode.
struct WalkNode {
  float dist;
  int32_t type;
  int32_t children[2];
};
static_assert(sizeof(WalkNode) == 16);

// A grid of boxes over the world and a margin around it, for two shortcuts of the shadow ray.
//
// Taken alone, a point goes down the tree to the front child when it lies at least
// TRACE_PLANE_EPSILON in front of the node's plane, to the back child when it lies more than that
// behind it. Where two points' paths agree, the walk sends the whole segment between them the same
// way, so it may begin where their paths part: the deepest node on both. And when the end of a
// segment reaches a solid leaf on such a path, the walk reaches that leaf too (a split always
// sends the end's half to the end's side), so the segment enters solid.
//
// Each box keeps the deepest node that every point inside it reaches, and whether a point inside
// it may reach a solid leaf.
constexpr int32_t START_MAY_BE_SOLID = 0x40000000;
constexpr int32_t START_ALL_SOLID = 0x20000000;  // every point of the box reaches one solid leaf
constexpr int32_t START_NODE_MASK = 0x1fffffff;
constexpr int START_SPLIT = 2;
constexpr int FINE_OPEN = 1;
constexpr int FINE_SOLID = 2;

struct StartGrid {
  float origin[3] = {0, 0, 0};
  float size = 0;                     // of a box
  float fineSize = 0, fineScale = 0;  // of a part (a power of two), and its reciprocal
  // The first and one past the last part along each axis, in parts from the world's origin.
  float fineFirst[3] = {0, 0, 0}, fineEnd[3] = {0, 0, 0};
  int cells[3] = {0, 0, 0};
  std::vector<int32_t> boxes;  // x fastest, then y, then z: the node, and START_MAY_BE_SOLID
  // Each box split START_SPLIT times along each axis: two bits per part, FINE_OPEN when no point
  // of the part reaches a solid leaf, FINE_SOLID when every point does, 0 when that depends on
  // the point. Same order, over cells * START_SPLIT parts per axis; a row along x is padded to
  // fineRow parts, a multiple of four, so that no byte holds parts of two rows.
  std::vector<uint8_t> fine;
  long fineRow = 0;
  // Per trace node: its parent (-1 for the root), and the end of its subtree in preorder.
  struct Link {
    int32_t parent, end;
  };
  std::vector<Link> links;
};

// Builds traceData.start from the trace nodes and the world's bounds.
void BuildStartGrid();

// The grid entry of the box holding the point (-1 outside the grid), and the index of the
// point's part of it among all parts.
inline int32_t StartBox(const StartGrid& g, const Vec3& p, long& part) {
  part = -1;
  if (g.boxes.empty()) return -1;
  // A coordinate times the power of two fineScale is exact, and so is its floor: the part the
  // point lies in, without rounding.
  int c[3];
  for (int k = 0; k < 3; k++) {
    float scaled = p[k] * g.fineScale;
    if (!(scaled >= g.fineFirst[k] && scaled < g.fineEnd[k])) return -1;  // also NaN
    int whole = static_cast<int>(scaled);
    // A negative coordinate so small that the product underflows to zero lies in part -1 too.
    if (static_cast<float>(whole) > scaled || (whole == 0 && p[k] < 0.0f)) whole--;
    c[k] = whole - static_cast<int>(g.fineFirst[k]);
  }
  part = (static_cast<long>(c[2]) * g.cells[1] * START_SPLIT + c[1]) * g.fineRow + c[0];
  return g.boxes[(static_cast<long>(c[2] / START_SPLIT) * g.cells[1] + c[1] / START_SPLIT) * g.cells[0] +
                 c[0] / START_SPLIT];
}

inline int32_t StartBox(const StartGrid& g, const Vec3& p) {
  long part;
  return StartBox(g, p, part);
}

// The state of a part (0 for -1, outside the grid).
inline int FineState(const StartGrid& g, long part) {
  return part < 0 ? 0 : (g.fine[part >> 2] >> ((part & 3) * 2)) & 3;
}

// The node the walk of a segment between points with these entries may begin at.
inline int32_t StartNode(const StartGrid& g, int32_t a, int32_t b) {
  if (a < 0 || b < 0) return 0;
  a &= START_NODE_MASK;
  b &= START_NODE_MASK;
  if (a > b) std::swap(a, b);
  // The deepest node whose subtree holds both: climb from the earlier one in preorder.
  const StartGrid::Link* links = g.links.data();
  while (b >= links[a].end) a = links[a].parent;
  return a;
}

// 1 when the point, taken alone from the entry's node, reaches a solid leaf (never within
// TRACE_PLANE_EPSILON of a plane on the way). deepest gets the deepest node it reached on that
// way (the entry's node when it did not go down; -1 outside the grid and not reaching down). The
// nodes must not be empty.
inline int PointReachesSolid(const WalkNode* walk, const TraceNode* nodes, const Vec3& p, int32_t box,
                             int32_t& deepest) {
  int32_t code = 0;
  deepest = box < 0 ? -1 : box & START_NODE_MASK;
  if (box >= 0) {
    if (!(box & START_MAY_BE_SOLID)) return 0;
    if (box & START_ALL_SOLID) return 1;
    code = box & START_NODE_MASK;
  }
  // Ignores the part's state: the caller looks at it first.
  while (code >= 0) {
    deepest = code;
    const WalkNode& n = walk[code];
    float d = n.type < PLANE_NON_AXIAL ? p[n.type] - n.dist : DotProduct(p, nodes[code].normal) - n.dist;
    if (d >= TRACE_PLANE_EPSILON) {
      code = n.children[0];
    } else if (d < -TRACE_PLANE_EPSILON) {
      code = n.children[1];
    } else {
      return 0;
    }
  }
  return (static_cast<uint32_t>(code) & TRACE_SOLID_LEAF) ? 1 : 0;
}
