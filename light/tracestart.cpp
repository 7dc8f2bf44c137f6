// The start grid: where the walk of a segment reaches the first node at which its ends part.
// A box of the grid lies on one side of a node's plane when every point inside it does: an axial
// node compares a coordinate minus dist, which only grows with the coordinate, so the box's
// extreme coordinates decide exactly; other planes need a margin for the rounding of the dot
// product.
#include <algorithm>
#include <cmath>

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
  g.scale = 1.0f / size;
  BuildLinks();
  g.boxes.resize(count);
  std::vector<int32_t> pending;
  int c[3];
  size_t index = 0;
  for (c[2] = 0; c[2] < g.cells[2]; c[2]++)
    for (c[1] = 0; c[1] < g.cells[1]; c[1]++)
      for (c[0] = 0; c[0] < g.cells[0]; c[0]++) {
        float lo[3], hi[3];
        for (int k = 0; k < 3; k++) {
          lo[k] = g.origin[k] + static_cast<float>(c[k]) * size;
          hi[k] = g.origin[k] + static_cast<float>(c[k] + 1) * size;
        }
        g.boxes[index++] = BoxEntry(lo, hi, pending);
      }
}

int32_t StartBox(const Vec3& p) {
  const StartGrid& g = traceData.start;
  if (g.boxes.empty()) return -1;
  long index = 0;
  for (int k = 2; k >= 0; k--) {
    float offset = p[k] - g.origin[k];
    if (!(offset >= 0.0f)) return -1;  // also NaN
    float scaled = offset * g.scale;
    if (!(scaled < static_cast<float>(g.cells[k]))) return -1;
    int c = static_cast<int>(scaled);
    // The rounded offset may have reached the next box.
    if (c > 0 && p[k] < g.origin[k] + static_cast<float>(c) * g.size) c--;
    index = index * g.cells[k] + c;
  }
  return g.boxes[index];
}

int32_t StartNode(int32_t a, int32_t b) {
  if (a < 0 || b < 0) return 0;
  a &= START_NODE_MASK;
  b &= START_NODE_MASK;
  if (a > b) std::swap(a, b);
  // The deepest node whose subtree holds both: climb from the earlier one in preorder.
  const StartGrid::Link* links = traceData.start.links.data();
  while (b >= links[a].end) a = links[a].parent;
  return a;
}

int PointReachesSolid(const Vec3& p, int32_t box) {
  if (traceData.nodes.empty()) return 0;
  int32_t code = 0;
  if (box >= 0) {
    if (!(box & START_MAY_BE_SOLID)) return 0;
    if (box & START_ALL_SOLID) return 1;
    code = box & START_NODE_MASK;
  }
  const TraceNode* nodes = traceData.nodes.data();
  while (code >= 0) {
    const TraceNode& n = nodes[code];
    float d = n.type < PLANE_NON_AXIAL ? p[n.type] - n.dist : DotProduct(p, n.normal) - n.dist;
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
