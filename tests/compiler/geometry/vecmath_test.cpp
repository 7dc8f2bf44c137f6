/*
 * Checks the vector helpers against results worked out by hand, and the basis builder also by its
 * properties on random directions. Results are compared exactly where the arithmetic should leave
 * no rounding, and with a tolerance elsewhere. The normalising helpers change their argument in
 * place and return the size they divided by, so the tests look at both.
 */
#include "compiler/geometry/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(VecMath, ZeroVectorsHaveFixedResults) {
  Vec3 v = {0, 0, 0};
  EXPECT_EQ(NormalizeVector(v), 0.0f);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 0.0f);

  // Black comes back as white with a return value of 0, unlike the zero vector, which stays zero.
  Vec3 black = {0, 0, 0};
  EXPECT_EQ(NormalizeColor(black), 0.0f);
  EXPECT_EQ(black[0], 1.0f);
  EXPECT_EQ(black[1], 1.0f);
  EXPECT_EQ(black[2], 1.0f);

  // The divisor is the largest component, not the length: 0.5 / 2 = 0.25, which a float holds
  // exactly.
  Vec3 colour = {0.5f, 2.0f, 1.0f};
  EXPECT_EQ(NormalizeColor(colour), 2.0f);
  EXPECT_EQ(colour[1], 1.0f);
  EXPECT_EQ(colour[0], 0.25f);
}

TEST(VecMath, EncodeNormalLatLong) {
  const float kDeg = 3.14159265f / 180.0f;
  // Angles are scaled by 255/360 and truncated. The -z pole is an exception: 180 degrees gives
  // 127.5, which would truncate to 127, yet 128 is expected.
  struct Case {
    Vec3 n;
    int lat, lng;
  } cases[] = {
      {{0, 0, 1}, 0, 0},
      {{0, 0, -1}, 128, 0},
      // 90 degrees latitude is 63.75; a longitude of -14.5 degrees scales to -10.27 and wraps.
      {{std::cos(-14.5f * kDeg), std::sin(-14.5f * kDeg), 0}, 63, 246},
      {{0, 1, 0}, 63, 63},
  };
  for (const Case& c : cases) {
    uint8_t bytes[2];
    EncodeNormalLatLong(c.n, bytes);
    EXPECT_EQ(bytes[0], c.lat) << c.n[0] << " " << c.n[1] << " " << c.n[2];
    EXPECT_EQ(bytes[1], c.lng) << c.n[0] << " " << c.n[1] << " " << c.n[2];
  }
}

// The length of f is not checked, so callers have to normalise it first.
void ExpectOrthonormal(const Vec3& f, const Vec3& r, const Vec3& u) {
  EXPECT_NEAR(VectorLength(r), 1.0f, 1e-4f);
  EXPECT_NEAR(VectorLength(u), 1.0f, 1e-4f);
  EXPECT_NEAR(DotProduct(r, f), 0.0f, 1e-4f);
  EXPECT_NEAR(DotProduct(u, f), 0.0f, 1e-4f);
  EXPECT_NEAR(DotProduct(r, u), 0.0f, 1e-4f);
}

TEST(VecMath, BuildNormalBasisIsOrthonormalEverywhere) {
  const float s = 1.0f / std::sqrt(3.0f);
  // The seed of the basis is parallel to these directions.
  Vec3 special[] = {{s, s, -s}, {-s, -s, s}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  for (Vec3 f : special) {
    NormalizeVector(f);
    Vec3 r, u;
    BuildNormalBasis(f, r, u);
    ExpectOrthonormal(f, r, u);
  }
  // The edge (0,0,0) -> (64,64,-64) gives that direction after normalising.
  Vec3 edge = {64, 64, -64};
  NormalizeVector(edge);
  Vec3 r, u;
  BuildNormalBasis(edge, r, u);
  ExpectOrthonormal(edge, r, u);

  std::mt19937 rng(17);
  std::uniform_real_distribution<float> any(-1, 1);
  for (int i = 0; i < 2000; i++) {
    Vec3 f = {any(rng), any(rng), any(rng)};
    // Moves each component by at most 0.0001, so the seed is almost parallel to f and rounding
    // errors weigh most.
    if (i % 2) f = VectorAdd(Vec3{s, s, -s}, VectorScale(f, 1e-4f));  // near the special direction
    // A vector this short has no reliable direction to build a basis from.
    if (NormalizeVector(f) < 1e-6f) continue;
    BuildNormalBasis(f, r, u);
    ExpectOrthonormal(f, r, u);
  }
}

TEST(VecMath, AnyPerpendicularTakesTheFirstSmallestAxis) {
  struct Case {
    Vec3 v, expected;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}},  // x and y tie: x is kept
      {{1, 0, 0}, {0, 1, 0}},
      {{1, 1, 0}, {0, 0, 1}},
      {{0, 2, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec3 p = AnyPerpendicular(c.v);
    EXPECT_TRUE(VectorsEqual(p, c.expected)) << p[0] << " " << p[1] << " " << p[2];
  }
  // The signs are ignored when the smallest component is chosen, so z with 1 wins here and not y
  // with -4. The input need not have unit length.
  Vec3 v = {3, -4, 1};
  Vec3 p = AnyPerpendicular(v);
  EXPECT_NEAR(DotProduct(p, v), 0.0f, 1e-5f);
  EXPECT_NEAR(VectorLength(p), 1.0f, 1e-6f);
}

TEST(VecMath, RotateAroundAxisFollowsTheRightHandRule) {
  struct Case {
    Vec3 dir, point;
    float degrees;
    Vec3 expected;
  } cases[] = {
      {{0, 0, 1}, {1, 0, 0}, 90, {0, 1, 0}},
      {{0, 0, 1}, {1, 0, 5}, 180, {-1, 0, 5}},
      {{1, 0, 0}, {0, 1, 0}, 90, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, 90, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Vec3 r = RotateAroundAxis(c.dir, c.point, c.degrees);
    EXPECT_TRUE(VectorsEqual(r, c.expected)) << r[0] << " " << r[1] << " " << r[2];
  }
}

TEST(VecMath, PlaneThroughPointsRejectsColinearPoints) {
  float plane[4];
  EXPECT_FALSE(PlaneThroughPoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, plane));
  // The points run clockwise seen from +z, which makes the normal point up.
  ASSERT_TRUE(PlaneThroughPoints({0, 0, 8}, {0, 1, 8}, {1, 0, 8}, plane));
  EXPECT_EQ(plane[2], 1.0f);
  EXPECT_EQ(plane[3], 8.0f);
}

TEST(VecMath, BoundsAndEquality) {
  Vec3 mins, maxs;
  // The bounds start inside out, so the first point added sets both ends.
  ResetBounds(mins, maxs);
  EXPECT_EQ(mins[0], 99999.0f);
  EXPECT_EQ(maxs[2], -99999.0f);
  ExtendBounds({1, -2, 3}, mins, maxs);
  ExtendBounds({-1, 5, 0}, mins, maxs);
  EXPECT_TRUE(VectorsEqual(mins, {-1, -2, 0}));
  EXPECT_TRUE(VectorsEqual(maxs, {1, 5, 3}));
  // The tolerance lies between 0.0009 and 0.0015 per component.
  EXPECT_TRUE(VectorsEqual({1, 1, 1}, {1.0009f, 1, 0.9995f}));
  EXPECT_FALSE(VectorsEqual({1, 1, 1}, {1, 1.0015f, 1}));
  // Halves go up, not away from zero: -2.5 + 0.5 = -2.
  EXPECT_EQ(RoundToNearest(-2.5f), -2.0f);
  EXPECT_EQ(RoundToNearest(2.5f), 3.0f);
}

}  // namespace
