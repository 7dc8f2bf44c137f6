// Hostile light input through the real binary, both lighting stages: a value that is not finite
// is refused with a warning naming the entity or shader and the key, and then lights exactly as
// the level without it; a value too large to light with is clamped, and what it reaches
// saturates. Every run ends with exit 0 and a sound level, or exit 1 with the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/light/lighttest.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HollowRoom;
using lighttest::World;

using Keys = std::vector<std::pair<std::string, std::string>>;

const char kSun[] = "zcomp_sun 1 1 1 100 45 60";

// The room every case lights: a sky ceiling with a sun, a light-emitting panel and two lights;
// a case adds world keys, entities after the lights and shader lines.
struct Variant {
  Keys world = {};
  std::string entities = "";  // entity text after the two lights
  std::string sun = kSun;
  std::string lamp = "";  // lines of the panel's shader
};

std::string EntityText(const Variant& v) {
  Keys world = {{"classname", "worldspawn"}};
  world.insert(world.end(), v.world.begin(), v.world.end());
  return Entity(world) + Entity({{"origin", "64 64 32"}, {"classname", "info_player_start"}}) +
         Entity({{"origin", "128 128 64"}, {"classname", "light"}}) +
         Entity({{"_color", "1 0.5 0.5"}, {"origin", "384 128 64"}, {"classname", "light"}}) + v.entities;
}

std::string ShaderText(const Variant& v) {
  return "textures/light/sky\n{\nsurfaceparm sky\n" + v.sun + "\n}\ntextures/light/lamp\n{\nzcomp_surfacelight 1000\n" +
         v.lamp + "\n}\n";
}

std::string Light(const Keys& keys) {
  Keys all = {{"classname", "light"}, {"origin", "256 128 64"}};
  all.insert(all.end(), keys.begin(), keys.end());
  return Entity(all);
}

// A flat patch of 3 x 3 control points on the floor.
std::string FloorPatch() {
  return mapsource::PatchText(
      3, 3,
      [](int i, int j) {
        return std::array<float, 3>{400.0f + 32 * i, 32.0f + 32 * j, 0.0f};
      },
      "light/wall");
}

// What the lighting stages write: the lightmaps, the light grid and the vertex colours.
struct LitBytes {
  std::vector<unsigned char> lightmaps, grid, vertexColours;
  bool operator==(const LitBytes&) const = default;
};

LitBytes ReadLit(const std::string& path) {
  ResetAllState();
  LoadBSPFile(path);
  LitBytes out;
  out.lightmaps.assign(level.lightBytes.begin(), level.lightBytes.begin() + level.numLightBytes);
  out.grid.assign(level.gridData.begin(), level.gridData.begin() + level.numGridPoints * 8);
  for (int i = 0; i < level.numDrawVerts; i++)
    out.vertexColours.insert(out.vertexColours.end(), level.drawVerts[i].color, level.drawVerts[i].color + 3);
  return out;
}

// The brightest channel of each lightmap texel.
std::vector<int> TexelPeaks(const LitBytes& b) {
  std::vector<int> out;
  for (size_t i = 0; i + 2 < b.lightmaps.size(); i += 3)
    out.push_back(std::max({b.lightmaps[i], b.lightmaps[i + 1], b.lightmaps[i + 2]}));
  return out;
}

// The compiled room, once for every test of the file.
class HostileLight : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    compiled_ = new lighttest::LightFixture;
    compiled_->Shaders(ShaderText(Variant{}));
    compiled_->Compile(World(HollowRoom(0, 0, 0, 512, 256, 128, "light/wall", "light/sky") +
                             Box(200, 100, 120, 264, 164, 128, "light/lamp") + FloorPatch()) +
                       Entity({{"classname", "info_player_start"}, {"origin", "64 64 32"}}) +
                       Entity({{"classname", "light"}, {"origin", "128 128 64"}}) +
                       Entity({{"classname", "light"}, {"origin", "384 128 64"}, {"_color", "1 0.5 0.5"}}));
  }
  static void TearDownTestSuite() {
    delete compiled_;
    compiled_ = nullptr;
  }

  // A game tree holding the room as the variant has it: "l.bsp" for -light, "v.bsp" and "v.prt"
  // for -vlight.
  struct Tree {
    GameTree game;
    std::string Path(const char* name) const { return game.mapsDir() + "/" + name; }
  };
  std::unique_ptr<Tree> Write(
      const Variant& v, const std::function<void()>& damage = [] {}) const {
    auto t = std::make_unique<Tree>();
    WriteTextFile(t->game.gameDir() + "/scripts/shaderlist.txt", "light\n");
    WriteTextFile(t->game.gameDir() + "/scripts/light.shader", ShaderText(v));
    ResetAllState();
    LoadBSPFile(compiled_->Level());
    const std::string text = EntityText(v);
    level.entData.assign(text.begin(), text.end());
    level.entData.push_back(0);
    level.entDataSize = static_cast<int>(level.entData.size());
    damage();
    WriteBSPFile(t->Path("l.bsp"));
    WriteBSPFile(t->Path("v.bsp"));
    WriteBinaryFile(t->Path("v.prt"), ReadBinaryFile(compiled_->tree.mapsDir() + "/level.prt"));
    return t;
  }
  static std::vector<std::vector<std::string>> Commands(const Tree& t, const std::vector<std::string>& switches = {}) {
    std::vector<std::string> light = {"-light", "-threads", "2"}, vlight = {"-vlight", "-threads", "2"};
    light.insert(light.end(), switches.begin(), switches.end());
    vlight.insert(vlight.end(), switches.begin(), switches.end());
    light.push_back(t.Path("l.bsp"));
    vlight.push_back(t.Path("v.bsp"));
    return {light, vlight};
  }

  static lighttest::LightFixture* compiled_;
};

lighttest::LightFixture* HostileLight::compiled_ = nullptr;

const char* const kStages[2] = {"-light", "-vlight"};

TEST_F(HostileLight, ValuesThatAreNotFiniteAreRefusedAndLightAsTheLevelWithoutThem) {
  ASSERT_FALSE(HasFatalFailure());
  const std::string info = Entity({{"classname", "info_null"}, {"targetname", "t"}, {"origin", "nan 128 0"}});
  const std::string aim = Entity({{"classname", "info_null"}, {"targetname", "t"}, {"origin", "256 128 0"}});
  struct Case {
    const char* name;
    Variant hostile;
    Variant same;            // the level the refused value leaves
    std::string warning;     // printed by both stages
    bool volumeKey = false;  // only -vlight reads the key (and warns)
  };
  const std::vector<Case> all = {
      {"light colour",
       {.entities = Light({{"_color", "nan nan nan"}})},
       {.entities = Light({})},
       "WARNING: entity 4 (light): \"_color\" \"nan nan nan\" is not finite; the light is white"},
      {"infinite light colour",
       {.entities = Light({{"_color", "inf 1 1"}})},
       {.entities = Light({})},
       "\"_color\" \"inf 1 1\" is not finite"},
      {"intensity",
       {.entities = Light({{"light", "nan"}})},
       {.entities = Light({})},
       "WARNING: entity 4 (light): \"light\" \"nan\" is not finite; the key is ignored"},
      {"second intensity key",
       {.entities = Light({{"_light", "-inf"}})},
       {.entities = Light({})},
       "\"_light\" \"-inf\" is not finite"},
      {"origin",
       {.entities = Light({{"origin", "nan 128 64"}})},
       {},
       "WARNING: entity 4 (light): \"origin\" \"nan 128 64\" is not finite; the light is left out"},
      {"origin far outside",
       {.entities = Light({{"origin", "1e30 128 64"}})},
       {},
       "\"origin\" \"1e30 128 64\" lies far outside any world; the light is left out"},
      {"spawnflags",
       {.entities = Light({{"spawnflags", "nan"}})},
       {.entities = Light({})},
       "\"spawnflags\" \"nan\" is not finite"},
      {"spot target",
       {.entities = Light({{"target", "t"}}) + info},
       {.entities = Light({}) + info},
       "WARNING: entity 5 (info_null): \"origin\" \"nan 128 0\" is not finite; the aim of the spot light at it is left "
       "out"},
      // Clamped, not refused: it lights as the largest radius does.
      {"spot radius",
       {.entities = Light({{"target", "t"}, {"radius", "1e30"}}) + aim},
       {.entities = Light({{"target", "t"}, {"radius", "1048576"}}) + aim},
       "\"radius\" \"1e30\" is too large to light with; 1.04858e+06 is used"},
      {"falloff scale",
       {.entities = Light({{"atten_distscale", "nan"}})},
       {.entities = Light({})},
       "\"atten_distscale\" \"nan\" is not finite",
       true},
      {"ambient",
       {.world = {{"_color", "1 1 1"}, {"ambient", "nan"}}},
       {.world = {{"_color", "1 1 1"}}},
       "WARNING: entity 0 (worldspawn): \"ambient\" \"nan\" is not finite; the key is ignored"},
      {"ambient colour",
       {.world = {{"_color", "inf inf inf"}, {"ambient", "1"}}},
       {.world = {{"ambient", "1"}}},
       "WARNING: entity 0 (worldspawn): \"_color\" \"inf inf inf\" is not finite; the key is ignored"},
      {"sun intensity",
       {.sun = "zcomp_sun 1 1 1 nan 45 60"},
       {.sun = ""},
       "WARNING: shader textures/light/sky: zcomp_sun gives a sun of (nan nan nan) shining from (0.353553 0.353553 "
       "0.866025), which is not finite; the shader shines no sun"},
      {"sun direction", {.sun = "zcomp_sun 1 1 1 100 nan 60"}, {.sun = ""}, "which is not finite; the shader shines"},
      {"sun beyond the floats", {.sun = "zcomp_sun 1 1 1 1e39 45 60"}, {.sun = ""}, "zcomp_sun gives a sun of (inf"},
      {"vertex scale",
       {.lamp = "zcomp_vertexscale nan"},
       {},
       "WARNING: shader textures/light/lamp: zcomp_vertexscale nan is not finite; the vertex colours are not scaled"},
      {"backsplash",
       {.lamp = "zcomp_backsplash nan 24"},
       {},
       "WARNING: shader textures/light/lamp: zcomp_backsplash nan 24 is not finite; its area lights have the "
       "backsplash light of 5 percent at 24 units"},
  };
  std::vector<std::unique_ptr<Tree>> trees;
  std::vector<std::vector<std::string>> commands;
  for (const Case& c : all) {
    for (const Variant* v : {&c.hostile, &c.same}) {
      trees.push_back(Write(*v));
      for (auto& command : Commands(*trees.back())) commands.push_back(command);
    }
  }
  const std::vector<RunResult> runs = RunZcompAll(commands);
  for (size_t i = 0; i < all.size(); i++) {
    SCOPED_TRACE(all[i].name);
    for (int stage = 0; stage < 2; stage++) {
      SCOPED_TRACE(kStages[stage]);
      const RunResult& hostile = runs[4 * i + stage];
      const RunResult& same = runs[4 * i + 2 + stage];
      ASSERT_EQ(hostile.exitCode, 0) << hostile.output;
      ASSERT_EQ(same.exitCode, 0) << same.output;
      const size_t warned = hostile.output.find(all[i].warning);
      EXPECT_EQ(warned == std::string::npos, stage == 0 && all[i].volumeKey) << hostile.output;
      // The warning is printed once, though -vlight makes two light lists.
      if (warned != std::string::npos) {
        EXPECT_EQ(hostile.output.find(all[i].warning, warned + 1), std::string::npos) << hostile.output;
      }
      const char* file = stage == 0 ? "l.bsp" : "v.bsp";
      EXPECT_TRUE(ReadLit(trees[2 * i]->Path(file)) == ReadLit(trees[2 * i + 1]->Path(file)));
    }
  }
}

TEST_F(HostileLight, ValuesTooLargeToLightWithAreClampedAndSaturate) {
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    Variant hostile;
    std::vector<std::string> warnings;  // of -light, then of -vlight
    std::vector<std::string> switches = {};
  };
  const Case cases[] = {
      {"intensity beyond the floats",
       {.entities = Light({{"light", "1e38"}})},
       {"WARNING: entity 4 (light): \"light\" \"1e38\" gives inf photons, too many to light with; it is lit with "
        "2.14748e+09",
        "\"light\" \"1e38\" gives inf photons, too many to light with; it is lit with 1e+15"}},
      {"intensity of 1e15",
       {.entities = Light({{"light", "1e15"}})},
       {"\"light\" \"1e15\" gives 7.5e+18 photons", "\"light\" \"1e15\" gives 7.5e+18 photons"}},
      // Linear falloff: a range far beyond any world.
      {"linear intensity of 1e15",
       {.entities = Light({{"light", "1e15"}, {"spawnflags", "1"}})},
       {"\"light\" \"1e15\" gives 7.5e+18 photons", "\"light\" \"1e15\" gives 7.5e+18 photons"}},
      {"ambient",
       {.world = {{"_color", "1 1 1"}, {"ambient", "1e38"}}},
       {"WARNING: entity 0 (worldspawn): \"ambient\" \"1e38\" is too large to light with; 1e+10 is used",
        "\"ambient\" \"1e38\" is too large to light with"}},
      {"sun",
       {.sun = "zcomp_sun 1 1 1 1e38 45 60"},
       {"WARNING: shader textures/light/sky: zcomp_sun gives a sun of (5.7735e+37 5.7735e+37 5.7735e+37), too bright "
        "to light with; it shines (1e+10 1e+10 1e+10)",
        "too bright to light with"}},
      // The light a pixel gets leaves the floats; it saturates, in the light's colour.
      {"falloff scale", {.entities = Light({{"atten_distscale", "1e-38"}, {"_color", "1 1 0"}})}, {"", ""}},
      // A scale that is a number, though the panel's light is not one.
      {"area scale", {}, {"area light scaling at ", "area light scaling at "}, {"-area", "1e38"}},
      // A target just below the light: a cone of nearly a half space.
      {"spot cone",
       {.entities = Light({{"target", "t"}, {"light", "100000"}}) +
                    Entity({{"classname", "info_null"}, {"targetname", "t"}, {"origin", "256 128 63.999"}})},
       {"", ""}},
  };
  std::vector<std::unique_ptr<Tree>> trees;
  std::vector<std::vector<std::string>> commands;
  trees.push_back(Write(Variant{}));
  for (auto& command : Commands(*trees.back())) commands.push_back(command);
  for (const Case& c : cases) {
    trees.push_back(Write(c.hostile));
    for (auto& command : Commands(*trees.back(), c.switches)) commands.push_back(command);
  }
  const std::vector<RunResult> runs = RunZcompAll(commands);
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].name);
    for (int stage = 0; stage < 2; stage++) {
      SCOPED_TRACE(kStages[stage]);
      const RunResult& r = runs[2 * (i + 1) + stage];
      ASSERT_EQ(r.exitCode, 0) << r.output;
      EXPECT_NE(r.output.find(cases[i].warnings[stage]), std::string::npos) << r.output;
      const char* file = stage == 0 ? "l.bsp" : "v.bsp";
      const std::vector<int> before = TexelPeaks(ReadLit(trees[0]->Path(file)));
      const std::vector<int> after = TexelPeaks(ReadLit(trees[i + 1]->Path(file)));
      // No texel is darker, and more of them are full: the light saturates them, it never wraps
      // around to black.
      ASSERT_EQ(before.size(), after.size());
      int darker = 0, fullBefore = 0, fullAfter = 0;
      for (size_t t = 0; t < before.size(); t++) {
        darker += after[t] < before[t];
        fullBefore += before[t] == 255;
        fullAfter += after[t] == 255;
      }
      EXPECT_EQ(darker, 0);
      EXPECT_GT(fullAfter, fullBefore + 100);
    }
  }
}

TEST_F(HostileLight, ScalesBeyondTheFloatsEndTheStage) {
  ASSERT_FALSE(HasFatalFailure());
  std::unique_ptr<Tree> t = Write(Variant{});
  const std::vector<unsigned char> before = ReadBinaryFile(t->Path("l.bsp"));
  std::vector<std::vector<std::string>> commands;
  // Each value is a number, but their product is not a finite one.
  for (const char* scale : {"-point", "-area"})
    for (auto& command : Commands(*t, {scale, "1e30", scale, "1e30"})) commands.push_back(command);
  const std::vector<RunResult> runs = RunZcompAll(commands);
  const char* expected[] = {"-point 1e30: the scale inf is not finite", "-point 1e30: the scale inf is not finite",
                            "-area 1e30: the scale inf is not finite", "-area 1e30: the scale inf is not finite"};
  for (size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(expected[i]);
    EXPECT_EQ(runs[i].exitCode, 1) << runs[i].output;
    EXPECT_NE(runs[i].output.find(expected[i]), std::string::npos) << runs[i].output;
  }
  EXPECT_EQ(ReadBinaryFile(t->Path("l.bsp")), before);
}

// Damaged levels and the errors of both stages: each names the level file, the record and the
// value, and the level file is left as it was.
TEST_F(HostileLight, DamagedLevelsAreRefusedNamingTheFile) {
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    Variant variant;
    std::function<void()> damage;
    std::vector<std::string> switches;
    std::string message;  // after the level's path
  };
  const std::vector<Case> cases = {
      {"planes that are not numbers",
       {},
       [] {
         for (int i = 0; i < level.numPlanes; i++) level.planes[i] = LevelPlane{{NAN, NAN, NAN}, NAN};
       },
       {},
       ": plane 0 has normal (nan nan nan), which is not a finite number"},
      {"a vertex far outside any world",
       {},
       [] { level.drawVerts[5].xyz[1] = 1e30f; },
       {},
       ": vertex 5 has position ("},
      {"a shader name without its end",
       {},
       [] { memset(level.shaders[0].shader, 'x', LEVEL_NAME_BYTES); },
       {},
       ": Shader name too long: shader 0 has a name of 64 bytes without its terminating zero"},
      {"entity text that does not end",
       {},
       [] { strcpy(level.entData.data(), "{\n\"classname\" \"worldspawn\"\n"); },
       {},
       " (entity text)"},
      {"a grid of too many points", {.world = {{"gridsize", "1 1 1"}}}, [] {}, {}, "MAX_MAP_LIGHTGRID: "},
      {"a patch lit at another sample size", {}, [] {}, {"-samplesize", "4"}, "Mesh lightmap miscount: "},
  };
  std::vector<std::unique_ptr<Tree>> trees;
  std::vector<std::vector<unsigned char>> before;
  std::vector<std::vector<std::string>> commands;
  for (const Case& c : cases) {
    trees.push_back(Write(c.variant, c.damage));
    before.push_back(ReadBinaryFile(trees.back()->Path("l.bsp")));
    for (auto& command : Commands(*trees.back(), c.switches)) commands.push_back(command);
  }
  const std::vector<RunResult> runs = RunZcompAll(commands);
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    for (int stage = 0; stage < 2; stage++) {
      SCOPED_TRACE(kStages[stage]);
      const RunResult& r = runs[2 * i + stage];
      const std::string path = trees[i]->Path(stage == 0 ? "l.bsp" : "v.bsp");
      EXPECT_EQ(r.exitCode, 1) << r.output;
      const std::string& m = cases[i].message;
      // The level's path, then the message (or the message, then the path, for the limits that
      // keep their text first).
      const bool named = r.output.find(path + m) != std::string::npos || r.output.find(m + path) != std::string::npos;
      EXPECT_TRUE(named) << path << m << "\n" << r.output;
      EXPECT_EQ(ReadBinaryFile(path), before[i]);
    }
  }
}

}  // namespace
