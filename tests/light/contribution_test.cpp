// Light contribution: what one light adds to a sample and to a grid point, the form factor, the
// colour clamp, and the reach tests that leave lights out (they must never change a result).
#include "light/contribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "common/state.h"
#include "light/trace.h"
#include "light/vertexlight.h"

namespace {

// Lights made by hand, with no level loaded: rays meet nothing, and there is no sky.
struct Lights {
  RayWork work;
  Lights() { ResetAllState(); }
  ~Lights() { ResetAllState(); }
  Light* Point(const Vec3& origin, int photons, bool linear = false) {
    Light* l = NewLight();
    l->type = LIGHT_POINT;
    l->origin = origin;
    l->photons = photons;
    l->linear = linear ? 1 : 0;
    l->color = {1, 1, 1};
    return l;
  }
  Light* Spot(const Vec3& origin, const Vec3& dir, float radiusByDist, int photons) {
    Light* l = Point(origin, photons);
    l->type = LIGHT_SPOT;
    l->normal = dir;
    l->radiusByDist = radiusByDist;
    return l;
  }
  // A one-sided square area light of the given half-size in the plane z = height, facing down.
  Light* AreaDown(float cx, float cy, float height, float half, float emit) {
    Light* l = NewLight();
    l->type = LIGHT_AREA;
    Winding* w = AllocWinding(4);
    w->numPoints = 4;
    // Clockwise seen from below, its front.
    w->p[0] = {cx - half, cy - half, height};
    w->p[1] = {cx + half, cy - half, height};
    w->p[2] = {cx + half, cy + half, height};
    w->p[3] = {cx - half, cy + half, height};
    l->winding.reset(w);
    l->normal = {0, 0, -1};
    l->dist = -height;
    l->origin = {cx, cy, height - 1};
    l->color = {1, 1, 1};
    l->emitColor = {emit, emit, emit};
    return l;
  }
  Vec3 Sample(const Light* l, const Vec3& p, const Vec3& n) {
    const Light* one[] = {l};
    return SampleLight(p, n, true, false, one, work);
  }
};

const Vec3 kUp = {0, 0, 1};
const Vec3 kDown = {0, 0, -1};

TEST(SampleLight, PointLinearAndSpotLightsAddWhatTheirFalloffGives) {
  Lights f;
  Light* point = f.Point({0, 0, 100}, 2250000);
  EXPECT_EQ(f.Sample(point, {0, 0, 0}, kUp)[0], 225.0f);
  // Closer than 16 units counts as 16.
  EXPECT_EQ(f.Sample(point, {0, 0, 90}, kUp)[1], 8789.0625f);
  Light* linear = f.Point({0, 0, 100}, 2250000, true);
  EXPECT_NEAR(f.Sample(linear, {0, 0, 0}, kUp)[2], 181.25f, 1e-3);
  // A light behind the sample's tangent plane adds nothing.
  EXPECT_EQ(f.Sample(point, {0, 0, 0}, kDown)[0], 0.0f);

  // A spot light 100 units above, cone radius 50 there: full light up to 32 units inside the
  // edge (18 off the axis), then fading to nothing at the edge.
  Light* spot = f.Spot({0, 0, 100}, kDown, 0.5f, 2250000);
  struct Case {
    float off, edge;
  };
  for (const Case& c : {Case{0, 1}, Case{18, 1}, Case{20, 0.9375f}, Case{30, 0.625f}, Case{50, 0}, Case{80, 0}}) {
    SCOPED_TRACE(c.off);
    double dist2 = 100.0 * 100.0 + c.off * c.off;
    double expected = 2250000.0 / dist2 * (100.0 / std::sqrt(dist2)) * c.edge;
    EXPECT_NEAR(f.Sample(spot, {c.off, 0, 0}, kUp)[0], expected, expected * 1e-5 + 1e-6);
  }
  // Above the spot light nothing.
  EXPECT_EQ(f.Sample(spot, {0, 0, 200}, kDown)[0], 0.0f);
}

// Light falls off with distance for every kind: along the axis away from the light the sample
// never gets brighter, and beyond the minimum distance it gets darker until nothing is left.
TEST(SampleLight, FallsOffWithDistanceForEveryKind) {
  struct Case {
    const char* name;
    Light* (*make)(Lights&);
    bool endsDark;  // nothing left at the far end
    float from;     // where the falloff starts: a spot's cone is narrower than its edge up to 64
  };
  const Case cases[] = {
      {"inverse square",
       [](Lights& f) {
         return f.Point({0, 0, 0}, 2250000);
       },
       true, 4},
      {"linear",
       [](Lights& f) {
         return f.Point({0, 0, 0}, 2250000, true);
       },
       true, 4},
      {"spot",
       [](Lights& f) {
         return f.Spot({0, 0, 0}, kDown, 0.5f, 2250000);
       },
       true, 64},
      {"area (no cut-off)", [](Lights& f) { return f.AreaDown(0, 0, 0, 32, 300); }, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lights f;
    Light* light = c.make(f);
    float previous = INFINITY;
    int lit = 0;
    for (float depth = c.from; depth < 4000; depth *= 1.25f) {
      float v = f.Sample(light, {0, 0, -depth}, kUp)[0];
      EXPECT_LE(v, previous) << depth;
      if (depth > MIN_LIGHT_DISTANCE && previous > 0) {
        EXPECT_LT(v, previous) << depth;
      }
      if (v > 0) lit++;
      previous = v;
    }
    EXPECT_GT(lit, 5);
    if (c.endsDark) {
      EXPECT_EQ(previous, 0.0f) << "still lit at the far end";
    }
  }
}

TEST(SampleLight, AreaLightPlaneTestAndPush) {
  Lights f;
  Light* area = f.AreaDown(512, 512, 300, 64, 100);
  const Vec3 side = {1, 0, 0};
  // 0.5 behind the plane: still lit, measured from 8 units in front of it.
  Vec3 behind = {400, 512, 300.5f};
  float expected = PointToPolygonFormFactor({400, 512, 292}, side, area->winding.get()) * 100;
  ASSERT_GT(expected, 0);
  EXPECT_EQ(f.Sample(area, behind, side)[0], expected);
  // 2 behind: rejected by the plane test.
  EXPECT_EQ(f.Sample(area, {400, 512, 302}, side)[0], 0.0f);
  // Straight below, facing up: the form factor of the square.
  EXPECT_EQ(f.Sample(area, {512, 512, 200}, kUp)[0],
            PointToPolygonFormFactor({512, 512, 200}, kUp, area->winding.get()) * 100);

  // A grid point needs at least one unit in front of a one-sided light.
  Vec3 colour;
  EXPECT_FALSE(GridPointLight(*area, {400, 512, 299.5f}, colour, f.work));
  EXPECT_TRUE(GridPointLight(*area, {400, 512, 298.5f}, colour, f.work));
  EXPECT_GT(colour[0], 0);
}

TEST(FormFactor, WholeHemisphereIsOneAndTheOtherWindingNegative) {
  Winding* w = AllocWinding(4);
  w->numPoints = 4;
  const float h = 100000;
  // Clockwise seen from the point below it.
  w->p[0] = {-h, -h, 1};
  w->p[1] = {h, -h, 1};
  w->p[2] = {h, h, 1};
  w->p[3] = {-h, h, 1};
  float whole = PointToPolygonFormFactor({0, 0, 0}, kUp, w);
  EXPECT_NEAR(whole, 1.0f, 1e-3);
  Winding* r = ReversedWinding(w);
  EXPECT_NEAR(PointToPolygonFormFactor({0, 0, 0}, kUp, r), -whole, 1e-6);
  FreeWinding(w);
  FreeWinding(r);
}

TEST(StoreColorBytes, ScalesBrightColoursAndClampsNegativeOnes) {
  struct Case {
    Vec3 colour;
    unsigned char bytes[3];
  };
  const Case cases[] = {
      {{510, 255, 0}, {255, 127, 0}},     {{254.9f, 10.5f, 0.99f}, {254, 10, 0}}, {{-20, 100, NAN}, {0, 100, 0}},
      {{1e30f, 1e30f, 0}, {255, 255, 0}}, {{1000, 10, 0}, {255, 2, 0}},
  };
  for (const Case& c : cases) {
    unsigned char out[3] = {9, 9, 9};
    StoreColorBytes(c.colour, out);
    EXPECT_EQ(0, memcmp(out, c.bytes, 3)) << int(out[0]) << " " << int(out[1]) << " " << int(out[2]);
  }
}

// The reach tests leave out lights only where they add nothing: random lights of every kind and
// random boxes, the sum over the kept lights is bit for bit the sum over all of them at every
// point of the box, and a light left out for the grid lights no grid point there.
TEST(LightReach, LeavingLightsOutNeverChangesASum) {
  Lights f;
  std::mt19937 rng(7);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto unit = [&]() {
    Vec3 v = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
    NormalizeVector(v);
    return v;
  };
  std::vector<const Light*> all;
  for (int i = 0; i < 300; i++) {
    Vec3 origin = {uniform(-3000, 3000), uniform(-3000, 3000), uniform(-1000, 1000)};
    int photons = static_cast<int>(std::exp(uniform(std::log(1e3f), std::log(4e7f))));
    switch (i % 5) {
      case 0:
      case 1:
        all.push_back(f.Point(origin, photons));
        break;
      case 2:
        all.push_back(f.Point(origin, photons, true));
        break;
      case 3: {
        Light* s = f.Spot(origin, unit(), uniform(0.1f, 1.0f), photons);
        s->linear = i % 2;  // counts for the grid only
        all.push_back(s);
        break;
      }
      default: {
        Light* a = f.AreaDown(origin[0], origin[1], origin[2], uniform(4, 64), uniform(1, 500));
        a->twoSided = (i / 5) % 3 == 0;
        all.push_back(a);
      }
    }
  }
  int kept = 0, total = 0;
  for (int b = 0; b < 60; b++) {
    Vec3 mins = {uniform(-2500, 2500), uniform(-2500, 2500), uniform(-800, 800)};
    Vec3 maxs = VectorAdd(mins, {uniform(0, 600), uniform(0, 600), uniform(0, 300)});
    Vec3 planeNormal = unit();
    std::vector<const Light*> flat = LightsForSamples(all, mins, maxs, &planeNormal);
    std::vector<const Light*> curved = LightsForSamples(all, mins, maxs, nullptr);
    std::vector<const Light*> grid = LightsForGridPoints(all, mins, maxs);
    kept += static_cast<int>(flat.size());
    total += static_cast<int>(all.size());
    for (int k = 0; k < 40; k++) {
      Vec3 p = {uniform(mins[0], maxs[0]), uniform(mins[1], maxs[1]), uniform(mins[2], maxs[2])};
      Vec3 n = unit();
      Vec3 a = SampleLight(p, planeNormal, true, false, all, f.work);
      Vec3 b2 = SampleLight(p, planeNormal, true, false, flat, f.work);
      EXPECT_EQ(0, memcmp(&a, &b2, sizeof(Vec3))) << "flat box " << b;
      a = SampleLight(p, n, true, false, all, f.work);
      b2 = SampleLight(p, n, true, false, curved, f.work);
      EXPECT_EQ(0, memcmp(&a, &b2, sizeof(Vec3))) << "curved box " << b;
      for (const Light* light : all) {
        if (std::find(grid.begin(), grid.end(), light) != grid.end()) continue;
        Vec3 colour;
        EXPECT_FALSE(GridPointLight(*light, p, colour, f.work)) << "grid box " << b;
      }
    }
  }
  // The test is only worth something when most lights are left out.
  EXPECT_LT(kept, total / 4);
}

}  // namespace
