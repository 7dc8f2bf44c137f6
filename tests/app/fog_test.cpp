// Fog through the binary: fog brushes become fog records with their brush and visible side,
// the world's surfaces are cut along the fog brushes without losing area, the pieces inside
// carry the fog's number, and -nofog, too many fogs and generated maps with fog rooms.
#include <gtest/gtest.h>
#include <strings.h>

#include <array>
#include <cmath>
#include <cstdio>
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

// The maps below name the shader without its first folder, as "base/fog", while the level records
// this full name. The script written in SetUp defines the same string, so the two spellings have
// to change together.
constexpr char kFogShader[] = "textures/base/fog";

// Puts the extra boxes into the worldspawn entity, which has to stay first in the list because the
// patch test appends its patch to map[0]. Light and player start stand at height 100, above a fog
// that fills the room up to 64.
std::vector<MapEntity> FogRoom(const std::vector<Box>& extra) {
  std::vector<Box> brushes = mapsource::Room({0, 0, 0}, {256, 256, 128});
  brushes.insert(brushes.end(), extra.begin(), extra.end());
  return {{{{"classname", "worldspawn"}}, brushes},
          mapsource::Light("128 128 100"),
          {{{"classname", "info_player_start"}, {"origin", "40 40 100"}}}};
}

using mapsource::PatchText;

// Sums the cross products of a triangle fan around the first vertex and halves the length, which
// gives the area of a flat outline. A surface with a centre vertex has one triangle per outline
// vertex: 5 vertices and 12 indexes satisfy 12 == 3 * 4, so the last vertex is left out and the
// ring is 4. A plain quad has 4 vertices and 6 indexes, so all 4 count.
double RingArea(const LevelSurface& s) {
  int ring = s.numIndexes == 3 * (s.numVerts - 1) ? s.numVerts - 1 : s.numVerts;
  const DrawVert* v = &level.drawVerts[s.firstVert];
  double sum[3] = {0, 0, 0};
  for (int k = 1; k + 1 < ring; k++) {
    double a[3], b[3];
    for (int j = 0; j < 3; j++) a[j] = v[k].xyz[j] - v[0].xyz[j], b[j] = v[k + 1].xyz[j] - v[0].xyz[j];
    sum[0] += a[1] * b[2] - a[2] * b[1];
    sum[1] += a[2] * b[0] - a[0] * b[2];
    sum[2] += a[0] * b[1] - a[1] * b[0];
  }
  return 0.5 * std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
}

struct WorldSurfaces {
  int count = 0;
  double area = 0;
  std::vector<int> byFog;  // surfaces per fog number, -1 first
};

// Counts only the planar surfaces of model 0, the world, so patches and the models of brush
// entities add nothing to the totals. It reads the global level, so its result has to be taken
// before the next Load replaces that data.
WorldSurfaces Survey() {
  WorldSurfaces w;
  w.byFog.assign(level.numFogs + 1, 0);
  const LevelModel& world = level.models[0];
  for (int i = world.firstSurface; i < world.firstSurface + world.numSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType != SURFACE_PLANAR) continue;
    w.count++;
    w.area += RingArea(s);
    // A surface outside all fogs has fogNum -1, hence the shift by one and the extra slot in
    // byFog: -1 lands in slot 0 and fog 0 in slot 1.
    w.byFog[s.fogNum + 1]++;
  }
  return w;
}

// The outward normal and distance of the fog's visible side.
std::vector<float> VisibleSidePlane(int fog) {
  const LevelFog& f = level.fogs[fog];
  // Without a visible side the result is empty, so a comparison with four expected numbers fails
  // instead of indexing the sides with a negative number.
  if (f.visibleSide < 0) return {};
  // visibleSide counts from the brush's own first side, not from the start of the level's side
  // array.
  const LevelPlane& p = level.planes[level.brushSides[level.brushes[f.brushNum].firstSide + f.visibleSide].planeNum];
  return {p.normal[0], p.normal[1], p.normal[2], p.dist};
}

class FogMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTextFile(game.gameDir() + "/scripts/shaderlist.txt", "test\n");
    WriteTextFile(game.gameDir() + "/scripts/test.shader",
                  std::string(kFogShader) +
                      "\n{\n\tsurfaceparm fog\n\tsurfaceparm trans\n\tsurfaceparm nonsolid\n"
                      "\tsurfaceparm nolightmap\n\tfogparms ( 0.4 0.4 0.5 ) 256\n}\n");
  }
  std::string Map(const std::string& name) { return game.mapsDir() + "/" + name + ".map"; }
  std::string Bsp(const std::string& name) { return game.mapsDir() + "/" + name + ".bsp"; }
  RunResult Compile(const std::string& name, std::vector<std::string> options = {}) {
    options.push_back(Map(name));
    return RunZcomp(options, game.mapsDir());
  }
  // Checks the file and leaves it in the global level, which the tests read afterwards. Problems
  // are reported without stopping the test.
  void Load(const std::string& name) { EXPECT_EQ(CheckLevelFile(Bsp(name)), std::vector<std::string>{}); }
  GameTree game;
};

// Compiles each map twice, first with -nofog to get the uncut surfaces as a measure, then with
// fog. Cutting may raise the number of surfaces but has to keep their total area.
TEST_F(FogMaps, FogBrushesCutTheSurfacesAndMarkThePiecesInside) {
  struct Case {
    const char* what;
    std::vector<Box> extra;
    std::vector<std::vector<float>> visiblePlanes;  // per fog
    // A box with five visible sides warns for each one after the first, so two boxes give 2 * 4 =
    // 8. The pool shows one side and gives none.
    int warnings;                                   // "multiple visible sides"
  };
  const Box pillar = {{112, 112, 0}, {144, 144, 128}, "base/pillar"};
  const Case cases[] = {
      // Filling the room's lower half: only its top is seen; walls and pillar are cut at 64.
      {"fog pool", {{{0, 0, 0}, {256, 256, 64}, "base/fog"}, pillar}, {{0, 0, 1, 64}}, 0},
      // Two boxes standing on the floor: the floor is cut around each; each box shows its top
      // and four sides (the bottom is in the floor), the last one found is kept.
      {"two fog boxes",
       {{{32, 32, 0}, {96, 96, 48}, "base/fog"}, {{160, 160, 0}, {224, 224, 48}, "base/fog"}},
       {{0, 0, 1, 48}, {0, 0, 1, 48}},
       8},
  };
  for (const Case& c : cases) {
    WriteTextFile(Map("fog"), mapsource::MapText(FogRoom(c.extra)));
    RunResult plain = Compile("fog", {"-nofog"});
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    Load("fog");
    EXPECT_EQ(level.numFogs, 0) << c.what;
    WorldSurfaces before = Survey();

    RunResult fogged = Compile("fog");
    ASSERT_EQ(fogged.exitCode, 0) << fogged.output;
    Load("fog");
    EXPECT_EQ(CheckWatertight(), std::vector<std::string>{}) << c.what;
    WorldSurfaces after = Survey();
    // The area is a sum of rounded floats over differently cut pieces, so a thousandth of the
    // total is allowed as difference.
    EXPECT_NEAR(after.area, before.area, 1e-3 * before.area) << c.what;
    EXPECT_GT(after.count, before.count) << c.what;
    // Has to stop the test on a mismatch, since the loop below uses the fog number as index into
    // visiblePlanes.
    ASSERT_EQ(level.numFogs, static_cast<int>(c.visiblePlanes.size())) << c.what;
    for (int f = 0; f < level.numFogs; f++) {
      EXPECT_STREQ(level.fogs[f].shader, kFogShader) << c.what;
      const LevelBrush& brush = level.brushes[level.fogs[f].brushNum];
      EXPECT_STREQ(level.shaders[brush.shaderNum].shader, kFogShader) << c.what;
      if (f > 0) {
        EXPECT_NE(level.fogs[f].brushNum, level.fogs[f - 1].brushNum) << c.what;
      }
      EXPECT_EQ(VisibleSidePlane(f), c.visiblePlanes[f]) << c.what << " fog " << f;
      EXPECT_GT(after.byFog[f + 1], 4) << c.what << " fog " << f;
    }
    size_t warnings = 0;
    // Stepping one character past each match lets the next find move on; without it the same
    // warning would be found for ever.
    for (size_t at = 0; (at = fogged.output.find("fog brush has multiple visible sides", at)) != std::string::npos;
         at++)
      warnings++;
    EXPECT_EQ(warnings, static_cast<size_t>(c.warnings)) << c.what << fogged.output;
  }
}

TEST_F(FogMaps, APatchCrossingTheFogsTopIsSplitBetweenColumns) {
  // A flat patch standing up in the room, its columns at heights 16, 48 and 112: the fog's top
  // at 64 crosses it between the second and third columns.
  const float heights[3] = {16, 48, 112};
  std::vector<MapEntity> map = FogRoom({{{0, 0, 0}, {256, 256, 64}, "base/fog"}});
  map[0].blocks.push_back(PatchText(3, 5, [&](int i, int j) {
    return std::array<float, 3>{200, 32.0f + 16 * j, heights[i]};
  }));
  WriteTextFile(Map("patch"), mapsource::MapText(map));
  RunResult run = Compile("patch", {"-v"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // One patch cut in two is reported as one fragment, while the level ends up with two patch
  // surfaces, counted below.
  EXPECT_NE(run.output.find("    1 fog patch fragments\n"), std::string::npos) << run.output;
  Load("patch");
  int inside = 0, outside = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType != SURFACE_PATCH) continue;
    EXPECT_EQ(s.patchWidth, 3);
    EXPECT_EQ(s.patchHeight, 5);
    for (int v = s.firstVert; v < s.firstVert + s.numVerts; v++) {
      float z = level.drawVerts[v].xyz[2];
      // Both pieces share the cut at height 64, so each bound leaves a thousandth of a unit for
      // rounding.
      if (s.fogNum == 0)
        EXPECT_LE(z, 64.001f);
      else
        EXPECT_GE(z, 63.999f);
    }
    (s.fogNum == 0 ? inside : outside)++;
  }
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(outside, 1);
}

TEST_F(FogMaps, MoreThanTheLevelHoldsIsFatal) {
  std::vector<Box> fogs;
  for (int k = 0; k < 257; k++) {
    // Sixteen boxes to a row, 4 units wide at a spacing of 8, so none touch. The last one, k =
    // 256, starts row 16 at x 0, y 128, still inside the room.
    float x = 8.0f * (k % 16), y = 8.0f * (k / 16);
    fogs.push_back({{x, y, 0}, {x + 4, y + 4, 4}, "base/fog"});
  }
  WriteTextFile(Map("fogs"), mapsource::MapText(FogRoom(fogs)));
  RunResult run = Compile("fogs");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("MAX_MAP_FOGS"), std::string::npos) << run.output;
  // Dropping one box leaves exactly 256, which has to compile: the limit itself is allowed and
  // only the fog after it is fatal.
  fogs.pop_back();
  WriteTextFile(Map("fogs"), mapsource::MapText(FogRoom(fogs)));
  ASSERT_EQ(Compile("fogs").exitCode, 0);
  Load("fogs");
  EXPECT_EQ(level.numFogs, 256);
}

TEST_F(FogMaps, GeneratedFogRoomsCompileWatertightAndRepeatably) {
  std::string command = "python3 " + SourcePath("tools/genmap") + " --rooms 30 --fog 4 -o " + Map("grid") +
                        " --scripts " + game.gameDir() + "/scripts >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  RunResult run = Compile("grid");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("fog brush"), std::string::npos) << run.output;
  Load("grid");
  EXPECT_EQ(CheckWatertight(), std::vector<std::string>{});
  ASSERT_EQ(level.numFogs, 8);
  WorldSurfaces surfaces = Survey();
  for (int f = 0; f < level.numFogs; f++) {
    EXPECT_STREQ(level.fogs[f].shader, "textures/genmap/fog");
    // The normal points down, so the distance is negative: a point at height 128 gives -1 * 128 =
    // -128. These fogs are seen from below.
    EXPECT_EQ(VisibleSidePlane(f), (std::vector<float>{0, 0, -1, -128})) << f;
    EXPECT_GT(surfaces.byFog[f + 1], 0) << f;
  }
  // The bytes are kept before the second run, which names the map by a path relative to the game's
  // root. Equal output shows that neither the spelling of the path nor the working directory gets
  // into the level.
  const std::vector<unsigned char> bytes = ReadBinaryFile(Bsp("grid"));
  ASSERT_EQ(RunZcomp({"vexon/maingame/maps/grid.map"}, game.root.path()).exitCode, 0);
  EXPECT_EQ(ReadBinaryFile(Bsp("grid")), bytes);
}

}  // namespace
