// The BSP stage reading a map: statistics, -expand, -fakemap and textures from archives, run
// through the real binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/fixtures.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/testsupport.h"
#include "tests/support/tgawriter.h"

namespace {

const float kMins[3] = {0, 0, 0};
const float kMaxs[3] = {64, 64, 64};

// Copies by length, so zero bytes in the image data do not end the string early.
std::string Bytes(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

int CountBrushBlocks(const std::string& text) {
  int count = 0;
  // Counts braces alone on a line. One that opens the text has no newline before it and is left
  // out, so the first entity's brace does not count. Searching on from at + 1 lets two matches
  // share a newline.
  for (size_t at = text.find("\n{\n"); at != std::string::npos; at = text.find("\n{\n", at + 1)) count++;
  return count;
}

TEST(BspStageMap, ReadsTheMapPrintsStatisticsAndWritesExpandedMap) {
  GameTree tree;
  const std::string game = tree.gameDir();
  // The wall image and the shader with its editor image come from the archive, while the floor
  // image below is a loose file. The check that no image is missing needs both places to be
  // searched.
  ASSERT_TRUE(WriteZip(game + "/pak0.vxa", {{"scripts/shaderlist.txt", "packed\n"},
                                            {"scripts/packed.shader",
                                             "textures/base/glass\n{\nsurfaceparm trans\n"
                                             "vxe_editorimage textures/base/glass_ed.jpg\n}\n"},
                                            {"textures/base/wall.tga", Bytes(SolidTga(8, 8, 10, 20, 30))},
                                            {"textures/base/glass_ed.jpg", Bytes(SolidJpeg(8, 8, 0, 0, 255))}}));
  WriteBinaryFile(game + "/textures/base/floor.tga", SolidTga(4, 4, 1, 2, 3));
  const float m2[3] = {128, 0, 0}, x2[3] = {192, 64, 64};
  const float m3[3] = {256, 0, 0}, x3[3] = {320, 64, 64};
  std::string map = "{\n\"classname\" \"worldspawn\"\n" + ClassicBox(kMins, kMaxs) +
                    ClassicBox(m2, x2, "base/floor 0 0 0 1 1") + ClassicBox(m3, x3, "base/glass 0 0 0 1 1") +
                    "}\n{\n\"classname\" \"func_group\"\n" + ClassicBox(m3, x3) + "}\n" +
                    "{\n\"classname\" \"light\"\n\"origin\" \"32 32 32\"\n}\n";
  WriteTextFile(tree.mapsDir() + "/test.map", map);
  TempDir work;

  // Both runs read the same map, the second one without options and without the .map ending.
  std::vector<RunResult> runs = RunZcompAll(
      {{"-v", "-expand", "-fakemap", tree.mapsDir() + "/test.map"}, {tree.mapsDir() + "/test"}}, work.path());
  const RunResult& r = runs[0];
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The group's box joins the three in the world, making 4 brushes, and leaves 2 entities, the
  // world and the light. The translucent glass box is the detail brush. The first box needs 6
  // plane pairs; the second and third add 2 each for their x sides, and the fourth adds none: 10
  // pairs, or 20 planes.
  for (const char* line : {"    4 total world brushes\n", "    1 detail brushes\n", "    0 patches\n",
                           "    0 boxbevels\n", "    2 entities\n", "   20 planes\n", "    0 areaportals\n",
                           "size:     0,    0,    0 to   320,   64,   64\n", "can't proceed after expanding brushes"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  }
  EXPECT_EQ(r.output.find("Couldn't find image"), std::string::npos) << r.output;
  ASSERT_TRUE(FileExists(work / "expanded.map"));
  std::string expanded = ReadTextFile(work / "expanded.map");
  EXPECT_EQ(CountBrushBlocks(expanded), 4);
  // The first box pushed out by 16 units on every side.
  EXPECT_NE(expanded.find("( -16 "), std::string::npos);
  EXPECT_EQ(CountBrushBlocks(ReadTextFile(work / "fakemap.map")), 4);

  // Without -expand the stage goes on to compile the map.
  EXPECT_EQ(runs[1].exitCode, 0) << runs[1].output;
  EXPECT_TRUE(FileExists(tree.mapsDir() + "/test.bsp")) << runs[1].output;
  // The brush statistics need -v, but the areaportal count is printed without it.
  EXPECT_EQ(runs[1].output.find("total world brushes"), std::string::npos);
  EXPECT_NE(runs[1].output.find("    0 areaportals\n"), std::string::npos);
}

}  // namespace
