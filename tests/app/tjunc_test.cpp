// T-junction fixing through the binary: floors of different lengths side by side and a wall of
// many small bricks compile crack-free (by the level checker's watertightness check), a face
// meeting more neighbours than a winding can hold still compiles, zcomp_notjunc and -notjunc
// leave rings alone, and generated maps come out watertight and the same from any directory.
#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/levelfile.h"
#include "tests/support/levelcheck.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"

namespace {

using mapsource::Box;
using mapsource::MapEntity;

constexpr char kNotjuncShader[] = "textures/base/notjunc";

// A 256 x 256 x 128 room whose floor is one 256 x 128 slab beside two 128 x 128 ones, with a
// wall of 2-unit bricks standing along its south side: the long slab's edges meet the short
// slabs' shared corner and 127 brick corners.
std::vector<MapEntity> BrickRoom(const std::string& longFloorTexture = "base/floor") {
  std::vector<Box> brushes = mapsource::Room({0, 0, 0}, {256, 256, 128});
  brushes.erase(brushes.begin());  // the floor is made of slabs
  brushes.push_back({{-16, -16, -16}, {272, 128, 0}, longFloorTexture});
  brushes.push_back({{-16, 128, -16}, {128, 272, 0}, "base/floor"});
  brushes.push_back({{128, 128, -16}, {272, 272, 0}, "base/floor"});
  for (int k = 0; k < 128; k++) brushes.push_back({{2.0f * k, 0, 0}, {2.0f * k + 2, 8, 128}, "base/brick"});
  return {{{{"classname", "worldspawn"}}, brushes},
          mapsource::Light("128 128 64"),
          {{{"classname", "info_player_start"}, {"origin", "128 160 32"}}}};
}

class TJunctionMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTextFile(game.gameDir() + "/scripts/shaderlist.txt", "test\n");
    WriteTextFile(game.gameDir() + "/scripts/test.shader", std::string(kNotjuncShader) + "\n{\n\tzcomp_notjunc\n}\n");
  }
  std::string Map(const std::string& name) { return game.mapsDir() + "/" + name + ".map"; }
  std::string Bsp(const std::string& name) { return game.mapsDir() + "/" + name + ".bsp"; }
  RunResult Compile(const std::string& name, std::vector<std::string> options = {}) {
    options.push_back(Map(name));
    return RunZcomp(options, game.mapsDir());
  }
  void GenerateMap(int rooms, const std::string& name) {
    std::string command = "python3 " + SourcePath("tools/genmap") + " --rooms " + std::to_string(rooms) +
                          " --ramps 2 -o " + Map(name) + " >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << command;
  }
  // Loads the level, runs the checker and returns the T-junctions it still has.
  std::vector<std::string> LoadAndCheck(const std::string& name, const WatertightOptions& options = {}) {
    std::vector<std::string> problems = CheckLevelFile(Bsp(name));
    EXPECT_EQ(problems, std::vector<std::string>{});
    return CheckWatertight(options);
  }
  GameTree game;
};

TEST_F(TJunctionMaps, FloorSlabsAndABrickWallCompileWatertight) {
  WriteTextFile(Map("bricks"), mapsource::MapText(BrickRoom()));
  RunResult fixed = Compile("bricks", {"-v"});
  ASSERT_EQ(fixed.exitCode, 0) << fixed.output;
  EXPECT_NE(fixed.output.find("faces cut to fit the winding limit"), std::string::npos) << fixed.output;
  EXPECT_EQ(LoadAndCheck("bricks"), std::vector<std::string>{});
  int largest = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) largest = std::max(largest, level.drawSurfaces[i].numVerts);
  EXPECT_GT(largest, 4);
  const std::vector<unsigned char> bytes = ReadBinaryFile(Bsp("bricks"));

  // The check sees the cracks the step mends.
  ASSERT_EQ(Compile("bricks", {"-notjunc"}).exitCode, 0);
  EXPECT_GT(LoadAndCheck("bricks").size(), 10u);

  // The same bytes again, also when run from another directory with a relative path.
  ASSERT_EQ(Compile("bricks").exitCode, 0);
  EXPECT_EQ(ReadBinaryFile(Bsp("bricks")), bytes);
  ASSERT_EQ(RunZcomp({"vexon/maingame/maps/bricks.map"}, game.root.path()).exitCode, 0);
  EXPECT_EQ(ReadBinaryFile(Bsp("bricks")), bytes);
}

TEST_F(TJunctionMaps, ANotjuncShaderKeepsItsRing) {
  WriteTextFile(Map("notjunc"), mapsource::MapText(BrickRoom("base/notjunc")));
  ASSERT_EQ(Compile("notjunc").exitCode, 0);
  EXPECT_EQ(LoadAndCheck("notjunc", {{kNotjuncShader}}), std::vector<std::string>{});
  int faces = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (strcasecmp(level.shaders[s.shaderNum].shader, kNotjuncShader) != 0) continue;
    faces++;
    EXPECT_EQ(s.numVerts, 4);
  }
  EXPECT_EQ(faces, 1);
  EXPECT_FALSE(CheckWatertight().empty());
}

TEST_F(TJunctionMaps, GeneratedMapsCompileWatertight) {
  GenerateMap(64, "grid");
  ASSERT_EQ(Compile("grid").exitCode, 0);
  EXPECT_EQ(LoadAndCheck("grid"), std::vector<std::string>{});
  const std::vector<unsigned char> bytes = ReadBinaryFile(Bsp("grid"));
  ASSERT_EQ(Compile("grid", {"-threads", "4"}).exitCode, 0);
  EXPECT_EQ(ReadBinaryFile(Bsp("grid")), bytes);
  ASSERT_EQ(Compile("grid", {"-notjunc"}).exitCode, 0);
  EXPECT_FALSE(LoadAndCheck("grid").empty());
}

}  // namespace
