// The lighting stage run as a program: its command line, the printed counts and what it does
// with the level file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/light/lighttest.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HollowRoom;
using lighttest::LightFixture;
using lighttest::World;

// Only the beginning of the usage text, up to the first switch; the test looks for it anywhere in
// the output, so the list after it may change freely.
const char kUsageStart[] = "usage: zcomp -light [-<switch> [-<switch> ...]] <mapname>\n\nSwitches:\n   v ";

// Builds the room whose counts the switch test expects. The lamp box stands on the floor, so five
// of its six faces give light: 5 area lights. The two light entities make 2 point lights; the
// info_null is only what the second one targets. A grid of 32 32 64 in 256 x 256 x 128 has 9 x 9 x
// 3 = 243 points. Changing a size here changes those numbers.
void CompileRoom(LightFixture& f) {
  f.Shaders("textures/light/lamp\n{\nzcomp_surfacelight 1000\n}\n");
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128) + Box(100, 100, 0, 132, 132, 8, "light/lamp"),
                  {{"gridsize", "32 32 64"}}) +
            Entity({{"classname", "light"}, {"origin", "128 128 64"}}) +
            Entity({{"classname", "light"}, {"origin", "64 64 64"}, {"target", "spot"}}) +
            Entity({{"classname", "info_null"}, {"targetname", "spot"}, {"origin", "64 64 0"}}));
}

// No level is compiled here: each command line has to be rejected for its arguments alone.
TEST(LightStage, UsageErrorsExitWithStatus1) {
  LightFixture f;
  const std::string base = f.tree.root / "vexon";
  // In order: a second map name, two switches at the end of the line without their value, no map
  // name, and an unknown switch. The unknown switch must stay last, because the loop picks its
  // expected message by position.
  std::vector<RunResult> runs = RunZcompAll({{"-fs_basepath", base, "-light", f.Level(), "extra"},
                                             {"-fs_basepath", base, "-light", "-threads"},
                                             {"-fs_basepath", base, "-light", "-samplesize"},
                                             {"-fs_basepath", base, "-light"},
                                             {"-fs_basepath", base, "-light", "-nosuch", f.Level()}});
  for (size_t i = 0; i < runs.size(); i++) {
    const RunResult& r = runs[i];
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // An unknown switch is named; every other mistake prints the usage.
    const std::string expected = i + 1 == runs.size() ? "Unknown option \"-nosuch\"" : kUsageStart;
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  }
}

TEST(LightStage, SwitchesPrintTheirLinesAndTheLevelIsWritten) {
  LightFixture f;
  CompileRoom(f);
  ASSERT_FALSE(HasFatalFailure());
  // The first run writes its result over the level, so the second gets its own copy, taken while
  // the level is still unlit.
  std::filesystem::copy_file(f.Level(), f.Level("quiet"));
  // The printed scales are not the switch values themselves: -area 2 gives 0.5 and -point 0.5
  // gives 3750. A sample size of 0 comes out as 1x1, and -tempname takes the word after it.
  std::vector<RunResult> runs =
      RunZcompAll({{"-light", "-v",         "-threads",    "2",       "-area",    "2",
                    "-point", "0.5",        "-samplesize", "0",       "-notrace", "-patchshadows",
                    "-extra", "-extrawide", "-novertex",   "-nogrid", "-border",  "-nosurf",
                    "-dump",  "-tempname",  "ignored",     f.Level()},
                   {"-light", f.tree.mapsDir() + "/quiet.map"}});
  const RunResult& r = runs[0];
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Each line is searched for on its own, so their order is not checked. The entries that begin
  // with a space leave out the number printed before them.
  for (const std::string& line : std::vector<std::string>{"----- Lighting ----\n",
                                                          "area light scaling at 0.500000\n",
                                                          "point light scaling at 3750.000000\n",
                                                          "No occlusion tracing\n",
                                                          "Patch shadow casting enabled\n",
                                                          "Extra detail tracing\n",
                                                          "Extra wide detail tracing\n",
                                                          "lightmap sample size is 1x1 units\n",
                                                          "no vertex lighting = true\n",
                                                          "no grid lighting = true\n",
                                                          "Adding debug border to lightmaps\n",
                                                          "Not tracing against surfaces\n",
                                                          "Dumping occlusion maps\n",
                                                          "2 threads\n",
                                                          "grid size = {32.0, 32.0, 64.0}\n",
                                                          "--- CountLightmaps ---\n",
                                                          "--- CreateSurfaceLights ---\n",
                                                          "    5 light emitting surfaces\n",
                                                          "  243 gridPoints\n",
                                                          "--- CreateLights ---\n",
                                                          "2 point lights\n",
                                                          "5 area lights\n",
                                                          "--- TraceLtm ---\n",
                                                          " visible samples\n",
                                                          " occluded samples\n",
                                                          "writing " + f.Level() + "\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  }
  EXPECT_EQ(r.output.find("--- TraceGrid ---"), std::string::npos) << r.output;
  // -nogrid leaves the grid zero-filled at its full size.
  ResetAllState();
  // The lighting ran in another process, so its result is visible here only after the file is
  // loaded into the cleared globals.
  LoadBSPFile(f.Level());
  ASSERT_EQ(level.numGridPoints, 243);
  // Each grid point takes 8 bytes.
  for (int i = 0; i < level.numGridPoints * 8; i++) ASSERT_EQ(level.gridData[i], 0) << i;

  // Without -v after the stage switch the verbose lines stay quiet; a map name finds the level.
  const RunResult& quiet = runs[1];
  EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
  EXPECT_NE(quiet.output.find("reading " + f.Level("quiet")), std::string::npos) << quiet.output;
  EXPECT_EQ(quiet.output.find("--- CountLightmaps ---"), std::string::npos) << quiet.output;
  EXPECT_EQ(quiet.output.find("--- TraceLtm ---"), std::string::npos) << quiet.output;
  EXPECT_NE(quiet.output.find("2 point lights\n"), std::string::npos) << quiet.output;
  // The match stops at the opening bracket, so what is printed inside it does not matter.
  EXPECT_NE(quiet.output.find("--- TraceGrid ---\nTraceGrid: 0...1...2...3...4...5...6...7...8...9... ("),
            std::string::npos)
      << quiet.output;
  EXPECT_NE(quiet.output.find("9 x 9 x 3 = 243 grid\n"), std::string::npos) << quiet.output;
}

TEST(LightStage, LightmapCountBeyondTheLumpIsFatalBeforeAllocating) {
  // The lambdas below capture nothing; the lightmap number reaches the child through the void
  // pointer.
  struct Context {
    int lightmapNum;
  };
  // 170 is the first number refused. 2147483647 is the largest int, where adding one to turn a
  // number into a page count would overflow.
  for (int lightmapNum : {170, 2147483647}) {
    Context c{lightmapNum};
    // The fatal error ends the process with status 1, so it has to happen in a child.
    RunResult r = RunInChild(
        [](void* p) {
          FillSampleLevel();
          // The message names the level by this path.
          lightWorld.levelPath = "test.bsp";
          level.drawSurfaces[0].lightmapNum = static_cast<Context*>(p)->lightmapNum;
          CountLightmaps();
        },
        &c);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(
        r.output.find("MAX_MAP_LIGHTING exceeded: surface 0 of test.bsp has lightmap " + std::to_string(lightmapNum)),
        std::string::npos)
        << r.output;
  }
  // Lightmaps are numbered from 0, so 169 is the highest accepted and needs 170 pages.
  Context largest{169};
  RunResult ok = RunInChild(
      [](void* p) {
        FillSampleLevel();
        level.drawSurfaces[0].lightmapNum = static_cast<Context*>(p)->lightmapNum;
        CountLightmaps();
        // A failed expectation in the child would not reach this test, so a wrong size is reported
        // as status 3, distinct from the 1 of a fatal error.
        if (level.numLightBytes != 170 * LIGHTMAP_PAGE_BYTES) _exit(3);
      },
      &largest);
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
}

}  // namespace
