// Maps with bad values that once crashed or hung the BSP stage, compiled through the real
// binary: each must end with a clear message, or warn, drop the bad piece and write a sound level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/levelcheck.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"

namespace {

// A door of one box inside the room, with the origin key given.
std::string Door(const std::string& origin) {
  const float mins[3] = {64, 64, 0}, maxs[3] = {96, 128, 96};
  return "{\n\"classname\" \"func_door\"\n\"origin\" \"" + origin + "\"\n" + ClassicBox(mins, maxs) + "}\n";
}

// A wedge 0.2 thick at x = 0 narrowing to nothing at x = -91. Its sloped side's normal,
// (-0.0022, 0.999998, 0), snaps to +Y: the wedge then has no end towards -X.
std::string OpenEndedWedge() {
  return "{\n" + mapsource::AxialSide(1, -1, 0, "base/wall 0 0 0 1 1") + "\n" +
         "( -91 0 0 ) ( 0 0.2 0 ) ( 0 0.2 64 ) base/wall 0 0 0 1 1\n" +
         mapsource::AxialSide(0, 1, 0, "base/wall 0 0 0 1 1") + "\n" +
         mapsource::AxialSide(2, -1, 32, "base/wall 0 0 0 1 1") + "\n" +
         mapsource::AxialSide(2, 1, 32, "base/wall 0 0 0 1 1") + "\n}\n";
}

// A prism of `sides` vertical faces around the z axis, radius 32, between z = -16 and 16.
std::string ManySidedPrism(int sides) {
  std::string text = "{\n" + mapsource::AxialSide(2, -1, 16, "base/wall 0 0 0 1 1") + "\n" +
                     mapsource::AxialSide(2, 1, 16, "base/wall 0 0 0 1 1") + "\n";
  for (int i = 0; i < sides; i++) {
    double a = 2 * 3.14159265358979 * i / sides;
    double x = 32 * std::cos(a), y = 32 * std::sin(a), dx = -std::sin(a) * 8, dy = std::cos(a) * 8;
    char line[256];
    snprintf(line, sizeof(line), "( %.4f %.4f 0 ) ( %.4f %.4f 0 ) ( %.4f %.4f 16 ) base/wall 0 0 0 1 1\n", x, y, x + dx,
             y + dy, x, y);
    text += line;
  }
  return text + "}\n";
}

struct BadMap {
  const char* name;
  std::string text;
  int exitCode;
  std::vector<std::string> expected;  // each must be in the output
};

TEST(BadMaps, EndWithAMessageOrDropTheBadPiece) {
  const float stripMins[3] = {0, 0, 0}, stripMaxs[3] = {8192, 16, 16};
  const float centredMins[3] = {-128, -128, -64}, centredMaxs[3] = {128, 128, 64};
  const std::vector<BadMap> cases = {
      // A non-finite origin can't move a brush entity; it used to give side plane -1.
      {"nanorigin",
       SealedRoom("") + Door("nan nan nan"),
       1,
       {"Entity 2: its \"origin\" \"nan nan nan\" is not a point"}},
      {"inforigin", SealedRoom("") + Door("1e39 0 0"), 1, {"Entity 2: its \"origin\" \"1e39 0 0\" is not a point"}},
      // Moved out of the world: the door brush goes, the level stays.
      {"farorigin",
       SealedRoom("") + Door("-200000 0 0"),
       0,
       {"Entity 2, Brush 0: the entity origin moves the brush outside the world"}},
      // The whole world moved away: it used to recurse without end on the far-off grid.
      {"farworld",
       SealedRoom("\"origin\" \"99999999 0 0\"\n"),
       1,
       {"Entity 0, Brush 0: the entity origin moves the brush outside the world",
        "Entity 0, Brush 5: ", "The world (entity 0) has no brushes or patches left"}},
      // A huge "tesssize" on faces across 0 used to overflow the whole-number grid arithmetic.
      {"hugetesssize",
       "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes(centredMins, centredMaxs, "base/hugetess 0 0 0 1 1") +
           "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n",
       0,
       {}},
      // So small a "tesssize" that coordinate / size overflows.
      {"tinytesssize",
       "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes(centredMins, centredMaxs, "base/tinytess 0 0 0 1 1") +
           "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 0 0\"\n}\n",
       0,
       {}},
      // A limit error names the brush, the count reached and the limit, and says what to do.
      {"manysides",
       "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes(centredMins, centredMaxs) + ManySidedPrism(300) +
           "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 64 0\"\n}\n",
       1,
       {"Entity 0, Brush 6: MAX_BUILD_SIDES\n301 sides reached, the limit is 300\nWhat to do: the brush has too many "
        "sides: cut it into simpler brushes"}},
      // Lines are the map's own, though the shader scripts were read before it.
      {"bogusfirstline", "bogus\n" + SealedRoom(""), 1, {"ParseEntity: { not found, found bogus on line 1 - "}},
      {"boguslastline", SealedRoom("") + "\nbogus\n", 1, {"ParseEntity: { not found, found bogus on line 57 - "}},
      // A brush whose windings reach the edge of the world is outside it: it used to stretch the
      // world's bounds to -65536.
      {"openwedge",
       "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes(centredMins, centredMaxs) + OpenEndedWedge() +
           "}\n{\n\"classname\" \"info_player_start\"\n\"origin\" \"0 64 0\"\n}\n",
       0,
       {"Entity 0, Brush 6: brush on line 51 reaches the edge of the world (-65536 0 -32 to 0 0.2 32): it is outside "
        "the world and dropped",
        "size:  -144, -144,  -80 to   144,  144,   80\n"}},
      // No world geometry used to write a level without a world model (or none at all).
      {"emptymap", "", 1, {"The world (entity 0) has no brushes or patches left"}},
      // Only detail in the world used to end with the bare "Backwards tree volume".
      {"detailworld",
       "{\n\"classname\" \"worldspawn\"\n" + ClassicBox(stripMins, stripMaxs, "base/wall 0 0 0 1 1 134217728 0 0") +
           "}\n",
       1,
       {"The world (entity 0) has no structural brush faces"}},
      {"emptyworld",
       "{\n\"classname\" \"worldspawn\"\n}\n" + Door("0 0 0"),
       1,
       {"The world (entity 0) has no brushes or patches left"}},
      // A tiny grid block over a large world: more blocks than a level holds.
      {"tinyblocks",
       SealedRoom("\"_blocksize\" \"1\"\n", 1024),
       1,
       {"\"_blocksize\" 1 cuts the world (1056 x 1056 units) into 1056 x 1056 blocks, more than a level holds"}},
      // A long strip: few blocks in all, but a tree deeper than the stack.
      {"tinyblockstrip",
       "{\n\"classname\" \"worldspawn\"\n\"_blocksize\" \"1\"\n" + ClassicBox(stripMins, stripMaxs) + "}\n",
       1,
       {"\"_blocksize\" 1 cuts the world (8192 x 16 units) into 8192 x 16 blocks"}},
  };
  GameTree game;
  WriteTextFile(game.gameDir() + "/scripts/shaderlist.txt", "bad\n");
  WriteTextFile(game.gameDir() + "/scripts/bad.shader",
                "textures/base/hugetess\n{\ntesssize 2e9\n}\ntextures/base/tinytess\n{\ntesssize 1e-39\n}\n");
  std::vector<std::vector<std::string>> commands;
  for (const BadMap& c : cases) {
    std::string path = game.mapsDir() + "/" + c.name + ".map";
    WriteTextFile(path, c.text);
    commands.push_back({path});
  }
  std::vector<RunResult> runs = RunZcompAll(commands, game.mapsDir());
  for (size_t i = 0; i < cases.size(); i++) {
    const BadMap& c = cases[i];
    const RunResult& r = runs[i];
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
    for (const std::string& text : c.expected) {
      EXPECT_NE(r.output.find(text), std::string::npos) << c.name << ": " << text << "\n" << r.output;
    }
    if (c.exitCode == 1) {
      EXPECT_NE(r.output.find("************ ERROR ************"), std::string::npos) << c.name;
    }
    if (c.exitCode == 0) {
      std::vector<std::string> problems = CheckLevelFile(game.mapsDir() + "/" + c.name + ".bsp");
      EXPECT_TRUE(problems.empty()) << c.name << ": " << problems.front();
    }
  }
}

}  // namespace
