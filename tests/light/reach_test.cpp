// The reach of a light (-fast and bounced light) and the fixed directions of ambient occlusion.
#include "light/reach.h"

#include <gtest/gtest.h>

#include <cmath>

#include "light/contribution.h"
#include "light/dirt.h"
#include "light/lightstate.h"
#include "tests/support/testsupport.h"

namespace {

Winding* Square(float half, float z) {
  Winding* w = AllocWinding(4);
  w->numPoints = 4;
  const float c[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
  for (int i = 0; i < 4; i++) w->p[i] = {c[i][0], c[i][1], z};
  return w;
}

// Just beyond its reach a light adds at most the step, wherever the point lies around it and
// however it faces; point, linear and area lights alike.
TEST(LightReach, BeyondItALightAddsAtMostTheStep) {
  for (float step : {1.0f, 0.25f}) {
    SCOPED_TRACE(step);
    Light point;
    point.photons = 2250000;
    const float r = LightReach(point, step);
    EXPECT_LE(point.photons / (r * r), step);
    EXPECT_GT(point.photons / (r * 0.9f * r * 0.9f), step);  // and not far beyond

    Light linear;
    linear.photons = point.photons;
    linear.linear = 1;
    const float rl = LightReach(linear, step);
    EXPECT_LE(linear.photons * LINEAR_SCALE - rl, step);

    // A downward area light: a square 128 units on a side under a ceiling at z = 0.
    Light area;
    area.type = LIGHT_AREA;
    area.winding = OwnedWinding(Square(64, 0));
    area.normal = {0, 0, -1};
    area.origin = {0, 0, -1};
    area.emitColor = {600, 300, 100};
    const float ra = LightReach(area, step);
    for (int k = 0; k < 16; k++) {
      const double a = k * 0.39269908;
      // Points at the reach below and beside the light, with normals facing it.
      const Vec3 p = {static_cast<float>(ra * std::cos(a) * 0.7), static_cast<float>(ra * std::sin(a) * 0.7),
                      -static_cast<float>(ra * std::sqrt(1 - 0.49))};
      Vec3 n = VectorSubtract(area.origin, p);
      NormalizeVector(n);
      EXPECT_LE(PointToPolygonFormFactor(p, n, area.winding.get()) * 600.0f, step) << k;
    }
  }
}

// The 32 directions stand above the surface, are unit long, spread evenly round the normal and
// lean towards it as light falls on a surface (their mean height is close to 2/3).
TEST(AmbientOcclusion, DirectionsSpreadOverTheHemisphereAsLightFalls) {
  Vec3 sum = {0, 0, 0};
  for (int k = 0; k < DIRT_DIRECTIONS; k++) {
    const Vec3 d = DirtDirection(k);
    EXPECT_NEAR(VectorLength(d), 1.0f, 1e-5f);
    EXPECT_GT(d[2], 0.3f);
    sum = VectorAdd(sum, d);
  }
  EXPECT_NEAR(sum[0] / DIRT_DIRECTIONS, 0.0f, 1e-4f);
  EXPECT_NEAR(sum[1] / DIRT_DIRECTIONS, 0.0f, 1e-4f);
  EXPECT_NEAR(sum[2] / DIRT_DIRECTIONS, 2.0f / 3.0f, 0.02f);
}

// The factor: 1 - min(1, scale x occlusion ^ gain).
TEST(AmbientOcclusion, FactorFollowsScaleAndGain) {
  ResetLightState();
  EXPECT_FLOAT_EQ(DirtFactor(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(DirtFactor(0.5f), 0.5f);
  lightSettings.dirtGain = 2.0f;
  EXPECT_FLOAT_EQ(DirtFactor(0.5f), 0.75f);
  lightSettings.dirtScale = 8.0f;
  EXPECT_FLOAT_EQ(DirtFactor(0.5f), 0.0f);
  ResetLightState();
}

}  // namespace
