// Bounced light, ambient occlusion, supersampling, the block filter and the fast preview of the
// lighting stage, through the zcomp binary on small compiled levels.
#include "light/bounce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "light/bouncelights.h"
#include "light/contribution.h"
#include "light/light.h"
#include "light/lightpasses.h"
#include "light/reach.h"
#include "light/texellight.h"
#include "tests/light/lighttest.h"
#include "tests/support/tgawriter.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HasBlock;
using lighttest::HollowRoom;
using lighttest::IsFloor;
using lighttest::LightFixture;
using lighttest::LightLevel;
using lighttest::Texel;
using lighttest::TexelPoint;
using lighttest::World;

Vec3 PlaneNormal(const LevelSurface& s) { return {s.lightmapVecs[2][0], s.lightmapVecs[2][1], s.lightmapVecs[2][2]}; }

// Every texel of every flat block of the loaded level whose normal is `normal` and whose point
// lies inside the box: f (texel bytes, point).
void ForTexels(const Vec3& normal, const Vec3& mins, const Vec3& maxs,
               const std::function<void(const unsigned char*, const Vec3&)>& f) {
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s) || s.surfaceType != SURFACE_PLANAR || DotProduct(PlaneNormal(s), normal) < 0.99f) continue;
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        const Vec3 p = TexelPoint(s, a, b);
        if (p[0] < mins[0] || p[1] < mins[1] || p[2] < mins[2] || p[0] > maxs[0] || p[1] > maxs[1] || p[2] > maxs[2])
          continue;
        f(Texel(s, a, b), p);
      }
    }
  }
}

// The mean of one channel over those texels (-1 when there are none).
double MeanChannel(const Vec3& normal, const Vec3& mins, const Vec3& maxs, int channel) {
  double sum = 0;
  int count = 0;
  ForTexels(normal, mins, maxs, [&](const unsigned char* t, const Vec3&) {
    sum += t[channel];
    count++;
  });
  return count ? sum / count : -1;
}

const Vec3 kUp = {0, 0, 1};

// An L of two legs 192 wide and 128 high, each 384 long, a light in the far corner of the first:
// the end wall of the second lies in its shadow.
void CompileLRoom(LightFixture& f) {
  std::string walls = Box(-16, -16, -16, 400, 400, 0) + Box(-16, -16, 128, 400, 400, 144) +  // floor, ceiling
                      Box(-16, -16, 0, 0, 400, 128) + Box(0, -16, 0, 400, 0, 128) +          // west, south
                      Box(384, 0, 0, 400, 192, 128) + Box(0, 384, 0, 192, 400, 128) +        // the legs' ends
                      Box(192, 192, 0, 400, 400, 128);                                       // the inner block
  f.Compile(World(walls) + Entity({{"classname", "light"}, {"origin", "368 16 96"}, {"light", "3000"}}) +
            Entity({{"classname", "info_player_start"}, {"origin", "96 96 32"}}));
}

// The leg the light cannot see gets light from the first bounce and more from the second; the
// level is written after the direct light and after each pass.
TEST(BouncedLight, ReachesTheLegOfAnLRoomTheLightCannotSee) {
  LightFixture f;
  CompileLRoom(f);
  ASSERT_FALSE(HasFatalFailure());
  const Vec3 south = {0, -1, 0}, mins = {16, 383, 16}, maxs = {176, 385, 112};
  double end[3];
  for (int passes = 0; passes <= 2; passes++) {
    std::vector<std::string> args = {"-light", "-bounce", std::to_string(passes), f.Level()};
    RunResult r = RunZcomp(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    size_t writes = 0;
    for (size_t at = r.output.find("writing "); at != std::string::npos; at = r.output.find("writing ", at + 1))
      writes++;
    EXPECT_EQ(writes, static_cast<size_t>(passes + 1)) << r.output;
    ResetAllState();
    LoadBSPFile(f.Level());
    end[passes] = MeanChannel(south, mins, maxs, 0);
  }
  EXPECT_EQ(end[0], 0.0);
  EXPECT_GT(end[1], 10.0);
  EXPECT_GT(end[2], end[1] + 10.0);
}

// A red floor tints the wall beside it; a floor whose shader re-emits nothing (zcomp_bounce 0, or
// its synonym zcomp_bouncescale 0) leaves the wall white, as it is without bounced light.
TEST(BouncedLight, TakesTheColourOfTheSurfaceItBouncesOff) {
  struct Case {
    const char* shader;  // the floor's shader text
    std::vector<std::string> switches;
    bool tinted;
  };
  const Case cases[] = {
      {"", {"-bounce", "1"}, true},
      {"", {}, false},
      {"textures/light/red\n{\nzcomp_bounce 0\n}\n", {"-bounce", "1"}, false},
      {"textures/light/red\n{\nzcomp_bouncescale 0\n}\n", {"-bounce", "1"}, false},
      {"textures/light/red\n{\nzcomp_bounce 1\n}\n", {"-bounce", "1", "-bouncescale", "0"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shader) + (c.switches.empty() ? "" : " " + c.switches.back()));
    LightFixture f;
    f.Shaders(c.shader);
    f.Texture("light/red", SolidTga(8, 8, 255, 0, 0));
    const float t = 16;
    f.Compile(World(Box(-t, -t, -t, 256 + t, 256 + t, 0, "light/red") + Box(-t, -t, 128, 256 + t, 256 + t, 128 + t) +
                    Box(-t, -t, 0, 0, 256 + t, 128) + Box(256, -t, 0, 256 + t, 256 + t, 128) +
                    Box(0, -t, 0, 256, 0, 128) + Box(0, 256, 0, 256, 256 + t, 128)) +
              Entity({{"classname", "light"}, {"origin", "128 128 112"}, {"light", "400"}}) +
              Entity({{"classname", "info_player_start"}, {"origin", "128 128 32"}}));
    ASSERT_FALSE(HasFatalFailure());
    LightLevel(f, c.switches);
    // The east wall's texels within 32 units of the floor.
    const Vec3 west = {-1, 0, 0}, mins = {255, 16, 0}, maxs = {257, 240, 32};
    const double red = MeanChannel(west, mins, maxs, 0), green = MeanChannel(west, mins, maxs, 1);
    ASSERT_GT(green, 10.0);
    if (c.tinted) {
      EXPECT_GT(red, green + 8.0);
    } else {
      EXPECT_NEAR(red, green, 0.5);
    }
  }
}

// Loads the fixture's level in this process for lighting with that many bounce passes and lights
// it directly (the grid and the lightmaps, the texels keeping their light).
void LightDirectlyInProcess(LightFixture& f, int passes) {
  ResetAllState();
  settings.gamedir = f.tree.gameDir() + "/";
  lightSettings.bounce = passes;
  CaptureOutput quiet;
  MountDirectory(settings.gamedir);
  PrepareLevelForLighting(f.Level());
  PrepareTexelLight();
  RunGridPass();
  RunLightmapPass();
}

// Two rooms side by side share the floor's plane and a wall, which lies inside one world cube of
// the merging: far patches are merged, but a merged patch holds the patches of one room only (the
// other room's would carry light through the wall).
TEST(BouncePatches, MergeOnlyPatchesOnOneSideOfAWall) {
  LightFixture f;
  const float t = 16, length = 1024, height = 128, wall = 112;
  f.Compile(World(Box(-400 - t, -t, -t, 1008 + t, length + t, 0) +
                  Box(-400 - t, -t, height, 1008 + t, length + t, height + t) +
                  Box(-400 - t, -t, 0, -400, length + t, height) + Box(1008, -t, 0, 1008 + t, length + t, height) +
                  Box(-400, -t, 0, 1008, 0, height) + Box(-400, length, 0, 1008, length + t, height) +
                  Box(wall, 0, 0, wall + t, length, height)) +
            Entity({{"classname", "light"}, {"origin", "-144 512 96"}, {"light", "3000"}}) +
            Entity({{"classname", "light"}, {"origin", "568 512 96"}, {"light", "3000"}}) +
            Entity({{"classname", "info_player_start"}, {"origin", "568 512 32"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightDirectlyInProcess(f, 1);
  const BounceLights b = MakeBounceLights(BOUNCE_LAST);
  ASSERT_GT(b.numPatches, 0);
  ASSERT_GT(static_cast<int>(b.lights.size()), b.numPatches) << "no patch was merged";
  // The rooms' patches below each merged one.
  std::function<void(int, int&, int&)> count = [&](int k, int& west, int& east) {
    const size_t i = static_cast<size_t>(k);
    if (!b.merged[i]) {
      (b.centres[i][0] < wall ? west : east)++;
      return;
    }
    for (int c = b.childStart[i]; c < b.childStart[i + 1]; c++) count(b.children[static_cast<size_t>(c)], west, east);
  };
  int bothSides = 0, floors = 0;
  for (size_t k = static_cast<size_t>(b.numPatches); k < b.lights.size(); k++) {
    int west = 0, east = 0;
    count(static_cast<int>(k), west, east);
    EXPECT_GE(west + east, 2);
    bothSides += west > 0 && east > 0;
    floors += b.lights[k]->normal[2] > 0.99f;
  }
  EXPECT_EQ(bothSides, 0);
  EXPECT_GT(floors, 0);
}

// The grid of a second bounce pass traces only the rays to patches the first did not trace from
// its points, and gives the bytes that tracing every ray gives.
TEST(BouncedLight, GridKeepsTheRaysOfThePassBefore) {
  LightFixture f;
  CompileLRoom(f);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<unsigned char> grid[2];
  int kept = 0;
  for (int fresh = 0; fresh < 2; fresh++) {
    LightDirectlyInProcess(f, 2);
    CaptureOutput quiet;
    BouncePasses run = StartBouncePasses();
    RunBouncePass(run, 1);
    if (fresh) run.gridShadows = GridShadows{};
    RunBouncePass(run, 2);
    grid[fresh] = level.gridData;
    if (!fresh)
      for (const std::vector<int>& same : run.gridShadows.sameAs)
        kept += static_cast<int>(std::count_if(same.begin(), same.end(), [](int k) { return k >= 0; }));
  }
  EXPECT_GT(kept, 0) << "the second pass kept no ray of the first";
  EXPECT_TRUE(grid[0] == grid[1]);
  EXPECT_GT(std::count_if(grid[0].begin(), grid[0].end(), [](unsigned char c) { return c > 0; }), 0);
}

// In a large room lit by the ambient colour alone, -dirty darkens the texels of a wall in the
// corner with the floor and the next wall, and leaves the middle of the wall (more than the dirt
// depth from anything) at the ambient.
TEST(AmbientOcclusion, DarkensAnInsideCornerMoreThanTheMiddleOfAWall) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 512, 512, 384), {{"_color", "1 1 1"}, {"ambient", "64"}}) +
            Entity({{"classname", "info_player_start"}, {"origin", "256 256 32"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {"-dirty"});
  const Vec3 west = {-1, 0, 0};
  const double corner = MeanChannel(west, {511, 0, 0}, {513, 24, 24}, 0);
  const double middle = MeanChannel(west, {511, 224, 176}, {513, 288, 208}, 0);
  EXPECT_EQ(middle, 64.0);
  EXPECT_LT(corner, 52.0);
  // A deeper look darkens the corner further; no -dirty leaves it at the ambient.
  LightLevel(f, {"-dirty", "-dirtdepth", "256"});
  EXPECT_LT(MeanChannel(west, {511, 0, 0}, {513, 24, 24}, 0), corner - 2.0);
  LightLevel(f, {});
  EXPECT_EQ(MeanChannel(west, {511, 0, 0}, {513, 24, 24}, 0), 64.0);
}

// A room with a pillar 64 units wide and `height` high, and a light beside it at that height.
void CompilePillarRoom(LightFixture& f, int height, const std::string& light) {
  f.Compile(World(HollowRoom(0, 0, 0, 512, 512, 256) + Box(200, 230, 0, 264, 294, static_cast<float>(height))) +
            Entity({{"classname", "light"}, {"origin", light}, {"light", "1500"}}) +
            Entity({{"classname", "info_player_start"}, {"origin", "64 64 32"}}));
}

// A pillar's shadow on the floor: with one sample per texel every texel is in the shadow or out of
// it; with -super 4 the texels along the edge are partly lit.
TEST(Supersampling, SoftensAShadowEdge) {
  LightFixture f;
  CompilePillarRoom(f, 64, "420 120 128");
  ASSERT_FALSE(HasFatalFailure());
  auto floorTexels = [] {
    std::vector<int> v;
    ForTexels(kUp, {0, 0, -1}, {512, 512, 1}, [&](const unsigned char* t, const Vec3&) { v.push_back(t[0]); });
    return v;
  };
  // The share of each texel's light that reaches it: shadowed over unshadowed.
  auto partlyLit = [&](const std::vector<std::string>& switches) {
    LightLevel(f, switches);
    const std::vector<int> shadowed = floorTexels();
    std::vector<std::string> open = switches;
    open.push_back("-notrace");
    LightLevel(f, open);
    const std::vector<int> unshadowed = floorTexels();
    int partly = 0;
    for (size_t k = 0; k < shadowed.size(); k++) {
      if (unshadowed[k] < 8) continue;
      const double share = static_cast<double>(shadowed[k]) / unshadowed[k];
      partly += share > 0.1 && share < 0.9;
    }
    return partly;
  };
  const int plain = partlyLit({});
  const int super = partlyLit({"-super", "4"});
  EXPECT_LE(plain, 4);
  EXPECT_GE(super, plain + 15);
}

// -filter smooths the inside of a block and leaves its edge texels as they were.
TEST(BlockFilter, SmoothsTheInsideOfABlockAndKeepsItsEdge) {
  LightFixture f;
  CompilePillarRoom(f, 200, "420 120 240");
  ASSERT_FALSE(HasFatalFailure());
  struct FloorTexel {
    int red;
    bool edge;  // on the block's edge
  };
  auto floorTexels = [] {
    std::vector<FloorTexel> out;
    for (int i = 0; i < level.numDrawSurfaces; i++) {
      const LevelSurface& s = level.drawSurfaces[i];
      if (!HasBlock(s) || !IsFloor(s, 0)) continue;
      for (int a = 0; a < s.lightmapWidth; a++) {
        for (int b = 0; b < s.lightmapHeight; b++) {
          const bool edge = a == 0 || b == 0 || a == s.lightmapWidth - 1 || b == s.lightmapHeight - 1;
          out.push_back({Texel(s, a, b)[0], edge});
        }
      }
    }
    return out;
  };
  LightLevel(f, {});
  const std::vector<FloorTexel> plain = floorTexels();
  LightLevel(f, {"-filter"});
  const std::vector<FloorTexel> filtered = floorTexels();
  ASSERT_EQ(plain.size(), filtered.size());
  ASSERT_FALSE(plain.empty());
  int changed = 0;
  for (size_t k = 0; k < plain.size(); k++) {
    if (plain[k].edge)
      EXPECT_EQ(plain[k].red, filtered[k].red) << k;
    else
      changed += plain[k].red != filtered[k].red;
  }
  EXPECT_GT(changed, 20);
}

// The texels, grid points and vertex colours of the level file.
struct LitLevel {
  std::vector<unsigned char> light, grid, colours;
};

LitLevel LightedBytes(const std::string& path) {
  ResetAllState();
  LoadBSPFile(path);
  LitLevel l{level.lightBytes, level.gridData, {}};
  for (int v = 0; v < level.numDrawVerts; v++)
    l.colours.insert(l.colours.end(), level.drawVerts[v].color, level.drawVerts[v].color + 3);
  return l;
}

// -fast on rooms of many area lights (each room's lamp panel cut into pieces): a texel differs from
// the full run by at most one step for each light that -fast leaves out there and that adds
// anything to it in the full run (and a step of rounding), and in all by a few steps.
TEST(FastPreview, StaysWithinItsStepOfTheFullRunOnManyAreaLights) {
  GameTree game;
  ASSERT_TRUE(GenerateGameMap(game, "lamps", "--rooms 9 --lamps --lights 1"));
  const std::string map = game.mapsDir() + "/lamps";
  ASSERT_EQ(RunZcomp({map + ".map"}).exitCode, 0);
  RunResult full = RunZcomp({"-light", map});
  ASSERT_EQ(full.exitCode, 0) << full.output;
  const LitLevel a = LightedBytes(map + ".bsp");
  RunResult fast = RunZcomp({"-light", "-fast", map});
  ASSERT_EQ(fast.exitCode, 0) << fast.output;
  EXPECT_NE(fast.output.find("Fast preview"), std::string::npos);
  const LitLevel b = LightedBytes(map + ".bsp");

  ResetAllState();
  settings.gamedir = game.gameDir() + "/";
  {
    CaptureOutput quiet;
    MountDirectory(settings.gamedir);
    PrepareLevelForLighting(map + ".bsp");
  }
  ASSERT_GT(CountLights(), 100);
  std::unique_ptr<RayWork> work = NewRayWork();
  // The lights beyond their -fast reach that the full run lets add something at the sample.
  auto leftOut = [&](const Vec3& p, const Vec3& n) {
    int count = 0;
    for (const auto& l : lightWorld.lights) {
      const float reach = LightReach(*l, FAST_STEP);
      if (VectorLength(VectorSubtract(p, l->origin)) <= reach) continue;
      const Light* one[1] = {l.get()};
      const Vec3 c = SampleLight(p, n, true, false, one, *work);
      count += c[0] > 0.0f || c[1] > 0.0f || c[2] > 0.0f;
    }
    return count;
  };
  int worst = 0, differing = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s) || s.surfaceType != SURFACE_PLANAR) continue;
    const Vec3 n = PlaneNormal(s);
    for (int x = 0; x < s.lightmapWidth; x++) {
      for (int y = 0; y < s.lightmapHeight; y++) {
        const size_t at = 3 * ((static_cast<size_t>(s.lightmapNum) * LIGHTMAP_SIZE + s.lightmapY + y) * LIGHTMAP_SIZE +
                               s.lightmapX + x);
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, std::abs(a.light[at + c] - b.light[at + c]));
        worst = std::max(worst, d);
        if (d <= 1) continue;
        differing++;
        EXPECT_LE(d, leftOut(VectorMA(TexelPoint(s, x, y), 1.0f, n), n) + 1)
            << "surface " << i << " texel " << x << " " << y;
      }
    }
  }
  EXPECT_LE(worst, 4);
  EXPECT_LT(differing, static_cast<int>(a.light.size() / 3 / 20));
}

// Every new switch gives the same bytes at one and at four threads.
TEST(LightingSwitches, GiveTheSameBytesAtEveryThreadCount) {
  LightFixture f;
  f.Shaders("textures/light/lamp\n{\nzcomp_surfacelight 800\nzcomp_lightsubdivide 64\n}\n");
  f.Compile(World(HollowRoom(0, 0, 0, 384, 256, 192) + Box(150, 100, 0, 200, 150, 120) +
                  Box(40, 40, 176, 120, 120, 192, "light/lamp")) +
            Entity({{"classname", "light"}, {"origin", "300 60 150"}, {"light", "500"}}) +
            Entity({{"classname", "info_player_start"}, {"origin", "64 64 32"}}));
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::vector<std::string>> runs = {{"-bounce", "2", "-bouncescale", "0.7"},
                                                      {"-dirty", "-dirtscale", "1.5", "-dirtgain", "2"},
                                                      {"-super", "3", "-filter"},
                                                      {"-fast", "-bounce", "1", "-extra"},
                                                      {"-dirty", "-bounce", "1", "-super", "2"}};
  for (const std::vector<std::string>& run : runs) {
    SCOPED_TRACE(run[0] + " " + run[1]);
    LitLevel lit[2];
    for (int k = 0; k < 2; k++) {
      std::vector<std::string> switches = run;
      switches.insert(switches.end(), {"-threads", k ? "4" : "1"});
      LightLevel(f, switches);
      lit[k] = LightedBytes(f.Level());
    }
    EXPECT_TRUE(lit[0].light == lit[1].light);
    EXPECT_TRUE(lit[0].grid == lit[1].grid);
    EXPECT_TRUE(lit[0].colours == lit[1].colours);
  }
}

}  // namespace
