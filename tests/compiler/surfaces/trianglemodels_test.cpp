// misc_model entities: VTM and ASE models written by the tests, placed with origin and angle as
// model surfaces; the model cache, the messages for unusable entities, and whole compiles through
// the real binary (sound levels, repeatable bytes, damaged and missing model files).
#include "compiler/surfaces/trianglemodels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/entities.h"
#include "common/levelfile.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/vfs.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "tests/common/fixtures.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/levelcheck.h"
#include "tests/support/modelfiles.h"
#include "tests/support/testsupport.h"

namespace {

using namespace modelfiles;

// AsePyramid puts the first on the base and the second on the four sides; the tests rely on that
// order for both shader names and surface order.
const std::string kTextures[2] = {"textures/base/stone", "textures/base/moss"};

// Where a stored point lands: the model turned about Z by the angle, then moved to the origin.
std::array<double, 3> Placed(const double origin[3], double angle, double x, double y, double z) {
  // Positive angles turn counter-clockwise seen from above: at 90 degrees the point (1, 0, 0) goes
  // to (0, 1, 0). The height is not affected by the turn.
  double a = angle / 180.0 * 3.14159265358979323846;
  return {origin[0] + x * std::cos(a) - y * std::sin(a), origin[1] + x * std::sin(a) + y * std::cos(a), origin[2] + z};
}

// Gives each test a game directory of its own and freshly reset global state. SetUp adds
// worldspawn as entity 0, so the first model a test adds is entity 1, the number the expected
// warnings name.
class ModelInsertion : public ::testing::Test {
 protected:
  GameTree game;
  void SetUp() override {
    ResetAllState();
    // The trailing slash belongs to the setting: model names are appended to it directly, as the
    // paths in the expected messages show.
    settings.gamedir = game.gameDir() + "/";
    PutKeyValue(AllocEntity(), "classname", "worldspawn");
  }
  void TearDown() override { ResetAllState(); }
  // An empty model or a null origin or angle leaves the key out altogether, which is how the tests
  // get at the defaults and the missing-key warning.
  void AddModel(const std::string& model, const char* origin, const char* angle) {
    Entity* e = AllocEntity();
    PutKeyValue(e, "classname", "misc_model");
    if (!model.empty()) PutKeyValue(e, "model", model.c_str());
    if (origin) PutKeyValue(e, "origin", origin);
    if (angle) PutKeyValue(e, "angle", angle);
  }
  // Writes a model of two surfaces, a cube with 8 vertices and a single triangle with 3, so one
  // placement adds 2 surfaces and 11 vertices. Stored coordinates are in 1/64 units: the
  // triangle's 64 means 1 unit.
  void WriteCube(const std::string& name) {
    VtmTestSurface tip{"models/cube/tip",
                       {{64, 0, 0, 0, 64, 0.25f, 0.75f}, {0, 64, 0, 0, 0, 0, 0}, {0, 0, 64, 0, 0, 0, 0}},
                       {0, 1, 2}};
    WriteBinaryFile(game.gameDir() + "/" + name, WriteVtm({VtmCube("models/cube/skin", 8), tip}));
  }
};

TEST_F(ModelInsertion, VtmSurfacesAreTurnedByTheAngleAndMovedToTheOrigin) {
  WriteCube("models/cube.vtm");
  struct Placement {
    const char* origin;
    const char* angle;
    double o[3], degrees;
  };
  const Placement placements[] = {
      {"100 200 30", "90", {100, 200, 30}, 90},
      {"-50 0 8", "45", {-50, 0, 8}, 45},
      {nullptr, nullptr, {0, 0, 0}, 0},  // no origin: at (0, 0, 0), not turned
  };
  for (const Placement& p : placements) AddModel("models/cube.vtm", p.origin, p.angle);
  CaptureOutput out;
  AddTriangleModels();
  // Three placements of 2 surfaces make 6, and 3 x (8 + 3) vertices make 33; the totals count
  // placements, not distinct models.
  EXPECT_NE(out.text().find("    6 triangle surfaces\n"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("   33 triangle vertexes\n"), std::string::npos) << out.text();

  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 6);
  const VtmTestSurface cube = VtmCube("models/cube/skin", 8);
  for (int m = 0; m < 3; m++) {
    const Placement& p = placements[m];
    SCOPED_TRACE(m);
    // Surfaces are appended in entity order and, within a model, in file order, so placement m
    // owns entries 2m and 2m + 1.
    const DrawSurf& skin = drawSurfTable.mapDrawSurfs[2 * m];
    const DrawSurf& tip = drawSurfTable.mapDrawSurfs[2 * m + 1];
    for (const DrawSurf* ds : {&skin, &tip}) {
      EXPECT_TRUE(ds->isModel);
      EXPECT_EQ(ds->lightmapNum, -1);
      EXPECT_EQ(ds->fogNum, -1);
      for (int i = 0; i < ds->numVerts; i++) {
        for (unsigned char c : ds->verts[i].color) EXPECT_EQ(c, 255);
      }
    }
    EXPECT_STREQ(skin.shader->shader, "models/cube/skin");
    EXPECT_STREQ(tip.shader->shader, "models/cube/tip");
    ASSERT_EQ(skin.numVerts, 8);
    ASSERT_EQ(skin.numIndexes, 36);
    // Indexes stay relative to the surface's own first vertex; they are the numbers of the file,
    // whichever placement it is.
    for (int i = 0; i < 36; i++) EXPECT_EQ(skin.indexes[i], cube.indexes[static_cast<size_t>(i)]);
    for (int i = 0; i < 8; i++) {
      const VtmTestVertex& v = cube.verts[static_cast<size_t>(i)];
      std::array<double, 3> want = Placed(p.o, p.degrees, v.x / 64.0, v.y / 64.0, v.z / 64.0);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(skin.verts[i].xyz[k], want[k], 1e-4) << i << k;
      // The stored normal is +x: it turns with the model.
      const double zero[3] = {0, 0, 0};
      std::array<double, 3> n = Placed(zero, p.degrees, 1, 0, 0);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(skin.verts[i].normal[k], n[k], 1e-6) << i << k;
      EXPECT_EQ(skin.verts[i].st[0], v.s);
      EXPECT_EQ(skin.verts[i].st[1], v.t);
      EXPECT_EQ(skin.verts[i].lightmap[0], 0.0f);
    }
  }
  // Angle 90: the point stored at (64, 0, 0) lands at origin + (0, 1, 0).
  EXPECT_NEAR(drawSurfTable.mapDrawSurfs[1].verts[0].xyz[0], 100.0f, 1e-5f);
  EXPECT_NEAR(drawSurfTable.mapDrawSurfs[1].verts[0].xyz[1], 201.0f, 1e-5f);
  EXPECT_NEAR(drawSurfTable.mapDrawSurfs[1].verts[0].xyz[2], 30.0f, 1e-5f);
}

TEST_F(ModelInsertion, AModelIsReadOnceAndAFailedLoadIsNotRetried) {
  WriteCube("models/cube.vtm");
  std::vector<unsigned char> old = WriteVtm({VtmCube("models/cube/skin", 8)});
  // Just the version field is altered, so the rest of the file is sound and the refusal can come
  // from nothing else.
  PutInt(old, kVtmVersion, 14);
  WriteBinaryFile(game.gameDir() + "/models/old.vtm", old);
  CaptureOutput out;
  // The cache belongs to this object, so the placements have to share one run for the second round
  // to find the earlier results.
  TriangleModelInsertion run;
  PlaceVtmModel(run, "models/cube.vtm", {0, 0, 0}, 0);
  PlaceVtmModel(run, "models/old.vtm", {0, 0, 0}, 0);
  // Gone from the disk, still in the cache.
  std::remove((game.gameDir() + "/models/cube.vtm").c_str());
  PlaceVtmModel(run, "models/cube.vtm", {8, 0, 0}, 0);
  PlaceVtmModel(run, "models/old.vtm", {0, 0, 0}, 0);
  // The failed model takes an entry as well, which is what keeps it from being read and reported
  // again. The models counter, by contrast, comes to 2 for the two placements of the good model.
  EXPECT_EQ(run.cache.size(), 2u);
  EXPECT_EQ(run.models, 2);
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 4);
  const std::string wrong = "R_LoadVTM: models/old.vtm has wrong version (14 should be 15)\n";
  size_t first = out.text().find(wrong);
  ASSERT_NE(first, std::string::npos) << out.text();
  // Searching on from just past the first hit shows that the message was printed once, although
  // the model was placed twice.
  EXPECT_EQ(out.text().find(wrong, first + 1), std::string::npos) << out.text();
}

TEST_F(ModelInsertion, EntitiesThatPlaceNothingSaySo) {
  // Both spellings are on disk, so the all-lower and all-upper extensions have a file to load,
  // while the mixed ".Vtm" is turned down for its type.
  WriteCube("models/cube.vtm");
  WriteCube("models/CUBE.VTM");
  struct Case {
    std::string model;
    const char* origin;
    std::string message;  // a part of what is printed
  };
  const Case cases[] = {
      {"", "1.7 -2.2 3.9", "WARNING: misc_model at 1 -2 3 without a model key\n"},
      {"models/cube.Vtm", nullptr, "Unknown misc_model type: models/cube.Vtm\n"},
      {"models/cube.md3", nullptr, "Unknown misc_model type: models/cube.md3\n"},
      {"models/missing.vtm", nullptr,
       "WARNING: R_LoadVTM: models/missing.vtm not found; the models naming it are left out\n"},
      {"../maingame/models/cube.vtm", "0 8 0",
       "WARNING: Entity 1: misc_model at 0 8 0: model \"../maingame/models/cube.vtm\" is not below the game "
       "directory (an absolute path or a \"..\" component); skipped\n"},
      {game.gameDir() + "/models/cube.vtm", nullptr, "is not below the game directory"},
      {"models\\..\\..\\cube.vtm", nullptr, "is not below the game directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Entities are rebuilt for each case so that the model is entity 1 again, as the warning text
    // expects.
    ResetEntities();
    ResetDrawSurfs();
    PutKeyValue(AllocEntity(), "classname", "worldspawn");
    AddModel(c.model, c.origin, nullptr);
    CaptureOutput out;
    AddTriangleModels();
    EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 0);
    // Cuts the text at the summary line, so a message counts only if it was printed before it. If
    // that line is absent, find gives npos and the whole text is searched.
    std::string printed = out.text().substr(0, out.text().find("    0 triangle surfaces\n"));
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  }
  // Upper-case extensions are models too.
  ResetEntities();
  PutKeyValue(AllocEntity(), "classname", "worldspawn");
  AddModel("models/CUBE.VTM", nullptr, nullptr);
  CaptureOutput out;
  AddTriangleModels();
  // The surface table was not reset here; the count is 2 because the cases above left it empty.
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 2);
}

// The loop runs up to and including MAX_LOADED_MODELS, one name more than fits, so the last call
// is the one that must fail.
void LoadDistinctModels(void*) {
  TriangleModelInsertion run;
  for (int i = 0; i <= MAX_LOADED_MODELS; i++) LoadCachedModel(run, "models/m" + std::to_string(i) + ".vtm");
}

TEST_F(ModelInsertion, TheCacheHoldsAtMost1024Names) {
  // Missing files take a cache entry too.
  RunResult r = RunInChild(LoadDistinctModels, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("MAX_LOADED_MODELS"), std::string::npos) << r.output;
  TriangleModelInsertion run;
  for (int i = 0; i < MAX_LOADED_MODELS; i++) LoadCachedModel(run, "models/m" + std::to_string(i) + ".vtm");
  LoadCachedModel(run, "models/m0.vtm");  // a name in the cache takes no new entry
  // Full but not over: asking for a name already held must be answered before the limit is
  // checked, or the call above would have ended the test.
  EXPECT_EQ(run.cache.size(), static_cast<size_t>(MAX_LOADED_MODELS));
}

// The pyramid reaches 16 from its centre on either side and is 24 high. Its base is 2 triangles
// and its sides 4, and as corners are not shared that makes 6 + 12 = 18 vertices.
TEST_F(ModelInsertion, AsePyramidSurfacesCarryTheirMaterialsAndArePlaced) {
  WriteTextFile(game.gameDir() + "/models/pyramid.ase", AsePyramid(game.gameDir(), kTextures, 16, 24));
  AddModel("models/pyramid.ase", "64 -32 16", "30");
  CaptureOutput out;
  AddTriangleModels();
  EXPECT_NE(out.text().find("Processing '" + game.gameDir() + "/models/pyramid.ase'\n"), std::string::npos)
      << out.text();
  EXPECT_NE(out.text().find("    2 triangle surfaces\n   18 triangle vertexes\n"), std::string::npos) << out.text();
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 2);
  const DrawSurf& base = drawSurfTable.mapDrawSurfs[0];
  const DrawSurf& sides = drawSurfTable.mapDrawSurfs[1];
  EXPECT_STREQ(base.shader->shader, "textures/base/stone");
  EXPECT_STREQ(sides.shader->shader, "textures/base/moss");
  ASSERT_EQ(base.numVerts, 6);
  ASSERT_EQ(sides.numIndexes, 12);
  // Each triangle has its own three vertices, so the index list simply counts up.
  for (int i = 0; i < sides.numIndexes; i++) EXPECT_EQ(sides.indexes[i], i);
  EXPECT_TRUE(base.isModel);
  EXPECT_EQ(base.lightmapNum, -1);
  // Base corners 0 and 1 are file vertices 0 (-16, -16, 0) and 1 (16, -16, 0), read as
  // (16, -16, 0) and (16, 16, 0).
  const double origin[3] = {64, -32, 16};
  std::array<double, 3> want = Placed(origin, 30, 16, -16, 0);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(base.verts[0].xyz[k], want[k], 1e-4) << k;
  want = Placed(origin, 30, 16, 16, 0);
  for (int k = 0; k < 3; k++) EXPECT_NEAR(base.verts[1].xyz[k], want[k], 1e-4) << k;
  // Corner 1 is at the far end of the texture in both directions.
  EXPECT_EQ(base.verts[1].st[0], 1.0f);
  EXPECT_EQ(base.verts[1].st[1], 1.0f);
  // The apex is every side's middle corner.
  for (int t = 0; t < 4; t++) EXPECT_NEAR(sides.verts[3 * t + 1].xyz[2], 40.0f, 1e-5f);
}

// The documented placement: scale first, then roll about X, pitch about Y, yaw about Z, then the
// origin; a reference in double precision.
std::array<double, 3> Transformed(const double origin[3], const double angles[3], const double scale[3],
                                  const double p[3]) {
  // The angles are in the order pitch, yaw, roll, while the rotations are applied as roll, pitch,
  // yaw; hence the indexes 2, 0, 1 below.
  const double k = 3.14159265358979323846 / 180.0;
  double q[3] = {p[0] * scale[0], p[1] * scale[1], p[2] * scale[2]};
  double cr = std::cos(angles[2] * k), sr = std::sin(angles[2] * k);
  double r1[3] = {q[0], cr * q[1] - sr * q[2], sr * q[1] + cr * q[2]};
  double cp = std::cos(angles[0] * k), sp = std::sin(angles[0] * k);
  // A positive pitch tips the front down: at 90 degrees (1, 0, 0) becomes (0, 0, -1).
  double r2[3] = {cp * r1[0] + sp * r1[2], r1[1], -sp * r1[0] + cp * r1[2]};
  double cy = std::cos(angles[1] * k), sy = std::sin(angles[1] * k);
  return {origin[0] + cy * r2[0] - sy * r2[1], origin[1] + sy * r2[0] + cy * r2[1], origin[2] + r2[2]};
}

TEST_F(ModelInsertion, ScaleAndThreeAnglesPlaceTheModelAndItsNormals) {
  // One triangle whose normal leans 45 degrees from +Z towards +X (lat 0, lng 32).
  VtmTestSurface leaning{
      "models/tri/skin", {{64, 0, 0, 0, 32, 0, 0}, {0, 64, 0, 0, 32, 0, 0}, {0, 0, 64, 0, 32, 0, 0}}, {0, 1, 2}};
  WriteBinaryFile(game.gameDir() + "/models/tri.vtm", WriteVtm({leaning}));
  // The angles and scale are what the keys must come to. Pairs not given in a case are null, and
  // the loop over the keys passes over them.
  struct Case {
    const char* keys[3][2];  // key, value; null key ends
    double angles[3], scale[3];
    bool mirrored;
  };
  // Where two keys compete, the more detailed one wins: "modelscale_vec" over the "modelscale" of
  // 5, and "angles" over the "angle" of 45. A case is mirrored when the product of its factors is
  // negative: -2 three times gives -8.
  const Case cases[] = {
      {{{"modelscale", "2"}, {nullptr, nullptr}}, {0, 0, 0}, {2, 2, 2}, false},
      {{{"modelscale_vec", "2 1 1"}, {"modelscale", "5"}}, {0, 0, 0}, {2, 1, 1}, false},
      {{{"angles", "90 0 0"}, {"angle", "45"}}, {90, 0, 0}, {1, 1, 1}, false},
      {{{"angles", "0 0 90"}, {nullptr, nullptr}}, {0, 0, 90}, {1, 1, 1}, false},
      {{{"angles", "30 60 -20"}, {"modelscale_vec", "1 3 0.5"}}, {30, 60, -20}, {1, 3, 0.5}, false},
      {{{"modelscale_vec", "-1 1 1"}, {nullptr, nullptr}}, {0, 0, 0}, {-1, 1, 1}, true},
      {{{"modelscale", "-2"}, {"angle", "90"}}, {0, 90, 0}, {-2, -2, -2}, true},
  };
  const double origin[3] = {32, -16, 8};
  for (const Case& c : cases) {
    Entity* e = AllocEntity();
    PutKeyValue(e, "classname", "misc_model");
    PutKeyValue(e, "model", "models/tri.vtm");
    PutKeyValue(e, "origin", "32 -16 8");
    for (const auto& kv : c.keys) {
      if (kv[0]) PutKeyValue(e, kv[0], kv[1]);
    }
  }
  CaptureOutput out;
  AddTriangleModels();
  // One surface per entity, in entity order, is what lets the loop below use the case number as
  // the surface index.
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, static_cast<int>(std::size(cases))) << out.text();
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    const DrawSurf& ds = drawSurfTable.mapDrawSurfs[i];
    // A mirrored triangle is taken the other way round.
    EXPECT_EQ(ds.indexes[1], c.mirrored ? 2 : 1);
    EXPECT_EQ(ds.indexes[2], c.mirrored ? 1 : 2);
    for (int v = 0; v < 3; v++) {
      double p[3] = {0, 0, 0};
      // The three stored vertices are one unit along x, y and z, so vertex v checks axis v of the
      // transform by itself.
      p[v] = 1;
      std::array<double, 3> want = Transformed(origin, c.angles, c.scale, p);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(ds.verts[v].xyz[k], want[k], 1e-4) << v << k;
    }
    // The normal follows the inverse transpose: rotation of the normal divided by the scale.
    const double zero[3] = {0, 0, 0}, h = std::sqrt(0.5);
    // With the scale (1, 3, 0.5) the normal (0.707, 0, 0.707) becomes (0.707, 0, 1.414) before the
    // turn: it leans towards the axis that was squeezed.
    const double n[3] = {h / c.scale[0], 0, h / c.scale[2]};
    const double unit[3] = {1, 1, 1};
    // The scale has already been divided out and a direction has no position, so the reference is
    // called with a factor of 1 and a zero origin.
    std::array<double, 3> want = Transformed(zero, c.angles, unit, n);
    double length = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
    // Dividing by the scale changes the length, so the expected normal is brought back to length
    // 1.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(ds.verts[0].normal[k], want[k] / length, 1e-5) << k;
  }
}

// Demands the same bytes, not merely close values: a pitch and roll of 0 and a scale of 1 must not
// add any rounding of their own to the plain "angle" result.
TEST_F(ModelInsertion, AnglesWithoutPitchAndRollTurnExactlyAsAngleDoes) {
  WriteCube("models/cube.vtm");
  AddModel("models/cube.vtm", "10 20 30", "37");
  Entity* e = AllocEntity();
  PutKeyValue(e, "classname", "misc_model");
  PutKeyValue(e, "model", "models/cube.vtm");
  PutKeyValue(e, "origin", "10 20 30");
  PutKeyValue(e, "angles", "0 37 0");
  PutKeyValue(e, "modelscale", "1");
  CaptureOutput out;
  AddTriangleModels();
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 4);
  for (int s = 0; s < 2; s++) {
    const DrawSurf& a = drawSurfTable.mapDrawSurfs[s];
    // Entries 0 and 1 belong to the model with "angle", entries 2 and 3 to the one with "angles".
    const DrawSurf& b = drawSurfTable.mapDrawSurfs[s + 2];
    ASSERT_EQ(a.numVerts, b.numVerts);
    EXPECT_EQ(memcmp(a.verts, b.verts, sizeof(DrawVert) * static_cast<size_t>(a.numVerts)), 0);
  }
}

TEST_F(ModelInsertion, UnusablePlacementsLeaveTheModelOutNamingIt) {
  WriteCube("models/cube.vtm");
  struct Case {
    const char *key, *value, *message;
  };
  // The last case differs from the others: a scale of 1e30 is finite and not 0, so the key itself
  // is accepted and the model is refused only when a vertex is placed.
  const Case cases[] = {
      {"origin", "nan 0 0", "its \"origin\" \"nan 0 0\" is not finite"},
      {"origin", "1e30 0 0", "its \"origin\" \"1e30 0 0\" is far outside any world"},
      {"angle", "inf", "its \"angle\" \"inf\" is not finite"},
      {"angles", "0 nan 0", "its \"angles\" \"0 nan 0\" is not finite"},
      {"angles", "10 20", "its \"angles\" \"10 20\" is not three numbers"},
      {"modelscale", "0", "its scale \"0\" has a factor of 0"},
      {"modelscale_vec", "1 0 1", "its scale \"1 0 1\" has a factor of 0"},
      {"modelscale", "1e30", "a vertex of 'models/cube/skin' lands at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ResetEntities();
    ResetDrawSurfs();
    PutKeyValue(AllocEntity(), "classname", "worldspawn");
    Entity* e = AllocEntity();
    PutKeyValue(e, "classname", "misc_model");
    PutKeyValue(e, "model", "models/cube.vtm");
    PutKeyValue(e, c.key, c.value);
    CaptureOutput out;
    AddTriangleModels();
    // The model is left out as a whole; no surface of it may stay behind in the table, even when
    // the refusal comes while placing vertices.
    EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 0);
    EXPECT_NE(out.text().find("WARNING: Entity 1: misc_model \"models/cube.vtm\""), std::string::npos) << out.text();
    EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("; the model is left out\n"), std::string::npos) << out.text();
  }
}

TEST_F(ModelInsertion, AseModelsAreFoundInTheGamesArchives) {
  // The model exists nowhere but in the archive, so a lookup on disk alone would not find it. The
  // archive must be written before the directory is mounted.
  ASSERT_TRUE(WriteZip(game.gameDir() + "/pak0.vxa",
                       {{"models/packed/pyramid.ase", AsePyramid(game.gameDir(), kTextures, 16, 24)}}));
  MountDirectory(game.gameDir());
  AddModel("models/packed/pyramid.ase", "0 0 0", "0");
  AddModel("models/packed/pyramid.ase", "64 0 0", "0");
  CaptureOutput out;
  AddTriangleModels();
  // Read once, from the archive, for both placements.
  const std::string processing = "Processing 'models/packed/pyramid.ase'\n";
  size_t at = out.text().find(processing);
  ASSERT_NE(at, std::string::npos) << out.text();
  EXPECT_EQ(out.text().find(processing, at + 1), std::string::npos) << out.text();
  // Both placements add their 2 surfaces although the file was read once.
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 4);
  EXPECT_STREQ(drawSurfTable.mapDrawSurfs[0].shader->shader, "textures/base/stone");
}

// Carries the two strings through the single void pointer that RunInChild hands on. The object
// lives in the calling loop, which waits for the child's result.
struct FatalContext {
  std::string gamedir;
  std::string model;
};

// Sets up the state afresh, so the model is again entity 1, and places one model at a fixed origin
// that the expected message repeats as "at 4 5 6".
void InsertInChild(void* context) {
  const FatalContext* c = static_cast<const FatalContext*>(context);
  ResetAllState();
  settings.gamedir = c->gamedir;
  PutKeyValue(AllocEntity(), "classname", "worldspawn");
  Entity* e = AllocEntity();
  PutKeyValue(e, "classname", "misc_model");
  PutKeyValue(e, "model", c->model.c_str());
  PutKeyValue(e, "origin", "4 5 6");
  AddTriangleModels();
}

// Unlike a VTM file, which is skipped with a warning, these files end the compile with exit code
// 1, so each case runs in a child process.
TEST_F(ModelInsertion, AseFilesThatCannotBeUsedStopTheCompile) {
  const std::string g = game.gameDir() + "/";
  // The mesh announces 0 texture vertices and then lists one. The entry is on the fifth line of
  // the file, which is the line number the message must give.
  WriteTextFile(g + "models/bad.ase",
                "*GEOMOBJECT {\n*MESH {\n*MESH_NUMTVERTEX 0\n*MESH_TVERTLIST {\n"
                "*MESH_TVERT 0 0 0 0\n}\n}\n}\n");
  // "textures/" has 9 characters and 60 more follow, which gives the 69 in the message against the
  // 63 allowed.
  const std::string textures[2] = {"textures/" + std::string(60, 'a'), "textures/b"};
  WriteTextFile(g + "models/long.ase", AsePyramid(game.gameDir(), textures, 8, 8));
  struct Case {
    std::string model, message;
  };
  const Case cases[] = {
      {"models/missing.ase", "File not found '" + g + "models/missing.ase' (looked for " + g +
                                 "models/missing.ase and 'models/missing.ase' in the game directories and archives)"},
      {"models/missing.obj", "File not found '" + g + "models/missing.obj'"},
      {"models/../../x.ase",
       "Entity 1: misc_model at 4 5 6: model \"models/../../x.ase\" is not below the game "
       "directory"},
      {"models/bad.ase", "pMesh->currentVertex > pMesh->numTVertexes (" + g + "models/bad.ase, line 5)"},
      {"models/long.ase", g + "models/long.ase: the material of object 'base' is too long for a shader name (69 "
                              "characters, at most 63)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    FatalContext context{g, c.model};
    RunResult r = RunInChild(InsertInChild, &context);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("************ ERROR ************"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
}

// A closed room 512 x 512 x 256 inside, walls 16 thick.
std::string RoomBrushes() {
  const float lo = -16, hi = 512 + 16, top = 256 + 16;
  // A row is the minimum corner followed by the maximum corner: floor, ceiling, then the walls at
  // low x, high x, low y and high y. The last two run from x 0 to 512, between the first two, so
  // the walls meet without overlapping and leave no gap.
  const float boxes[6][6] = {{lo, lo, lo, hi, hi, 0},   {lo, lo, 256, hi, hi, top}, {lo, lo, 0, 0, hi, 256},
                             {512, lo, 0, hi, hi, 256}, {0, lo, 0, 512, 0, 256},    {0, 512, 0, 512, hi, 256}};
  std::string text;
  // b points to the minimum corner, and three floats on to the maximum corner of the same row.
  for (const auto& b : boxes) text += ClassicBox(b, b + 3);
  return text;
}

// The text ends with the closing brace on its own line; a test below looks for that brace to add
// further keys to the last entity.
std::string MiscModel(const std::string& model, const char* origin, const char* angle) {
  return "{\n\"classname\" \"misc_model\"\n\"model\" \"" + model + "\"\n\"origin\" \"" + origin + "\"\n\"angle\" \"" +
         angle + "\"\n}\n";
}

const char* kWorldEntities =
    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"256 256 64\"\n}\n"
    "{\n\"classname\" \"light\"\n\"origin\" \"256 256 200\"\n}\n";

// The broken model sits in the same map as the good ones, to show that skipping it harms neither
// the exit code nor the other models.
TEST(ModelCompile, ModelsOfBothFormatsCompileIntoSoundRepeatableLevels) {
  GameTree game;
  const std::string g = game.gameDir();
  WriteBinaryFile(g + "/models/cube.vtm", WriteVtm({VtmCube("models/cube/skin", 8)}));
  WriteTextFile(g + "/models/pyramid.ase", AsePyramid(g, kTextures, 16, 24));
  VtmLayout layout;
  std::vector<unsigned char> broken = WriteVtm({VtmCube("models/cube/skin", 8)}, &layout);
  // The layout tells where the surface starts in the bytes, so just its vertex count is
  // overwritten and the rest of the file stays valid.
  PutInt(broken, layout.surfaceStarts[0] + kSurfVertexCount, -4);
  WriteBinaryFile(g + "/models/broken.vtm", broken);
  std::string map = "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes() + "}\n" + kWorldEntities +
                    MiscModel("models/cube.vtm", "128 128 32", "90") +
                    MiscModel("models/cube.vtm", "384 128 32", "45") +
                    MiscModel("models/pyramid.ase", "256 384 0", "0") + MiscModel("models/broken.vtm", "64 64 64", "0");
  WriteTextFile(game.mapsDir() + "/models.map", map);
  const std::string bsp = game.mapsDir() + "/models.bsp";

  RunResult first = RunZcomp({"-threads", "2", game.mapsDir() + "/models.map"}, game.mapsDir());
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("WARNING: R_LoadVTM: models/broken.vtm: surface 0 has a negative vertex count (-4); "
                              "the model is skipped\n"),
            std::string::npos)
      << first.output;
  // Two cubes of 8 vertices and the pyramid's 18 make 34, in 1 + 1 + 2 = 4 surfaces; the broken
  // model adds nothing.
  EXPECT_NE(first.output.find("    4 triangle surfaces\n   34 triangle vertexes\n"), std::string::npos) << first.output;
  // Has to be read now, because the second compile writes to the same path.
  std::vector<unsigned char> bytes = ReadBinaryFile(bsp);
  // The compile ran as a separate program, so the level inspected below is the one this call reads
  // from the file.
  std::vector<std::string> problems = CheckLevelFile(bsp);
  // The message part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();

  int triangles = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType != SURFACE_TRIANGLES) continue;
    triangles++;
    std::string shader = level.shaders[s.shaderNum].shader;
    EXPECT_TRUE(shader == "models/cube/skin" || shader == kTextures[0] || shader == kTextures[1]) << shader;
    EXPECT_EQ(s.lightmapNum, -1);
    // A surface's vertices are a run in the shared vertex array, starting at firstVert.
    for (int v = 0; v < s.numVerts; v++) {
      const DrawVert& dv = level.drawVerts[s.firstVert + v];
      // Every model stands inside the room.
      for (int k = 0; k < 2; k++) EXPECT_TRUE(dv.xyz[k] > 0 && dv.xyz[k] < 512) << dv.xyz[k];
    }
  }
  EXPECT_EQ(triangles, 4);
  // Every model surface is referenced from a leaf.
  std::vector<int> referenced(static_cast<size_t>(level.numDrawSurfaces), 0);
  for (int i = 0; i < level.numLeafSurfaces; i++) referenced[static_cast<size_t>(level.leafSurfaces[i])]++;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    if (level.drawSurfaces[i].surfaceType != SURFACE_TRIANGLES) continue;
    EXPECT_GT(referenced[static_cast<size_t>(i)], 0) << i;
  }

  // A different thread count on the same map: the order in which threads finish must not reach the
  // file, or the bytes would differ.
  RunResult second = RunZcomp({"-threads", "5", game.mapsDir() + "/models.map"}, game.mapsDir());
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(ReadBinaryFile(bsp), bytes);
}

TEST(ModelCompile, ObjGltfAndArchivedModelsCompileIntoSoundRepeatableLevels) {
  GameTree game;
  const std::string g = game.gameDir();
  // Five vertices, a square base and four triangles, all under one material, so the crate becomes
  // a single surface.
  WriteTextFile(g + "/models/props/crate.obj",
                "mtllib crate.mtl\nv -8 -8 0\nv 8 -8 0\nv 8 8 0\nv -8 8 0\nv 0 0 16\nusemtl wood\n"
                "f 1 4 3 2\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n");
  // The path is relative to the model's directory: two levels up from models/props leads to
  // textures/base/wood, the shader name expected below.
  WriteTextFile(g + "/models/props/crate.mtl", "newmtl wood\nmap_Kd ../../textures/base/wood.tga\n");
  GltfTestMesh panel;
  panel.positions = {{{-8, 0, 0}}, {{8, 0, 0}}, {{-8, 16, 0}}, {{8, 16, 0}}};
  panel.indices = {0, 1, 2, 2, 1, 3};
  panel.imageUri = "../../textures/base/panel.tga";
  // The same panel is written in the text and the binary form, which is why its shader is expected
  // twice.
  WriteTextFile(g + "/models/props/panel.gltf", GltfText(panel));
  WriteBinaryFile(g + "/models/props/panel.glb", Glb(panel));
  ASSERT_TRUE(WriteZip(g + "/pak0.vxa", {{"models/packed/pyramid.ase", AsePyramid(g, kTextures, 16, 24)}}));
  std::string map = "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes() + "}\n" + kWorldEntities +
                    MiscModel("models/props/crate.obj", "128 128 32", "90") +
                    MiscModel("models/props/panel.gltf", "384 128 32", "0") +
                    MiscModel("models/props/panel.glb", "384 384 32", "45") +
                    MiscModel("models/packed/pyramid.ase", "256 384 0", "0");
  // The last closing brace is the pyramid's, so the keys go to that entity alone. It then has both
  // "angle" and "angles", and the map covers scaling and turning about three axes for an archived
  // model.
  map.insert(map.rfind("}\n"), "\"modelscale\" \"0.5\"\n\"angles\" \"10 20 30\"\n");
  WriteTextFile(game.mapsDir() + "/formats.map", map);
  const std::string bsp = game.mapsDir() + "/formats.bsp";
  RunResult first = RunZcomp({"-threads", "1", game.mapsDir() + "/formats.map"}, game.mapsDir());
  ASSERT_EQ(first.exitCode, 0) << first.output;
  // The crate and the two panels give one surface apiece and the pyramid two, 5 in all.
  EXPECT_NE(first.output.find("    5 triangle surfaces\n"), std::string::npos) << first.output;
  std::vector<unsigned char> bytes = ReadBinaryFile(bsp);
  std::vector<std::string> problems = CheckLevelFile(bsp);
  EXPECT_TRUE(problems.empty()) << problems.front();
  std::vector<std::string> shaders;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType != SURFACE_TRIANGLES) continue;
    shaders.push_back(level.shaders[s.shaderNum].shader);
    for (int v = 0; v < s.numVerts; v++) {
      const DrawVert& dv = level.drawVerts[s.firstVert + v];
      for (int k = 0; k < 2; k++) EXPECT_TRUE(dv.xyz[k] > 0 && dv.xyz[k] < 512) << dv.xyz[k];
    }
  }
  // Sorted because the test is about which shaders arrive, not about the order of surfaces in the
  // file.
  std::sort(shaders.begin(), shaders.end());
  EXPECT_EQ(shaders, (std::vector<std::string>{"textures/base/moss", "textures/base/panel", "textures/base/panel",
                                               "textures/base/stone", "textures/base/wood"}));
  // Here a run on one thread is compared with one on four, so the single-threaded result serves as
  // the reference.
  RunResult second = RunZcomp({"-threads", "4", game.mapsDir() + "/formats.map"}, game.mapsDir());
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(ReadBinaryFile(bsp), bytes);
}

TEST(ModelCompile, AMissingAseFileStopsTheCompileNamingIt) {
  GameTree game;
  std::string map = "{\n\"classname\" \"worldspawn\"\n" + RoomBrushes() + "}\n" + kWorldEntities +
                    MiscModel("models/vanished.ase", "128 128 32", "0");
  WriteTextFile(game.mapsDir() + "/lost.map", map);
  RunResult r = RunZcomp({game.mapsDir() + "/lost.map"}, game.mapsDir());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("File not found '" + game.gameDir() + "/models/vanished.ase'"), std::string::npos)
      << r.output;
  // The compile must stop before it writes a level, so no file is left that could pass for a
  // finished one.
  EXPECT_FALSE(FileExists(game.mapsDir() + "/lost.bsp"));
}

}  // namespace
