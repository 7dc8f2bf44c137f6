// The world's minimum light ("_minlight", "_minvertexlight", "_mingridlight") and a shader's
// lightmap brightness (zcomp_lightmapbrightness), through both lighting stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/light/lighttest.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HasBlock;
using lighttest::HollowRoom;
using lighttest::IsFloor;
using lighttest::LightFixture;
using lighttest::LightLevel;
using lighttest::Texel;
using lighttest::World;

// What a lighting stage wrote: the texels of the lightmap blocks, the vertex colours and the grid.
struct Lit {
  std::vector<unsigned char> lightmaps, vertexColours, grid;
};

Lit TakeLit() {
  Lit out;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s)) continue;
    for (int a = 0; a < s.lightmapWidth; a++)
      for (int b = 0; b < s.lightmapHeight; b++)
        out.lightmaps.insert(out.lightmaps.end(), Texel(s, a, b), Texel(s, a, b) + 3);
  }
  for (int v = 0; v < level.numDrawVerts; v++)
    out.vertexColours.insert(out.vertexColours.end(), level.drawVerts[v].color, level.drawVerts[v].color + 3);
  out.grid = level.gridData;
  return out;
}

// A room with a light in one end and a block that shades the other.
std::string ShadedRoom(const std::vector<std::pair<std::string, std::string>>& worldKeys) {
  return World(HollowRoom(0, 0, 0, 512, 256, 128) + Box(200, 0, 0, 232, 200, 128), worldKeys) +
         Entity({{"classname", "light"}, {"origin", "64 64 96"}, {"light", "500"}});
}

// Lights each world key variant of the shaded room with the lighting stage.
std::vector<Lit> LightVariants(LightFixture& f,
                               const std::vector<std::vector<std::pair<std::string, std::string>>>& keys,
                               std::string* output = nullptr) {
  std::vector<Lit> out;
  for (size_t i = 0; i < keys.size(); i++) {
    const std::string name = "v" + std::to_string(i);
    f.Compile(ShadedRoom(keys[i]), name);
    if (::testing::Test::HasFatalFailure()) return out;
    RunResult r = RunZcomp({"-light", f.Level(name)});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    if (output) *output += r.output;
    ResetAllState();
    LoadBSPFile(f.Level(name));
    out.push_back(TakeLit());
  }
  return out;
}

// Every byte is the plain one raised to its channel's minimum; at least one was below it.
void ExpectRaised(const std::vector<unsigned char>& plain, const std::vector<unsigned char>& raised,
                  const unsigned char minimum[3], size_t stride = 3, size_t channels = 3) {
  ASSERT_EQ(plain.size(), raised.size());
  int lifted = 0, kept = 0;
  for (size_t i = 0; i < plain.size(); i++) {
    if (i % stride >= channels) {
      EXPECT_EQ(raised[i], plain[i]) << i;
      continue;
    }
    const unsigned char m = minimum[i % stride % 3];
    ASSERT_EQ(raised[i], std::max(plain[i], m)) << i;
    lifted += plain[i] < m;
    kept += plain[i] > m;
  }
  EXPECT_GT(lifted, 10);
  EXPECT_GT(kept, 10);
}

TEST(MinimumLight, EachKeyLiftsWhatItNamesAndNothingElse) {
  LightFixture f;
  std::string output;
  const std::vector<Lit> lit = LightVariants(f,
                                             {{},
                                              {{"_minlight", "30"}},
                                              {{"_minvertexlight", "40"}},
                                              {{"_mingridlight", "25 30 35"}},
                                              {{"_minlight", "dark"}, {"_mingridlight", "1 2"}}},
                                             &output);
  ASSERT_EQ(lit.size(), 5u);
  const Lit& plain = lit[0];
  const unsigned char thirty[3] = {30, 30, 30}, forty[3] = {40, 40, 40};
  ExpectRaised(plain.lightmaps, lit[1].lightmaps, thirty);
  EXPECT_TRUE(lit[1].vertexColours == plain.vertexColours);
  EXPECT_TRUE(lit[1].grid == plain.grid);

  ExpectRaised(plain.vertexColours, lit[2].vertexColours, forty);
  EXPECT_TRUE(lit[2].lightmaps == plain.lightmaps);
  EXPECT_TRUE(lit[2].grid == plain.grid);

  // The grid's ambient bytes (0 to 2 of each point's 8) of points that are not stuck in solid;
  // those stay all zero.
  std::vector<unsigned char> open, raised;
  for (size_t g = 0; g < plain.grid.size(); g += 8) {
    bool stuck = true;
    for (int k = 0; k < 8; k++) stuck = stuck && lit[3].grid[g + k] == 0;
    if (stuck) {
      for (int k = 0; k < 8; k++) EXPECT_EQ(plain.grid[g + k], 0);
      continue;
    }
    open.insert(open.end(), plain.grid.begin() + g, plain.grid.begin() + g + 8);
    raised.insert(raised.end(), lit[3].grid.begin() + g, lit[3].grid.begin() + g + 8);
  }
  const unsigned char ambient[3] = {25, 30, 35};
  ExpectRaised(open, raised, ambient, 8, 3);
  EXPECT_TRUE(lit[3].lightmaps == plain.lightmaps);
  EXPECT_TRUE(lit[3].vertexColours == plain.vertexColours);

  // Bad values are warned about, naming the entity, the key and the value, and change nothing.
  EXPECT_NE(output.find("WARNING: entity 0 (worldspawn) key \"_minlight\" is \"dark\": it takes a value or a colour "
                        "of three values, none below 0: ignored"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("key \"_mingridlight\" is \"1 2\""), std::string::npos) << output;
  EXPECT_TRUE(lit[4].lightmaps == plain.lightmaps);
  EXPECT_TRUE(lit[4].grid == plain.grid);
}

// A floor of zcomp_lightmapbrightness 0.5 has half the light of the same floor without it, in
// both lighting stages; -vlight raises its lightmaps to "_minlight" as well.
TEST(LightmapBrightness, HalvesTheLightOfTheShadersLightmapsInBothStages) {
  for (const char* stage : {"-light", "-vlight"}) {
    SCOPED_TRACE(stage);
    LightFixture f;
    f.Shaders("textures/light/dim\n{\nzcomp_lightmapbrightness 0.5\n}\n");
    std::vector<std::vector<unsigned char>> floors;
    for (const char* floor : {"light/floor", "light/dim"}) {
      const std::string name = std::string(floor) == "light/dim" ? "dim" : "plain";
      f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128, floor),
                      {{"_minlight", std::string(stage) == "-vlight" ? "8" : "0"}}) +
                    Entity({{"classname", "light"}, {"origin", "128 128 96"}, {"light", "300"}}),
                name);
      ASSERT_FALSE(HasFatalFailure());
      LightLevel(f, {}, name, stage);
      ASSERT_FALSE(HasFatalFailure());
      std::vector<unsigned char> texels;
      for (int i = 0; i < level.numDrawSurfaces; i++) {
        const LevelSurface& s = level.drawSurfaces[i];
        if (!HasBlock(s) || !IsFloor(s, 0)) continue;
        for (int a = 0; a < s.lightmapWidth; a++)
          for (int b = 0; b < s.lightmapHeight; b++) texels.push_back(Texel(s, a, b)[0]);
      }
      ASSERT_GT(texels.size(), 100u);
      floors.push_back(texels);
    }
    ASSERT_EQ(floors[0].size(), floors[1].size());
    int bright = 0;
    for (size_t i = 0; i < floors[0].size(); i++) {
      const int expected = std::string(stage) == "-vlight" ? std::max(floors[0][i] / 2, 8) : floors[0][i] / 2;
      EXPECT_NEAR(floors[1][i], expected, 1) << i;
      EXPECT_LT(floors[0][i], 255);
      bright += floors[0][i] > 40;
    }
    EXPECT_GT(bright, 50);
  }
}

}  // namespace
