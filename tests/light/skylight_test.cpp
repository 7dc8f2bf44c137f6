// The light of the sky (zcomp_skylight), the soft sun (zcomp_sunext) and the colour of emitted
// light (zcomp_lightrgb), through the binary: lightmaps, grid and vertex colours read back from
// the level it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "light/skylights.h"
#include "tests/light/lighttest.h"

namespace {

using lighttest::Entity;
using lighttest::GridPoint;
using lighttest::HasBlock;
using lighttest::HollowRoom;
using lighttest::IsFloor;
using lighttest::LightFixture;
using lighttest::LightLevel;
using lighttest::Texel;
using lighttest::TexelPoint;
using lighttest::World;

// One texel of a floor at height 0: where it lies and its colour.
struct FloorTexel {
  Vec3 p;
  int rgb[3];
};

// The texels of the floors at height 0 whose points lie inside x0..x1, y0..y1, in surface order.
std::vector<FloorTexel> FloorTexels(float x0, float y0, float x1, float y1) {
  std::vector<FloorTexel> out;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s) || !IsFloor(s, 0)) continue;
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        Vec3 p = TexelPoint(s, a, b);
        if (p[0] < x0 || p[0] > x1 || p[1] < y0 || p[1] > y1) continue;
        const unsigned char* t = Texel(s, a, b);
        out.push_back({p, {t[0], t[1], t[2]}});
      }
    }
  }
  return out;
}

double MeanRed(const std::vector<FloorTexel>& texels) {
  double sum = 0;
  for (const FloorTexel& t : texels) sum += t.rgb[0];
  return texels.empty() ? 0 : sum / static_cast<double>(texels.size());
}

// The red values of the row of floor texels at y (within half a texel), by x.
std::vector<int> RowAt(const std::vector<FloorTexel>& texels, float y) {
  std::vector<FloorTexel> row;
  for (const FloorTexel& t : texels)
    if (std::fabs(t.p[1] - y) <= 8.0f) row.push_back(t);
  std::sort(row.begin(), row.end(), [](const FloorTexel& a, const FloorTexel& b) { return a.p[0] < b.p[0]; });
  std::vector<int> out;
  for (const FloorTexel& t : row) out.push_back(t.rgb[0]);
  return out;
}

// A courtyard 512 x 512 and 128 high under the sky, and beside it a roofed room without a door.
// (The sun's test takes hits within a unit of a sky brush for sky, which a roof meeting the
// courtyard's sky brush would be; the rooms are 40 units apart.)
std::string CourtyardAndRoofedRoom() {
  return World(HollowRoom(0, 0, 0, 512, 512, 128, "light/wall", "light/sky") + HollowRoom(584, 0, 0, 840, 256, 128)) +
         Entity({{"classname", "info_null"}, {"origin", "256 256 64"}}) +
         Entity({{"classname", "info_null"}, {"origin", "700 128 64"}});
}

TEST(SkyDome, DirectionsAreFixedAndAnOpenFloorGetsTheAmount) {
  for (int iterations : {1, 2, 3, 8, 32}) {
    SCOPED_TRACE(iterations);
    const std::vector<ParallelLight> dome = SkyDomeLights({30.0f, 20.0f, 10.0f}, iterations);
    int expected = 0;
    for (int ring = 0; ring < iterations; ring++)
      expected += static_cast<int>(std::ceil(4.0 * iterations * std::cos((ring + 0.5) * M_PI / 2 / iterations)));
    EXPECT_EQ(static_cast<int>(dome.size()), expected);
    double up[3] = {0, 0, 0};
    for (const ParallelLight& d : dome) {
      EXPECT_NEAR(VectorLength(d.direction), 1.0f, 1e-6f);
      EXPECT_GT(d.direction[2], 0.0f);  // the upper hemisphere only
      for (int c = 0; c < 3; c++) up[c] += d.colour[c] * d.direction[2];
    }
    EXPECT_NEAR(up[0], 30.0, 1e-3);
    EXPECT_NEAR(up[1], 20.0, 1e-3);
    EXPECT_NEAR(up[2], 10.0, 1e-3);
  }
  EXPECT_EQ(SkyDomeLights({1, 1, 1}, 3).size(), 25u);  // 12 + 9 + 4
}

TEST(SoftSun, SamplesLieWithinTheDevianceAndShareTheColour) {
  const Vec3 sun = {0.0f, 0.6f, 0.8f};
  EXPECT_EQ(SunLights(sun, {90, 60, 30}, 0.0f, 16).size(), 1u);
  EXPECT_EQ(SunLights(sun, {90, 60, 30}, 5.0f, 1).size(), 1u);
  const std::vector<ParallelLight> soft = SunLights(sun, {90, 60, 30}, 5.0f, 16);
  ASSERT_EQ(soft.size(), 16u);
  float widest = 0;
  for (const ParallelLight& l : soft) {
    const float angle = std::acos(std::min(1.0f, DotProduct(l.direction, sun))) * 180.0f / static_cast<float>(M_PI);
    EXPECT_LE(angle, 5.0f + 1e-3f);
    widest = std::max(widest, angle);
    EXPECT_FLOAT_EQ(l.colour[0], 90.0f / 16);
  }
  EXPECT_GT(widest, 4.0f);
}

// The courtyard under a sky that has only zcomp_skylight is lit, the roofed room beside it stays
// black (in its lightmaps and at its grid points), and more rings make the shadows of the walls
// softer but leave the floor's level as it was (within a few percent).
TEST(SkyLight, LightsTheCourtyardNotTheRoofedRoomAndIterationsOnlySoftenIt) {
  struct Run {
    double mean = 0;
    int largestStep = 0;
  };
  Run runs[2];
  const int iterations[2] = {4, 16};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(iterations[k]);
    LightFixture f;
    f.Shaders("textures/light/sky\n{\nsurfaceparm sky\nzcomp_skylight 100 " + std::to_string(iterations[k]) +
              "\n}\ntextures/light/wall\n{\nzcomp_vertexshadows\n}\n");
    f.Compile(CourtyardAndRoofedRoom());
    ASSERT_FALSE(HasFatalFailure());
    LightLevel(f, {});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<FloorTexel> open = FloorTexels(8, 8, 504, 504);
    ASSERT_GT(open.size(), 500u);
    for (const FloorTexel& t : open) {
      EXPECT_GT(t.rgb[0], 10) << t.p[0] << " " << t.p[1];
      EXPECT_EQ(t.rgb[0], t.rgb[2]);  // white: the sky has no image
    }
    for (const FloorTexel& t : FloorTexels(584, 0, 840, 256))
      ASSERT_EQ(t.rgb[0] | t.rgb[1] | t.rgb[2], 0) << t.p[0] << " " << t.p[1];
    runs[k].mean = MeanRed(open);
    for (float y : {64.0f, 256.0f, 448.0f}) {
      std::vector<int> row = RowAt(open, y);
      for (size_t i = 1; i < row.size(); i++)
        runs[k].largestStep = std::max(runs[k].largestStep, std::abs(row[i] - row[i - 1]));
    }
    // The grid and the vertices receive it too.
    int litPoints = 0;
    for (int g = 0; g < level.numGridPoints; g++) {
      int dims[3];
      Vec3 mins;
      const Vec3 p = GridPoint(g, dims, mins);
      const unsigned char* bytes = &level.gridData[g * 8];
      if (p[0] > 32 && p[0] < 480 && p[1] > 32 && p[1] < 480 && p[2] < 128) litPoints += bytes[3] > 20;
      if (p[0] > 600 && p[0] < 820 && p[1] > 20 && p[1] < 240) {
        EXPECT_EQ(bytes[0] | bytes[3], 0) << g;
      }
    }
    EXPECT_GT(litPoints, 10);
    int litVertices = 0;
    for (int i = 0; i < level.numDrawSurfaces; i++) {
      const LevelSurface& s = level.drawSurfaces[i];
      if (!IsFloor(s, 0)) continue;
      for (int v = 0; v < s.numVerts; v++) litVertices += level.drawVerts[s.firstVert + v].color[0] > 0;
    }
    EXPECT_GT(litVertices, 0);
  }
  EXPECT_NEAR(runs[1].mean, runs[0].mean, 0.04 * runs[0].mean);
  EXPECT_LT(runs[1].largestStep, runs[0].largestStep);
}

// A floor under the open sky gets what a zcomp_sun of intensity AMOUNT straight overhead gives.
TEST(SkyLight, AnOpenFloorGetsWhatASunOverheadOfTheAmountGives) {
  int centre[2];
  const char* skies[2] = {"zcomp_skylight 100 4", "zcomp_sun 1 1 1 100 0 90"};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(skies[k]);
    LightFixture f;
    f.Shaders(std::string("textures/light/sky\n{\nsurfaceparm sky\n") + skies[k] + "\n}\n");
    // Walls 32 high around 1024 x 1024: the middle of the floor sees every ring of the dome.
    f.Compile(World(HollowRoom(0, 0, 0, 1024, 1024, 32, "light/wall", "light/sky")) +
              Entity({{"classname", "info_null"}, {"origin", "512 512 16"}}));
    ASSERT_FALSE(HasFatalFailure());
    LightLevel(f, {});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<FloorTexel> middle = FloorTexels(500, 500, 524, 524);
    ASSERT_FALSE(middle.empty());
    centre[k] = middle[0].rgb[0];
  }
  EXPECT_EQ(centre[1], static_cast<int>(100.0f / std::sqrt(3.0f)));
  EXPECT_NEAR(centre[0], centre[1], 1);
}

// The shadow of a wall under the soft sun has a wider edge, the wider the sun; a soft sun of
// deviance 0 or of one sample lights exactly as zcomp_sun.
TEST(SoftSun, ShadowEdgeWidensWithTheDevianceAndNoSizeIsThePlainSun) {
  const char* suns[] = {"zcomp_sun 1 1 1 100 0 45", "zcomp_sunext 1 1 1 100 0 45 0 32",
                        "zcomp_sunext 1 1 1 100 0 45 10 1", "zcomp_sunext 1 1 1 100 0 45 10 32"};
  std::vector<std::vector<unsigned char>> levels;
  int penumbra[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(suns[k]);
    LightFixture f;
    f.Shaders(std::string("textures/light/sky\n{\nsurfaceparm sky\n") + suns[k] + "\n}\n");
    f.Compile(World(HollowRoom(0, 0, 0, 512, 512, 128, "light/wall", "light/sky")) +
              Entity({{"classname", "info_null"}, {"origin", "256 256 64"}}));
    ASSERT_FALSE(HasFatalFailure());
    LightLevel(f, {});
    ASSERT_FALSE(HasFatalFailure());
    levels.push_back(ReadBinaryFile(f.Level()));
    // The sun stands in the east at 45 degrees: the east wall's shadow ends near x = 384.
    const std::vector<int> row = RowAt(FloorTexels(200, 0, 500, 512), 256);
    const int lit = *std::max_element(row.begin(), row.end());
    EXPECT_GT(lit, 30);
    for (int v : row) penumbra[k] += v > 3 && v < lit - 3;
  }
  EXPECT_TRUE(levels[1] == levels[0]);
  EXPECT_TRUE(levels[2] == levels[0]);
  EXPECT_LE(penumbra[0], 2);
  EXPECT_GE(penumbra[3], penumbra[0] + 3);
}

// zcomp_lightrgb gives the sky's light and a lamp's light its colour.
TEST(LightRGB, TintsSkyLightAndSurfaceLight) {
  LightFixture f;
  f.Shaders(
      "textures/light/sky\n{\nsurfaceparm sky\nzcomp_skylight 100 2\nzcomp_lightrgb 1 0 0\n}\n"
      "textures/light/lamp\n{\nzcomp_surfacelight 3000\nzcomp_lightrgb 0 0.5 1\n}\n");
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128, "light/wall", "light/sky") + HollowRoom(400, 0, 0, 656, 256, 128) +
                  lighttest::Box(500, 100, 112, 556, 156, 128, "light/lamp")) +
            Entity({{"classname", "info_null"}, {"origin", "128 128 64"}}) +
            Entity({{"classname", "info_null"}, {"origin", "528 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {});
  ASSERT_FALSE(HasFatalFailure());
  int red = 0, blue = 0;
  for (const FloorTexel& t : FloorTexels(8, 8, 248, 248)) {
    red += t.rgb[0] > 10;
    EXPECT_EQ(t.rgb[1] | t.rgb[2], 0);
  }
  for (const FloorTexel& t : FloorTexels(408, 8, 648, 248)) {
    blue += t.rgb[2] > 10;
    EXPECT_EQ(t.rgb[0], 0);
    EXPECT_NEAR(t.rgb[1], t.rgb[2] / 2, 1);
  }
  EXPECT_GT(red, 100);
  EXPECT_GT(blue, 100);
}

// Every key of the sky and of light at once, lit on one thread and on four: the same level.
TEST(SkyLight, OneAndFourThreadsWriteTheSameLevelWithTheKeys) {
  LightFixture f;
  f.Shaders(
      "textures/light/sky\n{\nsurfaceparm sky\nzcomp_sunext 1 0.9 0.7 80 30 50 4 8\nzcomp_skylight 90 3\n"
      "zcomp_lightrgb 0.6 0.7 1\n}\n"
      "textures/light/round\n{\nzcomp_shadeangle 100\nzcomp_lightmapbrightness 1.3\n}\n");
  f.Compile(World(HollowRoom(0, 0, 0, 512, 512, 192, "light/wall", "light/sky") +
                      lighttest::Box(200, 200, 0, 264, 264, 96, "light/round"),
                  {{"_minlight", "12"}, {"_minvertexlight", "8 9 10"}, {"_mingridlight", "5"}}) +
            Entity({{"classname", "light"}, {"origin", "100 100 100"}, {"light", "300"}}));
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<unsigned char> unlit = ReadBinaryFile(f.Level());
  std::vector<std::vector<unsigned char>> results;
  for (const char* threads : {"1", "4"}) {
    const std::string name = std::string("t") + threads;
    WriteBinaryFile(f.Level(name), unlit);
    LightLevel(f, {"-threads", threads}, name);
    ASSERT_FALSE(HasFatalFailure());
    results.push_back(ReadBinaryFile(f.Level(name)));
  }
  EXPECT_TRUE(results[0] == results[1]) << "the level depends on the thread count";
}

// The volume lighting stage casts the sun's and the dome's directions as sky lights: its
// courtyard comes out lit about as the lighting stage lights it, the roofed room black.
TEST(SkyLight, TheVolumeLightingStageLightsTheCourtyardToo) {
  LightFixture f;
  f.Shaders("textures/light/sky\n{\nsurfaceparm sky\nzcomp_skylight 100 4\n}\n");
  double mean[2];
  const char* stages[2] = {"-light", "-vlight"};
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(stages[k]);
    const std::string name = stages[k] + 1;
    f.Compile(CourtyardAndRoofedRoom(), name);
    ASSERT_FALSE(HasFatalFailure());
    LightLevel(f, {}, name, stages[k]);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<FloorTexel> open = FloorTexels(8, 8, 504, 504);
    for (const FloorTexel& t : open) EXPECT_GT(t.rgb[0], 10) << t.p[0] << " " << t.p[1];
    for (const FloorTexel& t : FloorTexels(584, 0, 840, 256)) ASSERT_EQ(t.rgb[0] | t.rgb[1] | t.rgb[2], 0);
    mean[k] = MeanRed(open);
  }
  EXPECT_NEAR(mean[1], mean[0], 0.03 * mean[0]);
}

}  // namespace
