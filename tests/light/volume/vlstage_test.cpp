// The volume lighting stage run as a program: its command line, its printed steps, the portal
// file it needs, and what it writes at every thread count.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/light/volume/vltest.h"

namespace {

using vltest::Box;
using vltest::Entity;
using vltest::HollowRoom;
using vltest::VolumeFixture;
using vltest::World;

// Runs the built program on small compiled maps and judges it by exit status, printed text and the
// level file it leaves behind. The stage writes its result over the level it read, so tests that
// run it more than once keep the compiled bytes and put them back before each run. The level read
// back lands in the shared global `level`, which holds one level at a time; whatever is compared
// between runs is therefore copied out before the next load.
const char kUsageStart[] = "usage: zcomp -vlight [-<switch> [-<switch> ...]] <mapname>\n\nSwitches:\n   v ";

// A room with a point light, a spot light and a light-emitting tile on the floor.
void CompileRoom(VolumeFixture& f) {
  f.Shaders("textures/light/lamp\n{\nzcomp_surfacelight 1000\n}\n");
  // The lamp tile stands on the floor, so its underside is hidden and five faces are left to emit
  // light. The spot light's target lies straight below it, so it points down. The step test below
  // counts on these numbers: 2 entity lights and 5 emitting surfaces.
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128) + Box(100, 100, 0, 132, 132, 8, "light/lamp")) +
                   Entity({{"classname", "light"}, {"origin", "128 128 64"}}) +
                   Entity({{"classname", "light"}, {"origin", "64 64 64"}, {"target", "spot"}}) +
                   Entity({{"classname", "info_null"}, {"targetname", "spot"}, {"origin", "64 64 0"}}));
}

// Copies the first `count` bytes, the part of a level table in use, so the result survives the
// next ResetAllState. `count` must not exceed the size of `data`.
std::vector<unsigned char> Lump(const std::vector<unsigned char>& data, int count) {
  return std::vector<unsigned char>(data.begin(), data.begin() + count);
}

TEST(VolumeLightStage, UsageErrorsExitWithStatus1) {
  VolumeFixture f;
  const std::string base = f.tree.root / "vexon";
  // The run with the unknown switch must stay last: the loop expects its message at the last index
  // (3 of 0 to 3) and the usage text at the others, which have a name too many, a switch without
  // its value, and no map name.
  std::vector<RunResult> runs = RunZcompAll({{"-fs_basepath", base, "-vlight", f.Level(), "extra"},
                                             {"-fs_basepath", base, "-vlight", "-threads"},
                                             {"-fs_basepath", base, "-vlight"},
                                             {"-fs_basepath", base, "-vlight", "-nosuch", f.Level()}});
  for (size_t i = 0; i < runs.size(); i++) {
    const RunResult& r = runs[i];
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // An unknown switch is named; every other mistake prints the usage.
    const std::string expected = i + 1 == runs.size() ? "Unknown option \"-nosuch\"" : kUsageStart;
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  }
}

TEST(VolumeLightStage, PrintsItsSwitchesAndStepsAndWritesASoundLevel) {
  VolumeFixture f;
  CompileRoom(f);
  ASSERT_FALSE(HasFatalFailure());
  // What is printed need not echo the switch: -point 2 shows as a scale of 15000, -area 2 as 0.5,
  // and -nocolorshading as "old style alpha shading".
  RunResult r = f.VLight({"-v", "-threads", "2", "-area", "2", "-point", "2", "-samplesize", "16", "-novertex",
                          "-nogrid", "-nostitching", "-noalphashading", "-nocolorshading", "-nobackfaceculling"});
  size_t at = 0;
  // In this order: the switches, the level and its portal file, the lighting stage's passes,
  // the volume surfaces, the lights, the casting, the storing and the forced trace pass.
  for (const char* line : {"----- VLighting ----\n",
                           "num threads = 2\n",
                           "area light scaling at 0.500000\n",
                           "point light scaling at 15000.000000\n",
                           "lightmap sample size is 16x16 units\n",
                           "no vertex lighting = true\n",
                           "no grid lighting = true\n",
                           "no stitching = true\n",
                           "no alpha shading = true\n",
                           "old style alpha shading = true\n",
                           "no backface culling = true\n",
                           "2 threads\n",
                           "reading ",
                           "portalclusters\n",
                           "numportals\n",
                           "--- Model Lighting ---\n",
                           " facets\n",
                           "linking surfaces...\n",
                           "calculating visible lightmap pixel area...\n",
                           "Creating entity lights...\n",
                           "      2 entity lights\n",
                           "Creating surface lights...\n",
                           "      5 light emitting surfaces\n",
                           "Creating sky lights...\n",
                           "      0 light emitting sky surfaces\n",
                           "     12 lights\n",
                           " light volumes casted\n",
                           "      0 lights in solid\n",
                           "storing lightmaps...\n",
                           "forced trace light\n",
                           "writing ",
                           " seconds elapsed\n"}) {
    // Searching from the previous match is what tests the order: a short piece such as "writing "
    // cannot be satisfied by text printed before the step ahead of it.
    size_t found = r.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << r.output;
    at = found;
  }
  // These searches cover the whole output, since -nogrid and -novertex must keep both passes from
  // running at any point.
  EXPECT_EQ(r.output.find("--- TraceGrid ---"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("--- Vertex Lighting ---"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Bad lightmapMatrix"), std::string::npos) << r.output;
  f.LoadResult();
  EXPECT_EQ(CheckLevelData(), std::vector<std::string>{});
}

TEST(VolumeLightStage, MissingOrForeignPortalFileIsAClearError) {
  VolumeFixture f;
  CompileRoom(f);
  ASSERT_FALSE(HasFatalFailure());
  // Both files are read before anything is damaged: the portal bytes serve to build the bad
  // variants and to restore the file, the level bytes to show that no refused run wrote to it.
  const std::vector<unsigned char> portals = ReadBinaryFile(f.Portals());
  const std::vector<unsigned char> before = ReadBinaryFile(f.Level());
  std::remove(f.Portals().c_str());
  // Run directly and not through f.VLight, which expects exit status 0.
  RunResult missing = RunZcomp({"-vlight", f.Level()});
  EXPECT_EQ(missing.exitCode, 1) << missing.output;
  EXPECT_NE(missing.output.find("LoadPortals: couldn't read " + f.Portals()), std::string::npos) << missing.output;
  EXPECT_NE(missing.output.find("run -vlight before -vis, or run -vis with -saveprt"), std::string::npos)
      << missing.output;

  // A portal file with fewer or more clusters than the level, more than the stage holds, or more
  // records than its header counts belongs to another compile, or is damaged.
  const std::string text(portals.begin(), portals.end());
  // "PRT1\n" is 5 characters long, so the cluster count starts at offset 5, and atoi stops at the
  // newline after it.
  const int clusters = atoi(text.c_str() + 5);
  // Only the count is replaced: the text from the newline that ends it is kept, so a header of 4
  // clusters would become one of 5 with the same records.
  const std::string others = "PRT1\n" + std::to_string(clusters + 1) + text.substr(text.find('\n', 5));
  // The three nested searches find the ends of the three header numbers, and one past the last is
  // the first record. Appending everything from there lists each record twice under a header that
  // counts them once. The map must have at least one portal, or nothing is added.
  const std::string more = text + text.substr(text.find('\n', text.find('\n', text.find('\n', 5) + 1) + 1) + 1);
  struct Case {
    std::string text;
    std::string message;
  };
  // The first case needs a level of at least two clusters, so that its last cluster lies beyond
  // the single one in the file. 131073 is one more than the limit named in the message. The fourth
  // file's only record leads from cluster 0 back to cluster 0.
  const Case cases[] = {
      {"PRT1\n1\n0\n0\n", "has leafs in cluster " + std::to_string(clusters - 1) +
                              ", but its portal file has only 1 clusters (portal file out of date?): " + f.Portals() +
                              " was written for another compile of the map"},
      {others, f.Level() + " has " + std::to_string(clusters) + " clusters, but its portal file has " +
                   std::to_string(clusters + 1)},
      {"PRT1\n131073\n0\n0\n", "more than 131072 clusters in portal file\n" + f.Portals() +
                                   " has 131073 (the portal file of " + f.Level() + ")"},
      {"PRT1\n" + std::to_string(clusters) + "\n1\n0\n3 0 0 0 (0 0 0 ) (1 0 0 ) (0 1 0 )\n",
       "LoadPortals: reading portal 0 in " + f.Portals()},
      {more, "LoadPortals: " + f.Portals() + " (the portal file of " + f.Level() + "): its header counts "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteTextFile(f.Portals(), c.text);
    RunResult r = RunZcomp({"-vlight", f.Level()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  // Nothing was written over the level.
  EXPECT_EQ(ReadBinaryFile(f.Level()), before);
  WriteBinaryFile(f.Portals(), portals);
  // With its own portal file back, the same level is accepted, so the refusals above came from the
  // portal files alone.
  f.VLight();
}

// Every light's light is added in table order, whichever worker cast it.
TEST(VolumeLightStage, OneTwoAndFourThreadsWriteTheSameLevel) {
  VolumeFixture f;
  const std::string game = f.tree.gameDir();
  // The script's output is discarded, so its exit status is the only sign of failure; python3 must
  // be on the path.
  std::string command = "python3 " + SourcePath("tools/genmap") + " --rooms 12 --ramps 2 --patches 1 --lights 2 " +
                        "--sky -o " + f.Map() + " --scripts " + game + "/scripts > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_EQ(RunZcomp({f.Map()}).exitCode, 0);
  // -saveprt keeps the portal file that each -vlight run below reads.
  ASSERT_EQ(RunZcomp({"-vis", "-saveprt", f.Level()}).exitCode, 0);
  const std::vector<unsigned char> compiled = ReadBinaryFile(f.Level());
  std::vector<std::vector<unsigned char>> written;
  for (const char* threads : {"1", "2", "4"}) {
    // Without this the second run would start from a level that the first had already lit.
    WriteBinaryFile(f.Level(), compiled);
    RunResult r = f.VLight({"-threads", threads});
    EXPECT_NE(r.output.find("light emitting sky surfaces"), std::string::npos);
    written.push_back(ReadBinaryFile(f.Level()));
  }
  EXPECT_TRUE(written[0] == written[1]);
  EXPECT_TRUE(written[0] == written[2]);
  // Loads the file as the last run, with four threads, left it.
  f.LoadResult();
  // Lit and sunlit: some texels are brighter than the ramps' and walls' shade.
  int bright = 0;
  // Counts bytes, not texels: a texel bright in all three colours adds 3.
  for (int i = 0; i < level.numLightBytes; i++) bright += level.lightBytes[i] > 60;
  EXPECT_GT(bright, 1000);
}

// With -tracelight every surface is ray traced as by the lighting stage: the same lightmaps,
// vertex colours and grid.
TEST(VolumeLightStage, TraceLightGivesTheLightingStagesLevel) {
  VolumeFixture f;
  CompileRoom(f);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<unsigned char> compiled = ReadBinaryFile(f.Level());
  ASSERT_EQ(RunZcomp({"-light", f.Level()}).exitCode, 0);
  ResetAllState();
  LoadBSPFile(f.Level());
  // Copied now, because f.LoadResult resets `level` before it loads the second result.
  const std::vector<unsigned char> traced = Lump(level.lightBytes, level.numLightBytes);
  const std::vector<unsigned char> grid = Lump(level.gridData, level.numGridPoints * 8);
  std::vector<DrawVert> verts(level.drawVerts.begin(), level.drawVerts.begin() + level.numDrawVerts);

  // Both stages must start from the same unlit level, and -light has just written over it.
  WriteBinaryFile(f.Level(), compiled);
  f.VLight({"-tracelight"});
  f.LoadResult();
  EXPECT_TRUE(Lump(level.lightBytes, level.numLightBytes) == traced);
  EXPECT_TRUE(Lump(level.gridData, level.numGridPoints * 8) == grid);
  // Equal counts make it valid to index `verts` in the loop below.
  ASSERT_EQ(level.numDrawVerts, static_cast<int>(verts.size()));
  for (int i = 0; i < level.numDrawVerts; i++) ASSERT_EQ(0, memcmp(level.drawVerts[i].color, verts[i].color, 4)) << i;
}

// The world's ambient light reaches the lightmaps only, not the grid or the vertex colours.
TEST(VolumeLightStage, AmbientLightReachesTheLightmapsOnly) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128), {{"_color", "1 0.5 0.25"}, {"ambient", "40"}}) +
                   Entity({{"classname", "info_null"}, {"origin", "128 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.VLight();
  f.LoadResult();
  // The ambient value times the colour: 40 * (1, 0.5, 0.25) = (40, 20, 10). The map has no light
  // entity, so each texel must hold exactly this.
  const unsigned char ambient[3] = {40, 20, 10};
  int blocks = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!vltest::HasBlock(s)) continue;
    blocks++;
    for (int a = 0; a < s.lightmapWidth; a++)
      for (int b = 0; b < s.lightmapHeight; b++) ASSERT_EQ(0, memcmp(vltest::Texel(s, a, b), ambient, 3)) << i;
    for (int v = 0; v < s.numVerts; v++) {
      const unsigned char* c = level.drawVerts[s.firstVert + v].color;
      // Only red, green and blue must be 0; the fourth byte, alpha, is left out.
      ASSERT_EQ(c[0] | c[1] | c[2], 0) << i;
    }
  }
  // Guards against a pass with nothing checked, as surfaces without a lightmap block are skipped.
  EXPECT_GT(blocks, 5);
  // A grid point takes 8 bytes, of which the first 6 are checked here.
  for (int g = 0; g < level.numGridPoints; g++)
    for (int k = 0; k < 6; k++) ASSERT_EQ(level.gridData[g * 8 + k], 0) << g;
}

// -point scales the volume lights only: the grid and the vertex colours come from the lighting
// stage's lights at its own scale.
TEST(VolumeLightStage, PointScaleChangesTheVolumeLightsOnly) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
                   Entity({{"classname", "light"}, {"origin", "128 128 64"}, {"light", "100"}}));
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<unsigned char> compiled = ReadBinaryFile(f.Level());
  struct Result {
    std::vector<unsigned char> lightmaps, grid;
    std::vector<DrawVert> verts;
  };
  Result results[2];
  for (int run = 0; run < 2; run++) {
    WriteBinaryFile(f.Level(), compiled);
    // Run 0 uses the default scale and run 1 doubles it, both from the same compiled bytes, so
    // equal indexes in the two results mean the same texel, grid point or vertex.
    f.VLight(run == 0 ? std::vector<std::string>{} : std::vector<std::string>{"-point", "2"});
    f.LoadResult();
    results[run].lightmaps = Lump(level.lightBytes, level.numLightBytes);
    results[run].grid = Lump(level.gridData, level.numGridPoints * 8);
    results[run].verts.assign(level.drawVerts.begin(), level.drawVerts.begin() + level.numDrawVerts);
  }
  EXPECT_TRUE(results[0].grid == results[1].grid);
  int litVerts = 0;
  for (size_t i = 0; i < results[0].verts.size(); i++) {
    ASSERT_EQ(0, memcmp(results[0].verts[i].color, results[1].verts[i].color, 4)) << i;
    litVerts += results[0].verts[i].color[0] > 0;
  }
  // Without lit vertices the colour comparison would hold trivially, black against black.
  EXPECT_GT(litVerts, 10);
  // Twice the photons: every lit texel at least as bright, most brighter.
  int brighter = 0, darker = 0;
  // Compared byte by byte. Bytes equal in both runs, such as those no light reaches or those
  // already at 255, count as neither brighter nor darker.
  for (size_t i = 0; i < results[0].lightmaps.size(); i++) {
    brighter += results[1].lightmaps[i] > results[0].lightmaps[i];
    darker += results[1].lightmaps[i] < results[0].lightmaps[i];
  }
  EXPECT_GT(brighter, 500);
  EXPECT_EQ(darker, 0);
}

}  // namespace
