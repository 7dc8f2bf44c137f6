#include "compiler/surfaces/junctionlines.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The walk the table stands in for: the first line, in creation order, whose two planes pass
// within 0.25 of both points.
int FirstLineByWalk(const JunctionLineTable& table, const Vec3& a, const Vec3& b) {
  auto on = [](const JunctionLine& line, const Vec3& p) {
    for (int k = 0; k < 2; k++) {
      float d = DotProduct(p, line.normals[k]) - line.dists[k];
      if (d < -0.25f || d > 0.25f) return false;
    }
    return true;
  };
  for (int n = 0; n < table.size(); n++) {
    if (on(table.line(n), a) && on(table.line(n), b)) return n;
  }
  return -1;
}

TEST(JunctionLines, FindsTheSameLineAsAWalkOverAllLines) {
  // Edges on a 1/8 grid, many of them collinear or nearly so, in a few hundred directions
  // (enough for the direction grid to be used), from 0.2 to 900 units long.
  std::mt19937 random(17);
  auto coordinate = [&](int range) {
    return static_cast<float>(static_cast<int>(random() % (range * 8)) - range * 4) / 8;
  };
  std::vector<Vec3> directions;
  for (int k = 0; k < 6; k++) {
    Vec3 d = {0, 0, 0};
    d[k / 2] = k % 2 ? -1.0f : 1.0f;
    directions.push_back(d);
  }
  while (directions.size() < 300) {
    Vec3 d = {coordinate(8), coordinate(8), coordinate(8)};
    if (NormalizeVector(d) > 0) directions.push_back(d);
  }
  JunctionLineTable table;
  int matched = 0, made = 0;
  for (int edge = 0; edge < 8000; edge++) {
    Vec3 dir = directions[random() % directions.size()];
    Vec3 a;
    if (table.size() > 0 && random() % 2) {
      // Near a point of an earlier line, often off it by a little.
      const JunctionLine& line = table.line(static_cast<int>(random() % table.size()));
      float along = coordinate(64);
      a = VectorMA(line.origin, along, line.dir);
      for (int k = 0; k < 3; k++) a[k] += (static_cast<int>(random() % 9) - 4) * 0.0625f;
      if (random() % 2) dir = line.dir;
    } else {
      a = {coordinate(256), coordinate(256), coordinate(64)};
    }
    float length = 0.2f + static_cast<float>(random() % 7200) / 8;
    Vec3 b = VectorMA(a, length, dir);
    for (int k = 0; k < 3; k++) b[k] += (static_cast<int>(random() % 5) - 2) * 0.0625f;
    int expected = FirstLineByWalk(table, a, b);
    ASSERT_EQ(table.FindLine(a, b), expected) << "edge " << edge;
    Vec3 unit = VectorSubtract(b, a);
    if (expected >= 0) {
      matched++;
    } else if (NormalizeVector(unit) > 0.1f) {
      table.AddLine(a, unit);
      made++;
    }
  }
  EXPECT_GT(matched, 800);
  EXPECT_GT(made, 800);
}

TEST(JunctionLines, PointsStaySortedAndCloseOnesMerge) {
  JunctionLineTable table;
  int line = table.AddLine({0, 0, 0}, {1, 0, 0});
  for (float x : {64.0f, 0.0f, 32.0f, 32.2f, 31.8f, 128.0f, 63.76f, 96.0f, -0.24f, 31.74f})
    table.InsertPoint(line, {x, 0, 0});
  std::vector<float> intercepts;
  for (const JunctionPoint& p : table.line(line).points) intercepts.push_back(p.intercept);
  EXPECT_EQ(intercepts, (std::vector<float>{0.0f, 31.74f, 32.0f, 64.0f, 96.0f, 128.0f}));
}

}  // namespace
