/*
 * Tests the operations on windings, the point lists of flat polygons: allocating and freeing,
 * making a square for a plane, clipping, classifying, growing a hull and the validity check.
 * Points run clockwise seen from the side the normal points to, and ComputeWindingPlane gets the
 * facing from that order, so the helpers that build input have to keep it. Whoever receives a
 * winding frees it; several tests compare WindingsInUse before and after to prove that none is
 * left over. Errors that end the program are run in a child process by EXPECT_EXIT.
 */
#include "compiler/geometry/winding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/console.h"
#include "tests/support/testsupport.h"

namespace {

// AllocWinding reserves room but leaves numPoints at 0, so each point is stored and counted here.
// The caller owns the result.
Winding* MakeWinding(const std::vector<Vec3>& points) {
  Winding* w = AllocWinding(static_cast<int>(points.size()));
  for (const Vec3& p : points) w->p[w->numPoints++] = p;
  return w;
}

// The square x, y in [lo, hi] at height z, facing +z.
Winding* Square(float lo, float hi, float z = 0) {
  return MakeWinding({{lo, lo, z}, {lo, hi, z}, {hi, hi, z}, {hi, lo, z}});
}

void ExpectPoint(const Vec3& p, Vec3 expected) {
  EXPECT_EQ(p[0], expected[0]);
  EXPECT_EQ(p[1], expected[1]);
  EXPECT_EQ(p[2], expected[2]);
}

TEST(Winding, AllocationLimitAndDoubleRelease) {
  long before = WindingsInUse();
  // One below MAX_POINTS_ON_WINDING is the largest size accepted; the constant itself is already
  // fatal, as the child below shows.
  Winding* w = AllocWinding(MAX_POINTS_ON_WINDING - 1);
  EXPECT_EQ(w->numPoints, 0);
  for (int i = 0; i < MAX_POINTS_ON_WINDING - 1; i++) EXPECT_EQ(w->p[i][2], 0.0f);
  EXPECT_EQ(WindingsInUse(), before + 1);
  FreeWinding(w);
  EXPECT_EQ(WindingsInUse(), before);
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        AllocWinding(MAX_POINTS_ON_WINDING);
      },
      ::testing::ExitedWithCode(1), "AllocWinding failed: MAX_POINTS_ON_WINDING exceeded");
  // The winding is made inside the child, so the parent's count of windings in use is not touched.
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        Winding* twice = Square(0, 1);
        FreeWinding(twice);
        FreeWinding(twice);
      },
      ::testing::ExitedWithCode(1), "FreeWinding: freed a freed winding");
}

TEST(Winding, BaseWindingPointOrderAndPlane) {
  // The corners start at (+, +) and go clockwise seen from above, which is what makes the computed
  // normal come out as +z again.
  Winding* w = BaseWindingForPlane({0, 0, 1}, 64);
  ASSERT_EQ(w->numPoints, 4);
  ExpectPoint(w->p[0], {65536, 65536, 64});
  ExpectPoint(w->p[1], {65536, -65536, 64});
  ExpectPoint(w->p[2], {-65536, -65536, 64});
  ExpectPoint(w->p[3], {-65536, 65536, 64});
  Vec3 n;
  float d;
  ComputeWindingPlane(w, n, d);
  ExpectPoint(n, {0, 0, 1});
  EXPECT_EQ(d, 64.0f);
  EXPECT_TRUE(IsHugeWinding(w));
  FreeWinding(w);

  // Every plane gets a square that lies on it and reproduces it.
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(-1, 1), far(-4000, 4000);
  for (int i = 0; i < 500; i++) {
    Vec3 normal = {unit(rng), unit(rng), unit(rng)};
    // NormalizeVector returns the length from before scaling. Very short vectors are skipped, as
    // their direction is less exact.
    if (NormalizeVector(normal) < 0.1f) continue;
    float dist = far(rng);
    w = BaseWindingForPlane(normal, dist);
    ComputeWindingPlane(w, n, d);
    EXPECT_GT(DotProduct(n, normal), 0.9999f);
    // The corners lie up to 65536 and more from the centre, where neighbouring floats are 1/128
    // apart, so the distance cannot come back exactly.
    EXPECT_NEAR(d, dist, 0.05f);
    FreeWinding(w);
  }
}

TEST(Winding, ClipCases) {
  // Corner counts for the square from 0 to 64. In the last row the plane is x + y = 80 / 0.7071,
  // about 113: of the four corners just (64, 64), with a sum of 128, is in front. It and the two
  // crossing points make 3, and the other three corners with the same crossing points make 5.
  struct Case {
    const char* what;
    Vec3 normal;
    float dist, epsilon;
    int frontPoints, backPoints;  // -1: no part
  } cases[] = {
      {"touching along an edge, in front", {1, 0, 0}, 0, 0.1f, 4, -1},
      {"touching along an edge, behind", {-1, 0, 0}, 0, 0.1f, -1, 4},
      {"within epsilon of the plane", {1, 0, 0}, -0.05f, 0.1f, 4, -1},
      {"cut through the middle", {1, 0, 0}, 32, 0, 4, 4},
      {"cut through the middle, negative axis", {-1, 0, 0}, -32, 0, 4, 4},
      {"lying in the plane goes behind", {0, 0, 1}, 0, 0.1f, -1, 4},
      {"corner cut", {0.70710678f, 0.70710678f, 0}, 80, 0, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    long before = WindingsInUse();
    Winding* in = Square(0, 64);
    Winding *front, *back;
    ClipWinding(in, c.normal, c.dist, c.epsilon, &front, &back);
    EXPECT_EQ(front ? front->numPoints : -1, c.frontPoints);
    EXPECT_EQ(back ? back->numPoints : -1, c.backPoints);
    EXPECT_EQ(in->numPoints, 4);  // the input is left alone
    // Crossing points on an axial plane sit exactly on it.
    if (front && back && c.normal[1] == 0) {
      // The rows that get here cut at x = 32, so each part must have exactly two points with x
      // equal to 32, with no rounding error allowed.
      for (const Winding* part : {front, back}) {
        int on = 0;
        for (int i = 0; i < part->numPoints; i++) on += part->p[i][0] == 32.0f;
        EXPECT_EQ(on, 2);
      }
    }
    // One-sided rows pass null for the missing part, and the count below requires that to change
    // nothing.
    FreeWinding(front);
    FreeWinding(back);
    FreeWinding(in);
    EXPECT_EQ(WindingsInUse(), before);
  }
}

TEST(Winding, ClipInPlaceKeepsOrDropsTheSameWinding) {
  Winding* w = Square(0, 64);
  Winding* same = w;
  ClipWindingInPlace(w, {1, 0, 0}, -10, 0);  // nothing behind
  EXPECT_EQ(w, same);
  // The part in front of x = 16 stays, 48 wide and 64 high. The pointer may differ from the old
  // one after a real cut, so it is not compared with same again.
  ClipWindingInPlace(w, {1, 0, 0}, 16, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->numPoints, 4);
  EXPECT_FLOAT_EQ(ComputeWindingArea(w), 48.0f * 64.0f);
  // With the whole winding behind the plane the caller's pointer becomes null, so there is nothing
  // left to free at the end.
  ClipWindingInPlace(w, {1, 0, 0}, 100, 0);  // nothing in front
  EXPECT_EQ(w, nullptr);
}

TEST(Winding, ClassifyAndTinyCases) {
  // Heights of up to 0.09 still count as on the plane while 0.2 does not. A single point outside
  // that band decides between front and back, and it takes one on each side to be a crossing.
  Winding* flat = MakeWinding({{0, 0, 0.05f}, {0, 10, -0.05f}, {10, 10, 0.09f}});
  Winding* crossing = MakeWinding({{0, 0, 0.2f}, {0, 10, -0.2f}, {10, 10, 0}});
  Winding* above = MakeWinding({{0, 0, 0.2f}, {0, 10, 0}, {10, 10, 0}});
  Winding* below = MakeWinding({{0, 0, -0.2f}, {0, 10, 0.05f}, {10, 10, 0}});
  EXPECT_EQ(ClassifyWinding(flat, {0, 0, 1}, 0), SIDE_ON);
  EXPECT_EQ(ClassifyWinding(crossing, {0, 0, 1}, 0), SIDE_CROSS);
  EXPECT_EQ(ClassifyWinding(above, {0, 0, 1}, 0), SIDE_FRONT);
  EXPECT_EQ(ClassifyWinding(below, {0, 0, 1}, 0), SIDE_BACK);

  // Tiny goes by edge lengths, not by area: this one has a single edge longer than 0.15, while
  // small has three, of 0.25, 0.25 and about 0.35.
  Winding* tiny = MakeWinding({{0, 0, 0}, {0.15f, 0, 0}, {0.3f, 0, 0}});  // edges 0.15, 0.15, 0.3
  Winding* small = MakeWinding({{0, 0, 0}, {0.25f, 0, 0}, {0.25f, 0.25f, 0}});
  EXPECT_TRUE(IsTinyWinding(tiny));
  EXPECT_FALSE(IsTinyWinding(small));
  EXPECT_FALSE(IsHugeWinding(small));
  for (Winding* w : {flat, crossing, above, below, tiny, small}) FreeWinding(w);
}

// A convex polygon with `count` corners on a circle, in the point order of a face that
// ComputeWindingPlane maps back to the given normal.
Winding* RandomPolygon(std::mt19937& rng, const Vec3& normal, const Vec3& center, float radius, int count) {
  std::uniform_real_distribution<float> angle(0, 6.2831853f);
  std::vector<float> angles(count);
  for (float& a : angles) a = angle(rng);
  // The corners have to go round the circle in order; unsorted angles would give a polygon that
  // crosses itself.
  std::sort(angles.begin(), angles.end());
  Vec3 right, up;
  BuildNormalBasis(normal, right, up);
  Winding* w = AllocWinding(count);
  for (float a : angles) {
    w->p[w->numPoints++] =
        VectorAdd(center, VectorAdd(VectorScale(right, radius * std::cos(a)), VectorScale(up, radius * std::sin(a))));
  }
  return w;
}

// Every point of w lies on the face plane and behind the outward normal of every edge (edges
// too short to have a reliable direction are skipped).
void ExpectConvexOnPlane(const Winding* w, const Vec3& facenormal, float facedist) {
  for (int i = 0; i < w->numPoints; i++) {
    EXPECT_NEAR(DotProduct(w->p[i], facenormal) - facedist, 0.0f, 0.02f);
    Vec3 edge = VectorSubtract(w->p[(i + 1) % w->numPoints], w->p[i]);
    // For the clockwise order, face normal x edge points away from the polygon: +z and the edge
    // (0, 64, 0) on the left side of a square give (-64, 0, 0).
    Vec3 outward = CrossProduct(facenormal, edge);
    if (NormalizeVector(outward) < 0.5f) continue;
    for (int j = 0; j < w->numPoints; j++) {
      Vec3 to = VectorSubtract(w->p[j], w->p[i]);
      // The allowance grows with distance, because a small error in an edge's direction moves far
      // points more: at 500 units it is 0.02 + 0.5.
      EXPECT_LE(DotProduct(to, outward), 0.02f + 1e-3f * VectorLength(to)) << "edge " << i << " point " << j;
    }
  }
}

TEST(Winding, RandomClipsKeepAreaConvexityAndSides) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> unit(-1, 1), pos(-2000, 2000), radius(1, 500);
  std::uniform_int_distribution<int> corners(3, 40);
  long before = WindingsInUse();
  int split = 0;
  for (int i = 0; i < 3000; i++) {
    Vec3 normal = {unit(rng), unit(rng), unit(rng)};
    if (NormalizeVector(normal) < 0.1f) continue;
    Vec3 center = {pos(rng), pos(rng), pos(rng)};
    float r = radius(rng);
    Winding* in = RandomPolygon(rng, normal, center, r, corners(rng));
    float facedist = DotProduct(center, normal);

    Vec3 cut = {unit(rng), unit(rng), unit(rng)};
    if (i % 5 == 0) {  // axial cuts too
      cut = {0, 0, 0};
      cut[i % 3] = 1;
    }
    if (NormalizeVector(cut) < 0.1f) cut = {1, 0, 0};
    // The cut passes within r of the centre along its normal, so many cuts split the polygon and
    // others miss it and leave one part null.
    float cutDist = DotProduct(center, cut) + r * unit(rng);

    Winding *front, *back;
    ClipWinding(in, cut, cutDist, 0, &front, &back);
    float area = ComputeWindingArea(in);
    float sum = (front ? ComputeWindingArea(front) : 0) + (back ? ComputeWindingArea(back) : 0);
    // The two parts together must cover the input. The limit is mostly relative, since radii run
    // from 1 to 500.
    ASSERT_NEAR(sum, area, area * 2e-4f + 0.01f) << "polygon " << i;
    if (front && back) split++;
    for (const Winding* part : {front, back}) {
      if (!part) continue;
      ExpectConvexOnPlane(part, normal, facedist);
      // Turns the distance round for the back part, so one comparison serves both sides.
      float side = part == front ? 1.0f : -1.0f;
      for (int k = 0; k < part->numPoints; k++) {
        EXPECT_GE(side * (DotProduct(part->p[k], cut) - cutDist), -0.02f);
      }
    }
    if (::testing::Test::HasFailure()) break;
    FreeWinding(front);
    FreeWinding(back);
    FreeWinding(in);
  }
  // Without enough real splits the checks above would mostly have looked at uncut polygons.
  EXPECT_GT(split, 1000);
  EXPECT_EQ(WindingsInUse(), before);
}

TEST(Winding, HullOfAdjacentSquaresIsOneRectangle) {
  Winding* a = Square(0, 64);
  Winding* b = MakeWinding({{64, 0, 0}, {64, 64, 0}, {128, 64, 0}, {128, 0, 0}});
  Winding* hull = nullptr;
  AddWindingToHull(a, hull, {0, 0, 1});
  // The first winding is copied into the empty hull, so a and hull are separate windings and both
  // are freed below.
  ASSERT_NE(hull, a);
  AddWindingToHull(b, hull, {0, 0, 1});
  // The shared corners at x = 64 now lie in the middle of straight edges and must be gone, leaving
  // 4 points and not 6.
  ASSERT_EQ(hull->numPoints, 4);
  EXPECT_FLOAT_EQ(ComputeWindingArea(hull), 128.0f * 64.0f);
  Vec3 mins, maxs;
  ComputeWindingBounds(hull, mins, maxs);
  ExpectPoint(mins, {0, 0, 0});
  ExpectPoint(maxs, {128, 64, 0});
  Vec3 n;
  float d;
  ComputeWindingPlane(hull, n, d);
  ExpectPoint(n, {0, 0, 1});

  // Adding a winding already inside changes nothing.
  AddWindingToHull(a, hull, {0, 0, 1});
  EXPECT_EQ(hull->numPoints, 4);
  for (Winding* w : {a, b, hull}) FreeWinding(w);
}

TEST(Winding, HullBeyondTheWindingLimitIsFatal) {
  // Two 40-gons on one circle, corners interleaved: their hull has 80 corners.
  auto ring = [](int offset) {
    Winding* w = AllocWinding(40);
    for (int i = 0; i < 40; i++) {
      // The negative angle gives the clockwise order. One step is 4.5 degrees; offset 0 takes the
      // even steps and offset 1 the odd ones, so neither ring covers a corner of the other.
      float a = -6.2831853f * (2 * i + offset) / 80.0f;
      w->p[w->numPoints++] = {1000 * std::cos(a), 1000 * std::sin(a), 0};
    }
    return w;
  };
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        Winding* hull = ring(0);
        AddWindingToHull(ring(1), hull, {0, 0, 1});
      },
      ::testing::ExitedWithCode(1), "AllocWinding failed: MAX_POINTS_ON_WINDING exceeded");
}

TEST(Winding, ReverseCenterAndChecks) {
  Winding* w = Square(0, 64, 8);
  Winding* r = ReversedWinding(w);
  ExpectPoint(r->p[0], w->p[3]);
  ExpectPoint(r->p[3], w->p[0]);
  ExpectPoint(ComputeWindingCenter(w), {32, 32, 8});
  // CheckWinding ends the program on a bad winding, so coming back from it is the passing result.
  CheckWinding(w);
  CheckWinding(r);
  testing::internal::CaptureStdout();
  PrintWindingPoints(w);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(  0.0,   0.0,   8.0)\n(  0.0,  64.0,   8.0)\n( 64.0,  64.0,   8.0)\n( 64.0,   0.0,   8.0)\n");
  FreeWinding(w);
  FreeWinding(r);

  // Each winding has one defect for its message. The triangle has the area 0.5 * 1 / 2 = 0.25, the
  // short edge is 0.05 long, and (10, 10) lies inside the triangle of the other three points,
  // which makes a dent.
  struct Case {
    std::vector<Vec3> points;
    const char* message;
  } cases[] = {
      {{{0, 0, 0}, {0, 64, 0}}, "CheckWinding: 2 points"},
      {{{0, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}}, "CheckWinding: 0.250000 area"},
      {{{0, 0, 0}, {0, 64, 0}, {64, 64, 5}, {64, 0, 0}}, "CheckWinding: point off plane"},
      {{{0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 64.05f, 0}, {64, 0, 0}}, "CheckWinding: degenerate edge"},
      {{{0, 0, 0}, {0, 64, 0}, {10, 10, 0}, {64, 0, 0}}, "CheckWinding: non-convex"},
      {{{0, 0, 0}, {0, 70000, 0}, {64, 0, 0}}, "CheckFace: MAX_WORLD_COORD exceeded"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          FatalMessagesToStderr();
          CheckWinding(MakeWinding(c.points));
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
