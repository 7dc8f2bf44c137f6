// zcomp -info -picture: the top view of a level, read back from the PNG it writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/pngread.h"
#include "tests/support/testsupport.h"

namespace {

struct Pixel {
  unsigned char r, g, b;
  bool operator==(const Pixel&) const = default;
};

Pixel At(const PngImage& image, int x, int y) {
  const unsigned char* p = &image.rgb[3 * (static_cast<size_t>(y) * image.width + x)];
  return {p[0], p[1], p[2]};
}

// The columns of the pixels of exactly that colour; empty when there are none.
std::vector<int> ColumnsOf(const PngImage& image, Pixel colour) {
  std::vector<int> columns;
  for (int y = 0; y < image.height; y++)
    for (int x = 0; x < image.width; x++)
      if (At(image, x, y) == colour) columns.push_back(x);
  return columns;
}

const Pixel kRed = {255, 0, 0}, kSpawn = {40, 220, 60}, kLight = {255, 220, 40}, kBackground = {24, 26, 32};

TEST(LevelPicture, TheExampleLevelFromAbove) {
  TempDir dir;
  const std::string out = dir / "pictures/example.png";  // the directory is made
  RunResult r = RunZcomp(
      {"-info", "-picture", out, "-picturesize", "512", SourcePath("examples/vexon/maingame/maps/example.bsp")});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Writing " + out + ": 512 x "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 spawn points, 4 lights\n"), std::string::npos) << r.output;
  PngImage image = DecodePng(ReadBinaryFile(out));
  ASSERT_EQ(image.error, "");
  // The example is three rooms in a row: much wider than deep.
  EXPECT_EQ(image.width, 512);
  EXPECT_GT(image.height, 150);
  EXPECT_LT(image.height, 300);
  EXPECT_EQ(At(image, 0, 0), kBackground);
  EXPECT_FALSE(ColumnsOf(image, kSpawn).empty());
  EXPECT_FALSE(ColumnsOf(image, kLight).empty());
  EXPECT_TRUE(ColumnsOf(image, kRed).empty());  // sealed: no leak file beside it
  // Floors in light and shadow: many shades.
  std::vector<bool> seen(1 << 15, false);
  int shades = 0;
  for (int y = 0; y < image.height; y++) {
    for (int x = 0; x < image.width; x++) {
      Pixel p = At(image, x, y);
      int key = (p.r >> 3) << 10 | (p.g >> 3) << 5 | (p.b >> 3);
      if (!seen[key]) shades++;
      seen[key] = true;
    }
  }
  EXPECT_GT(shades, 40);
}

// A room with a gap in its +X wall and a light inside: the leak line runs from the light out of
// the gap, and the picture draws it in red, reaching the right of the picture.
TEST(LevelPicture, ALeakingMapShowsItsLeakLine) {
  GameTree game;
  const std::string maps = game.mapsDir();
  const float mins[3] = {0, 0, 0}, maxs[3] = {256, 256, 128};
  std::string world = "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes(mins, maxs, "base/wall 0 0 0 1 1", 32, 64);
  world += "}\n{\n\"classname\" \"light\"\n\"origin\" \"64 128 48\"\n}\n";
  WriteTextFile(maps + "/gap.map", world);
  ASSERT_EQ(RunZcomp({maps + "/gap.map"}, maps).exitCode, 0);
  ASSERT_TRUE(FileExists(maps + "/gap.lin"));

  RunResult r = RunZcomp({"-info", "-picture", maps + "/gap.png", maps + "/gap.bsp"}, maps);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find(" points) of " + maps + "/gap.lin in red"), std::string::npos) << r.output;
  PngImage image = DecodePng(ReadBinaryFile(maps + "/gap.png"));
  ASSERT_EQ(image.error, "");
  EXPECT_EQ(image.width, 1024);
  std::vector<int> red = ColumnsOf(image, kRed);
  ASSERT_FALSE(red.empty());
  int right = 0;
  for (int x : red) right = std::max(right, x);
  EXPECT_GT(right, image.width * 9 / 10);
  EXPECT_FALSE(ColumnsOf(image, kLight).empty());
}

TEST(LevelPicture, OneLevelAndASizeWithinBounds) {
  GameTree game;
  const std::string level = SourcePath("examples/vexon/maingame/maps/example.bsp");
  std::vector<RunResult> r = RunZcompAll({
      {"-info", "-picture", game.root / "p.png", level, level},
      {"-info", "-picture", game.root / "p.png", "-picturesize", "10", level},
  });
  EXPECT_EQ(r[0].exitCode, 1);
  EXPECT_NE(r[0].output.find("-picture draws one level; 2 level files are named"), std::string::npos) << r[0].output;
  EXPECT_EQ(r[1].exitCode, 1);
  EXPECT_NE(r[1].output.find("-picturesize 10: the picture's longer side is 200 to 16384 pixels"), std::string::npos)
      << r[1].output;
  EXPECT_FALSE(FileExists(game.root / "p.png"));
}

}  // namespace
