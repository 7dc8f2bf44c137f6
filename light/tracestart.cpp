// The start grid: where the walk of a segment reaches the first node at which its ends part.
// A box of the grid lies on one side of a node's plane when every point inside it does: an axial
// node compares a coordinate minus dist, which only grows with the coordinate, so the box's
// extreme coordinates decide exactly; other planes need a margin for the rounding of the dot
// product.
#include <algorithm>
#include <cmath>

#include "common/threads.h"
#include "compiler/geometry/planes.h"
#include "light/tracedata.h"

namespace {

// At most this many boxes; their size is the smallest power of two from kFinestSize that keeps
// within it.
constexpr long kMaxCells = 1 << 18;
constexpr float kFinestSize = 16.0f;
// The grid reaches this many boxes beyond the world's bounds.
constexpr float kMarginCells = 4;

// 0 or 1: the child every point of the box goes to alone; -1 when that depends on the point.
int BoxSide(const TraceNode& n, const float lo[3], const float hi[3]) {
  if (n.type < PLANE_NON_AXIAL) {
    if (lo[n.type] - n.dist >= TRACE_PLANE_EPSILON) return 0;
    if (hi[n.type] - n.dist < -TRACE_PLANE_EPSILON) return 1;
    return -1;
  }
  double least = -static_cast<double>(n.dist), most = least, scale = std::fabs(static_cast<double>(n.dist));
  for (int k = 0; k < 3; k++) {
    double a = static_cast<double>(n.normal[k]) * lo[k], b = static_cast<double>(n.normal[k]) * hi[k];
    least += std::min(a, b);
    most += std::max(a, b);
    scale += std::max(std::fabs(a), std::fabs(b));
  }
  // Far more than the float dot product and subtraction can be off by.
  const double margin = 1e-5 * scale + 1e-5;
  if (least - margin >= TRACE_PLANE_EPSILON) return 0;
  if (most + margin < -TRACE_PLANE_EPSILON) return 1;
  return -1;
}

// Whether a solid leaf lies in the subtree of node where a point of the box may reach it.
bool BoxMeetsSolid(int32_t node, const float lo[3], const float hi[3], std::vector<int32_t>& pending) {
  pending.assign(1, node);
  while (!pending.empty()) {
    int32_t code = pending.back();
    pending.pop_back();
    if (code < 0) {
      if (static_cast<uint32_t>(code) & TRACE_SOLID_LEAF) return true;
      continue;
    }
    const TraceNode& n = traceData.nodes[code];
    int side = BoxSide(n, lo, hi);
    if (side != 1) pending.push_back(n.children[0]);
    if (side != 0) pending.push_back(n.children[1]);
  }
  return false;
}

// The box's entry: the deepest node (never a leaf) every point of it reaches.
int32_t BoxEntry(const float lo[3], const float hi[3], std::vector<int32_t>& pending) {
  const std::vector<TraceNode>& nodes = traceData.nodes;
  int32_t node = 0;
  for (;;) {
    int side = BoxSide(nodes[node], lo, hi);
    if (side < 0) break;
    int32_t child = nodes[node].children[side];
    if (child < 0) {
      if (static_cast<uint32_t>(child) & TRACE_SOLID_LEAF) return node | START_MAY_BE_SOLID | START_ALL_SOLID;
      break;
    }
    node = child;
  }
  return node | (BoxMeetsSolid(node, lo, hi, pending) ? START_MAY_BE_SOLID : 0);
}

void BuildLinks() {
  const std::vector<TraceNode>& nodes = traceData.nodes;
  std::vector<StartGrid::Link>& links = traceData.start.links;
  const int count = static_cast<int>(nodes.size());
  links.assign(count, StartGrid::Link{-1, count});
  for (int n = 0; n < count; n++)
    for (int32_t child : nodes[n].children)
      if (child >= 0) links[child].parent = n;
  // In preorder a subtree ends where the next subtree of an ancestor begins.
  for (int n = count - 1; n >= 0; n--) {
    int32_t end = n + 1;
    for (int32_t child : nodes[n].children)
      if (child >= 0) end = std::max(end, links[child].end);
    links[n].end = end;
  }
}

// The state of a part of a box whose entry is box.
int PartState(int32_t box, const float lo[3], const float hi[3], std::vector<int32_t>& pending) {
  if (box & START_ALL_SOLID) return FINE_SOLID;
  if (!(box & START_MAY_BE_SOLID)) return FINE_OPEN;
  const std::vector<TraceNode>& nodes = traceData.nodes;
  int32_t code = box & START_NODE_MASK;
  for (;;) {
    int side = BoxSide(nodes[code], lo, hi);
    if (side < 0) break;
    code = nodes[code].children[side];
    if (code < 0) return (static_cast<uint32_t>(code) & TRACE_SOLID_LEAF) ? FINE_SOLID : FINE_OPEN;
  }
  return BoxMeetsSolid(code, lo, hi, pending) ? 0 : FINE_OPEN;
}

// One row of boxes (all x for one y and z): their entries, then the states of their parts. A byte
// holds parts of one row of parts only, so rows of boxes never write the same memory.
void BuildGridRow(int row) {
  StartGrid& g = traceData.start;
  std::vector<int32_t> pending;
  const int c1 = row % g.cells[1], c2 = row / g.cells[1];
  const long rows = static_cast<long>(g.cells[1]) * START_SPLIT;
  for (int c0 = 0; c0 < g.cells[0]; c0++) {
    const int c[3] = {c0, c1, c2};
    float lo[3], hi[3];
    for (int k = 0; k < 3; k++) {
      lo[k] = g.origin[k] + static_cast<float>(c[k]) * g.size;
      hi[k] = g.origin[k] + static_cast<float>(c[k] + 1) * g.size;
    }
    const int32_t box = BoxEntry(lo, hi, pending);
    g.boxes[(static_cast<size_t>(c2) * g.cells[1] + c1) * g.cells[0] + c0] = box;
    long p[3];
    for (p[2] = c2 * START_SPLIT; p[2] < (c2 + 1) * START_SPLIT; p[2]++)
      for (p[1] = c1 * START_SPLIT; p[1] < (c1 + 1) * START_SPLIT; p[1]++)
        for (p[0] = c0 * START_SPLIT; p[0] < (c0 + 1) * START_SPLIT; p[0]++) {
          for (int k = 0; k < 3; k++) {
            lo[k] = g.origin[k] + static_cast<float>(p[k]) * g.fineSize;
            hi[k] = g.origin[k] + static_cast<float>(p[k] + 1) * g.fineSize;
          }
          const long part = (p[2] * rows + p[1]) * g.fineRow + p[0];
          g.fine[part >> 2] |= static_cast<uint8_t>(PartState(box, lo, hi, pending) << ((part & 3) * 2));
        }
  }
}

}  // namespace

void BuildStartGrid() {
  StartGrid& g = traceData.start;
  g = StartGrid{};
  if (traceData.nodes.empty() || level.numModels == 0) return;
  const LevelModel& world = level.models[0];
  for (int k = 0; k < 3; k++)
    if (!(world.mins[k] <= world.maxs[k]) || !(std::fabs(world.mins[k]) < 1e7f) || !(std::fabs(world.maxs[k]) < 1e7f))
      return;
  float size = kFinestSize;
  long count = 0;
  for (;;) {
    count = 1;
    for (int k = 0; k < 3; k++) {
      g.origin[k] = (std::floor(world.mins[k] / size) - kMarginCells) * size;
      g.cells[k] = static_cast<int>(std::floor(world.maxs[k] / size) + kMarginCells + 1 - g.origin[k] / size);
      count *= g.cells[k];
    }
    if (count <= kMaxCells) break;
    size *= 2;
  }
  g.size = size;
  g.fineSize = size / START_SPLIT;
  g.fineScale = 1.0f / g.fineSize;
  for (int k = 0; k < 3; k++) {
    g.fineFirst[k] = g.origin[k] * g.fineScale;
    g.fineEnd[k] = g.fineFirst[k] + static_cast<float>(g.cells[k] * START_SPLIT);
  }
  BuildLinks();
  g.boxes.resize(count);
  g.fineRow = (static_cast<long>(g.cells[0]) * START_SPLIT + 3) / 4 * 4;
  g.fine.assign(g.fineRow * g.cells[1] * START_SPLIT * g.cells[2] * START_SPLIT / 4, 0);
  RunWorkItems(g.cells[1] * g.cells[2], false, BuildGridRow);
}
