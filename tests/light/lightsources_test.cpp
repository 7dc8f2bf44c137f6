// Light sources: entity lights from their keys, area lights and their subdivision, surface
// lights, sky brushes and the sun on compiled levels.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "tests/light/lighttest.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HollowRoom;
using lighttest::LightFixture;
using lighttest::World;

// Loads text as the level's entity data on a freshly reset state and parses it, so that
// CreateLights sees just these entities. Without the reset, lights and counts of an earlier case
// would add to the next one.
void SetEntityText(const std::string& text) {
  ResetAllState();
  level.entData.assign(text.begin(), text.end());
  // The terminating zero is part of the data, which is why entDataSize is one more than the length
  // of the text.
  level.entData.push_back(0);
  level.entDataSize = static_cast<int>(text.size()) + 1;
  ParseEntityText();
}

TEST(EntityLights, KeysFallbacksAndTruncations) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
    // Fractional key values are cut, not rounded: "_style" 2.9 gives style 2, and "spawnflags" 3.7
    // gives 3, whose bit 0 makes the light linear. A negative style becomes 0.
    int type, photons, style, linear;
    Vec3 color;
    // The spot cone's radius over the distance to its target, with 16 units added to the radius:
    // (34 + 16) / 100 = 0.5. Without a "radius" key the radius is 64: (64 + 16) / 160 = 0.5. For a
    // target at the light's own origin the distance counts as 64, giving 80 / 64 = 1.25. Point
    // lights keep 0.
    float radiusByDist;
  };
  const Vec3 white = {1, 1, 1};
  // Photons are the intensity times 7500, and an intensity that is missing counts as 300: 300 x
  // 7500 = 2250000. An intensity of 0.00011 gives 0.825, which truncates to 0, and 1e30 stops at
  // INT_MAX. Colours are divided by their largest component, so "2 1 0" becomes 1, 0.5, 0;
  // components left out are 0.
  const std::vector<Case> cases = {
      {"no intensity", {{"classname", "light"}}, LIGHT_POINT, 2250000, 0, 0, white, 0},
      {"light", {{"classname", "light"}, {"light", "100"}}, LIGHT_POINT, 750000, 0, 0, white, 0},
      {"_light when light is 0",
       {{"classname", "light"}, {"light", "0"}, {"_light", "200"}},
       LIGHT_POINT,
       1500000,
       0,
       0,
       white,
       0},
      {"fractional photons truncate", {{"classname", "light"}, {"light", "0.00011"}}, LIGHT_POINT, 0, 0, 0, white, 0},
      {"photons saturate", {{"classname", "light"}, {"light", "1e30"}}, LIGHT_POINT, INT_MAX, 0, 0, white, 0},
      {"any classname beginning light", {{"classname", "lightJunior"}}, LIGHT_POINT, 2250000, 0, 0, white, 0},
      {"_style truncated", {{"classname", "light_x"}, {"_style", "2.9"}}, LIGHT_POINT, 2250000, 2, 0, white, 0},
      {"style when _style is 0",
       {{"classname", "light"}, {"_style", "0"}, {"style", "5"}},
       LIGHT_POINT,
       2250000,
       5,
       0,
       white,
       0},
      {"negative style", {{"classname", "light"}, {"_style", "-3"}}, LIGHT_POINT, 2250000, 0, 0, white, 0},
      {"linear from spawnflags bit 0",
       {{"classname", "light"}, {"spawnflags", "3.7"}},
       LIGHT_POINT,
       2250000,
       0,
       1,
       white,
       0},
      {"spawnflags without bit 0", {{"classname", "light"}, {"spawnflags", "2"}}, LIGHT_POINT, 2250000, 0, 0, white, 0},
      {"colour normalised", {{"classname", "light"}, {"_color", "2 1 0"}}, LIGHT_POINT, 2250000, 0, 0, {1, 0.5f, 0}, 0},
      {"one colour component", {{"classname", "light"}, {"_color", "0.5"}}, LIGHT_POINT, 2250000, 0, 0, {1, 0, 0}, 0},
      {"black colour is white", {{"classname", "light"}, {"_color", "0 0 0"}}, LIGHT_POINT, 2250000, 0, 0, white, 0},
      {"spot",
       {{"classname", "light"}, {"origin", "0 0 100"}, {"target", "t1"}, {"radius", "34"}},
       LIGHT_SPOT,
       2250000,
       0,
       0,
       white,
       0.5f},
      {"spot default radius",
       {{"classname", "light"}, {"origin", "0 0 160"}, {"target", "t1"}},
       LIGHT_SPOT,
       2250000,
       0,
       0,
       white,
       0.5f},
      {"spot target at its origin",
       {{"classname", "light"}, {"target", "t1"}},
       LIGHT_SPOT,
       2250000,
       0,
       0,
       white,
       1.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two entities share the target name, and the first one has to win. With the second, at height
    // 50, the spot at height 100 would be 50 units from its target and its ratio 1.0 instead of
    // 0.5.
    SetEntityText(World("") + Entity(c.keys) +
                  Entity({{"classname", "info_notnull"}, {"targetname", "t1"}, {"origin", "0 0 0"}}) +
                  Entity({{"classname", "info_notnull"}, {"targetname", "t1"}, {"origin", "0 0 50"}}));
    CreateLights();
    std::vector<const Light*> lights = LightsInListOrder();
    ASSERT_EQ(lights.size(), 1u);
    // Spots count as point lights in the statistics too.
    EXPECT_EQ(lightStats.pointLights, 1);
    const Light& l = *lights[0];
    EXPECT_EQ(l.type, c.type);
    EXPECT_EQ(l.photons, c.photons);
    EXPECT_EQ(l.style, c.style);
    EXPECT_EQ(l.linear, c.linear);
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(l.color[k], c.color[k]);
    EXPECT_FLOAT_EQ(l.radiusByDist, c.radiusByDist);
    // The value 1.25 picks out the spot whose target is at its own origin, which has no direction
    // to check. The other spots stand straight above their target and so point down.
    if (c.type == LIGHT_SPOT && c.radiusByDist != 1.25f) {
      EXPECT_FLOAT_EQ(l.normal[2], -1.0f);
    }
  }
}

TEST(EntityLights, ListIsNewestFirstAndPointScaleApplies) {
  // Four candidates, two lights: the classname has to begin with "light" in lower case, so "Light"
  // and "xlight" make none. A target that no entity has leaves a point light and a warning.
  SetEntityText(World("") + Entity({{"classname", "light"}, {"origin", "1 0 0"}}) + Entity({{"classname", "Light"}}) +
                Entity({{"classname", "xlight"}}) +
                Entity({{"classname", "light"}, {"origin", "2 0 0"}, {"target", "nowhere"}}));
  // The scale has to change before CreateLights, which works it into the photons: 300 x 7500 x 2 =
  // 4500000.
  lightSettings.scales.point *= 2;
  CaptureOutput out;
  CreateLights();
  std::vector<const Light*> lights = LightsInListOrder();
  ASSERT_EQ(lights.size(), 2u);
  // The light at x = 2 comes later in the entity text but first in the list.
  EXPECT_EQ(lights[0]->origin[0], 2.0f);
  EXPECT_EQ(lights[1]->origin[0], 1.0f);
  EXPECT_EQ(lights[1]->photons, 4500000);
  EXPECT_EQ(lights[0]->type, LIGHT_POINT);
  EXPECT_NE(out.text().find("WARNING: light at (2 0 0) has missing target\n"), std::string::npos) << out.text();
}

// The corners run clockwise as seen from above, the order that goes with the upward normal the
// test passes along with this winding.
Winding* Rectangle(float x0, float y0, float x1, float y1, float z) {
  Winding* w = AllocWinding(4);
  w->numPoints = 4;
  w->p[0] = {x0, y0, z};
  w->p[1] = {x0, y1, z};
  w->p[2] = {x1, y1, z};
  w->p[3] = {x1, y0, z};
  return w;
}

TEST(AreaLights, SubdivisionBacksplashAndLimits) {
  struct Case {
    const char* name;
    float x1, y1, size;
    int areaLights, backsplash;
  };
  // Pieces are halved until they fit: 300 becomes 150 and then 75, which makes four pieces of 75 x
  // 100, not three. For a tiny size the halving stops near the cut tolerance: 2 goes down to 0.125
  // in four steps, so 16 x 16 = 256 pieces. A surface left whole also gets a backsplash light.
  const Case cases[] = {
      {"300 x 100 at 128: four pieces, no backsplash", 300, 100, 128, 4, 0},
      {"unsplit: one light and its backsplash", 300, 100, 999, 1, 1},
      {"too large to emit", 5000, 5000, 99999, 0, 0},
      {"a size below the cut tolerance still ends", 0.15f, 0.15f, 0.01f, 1, 1},
      {"tiny size: pieces of about the tolerance", 2, 2, 0.01f, 256, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAllState();
    // The lights keep a pointer to this shader, so it has to outlive the checks on them.
    ShaderInfo si;
    si.value = 100;
    si.color = {1, 0.5f, 0.25f};
    AddAreaLight(&si, Rectangle(0, 0, c.x1, c.y1, 0), {0, 0, 1}, c.size, true);
    int area = 0, splash = 0;
    for (const Light* l : LightsInListOrder()) {
      if (l->type == LIGHT_AREA) {
        area++;
        Vec3 mins, maxs;
        ComputeWindingBounds(l->winding.get(), mins, maxs);
        // A size below the cut tolerance can't be reached, so such pieces are only held to 0.2
        // units.
        for (int k = 0; k < 3; k++) EXPECT_LE(maxs[k] - mins[k], std::max(c.size, 0.2f));
        EXPECT_EQ(l->dist, 0.0f);
        // The light's origin is moved 1 unit along the normal, off the surface at height 0.
        EXPECT_EQ(l->origin[2], 1.0f);
      } else {
        splash++;
      }
    }
    EXPECT_EQ(area, c.areaLights);
    EXPECT_EQ(lightStats.areaLights, c.areaLights);
    EXPECT_EQ(splash, c.backsplash);
    if (c.backsplash && c.x1 == 300) {
      // The list is newest first, so the backsplash, made after its area light, is at index 0.
      const Light& b = *LightsInListOrder()[0];
      const Light& a = *LightsInListOrder()[1];
      EXPECT_EQ(a.photons, 750000);  // 100 x 30000 x 0.25
      EXPECT_FLOAT_EQ(a.emitColor[0], 75.0f);
      EXPECT_FLOAT_EQ(a.emitColor[1], 37.5f);
      EXPECT_EQ(b.type, LIGHT_POINT);
      // One twentieth of the area light's 750000 photons, placed 25 units above the surface.
      EXPECT_EQ(b.photons, 37500);
      EXPECT_FLOAT_EQ(b.origin[2], 25.0f);
      EXPECT_EQ(b.shader, &si);
    }
  }
}

TEST(SurfaceLights, FromCompiledFaces) {
  LightFixture f;
  f.Shaders(
      "textures/light/lamp\n{\nzcomp_surfacelight 1000\nzcomp_lightsubdivide 128\n}\n"
      "textures/light/panel\n{\nzcomp_surfacelight 500\ncull none\nzcomp_lightsubdivide -4\n}\n"
      "textures/light/flare\n{\nzcomp_surfacelight 200\ndeformVertexes autosprite\n}\n");
  // A lamp box of 300 x 100 x 8 on the floor, a two-sided panel box, an autosprite box.
  f.Build(World(HollowRoom(0, 0, 0, 512, 512, 256) + Box(32, 32, 0, 332, 132, 8, "light/lamp") +
                Box(32, 300, 100, 64, 332, 132, "light/panel") + Box(400, 400, 100, 416, 416, 116, "light/flare")) +
          Entity({{"classname", "info_player_start"}, {"origin", "256 256 64"}}));
  // A failed ASSERT inside Build only returns from that helper. Without this check the test would
  // carry on with no level loaded.
  ASSERT_FALSE(HasFatalFailure());
  CaptureOutput out;
  CreateSurfaceLights();
  int lamp = 0, panelUp = 0, panelDown = 0, flare = 0, backsplash = 0;
  for (const Light* l : LightsInListOrder()) {
    // Uncut by the BSP stage, the top and the two long sides would give four pieces each and the
    // two short sides one each, 14 in all. The count below asks for no more than 8.
    if (l->type == LIGHT_AREA && strcmp(l->shader->shader, "textures/light/lamp") == 0) {
      lamp++;
      Vec3 mins, maxs;
      ComputeWindingBounds(l->winding.get(), mins, maxs);
      for (int k = 0; k < 3; k++) EXPECT_LE(maxs[k] - mins[k], 128.0f);
    } else if (l->type == LIGHT_AREA) {
      // The panel is two-sided, so its top and its bottom each emit one light up and one down. The
      // upright sides fall in neither count.
      if (DotProduct(l->normal, {0, 0, 1}) > 0.5f) panelUp++;
      if (DotProduct(l->normal, {0, 0, 1}) < -0.5f) panelDown++;
    } else if (l->shader) {
      backsplash++;
    } else {
      flare++;
      EXPECT_EQ(l->photons, 200 * 7500);
    }
  }
  // The lamp's top and its four sides, split into pieces of at most 128.
  EXPECT_GE(lamp, 8);
  // Both faces of the panel's top and bottom, front and back.
  EXPECT_EQ(panelUp, 2);
  EXPECT_EQ(panelDown, 2);
  // One light per face of the autosprite box.
  EXPECT_GE(flare, 5);
  EXPECT_GT(backsplash, 0);
  // Backsplashes are left out of the point light count.
  EXPECT_EQ(lightStats.pointLights, flare);
  // The panel's shader is on several faces, but its negative subdivision is to be reported just
  // once.
  int panelWarnings = 0;
  for (size_t at = out.text().find("zcomp_lightsubdivide -4"); at != std::string::npos;
       at = out.text().find("zcomp_lightsubdivide -4", at + 1))
    panelWarnings++;
  EXPECT_EQ(panelWarnings, 1) << out.text();
  EXPECT_NE(out.text().find("light emitting surfaces\n"), std::string::npos);
}

// A subdivision that would cut one surface into more area lights than a surface may make is
// raised for that surface (by doubling it), with a warning naming the shader and the size used.
TEST(SurfaceLights, ASubdivisionOfTooManyPiecesIsRaisedForItsSurface) {
  LightFixture f;
  f.Shaders(
      "textures/light/bomb\n{\nzcomp_surfacelight 100\nzcomp_lightsubdivide 1\n}\n"
      "textures/light/fine\n{\nzcomp_surfacelight 100\nzcomp_lightsubdivide 16\n}\n");
  f.Build(World(HollowRoom(0, 0, 0, 768, 512, 256) + Box(32, 32, 0, 288, 288, 8, "light/bomb") +
                Box(400, 32, 0, 656, 288, 8, "light/fine")) +
          Entity({{"classname", "info_player_start"}, {"origin", "700 400 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  CaptureOutput out;
  std::map<std::string, std::pair<float, int>> tops;  // per shader: the size its top used, the pieces
  // This sink stands in for the creation of lights: it receives each surface with the size chosen
  // for it, and the test does the cutting itself to count the pieces.
  SurfaceLightSink sink;
  sink.point = [](const ShaderInfo*, const Vec3&) {};
  sink.area = [&](const ShaderInfo* si, Winding* w, const Vec3&, float size) {
    Vec3 mins, maxs;
    ComputeWindingBounds(w, mins, maxs);
    int pieces = 0;
    SubdivideAreaLight(w, size, [&](Winding* piece, bool) {
      pieces++;
      // Each piece belongs to the callback, which has to free it.
      FreeWinding(piece);
    });
    // The lamps' tops are the only faces of 256 x 256.
    const bool top = maxs[0] - mins[0] == 256 && maxs[1] - mins[1] == 256;
    if (top) {
      tops[si->shader] = {size, pieces};
    } else {
      // The sides of 256 x 8 make at most 2048 pieces at size 1, below the limit, so they keep the
      // shader's own size even where the top's is raised.
      EXPECT_EQ(size, si->lightSubdivide);
    }
  };
  ForEachSurfaceLight(sink);
  ASSERT_EQ(tops.size(), 2u);
  // 256 x 256 at 1 would be 65536 pieces: at 2 it is the most a surface may make.
  EXPECT_EQ(tops["textures/light/bomb"], std::make_pair(2.0f, MAX_SURFACE_AREA_LIGHTS));
  // 256 / 16 = 16 pieces each way, 256 in all, far from the limit, so the size stays and no
  // warning is given.
  EXPECT_EQ(tops["textures/light/fine"], std::make_pair(16.0f, 256));
  EXPECT_NE(out.text().find("WARNING: shader textures/light/bomb: zcomp_lightsubdivide 1 would cut surface "),
            std::string::npos)
      << out.text();
  EXPECT_NE(out.text().find(" (256 x 256 x 0 units) into up to 65536 area lights, more than the 16384 a surface may "
                            "make; it is subdivided at 2 units\n"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(out.text().find("textures/light/fine: zcomp_lightsubdivide"), std::string::npos) << out.text();
}

TEST(SkyBrushes, BoxesAndTheSun) {
  struct Case {
    const char* name;
    bool sky;
  };
  for (const Case& c : {Case{"no sky", false}, Case{"sky with a sun", true}}) {
    SCOPED_TRACE(c.name);
    LightFixture f;
    f.Shaders("textures/light/sky\n{\nsurfaceparm sky\nzcomp_sun 1 1 0 200 90 30\n}\n");
    f.Build(World(HollowRoom(0, 0, 0, 256, 256, 128, "light/wall", c.sky ? "light/sky" : "light/wall")) +
            Entity({{"classname", "info_player_start"}, {"origin", "128 128 64"}}));
    ASSERT_FALSE(HasFatalFailure());
    // With no sky shader in the level, the sun falls back to a default direction and light.
    if (!c.sky) {
      EXPECT_TRUE(lightWorld.skyBrushes.empty());
      Vec3 expected = {0.45f, 0.3f, 0.9f};
      NormalizeVector(expected);
      for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(lightWorld.sunDirection[k], expected[k]);
      EXPECT_EQ(lightWorld.sunLight[0], 100.0f);
      EXPECT_EQ(lightWorld.sunLight[2], 50.0f);
      continue;
    }
    ASSERT_EQ(lightWorld.skyBrushes.size(), 1u);
    const SkyBrush& b = lightWorld.skyBrushes[0];
    // The ceiling brush spans -16 to 272 across and 128 to 144 in height; the sky box is 1 unit
    // larger on every side.
    const float mins[3] = {-17, -17, 127}, maxs[3] = {273, 273, 145};
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(b.mins[k], mins[k]);
      EXPECT_EQ(b.maxs[k], maxs[k]);
    }
    // The sun's colour is scaled to unit length, not by its largest component: 1 1 0 at 200 gives
    // 200 / sqrt(2), about 141.4, in red and green.
    EXPECT_NEAR(lightWorld.sunLight[0], 200 / std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(lightWorld.sunLight[2], 0, 1e-6);
    // At 90 degrees around and 30 up, the direction lies along y with cos 30 = 0.866, and its
    // height is sin 30 = 0.5.
    EXPECT_NEAR(lightWorld.sunDirection[1], std::cos(30 * 3.14159265f / 180), 1e-5);
    EXPECT_NEAR(lightWorld.sunDirection[2], 0.5f, 1e-5);
  }
}

// Eight threads ask 1000 times each for the same warning, and just one call in all may get true,
// so testing and setting the flag has to be a single atomic step.
TEST(LightWarnings, OneTimeWarningGoesToExactlyOneThread) {
  ResetAllState();
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; i++)
        if (WarnOnce(lightWarnings.formFactor)) winners++;
    });
  // All threads have to end before the count is read and before the reset below, which touches the
  // flag they share.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  ResetAllState();
  // A reset arms the warning again.
  EXPECT_TRUE(WarnOnce(lightWarnings.formFactor));
}

// Truncation is towards zero, so -7.9 gives -7. Values beyond the int range stop at its ends and
// NaN gives 0; a plain cast of these would be undefined behaviour in C++.
TEST(LightNumbers, FloatToIntIsRangeChecked) {
  struct Case {
    float value;
    int expected;
  };
  const Case cases[] = {{1234.9f, 1234}, {-7.9f, -7}, {3e9f, INT_MAX}, {-3e9f, INT_MIN}, {INFINITY, INT_MAX}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(TruncateToInt(c.value), c.expected) << c.value;
}

}  // namespace
