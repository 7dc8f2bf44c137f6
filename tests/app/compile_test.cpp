// Maps compiled through the real binary: sealed and leaking worlds, -leaktest, brush entities
// and their models, -onlyents, culling and clipping of faces, subdivision, and repeatable output.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/entities.h"
#include "common/levelfile.h"
#include "tests/feedback/loopback.h"
#include "tests/support/levelcheck.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"

namespace {

using mapsource::Box;
using mapsource::Light;
using mapsource::MapEntity;
using mapsource::MapText;
using mapsource::PatchText;

// Six walls 16 thick around the inside box; `hole` leaves a gap in the +X wall.
std::vector<Box> Room(const float mins[3], const float maxs[3], bool hole = false) {
  // The walls touch but do not overlap. Floor and ceiling reach 16 past the inside on every side,
  // the X walls stand between them over the full depth, and the Y walls fill just the span between
  // the X walls. For the room of World() the floor runs from (-16, -16, -16) to (272, 272, 0).
  const float w = 16;
  std::vector<Box> walls;
  walls.push_back({{mins[0] - w, mins[1] - w, mins[2] - w}, {maxs[0] + w, maxs[1] + w, mins[2]}});
  walls.push_back({{mins[0] - w, mins[1] - w, maxs[2]}, {maxs[0] + w, maxs[1] + w, maxs[2] + w}});
  walls.push_back({{mins[0] - w, mins[1] - w, mins[2]}, {mins[0], maxs[1] + w, maxs[2]}});
  walls.push_back({{mins[0], mins[1] - w, mins[2]}, {maxs[0], mins[1], maxs[2]}});
  walls.push_back({{mins[0], maxs[1], mins[2]}, {maxs[0], maxs[1] + w, maxs[2]}});
  if (!hole) {
    walls.push_back({{maxs[0], mins[1] - w, mins[2]}, {maxs[0] + w, maxs[1] + w, maxs[2]}});
  } else {
    // The wall becomes two bars with a slot between them, from 32 to 64 above the floor and as
    // long as the wall. The room must be higher than 64, or the upper bar would have no height; in
    // World() it runs from 64 to 128.
    walls.push_back({{maxs[0], mins[1] - w, mins[2]}, {maxs[0] + w, maxs[1] + w, mins[2] + 32}});
    walls.push_back({{maxs[0], mins[1] - w, mins[2] + 64}, {maxs[0] + w, maxs[1] + w, maxs[2]}});
  }
  return walls;
}

// The inside of the room that World() builds. The positions of crates, doors, lights and patches
// in the tests are chosen to lie within it, so a change here means going through those numbers
// too.
const float kMins[3] = {0, 0, 0}, kMaxs[3] = {256, 256, 128};

// The walls come first and the extra brushes after them, so brushes 0 to 5 of a sealed world are
// the room. The tests put this entity first in their lists, which makes it entity 0 and model 0;
// the leak message that names "entity 1 (light" counts on that.
MapEntity World(std::vector<Box> extra = {}, bool hole = false) {
  MapEntity world{{{"classname", "worldspawn"}}, Room(kMins, kMaxs, hole)};
  world.brushes.insert(world.brushes.end(), extra.begin(), extra.end());
  return world;
}

// The outcome of one compile with the paths where its outputs would be. A path is filled in
// whether or not the file exists, so the tests ask FileExists. Tests that run many maps at once
// build this by hand from the results of RunZcompAll.
struct Compiled {
  RunResult run;
  std::string bsp, prt, lin;
};

// Each test has its own game directory, so map names need to differ only within a test. Compile
// writes the map and hands over to Run, which can be called again for the same map with other
// switches. ExpectSoundLevel then loads the result into the global `level` that the tests read. It
// holds one level at a time, so a value needed after the next load must be copied first.
class CompileMaps : public ::testing::Test {
 protected:
  GameTree game;
  std::string MapPath(const std::string& name) { return game.mapsDir() + "/" + name + ".map"; }
  Compiled Compile(const std::string& name, const std::vector<MapEntity>& ents, std::vector<std::string> options = {}) {
    // Replaces the text of a map compiled earlier under this name but touches none of its outputs,
    // which lets a test see what the second compile does with them.
    WriteTextFile(MapPath(name), MapText(ents));
    return Run(name, options);
  }
  Compiled Run(const std::string& name, std::vector<std::string> options) {
    // The BSP stage wants its switches in front of the map name, so the path is added last. The
    // list is taken by value, so the caller's own stays as it was.
    options.push_back(MapPath(name));
    Compiled c;
    c.run = RunZcomp(options, game.mapsDir());
    c.bsp = game.mapsDir() + "/" + name + ".bsp";
    c.prt = game.mapsDir() + "/" + name + ".prt";
    c.lin = game.mapsDir() + "/" + name + ".lin";
    return c;
  }
  // Loads the level and runs the checker on it.
  void ExpectSoundLevel(const Compiled& c) {
    // The status comes first because a failed compile may leave an older .bsp of the same name in
    // place, and checking that one would say nothing about this run. A failed ASSERT here leaves
    // the helper, not the test that called it.
    ASSERT_EQ(c.run.exitCode, 0) << c.run.output;
    ASSERT_TRUE(FileExists(c.bsp)) << c.run.output;
    std::vector<std::string> problems = CheckLevelFile(c.bsp);
    // The text behind << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
};

// The steps depend on their order. The map "leaking" goes through a leaking compile, the later
// stages, -leaktest and at last a sealed compile, and each step starts from the files that the one
// before left.
TEST_F(CompileMaps, SealedAndLeakingWorlds) {
  Compiled sealed = Compile("sealed", {World(), Light("128 128 64")});
  ExpectSoundLevel(sealed);
  EXPECT_TRUE(FileExists(sealed.prt));
  EXPECT_FALSE(FileExists(sealed.lin));
  EXPECT_EQ(ReadTextFile(sealed.prt).rfind("PRT1\n", 0), 0u);
  EXPECT_EQ(level.numModels, 1);
  // The room's six inner faces, nothing facing the void.
  EXPECT_EQ(level.numDrawSurfaces, 6);

  WriteTextFile(MapPath("leaking"), MapText({World({}, true), Light("128 128 64")}));
  // The listener has to run before the compile, as its address goes on the command line. Finish
  // hands over the bytes after the binary has ended.
  LoopbackListener editor;
  editor.Start(ListenMode::ReadAll);
  Compiled leaking = Run("leaking", {"-connect", editor.address()});
  ParsedStream stream = ParseFeedbackBytes(editor.Finish());
  ExpectSoundLevel(leaking);
  // The editor gets the leak line with the message.
  bool leakSent = false;
  for (const ParsedElement& e : stream.elements) {
    if (e.name == "message" && e.text == "MAP LEAKED\n") {
      leakSent = true;
      EXPECT_EQ(e.level, "3");
      ASSERT_EQ(e.children.size(), 1u);
      EXPECT_GE(e.children[0].children.size(), 2u);  // the points of the line
    }
  }
  EXPECT_TRUE(leakSent);
  EXPECT_TRUE(FileExists(leaking.lin));
  EXPECT_FALSE(FileExists(leaking.prt));
  const std::string banner = "**********************\n******* leaked *******\n**********************\n";
  // The banner, then the entity the leak reaches, where the line leaves the world and the leak file.
  const std::string reaches =
      "WARNING: the map leaks: entity 1 (light, origin 128 128 64) reaches the outside of "
      "the world at ";
  const std::string file = "is in " + leaking.lin + ": load it in the level editor";
  for (const std::string& text : {banner, reaches, file, std::string("The level is still written"),
                                  "WARNING: the map leaked (leak line in " + leaking.lin + ")"}) {
    EXPECT_NE(leaking.run.output.find(text), std::string::npos) << text << "\n" << leaking.run.output;
  }
  // The point where the line leaves the world lies beyond the hole in the +X wall.
  size_t at = leaking.run.output.find(reaches) + reaches.size();
  // `reaches` ends with "at ", so the numbers start right behind it. The outer face of the +X wall
  // is at x = 256 + 16 = 272, and the point must lie past that.
  float outside[3] = {};
  ASSERT_EQ(sscanf(leaking.run.output.c_str() + at, "%f %f %f", &outside[0], &outside[1], &outside[2]), 3);
  EXPECT_GT(outside[0], kMaxs[0] + 16);
  // The leak file begins with the outer end of the line, so its first point has to pass the same
  // test.
  EXPECT_EQ(sscanf(ReadTextFile(leaking.lin).c_str(), "%f %f %f", &outside[0], &outside[1], &outside[2]), 3);
  EXPECT_GT(outside[0], kMaxs[0] + 16);

  // The later stages say the map leaked and name the leak file.
  std::vector<RunResult> later =
      RunZcompAll({{"-vis", game.mapsDir() + "/leaking"}, {"-light", "-threads", "1", game.mapsDir() + "/leaking"}},
                  game.mapsDir());
  // -vis cannot work without the portal file, which the leaking compile did not write, so it
  // fails. -light does without it and only warns.
  EXPECT_EQ(later[0].exitCode, 1);
  EXPECT_NE(later[0].output.find("LoadPortals: couldn't read " + leaking.prt + "\n"), std::string::npos)
      << later[0].output;
  EXPECT_NE(later[0].output.find("The map leaked when it was compiled: " + leaking.lin), std::string::npos)
      << later[0].output;
  EXPECT_EQ(later[1].exitCode, 0) << later[1].output;
  EXPECT_NE(later[1].output.find("WARNING: The map leaked when it was compiled: " + leaking.lin), std::string::npos)
      << later[1].output;

  // -leaktest stops at the leak with status 2 (a build script must not take it for success),
  // leaving only the leak file.
  std::remove(leaking.bsp.c_str());
  // The .bsp of the first leaking compile was removed just above, so one found after this run
  // could only have been written by it.
  Compiled test = Run("leaking", {"-leaktest"});
  EXPECT_EQ(test.run.exitCode, 2) << test.run.output;
  EXPECT_NE(test.run.output.find(reaches), std::string::npos) << test.run.output;
  EXPECT_NE(test.run.output.find("--- MAP LEAKED, ABORTING LEAKTEST ---\nNo level file is written; exit status 2"),
            std::string::npos)
      << test.run.output;
  EXPECT_TRUE(FileExists(test.lin));
  EXPECT_FALSE(FileExists(test.bsp));

  // A sealed compile of the same map removes the leak file, and the later stages say nothing of a leak.
  Compiled resealed = Compile("leaking", {World(), Light("128 128 64")});
  ExpectSoundLevel(resealed);
  EXPECT_FALSE(FileExists(resealed.lin));
  // With the portal file written and the leak file gone, -vis succeeds on the very name that
  // failed before.
  RunResult vis = RunZcomp({"-vis", game.mapsDir() + "/leaking"}, game.mapsDir());
  EXPECT_EQ(vis.exitCode, 0) << vis.output;
  EXPECT_EQ(vis.output.find("leaked"), std::string::npos) << vis.output;
}

// Without an entity in the open nothing tells the inside from the outside: it is reported as a
// leak with no leak line, and says what to place.
TEST_F(CompileMaps, AWorldWithoutAnEntityInTheOpenSaysWhatToPlace) {
  // The room is as tight as in the sealed compile and only the light is missing. The plain run
  // still ends with 0, while -leaktest treats the same map as a leak and ends with 2.
  Compiled c = Compile("empty", {World()});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.output;
  EXPECT_NE(c.run.output.find("WARNING: no entity stands in the open"), std::string::npos) << c.run.output;
  EXPECT_NE(c.run.output.find("Place an info_player_start inside a room. No leak file is written."), std::string::npos)
      << c.run.output;
  EXPECT_NE(c.run.output.find("WARNING: the map leaked: the level was written"), std::string::npos) << c.run.output;
  EXPECT_FALSE(FileExists(c.lin));
  Compiled test = Run("empty", {"-leaktest"});
  EXPECT_EQ(test.run.exitCode, 2) << test.run.output;
}

// The entity text of the level loaded last, so it is called after ExpectSoundLevel. The copy stops
// at the first zero byte, which entData must therefore contain.
std::string EntityText() { return std::string(level.entData.data()); }

TEST_F(CompileMaps, BrushEntitiesBecomeModelsInEntityOrder) {
  MapEntity door1{{{"classname", "func_door"}, {"targetname", "d1"}}, {{{100, 16, 0}, {108, 80, 96}, "base/door"}}};
  MapEntity door2{{{"classname", "func_door"}},
                  {{{150, 16, 0}, {158, 80, 96}, "base/door"}, {{150, 96, 0}, {158, 160, 96}, "base/door"}}};
  // The lamp has no brushes and stands between the two doors. It must not use up a model number:
  // door2 is entity 3 but gets model 2.
  MapEntity lamp{{{"classname", "light"}, {"origin", "64 64 64"}, {"targetname", "switch"}}, {}};
  Compiled c = Compile("doors", {World(), door1, lamp, door2, Light("128 128 64")});
  ExpectSoundLevel(c);
  ASSERT_EQ(level.numModels, 3);
  EXPECT_EQ(level.models[1].numBrushes, 1);
  EXPECT_EQ(level.models[2].numBrushes, 2);
  // Each box gives all six sides, the one resting on the floor included: 6 for the single box and
  // 12 for the pair.
  EXPECT_EQ(level.models[1].numSurfaces, 6);
  EXPECT_EQ(level.models[2].numSurfaces, 12);
  // The lower x is the same for both boxes of door2, but y = 160 comes from the second one alone,
  // so the bounds must span both brushes.
  EXPECT_FLOAT_EQ(level.models[2].mins[0], 150);
  EXPECT_FLOAT_EQ(level.models[2].maxs[1], 160);
  std::string text = EntityText();
  // Searching on from door1's targetname finds the next func_door, which is door2. That "*2"
  // stands behind it ties the number to the right entity.
  size_t d1 = text.find("\"targetname\" \"d1\""), d2 = text.find("\"classname\" \"func_door\"", d1 + 1);
  EXPECT_NE(text.find("\"model\" \"*1\""), std::string::npos) << text;
  EXPECT_GT(text.find("\"model\" \"*2\""), d2) << text;
  // The lamp's map text has a targetname but no style, so this key must have been added by the
  // compiler.
  EXPECT_NE(text.find("\"style\" \"32\""), std::string::npos) << text;
}

// Goes on one character behind each hit, so overlapping matches would be counted as well. For
// whole banner lines this is the number of times the step ran and said so.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(CompileMaps, StepBannersForTheWorldOnlyUnlessVerboseEntities) {
  MapEntity door{{{"classname", "func_door"}}, {{{100, 16, 0}, {108, 80, 96}, "base/door"}}};
  WriteTextFile(MapPath("banners"), MapText({World(), door, door, Light("128 128 64")}));
  std::vector<RunResult> runs =
      RunZcompAll({{"-v", MapPath("banners")}, {"-v", "-verboseentities", MapPath("banners")}}, game.mapsDir());
  ASSERT_EQ(runs[0].exitCode, 0) << runs[0].output;
  ASSERT_EQ(runs[1].exitCode, 0) << runs[1].output;
  // The world and two doors make three models. Plain -v shows the step once, for the world;
  // -verboseentities shows it for all three.
  EXPECT_EQ(Count(runs[0].output, "----- CullSides -----\n"), 1);
  EXPECT_EQ(Count(runs[1].output, "----- CullSides -----\n"), 3);
  EXPECT_EQ(Count(runs[1].output, "############### model "), 3);
}

TEST_F(CompileMaps, OnlyEntsReplacesOnlyTheEntityText) {
  MapEntity door{{{"classname", "func_door"}}, {{{100, 16, 0}, {108, 80, 96}, "base/door"}}};
  Compiled first = Compile("ents", {World(), door, Light("128 128 64")});
  ExpectSoundLevel(first);
  std::vector<unsigned char> before = ReadBinaryFile(first.bsp);
  // The brushes stay as they were and just the lights change: one is moved and one is new. The
  // door still needs its "*1", which refers to a model already in the file.
  WriteTextFile(MapPath("ents"), MapText({World(), door, Light("100 100 50"), Light("10 10 10")}));
  Compiled again = Run("ents", {"-onlyents"});
  ExpectSoundLevel(again);
  EXPECT_NE(EntityText().find("\"origin\" \"10 10 10\""), std::string::npos);
  EXPECT_NE(EntityText().find("\"model\" \"*1\""), std::string::npos);
  std::vector<unsigned char> after = ReadBinaryFile(again.bsp);
  // Every lump but the entity text has the same bytes.
  auto lumps = [](const std::vector<unsigned char>& file) {
    LevelHeader h;
    memcpy(&h, file.data(), sizeof(h));
    std::vector<std::vector<unsigned char>> out;
    // The lumps are compared by content and not by position, since a longer entity text may shift
    // the others within the file.
    for (const Lump& l : h.lumps)
      out.emplace_back(file.begin() + l.fileOffset, file.begin() + l.fileOffset + l.fileLength);
    return out;
  };
  auto a = lumps(before), b = lumps(after);
  for (int i = 1; i < HEADER_LUMPS; i++) EXPECT_EQ(a[i], b[i]) << "lump " << i;
  EXPECT_NE(a[LUMP_ENTITIES], b[LUMP_ENTITIES]);
}

TEST_F(CompileMaps, HiddenAndBuriedFacesMakeNoSurface) {
  // Two crates touching face to face on the floor, and a block half sunk into the floor.
  std::vector<Box> extra = {{{32, 32, 0}, {64, 64, 32}}, {{64, 32, 0}, {96, 64, 32}}, {{160, 160, -8}, {192, 192, 24}}};
  Compiled c = Compile("hidden", {World(extra), Light("128 128 64")});
  ExpectSoundLevel(c);
  // Room 6, each crate 4 (top and three sides), the sunk block 5 (no bottom).
  EXPECT_EQ(level.numDrawSurfaces, 6 + 4 + 4 + 5);
  float sunkArea = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    const DrawVert* v = &level.drawVerts[s.firstVert];
    float zMin = 1e9f, zMax = -1e9f, xMin = 1e9f;
    for (int k = 0; k < s.numVerts; k++) {
      zMin = std::min(zMin, v[k].xyz[2]);
      zMax = std::max(zMax, v[k].xyz[2]);
      xMin = std::min(xMin, v[k].xyz[0]);
    }
    // Picks the upright sides of the sunk block by where they start in x. Nothing else fits: the
    // wall faces start at 0 or 256 and those of the crates at 32, 64 or 96.
    if (xMin >= 160 && xMin <= 192 && std::fabs(v[0].normal[2]) < 0.5f) {
      // The brush reaches down to -8, but its sides must be cut off where the floor begins.
      EXPECT_GE(zMin, 0.0f) << "surface " << i;
      // Each side is 32 wide, so its height gives its area. Cut at the floor the four sides add up
      // to 4 x 32 x 24 = 3072; uncut they would give 4 x 32 x 32 = 4096.
      sunkArea += (zMax - zMin) * 32;
    }
  }
  EXPECT_NEAR(sunkArea, 4 * 32 * 24, 1);
}

TEST_F(CompileMaps, TesssizeSplitsFacesUnlessSwitchedOff) {
  // The list names scripts without their extension, so "test" makes the compiler read test.shader,
  // which gives base/tess its tesssize.
  WriteTextFile(game.gameDir() + "/scripts/shaderlist.txt", "test\n");
  WriteTextFile(game.gameDir() + "/scripts/test.shader", "textures/base/tess\n{\n\ttesssize 64\n}\n");
  std::vector<Box> extra = {{{16, 16, 0}, {240, 48, 8}, "base/tess"}};
  Compiled split = Compile("tess", {World(extra), Light("128 128 64")});
  ExpectSoundLevel(split);
  // Copied now, because the next ExpectSoundLevel loads another level over this one.
  int splitCount = level.numDrawSurfaces;
  Compiled whole = Run("tess", {"-nosubdivide"});
  ExpectSoundLevel(whole);
  // The strip is 224 x 32: its top becomes 4 pieces along x, its long sides 4 each.
  EXPECT_EQ(level.numDrawSurfaces, 6 + 5);
  // The room gives 6, the top and the two long sides 4 each, and the two ends, just 32 wide, stay
  // whole. The bottom lies on the floor and gives none. That makes 20 surfaces against the 11 of
  // the undivided level.
  EXPECT_EQ(splitCount, 6 + 4 + 4 + 4 + 1 + 1);
}

// Patch shapes inside the test room (0..256 x 0..256 x 0..128).
using Point = std::array<float, 3>;
// A pillar: a closed cylinder of four quarter circles, its first and last columns the same.
std::string Pillar() {
  return PatchText(9, 3, [](int i, int j) {
    // i % 8 sends column 8 back to angle 0, so the last column equals the first exactly. Computing
    // the full turn in floats could leave a tiny gap at the seam.
    float angle = static_cast<float>(M_PI) / 4 * static_cast<float>(i % 8);
    // Even columns lie on the circle of radius 24. Odd ones are the middle control points of the
    // quarter arcs and sit where the tangents meet, at 24 * sqrt(2), about 33.9.
    float r = i & 1 ? 24 * std::sqrt(2.0f) : 24.0f;
    return Point{64 + r * std::cos(angle), 192 + r * std::sin(angle), 48.0f * j};
  });
}
// Three control points half a size apart span the square from (x, y) to (x + size, y + size). The
// model bounds checked further down are worked out from these corners.
std::string FlatSquare(float x, float y, float size, float z) {
  return PatchText(3, 3, [=](int i, int j) { return Point{x + size / 2 * i, y + size / 2 * j, z}; });
}
// Five columns make two curved pieces side by side. The odd columns are raised to 40, so the
// surface rises and falls twice between x = 140 and 236.
std::string Wave() {
  return PatchText(5, 3, [](int i, int j) { return Point{140.0f + 24 * i, 150.0f + 25 * j, i & 1 ? 40.0f : 0.0f}; });
}
// A bump 64 wide and 32 deep from (20, y).
std::string Bump(float y) {
  // Just the centre point is raised, to 16, and the border stays flat at 4. Bump(20) ends at y =
  // 20 + 2 * 16 = 52, where Bump(52) starts, so the two have the same points along that edge.
  return PatchText(3, 3, [=](int i, int j) {
    return Point{20.0f + 32 * i, y + 16 * j, i == 1 && j == 1 ? 16.0f : 4.0f};
  });
}

// The patches go into the world's own blocks beside the room's brushes, so they belong to model 0
// and not to an entity of their own.
MapEntity WorldWith(std::vector<std::string> patches) {
  MapEntity world = World();
  world.blocks = std::move(patches);
  return world;
}

TEST_F(CompileMaps, PatchesBecomeLitPatchSurfaces) {
  MapEntity door{
      {{"classname", "func_door"}}, {{{100, 16, 0}, {108, 80, 96}, "base/door"}}, {FlatSquare(110, 20, 16, 50)}};
  MapEntity patchOnly{{{"classname", "func_static"}}, {}, {FlatSquare(200, 200, 40, 100)}};
  struct Case {
    const char* name;
    std::vector<MapEntity> entities;
    // patches and models must match exactly. A value of groups that is not above 0, like the -1 of
    // the last case, leaves the check of the printed count out.
    int patches, groups, models;
  };
  // The cases made of a world alone have no entity in the open, so they are reported as leaking
  // but still written with status 0. The counts below therefore look at patch surfaces and not at
  // the total.
  const std::vector<Case> cases = {
      {"cylinder", {WorldWith({Pillar()})}, 1, 1, 1},
      {"flat3x3", {WorldWith({FlatSquare(150, 20, 64, 4)})}, 1, 1, 1},
      {"wave5x3", {WorldWith({Wave()})}, 1, 1, 1},
      // One level-of-detail group: the engine subdivides both alike, so the edge stays closed.
      {"sharededge", {WorldWith({Bump(20), Bump(52)})}, 2, 1, 1},
      {"apart", {WorldWith({Bump(20), Bump(100)})}, 2, 2, 1},
      {"entities", {World(), door, patchOnly}, 2, -1, 3},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Case& c : cases) {
    WriteTextFile(MapPath(c.name), MapText(c.entities));
    commands.push_back({"-v", MapPath(c.name)});
  }
  std::vector<RunResult> runs = RunZcompAll(commands, game.mapsDir());
  for (size_t n = 0; n < cases.size(); n++) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    Compiled compiled = {runs[n], game.mapsDir() + "/" + c.name + ".bsp", "", ""};
    ExpectSoundLevel(compiled);
    EXPECT_EQ(level.numModels, c.models);
    // These pointers reach into the global level and hold only until the next case is loaded, so
    // the list is built anew for each case.
    std::vector<const LevelSurface*> patches;
    for (int i = 0; i < level.numDrawSurfaces; i++) {
      if (level.drawSurfaces[i].surfaceType == SURFACE_PATCH) patches.push_back(&level.drawSurfaces[i]);
    }
    ASSERT_EQ(static_cast<int>(patches.size()), c.patches);
    for (const LevelSurface* s : patches) {
      EXPECT_EQ(s->numVerts, s->patchWidth * s->patchHeight);
      EXPECT_GE(s->lightmapNum, 0);
    }
    if (c.groups > 0) {
      char line[64];
      // The count is padded to five columns, so a 1 is looked for with blanks in front and can't
      // match the end of 11.
      snprintf(line, sizeof(line), "%5i patch LOD groups\n", c.groups);
      EXPECT_NE(runs[n].output.find(line), std::string::npos) << runs[n].output;
    }
    // Two patches in a single group must have the same first two lightmapVecs, compared exactly
    // and without a tolerance.
    if (c.groups == 1 && patches.size() == 2) {
      for (int v = 0; v < 2; v++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(patches[0]->lightmapVecs[v][k], patches[1]->lightmapVecs[v][k]);
      }
    }
  }
  // The patch-only model is bounded by its patch, the door's by its brush and its patch.
  const LevelModel& statue = level.models[2];
  // `level` still holds the last case that was loaded, so these checks need "entities" to stay at
  // the end of the table.
  EXPECT_FLOAT_EQ(statue.mins[0], 200);
  EXPECT_FLOAT_EQ(statue.maxs[1], 240);
  EXPECT_FLOAT_EQ(statue.mins[2], 100);
  EXPECT_FLOAT_EQ(statue.maxs[2], 100);
  // The door's brush ends at x = 108, but its patch starts at 110 and is 16 wide, hence 126. Six
  // brush faces and the patch make the 7 surfaces.
  EXPECT_FLOAT_EQ(level.models[1].maxs[0], 126);
  EXPECT_EQ(level.models[1].numSurfaces, 7);
}

TEST_F(CompileMaps, NoCurvesDropsEveryPatch) {
  Compiled c = Compile("nocurves", {WorldWith({Pillar(), Wave()})}, {"-nocurves"});
  ExpectSoundLevel(c);
  for (int i = 0; i < level.numDrawSurfaces; i++) EXPECT_NE(level.drawSurfaces[i].surfaceType, SURFACE_PATCH);
}

TEST_F(CompileMaps, CompilingTwiceGivesTheSameBytes) {
  MapEntity door{
      {{"classname", "func_door"}}, {{{100, 16, 0}, {108, 80, 96}, "base/door"}}, {FlatSquare(110, 20, 16, 50)}};
  std::vector<Box> extra = {{{32, 32, 0}, {64, 64, 32}, "base/crate", "134217728 0 0"}};
  // The map mixes several kinds of input: a flagged crate, a closed pillar, patches that share an
  // edge and a door with a patch of its own. A result that depended on chance order in any of them
  // could show up as a difference.
  MapEntity world = World(extra);
  world.blocks = {Pillar(), Wave(), Bump(20), Bump(52)};
  Compiled a = Compile("twice", {world, door, Light("128 128 64")});
  ExpectSoundLevel(a);
  // Both files are read into memory before the second run, which writes to the same paths.
  std::vector<unsigned char> bsp = ReadBinaryFile(a.bsp);
  std::string prt = ReadTextFile(a.prt);
  Compiled b = Run("twice", {});
  ExpectSoundLevel(b);
  // Comparing inside EXPECT_TRUE keeps lists of bytes out of the failure message.
  EXPECT_TRUE(bsp == ReadBinaryFile(b.bsp));
  EXPECT_EQ(prt, ReadTextFile(b.prt));
}

// Community maps hold more than 2,048 entities, most of them lights.
TEST_F(CompileMaps, ThousandsOfEntitiesCompile) {
  std::vector<MapEntity> ents = {World()};
  // With the world these make 1 + 1916 + 342 = 2259 entities, past the 2,048 mentioned above. Each
  // has one classname, so counting that key at the end shows whether any was lost.
  const int lights = 1916, others = 342;
  for (int i = 0; i < lights; i++) {
    // The lights stand 8 apart: x and y run from 8 to 240 in 30 steps each, and z rises by 32
    // after every 900 lights, to 16, 48 and 80. So each origin is different and inside the room.
    std::string origin = std::to_string(8 + i % 30 * 8) + " " + std::to_string(8 + i / 30 % 30 * 8) + " " +
                         std::to_string(16 + i / 900 * 32);
    ents.push_back(Light(origin.c_str()));
  }
  for (int i = 0; i < others; i++)
    ents.push_back({{{"classname", "info_null"}, {"targetname", "n" + std::to_string(i)}}, {}});
  Compiled c = Compile("crowded", ents);
  ExpectSoundLevel(c);
  std::string text = EntityText();
  size_t count = 0;
  for (size_t at = text.find("\"classname\""); at != std::string::npos; at = text.find("\"classname\"", at + 1))
    count++;
  EXPECT_EQ(count, static_cast<size_t>(1 + lights + others));
}

// The generator's maps: a grid of rooms with doors, lights, detail ramps and groups.
TEST_F(CompileMaps, GeneratedMaps) {
  struct Case {
    const char* name;
    std::vector<std::string> generator;
    std::vector<std::string> options;
    // Decides which file must be there after the compile: the portal file when true, the leak file
    // when false, and in both cases not the other one.
    bool sealed;
    int models;
  };
  const std::vector<Case> cases = {
      {"classic", {"--rooms", "6"}, {}, true, 2},
      {"primitive", {"--rooms", "6", "--format", "primitive"}, {}, true, 2},
      {"curves", {"--rooms", "4", "--patches", "1"}, {"-nocurves"}, true, 2},
      {"leak", {"--rooms", "6", "--doors", "3", "--leak"}, {}, false, 4},
      // Thousands of brushes, hundreds of lights and curved patches, two dozen doors.
      {"large", {"--rooms", "220", "--doors", "24", "--patches", "2"}, {}, true, 25},
  };
  std::vector<std::vector<std::string>> commands;
  for (const Case& c : cases) {
    // All cases write into the same scripts directory, so every generator has to finish before
    // RunZcompAll starts the first compile.
    std::string command = "python3 " + SourcePath("tools/genmap") + " -o " + MapPath(c.name) + " --scripts " +
                          game.gameDir() + "/scripts";
    for (const std::string& a : c.generator) command += " " + a;
    // Stops the whole test if the generator fails, as the compile of a map that was not made would
    // only hide the real cause.
    ASSERT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command;
    std::vector<std::string> args = c.options;
    args.push_back(MapPath(c.name));
    commands.push_back(args);
  }
  std::vector<RunResult> runs = RunZcompAll(commands, game.mapsDir());
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    Compiled c = {runs[i], game.mapsDir() + "/" + cases[i].name + ".bsp", game.mapsDir() + "/" + cases[i].name + ".prt",
                  game.mapsDir() + "/" + cases[i].name + ".lin"};
    ExpectSoundLevel(c);
    EXPECT_EQ(FileExists(c.prt), cases[i].sealed);
    EXPECT_EQ(FileExists(c.lin), !cases[i].sealed);
    EXPECT_EQ(level.numModels, cases[i].models);  // the world and the doors
    // Models count from 0 with the world first, so the highest number is one less than the count:
    // 25 models must end with "*24".
    EXPECT_NE(EntityText().find("\"model\" \"*" + std::to_string(cases[i].models - 1) + "\""), std::string::npos);
  }
}

// The shipped example, compiled in a copy of its game directory.
TEST(ExampleGame, CompilesSealedWithItsDoorTriggerAndModels) {
  // The stages write beside the map, so they work on a copy. The level in the source tree stays
  // untouched and serves as the reference at the end.
  TempDir dir;
  std::filesystem::copy(SourcePath("examples/vexon"), dir / "vexon", std::filesystem::copy_options::recursive);
  std::string map = dir / "vexon/maingame/maps/example.map";
  // The copy brought the committed .bsp along. Without it, the level checked below can only come
  // from this compile.
  std::remove((dir / "vexon/maingame/maps/example.bsp").c_str());
  RunResult r = RunZcomp({map}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(FileExists(dir / "vexon/maingame/maps/example.prt"));
  std::vector<std::string> problems = CheckLevelFile(dir / "vexon/maingame/maps/example.bsp");
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(level.numModels, 3);
  int patches = 0, modelSurfaces = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    // A comparison counts as 0 or 1, so adding the results counts the surfaces of each type.
    patches += level.drawSurfaces[i].surfaceType == SURFACE_PATCH;
    modelSurfaces += level.drawSurfaces[i].surfaceType == SURFACE_TRIANGLES;
  }
  EXPECT_EQ(patches, 1);        // the round pillar
  EXPECT_EQ(modelSurfaces, 2);  // the obelisk, placed twice
  EXPECT_EQ(CheckWatertight(), std::vector<std::string>{});
  // The committed level is what the README's command writes today: bsp, vis and light.
  for (const char* stage : {"-vis", "-light"}) {
    // Both stages work on example.bsp in place, -light on what -vis has left, so their order is
    // part of the result compared below.
    RunResult next = RunZcomp({stage, dir / "vexon/maingame/maps/example"}, dir.path());
    ASSERT_EQ(next.exitCode, 0) << next.output;
  }
  EXPECT_TRUE(ReadBinaryFile(dir / "vexon/maingame/maps/example.bsp") ==
              ReadBinaryFile(SourcePath("examples/vexon/maingame/maps/example.bsp")))
      << "examples/vexon/maingame/maps/example.bsp is out of date: run the README's first command again";
}

}  // namespace
