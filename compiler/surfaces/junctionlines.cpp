#include "compiler/surfaces/junctionlines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/console.h"
#include "common/limits.h"

namespace {

// Points within this of both planes of a line lie on it.
constexpr float kOnLine = 0.25f;
// Points closer than this along a line are one point.
constexpr float kSamePoint = 0.25f;

// Width of a direction cell: the cube [-1, 1]^3 holds 16 on each axis.
constexpr float kDirectionCell = 0.125f;
constexpr int kDirectionCells = 16;
// A query that would cover more of the cube than this looks at every direction instead.
constexpr float kWidestDirectionQuery = 0.3f;
// Below this many directions a walk over all of them is as quick as the grid.
constexpr int kFewDirections = 32;

uint32_t FloatBits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof(u));
  return u;
}

int DirectionCellCoord(float x) {
  int c = static_cast<int>(std::floor((x + 1.0f) / kDirectionCell));
  return std::clamp(c, 0, kDirectionCells - 1);
}

int DirectionCell(const Vec3& d) {
  return (DirectionCellCoord(d[0]) * kDirectionCells + DirectionCellCoord(d[1])) * kDirectionCells +
         DirectionCellCoord(d[2]);
}

uint64_t DistanceCell(long long c0, long long c1) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(c0)) << 32) | static_cast<uint32_t>(c1);
}

}  // namespace

size_t JunctionLineTable::DirectionKeyHash::operator()(const DirectionKey& k) const {
  uint64_t h = k.bits[0];
  h = h * 0x9E3779B97F4A7C15ull ^ k.bits[1];
  h = h * 0x9E3779B97F4A7C15ull ^ k.bits[2];
  return static_cast<size_t>(h ^ (h >> 29));
}

bool JunctionLineTable::LiesOn(const JunctionLine& line, const Vec3& p) const {
  for (int k = 0; k < 2; k++) {
    float d = DotProduct(p, line.normals[k]) - line.dists[k];
    if (d < -kOnLine || d > kOnLine) return false;
  }
  return true;
}

void JunctionLineTable::SearchGroup(const DirectionGroup& group, const Vec3& a, const Vec3& b, int& best) const {
  // Both ends within 0.25 of a plane are within 0.5 of each other across it; the margins
  // cover rounding.
  float a0 = DotProduct(a, group.normals[0]), b0 = DotProduct(b, group.normals[0]);
  if (std::fabs(a0 - b0) > 2 * kOnLine + 0.1f) return;
  float a1 = DotProduct(a, group.normals[1]), b1 = DotProduct(b, group.normals[1]);
  if (std::fabs(a1 - b1) > 2 * kOnLine + 0.1f) return;
  const float reach = kOnLine + 0.05f;
  long long lo0 = static_cast<long long>(std::floor(a0 - reach)), hi0 = static_cast<long long>(std::floor(a0 + reach));
  long long lo1 = static_cast<long long>(std::floor(a1 - reach)), hi1 = static_cast<long long>(std::floor(a1 + reach));
  for (long long c0 = lo0; c0 <= hi0; c0++) {
    for (long long c1 = lo1; c1 <= hi1; c1++) {
      auto found = group.cells.find(DistanceCell(c0, c1));
      if (found == group.cells.end()) continue;
      for (int n : found->second) {
        if (n >= best) break;
        if (LiesOn(lines_[n], a) && LiesOn(lines_[n], b)) {
          best = n;
          break;
        }
      }
    }
  }
}

int JunctionLineTable::FindLine(const Vec3& a, const Vec3& b) const {
  int best = INT_MAX;
  Vec3 edge = VectorSubtract(b, a);
  float length = VectorLength(edge);
  // An edge on a line is nearly parallel to it: both ends lie within 0.25 of both planes, so
  // the edge leaves the line by at most 0.75 across its length. The unit edge then lies within
  // `reach` of the line's direction or its opposite.
  float reach = length > 0.0f ? 0.8f / length + 0.02f : 2.0f;
  if (reach > kWidestDirectionQuery || static_cast<int>(groups_.size()) <= kFewDirections) {
    for (const DirectionGroup& group : groups_) SearchGroup(group, a, b, best);
  } else {
    Vec3 unit = VectorScale(edge, 1.0f / length);
    for (float sign : {1.0f, -1.0f}) {
      int lo[3], hi[3];
      for (int k = 0; k < 3; k++) {
        lo[k] = DirectionCellCoord(sign * unit[k] - reach);
        hi[k] = DirectionCellCoord(sign * unit[k] + reach);
      }
      for (int x = lo[0]; x <= hi[0]; x++) {
        for (int y = lo[1]; y <= hi[1]; y++) {
          for (int z = lo[2]; z <= hi[2]; z++) {
            for (int g : directionCells_[(x * kDirectionCells + y) * kDirectionCells + z]) {
              SearchGroup(groups_[g], a, b, best);
            }
          }
        }
      }
    }
  }
  return best == INT_MAX ? -1 : best;
}

int JunctionLineTable::AddLine(const Vec3& a, const Vec3& dir) {
  if (size() >= MAX_EDGE_LINES) {
    LimitExceeded(
        {"MAX_EDGE_LINES", "MAX_EDGE_LINES", static_cast<long long>(size()) + 1, MAX_EDGE_LINES, "edge lines", ""});
  }
  JunctionLine line;
  line.origin = a;
  line.dir = dir;
  BuildNormalBasis(dir, line.normals[0], line.normals[1]);
  for (int k = 0; k < 2; k++) line.dists[k] = DotProduct(a, line.normals[k]);
  int n = size();

  DirectionKey key = {{FloatBits(dir[0]), FloatBits(dir[1]), FloatBits(dir[2])}};
  auto [slot, added] = groupOfDirection_.try_emplace(key, static_cast<int>(groups_.size()));
  if (added) {
    DirectionGroup& group = groups_.emplace_back();
    group.normals[0] = line.normals[0];
    group.normals[1] = line.normals[1];
    if (directionCells_.empty()) directionCells_.resize(kDirectionCells * kDirectionCells * kDirectionCells);
    directionCells_[DirectionCell(dir)].push_back(slot->second);
  }
  DirectionGroup& group = groups_[slot->second];
  long long c0 = static_cast<long long>(std::floor(line.dists[0]));
  long long c1 = static_cast<long long>(std::floor(line.dists[1]));
  group.cells[DistanceCell(c0, c1)].push_back(n);
  lines_.push_back(std::move(line));
  return n;
}

void JunctionLineTable::InsertPoint(int n, const Vec3& position) {
  JunctionLine& line = lines_[n];
  float intercept = DotProduct(VectorSubtract(position, line.origin), line.dir);
  // The first point that is the same as the new one or lies beyond it: points are walked from
  // the lowest intercept, and that test turns true once and stays true.
  auto at = std::partition_point(line.points.begin(), line.points.end(), [&](const JunctionPoint& p) {
    return !(std::fabs(p.intercept - intercept) < kSamePoint || p.intercept > intercept);
  });
  if (at != line.points.end() && std::fabs(at->intercept - intercept) < kSamePoint) return;
  line.points.insert(at, JunctionPoint{intercept, position});
}
