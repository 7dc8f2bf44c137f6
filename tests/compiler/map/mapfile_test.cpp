/*
 * Tests LoadMapFile by writing small maps into a temporary folder and looking at what it leaves in
 * the shared tables: entities with their brushes and patches, planes, and the counters in
 * mapState. Entity, brush and plane numbers are part of the expected results, so ResetMapReading
 * runs around each test and before many of the single cases. World, ClassicBox and PrimitiveBox
 * supply well-formed text, which the tests then cut or extend to get the special case. Maps that
 * must stop the program are read in a child by RunInChild, and its exit code and output are
 * checked.
 */
#include "compiler/map/mapfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/settings.h"
#include "compiler/map/patch.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"

namespace {

class MapFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMapReading(); }
  void TearDown() override { ResetMapReading(); }

  // Writes the text as a map file and reads it.
  void Load(const std::string& text) {
    // The file stays in the folder until the test ends, so a test can change mapOptions and read
    // test.map again.
    WriteTextFile(dir / "test.map", text);
    LoadMapFile(dir / "test.map");
  }
  TempDir dir;
};

const float kMins[3] = {0, 0, 0};
const float kMaxs[3] = {64, 64, 64};

std::string World(const std::string& body) { return "{\n\"classname\" \"worldspawn\"\n" + body + "}\n"; }

// The brushDef form of the classic box.
std::string PrimitiveBox(const float mins[3], const float maxs[3]) {
  std::string classic = ClassicBox(mins, maxs, "base/wall");
  std::string text = "{\nbrushDef\n{\n";
  // Skips the opening brace and its newline; the brushDef header already in text takes their
  // place.
  size_t at = 2;
  while (at < classic.size()) {
    size_t end = classic.find('\n', at);
    std::string line = classic.substr(at, end - at);
    if (line == "}") break;
    // The box was made with a bare texture name, so the last space of a line is the one before
    // that name. The texture matrix goes in there, between the three points and the name. Its
    // 0.0078125 is 1/128, which a float holds exactly.
    size_t name = line.rfind(' ');
    text += line.substr(0, name) + " ( ( 0.0078125 0 0 ) ( 0 0.0078125 0 ) )" + line.substr(name) + "\n";
    at = end + 1;
  }
  return text + "}\n}\n";
}

int Count(const Brush* b) { return CountBrushes(b); }

// A side stores just the number of its plane; the normal in the table points out of the brush.
Vec3 Normal(const BrushSide& s) { return planeTable.mapPlanes[s.planeNum].normal; }

TEST_F(MapFileTest, BothFormatsGiveTheSameBoxWithAxialSidesInOrder) {
  for (bool primitive : {false, true}) {
    // Each format starts from an empty plane table, otherwise the second one would find the planes
    // of the first and the count of 12 would prove nothing about it.
    ResetMapReading();
    CaptureOutput out;
    Load(World(primitive ? PrimitiveBox(kMins, kMaxs) : ClassicBox(kMins, kMaxs)));
    ASSERT_EQ(entityTable.numEntities, 1);
    const Brush* b = entityTable.entities[0].brushes;
    ASSERT_EQ(Count(b), 1) << out.text();
    ASSERT_EQ(b->sideCount, 6);
    // All six axial sides are in the text, so none has to be added.
    EXPECT_EQ(mapState.boxBevels, 0);
    // Six sides in six different planes, each stored together with its opposite.
    EXPECT_EQ(planeTable.numMapPlanes, 12);
    // The fixed order is axis * 2, plus 1 for the positive direction: +y is side 3.
    const float expected[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 6; i++) {
      for (int k = 0; k < 3; k++) EXPECT_EQ(Normal(b->sides[i])[k], expected[i][k]) << i;
      EXPECT_FALSE(b->sides[i].bevel);
      ASSERT_NE(b->sides[i].winding, nullptr);
      EXPECT_EQ(b->sides[i].winding->numPoints, 4);
    }
    for (int k = 0; k < 3; k++) {
      EXPECT_FLOAT_EQ(b->mins[k], 0);
      EXPECT_FLOAT_EQ(b->maxs[k], 64);
    }
    EXPECT_EQ(b->sourceBrush, b);
    EXPECT_STREQ(b->sides[0].shader->shader, "textures/base/wall");
    // No shader script has been read, so this texture has the contents of an undefined shader,
    // which is solid.
    EXPECT_EQ(b->contentFlags, CONTENTS_SOLID);
    if (primitive) {
      EXPECT_FLOAT_EQ(b->sides[0].textureMatrix[0][0], 0.0078125f);
    }
  }
}

TEST_F(MapFileTest, MixingBrushFormatsIsFatal) {
  struct Case {
    std::string text;
    const char* expected;
  };
  static std::vector<Case> cases;
  cases = {
      {World(PrimitiveBox(kMins, kMaxs) + ClassicBox(kMins, kMaxs)),
       "old brush format not allowed in new brush format map"},
      {World(ClassicBox(kMins, kMaxs) + PrimitiveBox(kMins, kMaxs)),
       "new brush format not allowed in old brush format map"},
      {"}\n", "ParseEntity: { not found, found } on line"},
      {World("") + "{\n\"origin\" \"1 2 3\"\n}\nbad\n",
       "ParseEntity: { not found, found bad on line 7 - last entity was at: <1.00, 2.00, 3.00>..."},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    WriteTextFile(dir / ("mix" + std::to_string(i) + ".map"), cases[i].text);
  }
  // The callback is a lambda without captures, so the folder and the case number reach it through
  // static variables, set before the child starts.
  static TempDir* where;
  where = &dir;
  for (size_t i = 0; i < cases.size(); i++) {
    static size_t index;
    index = i;
    RunResult r = RunInChild(
        [](void*) {
          ResetMapReading();
          LoadMapFile(*where / ("mix" + std::to_string(index) + ".map"));
        },
        nullptr);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(cases[i].expected), std::string::npos) << r.output;
  }
}

TEST_F(MapFileTest, ClassicTextureVectorsUseExactQuarterTurns) {
  float shift[2] = {8, 16};
  // A scale of 0 has to be taken as 1; the expected vectors below have length 1.
  float scale[2] = {0, 0};
  float v[2][4];
  ClassicTextureVectors(Vec3{0, 0, 1}, shift, 90, scale, v);
  // s axis (1,0,0) and t axis (0,-1,0) turned by 90 degrees in the x/y plane, scale 1.
  const float s[4] = {0, 1, 0, 8};
  const float t[4] = {1, 0, 0, 16};
  for (int k = 0; k < 4; k++) {
    // Exact comparison: the cosine of a rounded quarter turn is a tiny number and not 0, so this
    // passes when the turn uses whole 0 and 1 values.
    EXPECT_EQ(v[0][k], s[k]) << k;
    EXPECT_EQ(v[1][k], t[k]) << k;
  }
  // The first row wins ties; nothing above 0 picks the first row too.
  Vec3 sa, ta;
  ClassicTextureAxes(Vec3{0.70710678f, 0, 0.70710678f}, sa, ta);
  EXPECT_EQ(ta[1], -1.0f);
  ClassicTextureAxes(Vec3{0, 0, 0}, sa, ta);
  EXPECT_EQ(sa[0], 1.0f);
  EXPECT_EQ(ta[1], -1.0f);
}

// Editors write real-numbered shifts; both are read as they stand.
TEST_F(MapFileTest, ClassicShiftsAreReadAsRealNumbers) {
  struct Case {
    const char* s;
    const char* t;
    float expectedS, expectedT;
  };
  const Case cases[] = {
      {"59.077", "-12.5", 59.077f, -12.5f},
      {"16", "-32", 16, -32},
      {"-0", "0.0", 0, 0},  // whole numbers as before, +0 included
      {"nan", "1e40", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " " + c.t);
    ResetMapReading();
    CaptureOutput out;
    Load(World(ClassicBox(kMins, kMaxs, std::string("base/wall ") + c.s + " " + c.t + " 0 0.5 0.5")));
    const Brush* b = entityTable.entities[0].brushes;
    ASSERT_NE(b, nullptr) << out.text();
    for (int i = 0; i < b->sideCount; i++) {
      // The fourth number of a texture vector is the shift, and neither rotation 0 nor the scale
      // of 0.5 may change it.
      EXPECT_EQ(b->sides[i].textureVectors[0][3], c.expectedS);
      EXPECT_EQ(b->sides[i].textureVectors[1][3], c.expectedT);
      // 0 and -0 compare equal, so signbit is needed to see that "-0" was read as +0. It is tested
      // for s, which has no negative values in these rows.
      EXPECT_FALSE(std::signbit(b->sides[i].textureVectors[0][3]));
    }
  }
}

// A box with its top-front edge cut off by a sloped side.
std::string Wedge() {
  // The box text ends in a closing brace and a newline. Cutting these two characters opens the
  // brush again, so that a seventh side can be added.
  std::string box = ClassicBox(kMins, kMaxs);
  // Through (0, 64, 32) with the outward normal along (0, 1, 1).
  return box.substr(0, box.size() - 2) + "( 0 63 33 ) ( 0 64 32 ) ( 64 64 32 ) base/wall 0 0 0 1 1\n}\n";
}

// A box cut by two slopes that meet in an edge along (1, 0, -1), which lies in no side's
// axial plane.
std::string TwoSlopes() {
  // The first slope is the plane x + y + z = 160 and takes off the corner (64, 64, 64), where the
  // sum is 192. The second is x - y + z = 96 and takes off (64, 0, 64), where it is 128.
  std::string box = ClassicBox(kMins, kMaxs);
  return box.substr(0, box.size() - 2) + "( 64 64 32 ) ( 64 32 64 ) ( 32 64 64 ) base/wall 0 0 0 1 1\n" +
         "( 32 0 64 ) ( 64 0 32 ) ( 64 32 64 ) base/wall 0 0 0 1 1\n}\n";
}

TEST_F(MapFileTest, BevelSidesOfAWedgeTwoSlopesAndATetrahedron) {
  CaptureOutput out;
  Load(World(Wedge()));
  const Brush* b = entityTable.entities[0].brushes;
  ASSERT_EQ(Count(b), 1) << out.text();
  ASSERT_EQ(b->sideCount, 7);
  EXPECT_EQ(mapState.boxBevels, 0);
  // The slope's edges run along x or lie in an axial plane: no edge bevels.
  EXPECT_EQ(mapState.edgeBevels, 0);
  // Slots 0 to 5 belong to the axial sides, so the slope is side 6 although other orders are
  // possible in the text.
  EXPECT_NEAR(Normal(b->sides[6])[1], 0.7071f, 1e-4f);

  ResetMapReading();
  Load(World(TwoSlopes()));
  b = entityTable.entities[0].brushes;
  ASSERT_EQ(Count(b), 1);
  EXPECT_EQ(mapState.boxBevels, 0);
  EXPECT_GT(mapState.edgeBevels, 0);
  // Six axial sides and two slopes make 8; edge bevels are added after them, which is why the loop
  // starts there.
  EXPECT_EQ(b->sideCount, 8 + mapState.edgeBevels);
  for (int i = 8; i < b->sideCount; i++) {
    EXPECT_TRUE(b->sides[i].bevel);
    // A bevel is not a visible face of the brush, so it has no polygon.
    EXPECT_EQ(b->sides[i].winding, nullptr);
    // Every bevel touches the brush and leaves it behind.
    const Plane& p = planeTable.mapPlanes[b->sides[i].planeNum];
    for (int s = 0; s < 8; s++) {
      const Winding* w = b->sides[s].winding;
      // A side can lose its whole face to the others and then has no winding.
      if (!w) continue;
      for (int k = 0; k < w->numPoints; k++) EXPECT_LE(DotProduct(w->p[k], p.normal) - p.dist, 0.1f);
    }
  }

  // A sloped-only brush (a tetrahedron without some axial sides) gets box bevels first.
  ResetMapReading();
  // The three written sides face -z, -x and -y, and the slope is x + y + z = 64. The sides facing
  // +x, +y and +z are missing and have to be added from the brush's bounds.
  Load(World(std::string("{\n") + mapsource::AxialSide(2, -1, 0, "base/wall 0 0 0 1 1") + "\n" +
             mapsource::AxialSide(0, -1, 0, "base/wall 0 0 0 1 1") + "\n" +
             mapsource::AxialSide(1, -1, 0, "base/wall 0 0 0 1 1") + "\n" +
             "( 0 0 64 ) ( 0 64 0 ) ( 64 0 0 ) base/wall 0 0 0 1 1\n"  // the slope
             "}\n"));
  b = entityTable.entities[0].brushes;
  ASSERT_EQ(Count(b), 1);
  EXPECT_EQ(mapState.boxBevels, 3);
  const float expected[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int i = 0; i < 6; i++) {
    for (int k = 0; k < 3; k++) EXPECT_EQ(Normal(b->sides[i])[k], expected[i][k]) << i;
    // The added sides are the positive ones, at the odd places 1, 3 and 5; the written ones have
    // moved to 4, 0 and 2.
    EXPECT_EQ(b->sides[i].bevel, i % 2 == 1) << i;
  }
  // The brush reaches out to the corner (64, 0, 0), and the bevel lies on that bound.
  EXPECT_FLOAT_EQ(planeTable.mapPlanes[b->sides[1].planeNum].dist, 64.0f);
}

TEST_F(MapFileTest, DuplicateMirroredDegenerateAndEmptyBrushes) {
  std::string box = ClassicBox(kMins, kMaxs);
  std::string body = box.substr(0, 2);
  // The top side at z = 64 appears twice. The second one is dropped and the brush lives on with
  // six sides.
  std::string duplicate =
      box.substr(0, box.size() - 2) + mapsource::AxialSide(2, 1, 64, "base/wall 0 0 0 1 1") + "\n}\n";
  // A side facing down at distance -64 is the top plane turned round. Nothing can lie behind both,
  // so the whole brush is dropped.
  std::string mirrored =
      box.substr(0, box.size() - 2) + mapsource::AxialSide(2, -1, -64, "base/wall 0 0 0 1 1") + "\n}\n";
  // The first side's points are colinear.
  std::string degenerateFirst = "{\n( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) base/wall 0 0 0 1 1\n" + box.substr(2);
  CaptureOutput out;
  // The brushes are numbered 0 to 3 in this order, and the messages below name them by these
  // numbers.
  Load(World(duplicate + mirrored + "{\n}\n" + degenerateFirst));
  const std::string& text = out.text();
  EXPECT_NE(text.find("Entity 0, Brush 0: duplicate plane\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Entity 0, Brush 1: mirrored plane\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Entity 0, Brush 2: brush without sides\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Entity 0, Brush 3: degenerate plane\n"), std::string::npos) << text;
  ASSERT_EQ(Count(entityTable.entities[0].brushes), 2);
  for (const Brush* b = entityTable.entities[0].brushes; b; b = b->next) {
    EXPECT_EQ(b->sideCount, 6);
    for (int i = 0; i < b->sideCount; i++) EXPECT_GE(b->sides[i].planeNum, 0);
  }
  // Each new brush goes to the head of the list, so the last one comes first. Dropped brushes use
  // up their numbers, which leaves 3 and 0.
  EXPECT_EQ(entityTable.entities[0].brushes->brushNumber, 3);
  EXPECT_EQ(entityTable.entities[0].brushes->next->brushNumber, 0);
}

TEST_F(MapFileTest, ContentsFromShadersAndSideFlags) {
  WriteTextFile(dir / "s.shader",
                "textures/t/water\n{\nsurfaceparm water\nsurfaceparm trans\n}\n"
                "textures/t/clip\n{\nsurfaceparm playerclip\n}\n"
                "textures/t/both\n{\nsurfaceparm detail\nsurfaceparm structural\n}\n"
                "textures/t/portal\n{\nsurfaceparm areaportal\n}\n");
  // The shaders have to be known before the map is read, because the contents of a brush come from
  // the shaders its sides name.
  std::string scripts = ReadTextFile(dir / "s.shader");
  OpenScriptMemory(scripts.data(), static_cast<int>(scripts.size()));
  ParseShaderScript();
  CaptureOutput out;
  settings.verbose = true;
  // The first number after the scale holds the side's content flags. This one is 1 << 27 and makes
  // a plain solid box a detail brush, as brushes[3] shows below.
  std::string detail = ClassicBox(kMins, kMaxs, "base/wall 0 0 0 1 1 134217728 0 0");
  Load(World(ClassicBox(kMins, kMaxs, "t/water 0 0 0 1 1") + ClassicBox(kMins, kMaxs, "t/clip 0 0 0 1 1") +
             ClassicBox(kMins, kMaxs, "t/both 0 0 0 1 1") + detail + ClassicBox(kMins, kMaxs, "t/portal 0 0 0 1 1")) +
       "{\n\"classname\" \"func_door\"\n" + ClassicBox(kMins, kMaxs, "t/portal 0 0 0 1 1") + "}\n");
  settings.verbose = false;
  std::vector<const Brush*> brushes;
  // The list runs from the newest brush to the oldest; inserting at the front turns it round, so
  // brushes[i] is the i-th box of the text.
  for (const Brush* b = entityTable.entities[0].brushes; b; b = b->next) brushes.insert(brushes.begin(), b);
  ASSERT_EQ(brushes.size(), 5u) << out.text();
  // Translucent and not structural: detail.
  EXPECT_EQ(brushes[0]->contentFlags, CONTENTS_WATER | CONTENTS_TRANSLUCENT | CONTENTS_DETAIL);
  EXPECT_FALSE(brushes[0]->isOpaque);
  EXPECT_TRUE(brushes[1]->isDetail);  // clip brushes are detail
  // The shader asks for detail and structural at once; structural wins and a message is printed.
  EXPECT_EQ(brushes[2]->contentFlags, CONTENTS_SOLID | CONTENTS_STRUCTURAL);
  EXPECT_FALSE(brushes[2]->isDetail);
  EXPECT_TRUE(brushes[3]->isDetail);
  EXPECT_EQ(brushes[3]->contentFlags, CONTENTS_SOLID | CONTENTS_DETAIL);
  EXPECT_EQ(brushes[4]->contentFlags, CONTENTS_AREAPORTAL);
  // An areaportal is refused outside the world, yet the counter below still includes it: one from
  // the world and one from the door.
  EXPECT_EQ(entityTable.entities[1].brushes, nullptr);
  EXPECT_EQ(mapState.areaPortals, 2);
  EXPECT_NE(out.text().find("Entity 0, Brush 2: mixed CONTENTS_DETAIL and CONTENTS_STRUCTURAL"), std::string::npos);
  EXPECT_NE(out.text().find("Entity 1, Brush 0: areaportals only allowed in world"), std::string::npos);

  // -nowater and -nodetail drop brushes; -fulldetail keeps translucent brushes detail.
  struct OptionCase {
    MapOptions options;
    int kept;
  };
  const OptionCase cases[] = {{{true, false, false, false, false, false, {}}, 3},
                              {{false, true, false, false, false, false, {}}, 4},
                              {{false, false, true, false, false, false, {}}, 5}};
  for (const OptionCase& c : cases) {
    // Replaces all options at once, so the one from the row before does not stay on. The file read
    // again is the test.map written above, with its five world brushes.
    mapOptions = c.options;
    LoadMapFile(dir / "test.map");
    EXPECT_EQ(Count(entityTable.entities[0].brushes), c.kept);
  }
}

TEST_F(MapFileTest, OriginBrushes) {
  WriteTextFile(dir / "o.shader", "textures/t/origin\n{\nsurfaceparm origin\n}\n");
  std::string scripts = ReadTextFile(dir / "o.shader");
  OpenScriptMemory(scripts.data(), static_cast<int>(scripts.size()));
  ParseShaderScript();
  CaptureOutput out;
  const float omins[3] = {24.5f, -9, 0}, omaxs[3] = {41, 8, 16};  // centre (32.75, -0.5, 8)
  // Its shader marks the brush as an origin marker: it sets where its entity sits and does not
  // stay in the brush list.
  std::string originBrush = ClassicBox(omins, omaxs, "t/origin 0 0 0 1 1");
  const float dmins[3] = {0, -64, 0}, dmaxs[3] = {64, 64, 128};
  std::string patch =
      "{\npatchDef2\n{\nbase/curve\n( 3 3 0 0 0 )\n(\n"
      "( ( 40 0 0 0 0 ) ( 40 8 0 0 1 ) ( 40 16 0 0 2 ) )\n"
      "( ( 48 0 0 1 0 ) ( 48 8 8 1 1 ) ( 48 16 0 1 2 ) )\n"
      "( ( 56 0 0 2 0 ) ( 56 8 0 2 1 ) ( 56 16 0 2 2 ) )\n)\n}\n}\n";
  Load(World(ClassicBox(kMins, kMaxs) + originBrush) + "{\n\"classname\" \"func_door\"\n" + ClassicBox(dmins, dmaxs) +
       originBrush + patch + "}\n");
  EXPECT_NE(out.text().find("Entity 0, Brush 1: origin brushes not allowed in world"), std::string::npos);
  EXPECT_EQ(Count(entityTable.entities[0].brushes), 1);
  Entity& door = entityTable.entities[1];
  // The centre (32.75, -0.5, 8) is cut to whole numbers towards zero, so -0.5 becomes 0 and not
  // -1.
  EXPECT_STREQ(GetKeyValue(&door, "origin"), "32 0 8");
  // The key, read after the entity's text, is the origin the brushes move by.
  EXPECT_FLOAT_EQ(door.origin[0], 32.0f);
  EXPECT_FLOAT_EQ(door.origin[1], 0.0f);
  ASSERT_EQ(Count(door.brushes), 1);
  const Brush* b = door.brushes;
  // The door's box moves by the key and not by the exact centre: x goes from 0..64 to -32..32, y
  // stays as it was and the top drops from 128 to 120.
  EXPECT_FLOAT_EQ(b->mins[0], -32.0f);
  EXPECT_FLOAT_EQ(b->maxs[0], 32.0f);
  EXPECT_FLOAT_EQ(b->mins[1], -64.0f);
  EXPECT_FLOAT_EQ(b->maxs[2], 120.0f);
  ASSERT_NE(door.patches, nullptr);
  // Row 1, column 1 of the 3 x 3 patch, its middle point. It was written as (48, 8, 8) and moves
  // by (32, 0, 8) to (16, 8, 0).
  const DrawVert& v = door.patches->mesh->verts[1 * 3 + 1];
  EXPECT_FLOAT_EQ(v.xyz[0], 16.0f);
  EXPECT_FLOAT_EQ(v.xyz[1], 8.0f);
  EXPECT_FLOAT_EQ(v.xyz[2], 0.0f);
}

TEST_F(MapFileTest, GroupsMergeIntoTheWorldAndGiveTheirSlotBack) {
  CaptureOutput out;
  const float a[3] = {0, 0, 0}, b[3] = {128, 0, 0}, c[3] = {256, 0, 0};
  // A 64-unit cube at the given corner. Each box has its own x position, which later shows where
  // it ended up in the list.
  auto box = [](const float* at) {
    const float maxs[3] = {at[0] + 64, 64, 64};
    return ClassicBox(at, maxs);
  };
  std::string patch =
      "{\npatchDef2\n{\nbase/curve\n( 3 3 0 0 0 )\n(\n"
      "( ( 0 0 0 0 0 ) ( 0 8 0 0 1 ) ( 0 16 0 0 2 ) )\n( ( 8 0 0 1 0 ) ( 8 8 8 1 1 ) ( 8 16 0 1 2 ) )\n"
      "( ( 16 0 0 2 0 ) ( 16 8 0 2 1 ) ( 16 16 0 2 2 ) )\n)\n}\n}\n";
  const float d[3] = {-128, 0, 0};
  mapOptions.terrain.onlyents = true;  // as with -onlyents: the terrain group is merged without its surfaces
  // The door's brush starts with a side whose points lie on one line; substr(2) removes the box's
  // own opening brace so that its six sides follow in the same brush.
  Load(World(box(d) + patch) + "{\n\"classname\" \"func_group\"\n" + box(a) + box(b) + patch + box(c) + "}\n" +
       "{\n\"classname\" \"group_info\"\n}\n" + "{\n\"classname\" \"func_group\"\n\"terrain\" \"1\"\n" + box(c) +
       "}\n" + "{\n\"classname\" \"func_door\"\n" + "{\n( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) base/wall 0 0 0 1 1\n" +
       box(a).substr(2) + "}\n");
  // Both groups and group_info are gone after reading; the world and the door remain.
  ASSERT_EQ(entityTable.numEntities, 2);
  // The door took slot 1, so its messages name entity 1.
  EXPECT_NE(out.text().find("Entity 1, Brush 0: degenerate plane"), std::string::npos) << out.text();
  EXPECT_STREQ(GetKeyValue(&entityTable.entities[1], "classname"), "func_door");
  std::vector<float> order;
  for (const Brush* br = entityTable.entities[0].brushes; br; br = br->next) order.push_back(br->mins[0]);
  // Each group's brushes are moved one at a time to the world's head.
  const std::vector<float> expected = {256, 0, 128, 256, -128};
  EXPECT_EQ(order, expected);
  int patches = 0;
  for (const MapPatch* p = entityTable.entities[0].patches; p; p = p->next) patches++;
  EXPECT_EQ(patches, 2);
  EXPECT_FLOAT_EQ(entityTable.entities[0].patches->mesh->verts[0].xyz[0], 0.0f);
  EXPECT_EQ(mapState.patches, 2);
}

TEST_F(MapFileTest, PatchSizes) {
  // Writes w columns of h points each, with point (i, j) at x = i * 8 and y = j * 8, so a vertex
  // shows which place in the text it came from.
  auto patchWith = [](int w, int h) {
    std::string text =
        "{\npatchDef2\n{\nbase/curve\n( " + std::to_string(w) + " " + std::to_string(h) + " 0 0 0 )\n(\n";
    for (int i = 0; i < w; i++) {
      text += "(";
      for (int j = 0; j < h; j++) text += " ( " + std::to_string(i * 8) + " " + std::to_string(j * 8) + " 0 0 0 )";
      text += " )\n";
    }
    return text + ")\n}\n}\n";
  };
  {
    CaptureOutput out;
    // Of these just the 5 x 3 patch is kept. Sizes of 0, of 1 and even sizes such as 4 and 32 cost
    // the patch and a message, but reading goes on; a size above 32, tested further down, is
    // fatal.
    Load(World(patchWith(5, 3) + patchWith(0, 3) + patchWith(1, 3) + patchWith(4, 3) + patchWith(3, 32)));
    ASSERT_NE(entityTable.entities[0].patches, nullptr);
    EXPECT_EQ(entityTable.entities[0].patches->next, nullptr);
    const Mesh* m = entityTable.entities[0].patches->mesh;
    // The text lists columns while the mesh is stored in rows of width 5, so index 2 * 5 + 4 is
    // column 4 in row 2, at (32, 16).
    EXPECT_EQ(m->width, 5);
    EXPECT_EQ(m->height, 3);
    // Read column by column.
    EXPECT_FLOAT_EQ(m->verts[2 * 5 + 4].xyz[0], 32.0f);
    EXPECT_FLOAT_EQ(m->verts[2 * 5 + 4].xyz[1], 16.0f);
    // Patches share their numbering with brushes, and the good patch was number 0.
    for (int brush : {1, 2, 3, 4}) {
      EXPECT_NE(out.text().find("Entity 0, Brush " + std::to_string(brush) + ": patch of"), std::string::npos)
          << brush << out.text();
    }
    // Refused patches are counted too, and so are those that -nocurves leaves out below.
    EXPECT_EQ(mapState.sidesAndPatches, 5);

    mapOptions.nocurves = true;
    LoadMapFile(dir / "test.map");
    EXPECT_EQ(entityTable.entities[0].patches, nullptr);
    EXPECT_EQ(mapState.sidesAndPatches, 5);
  }

  static std::string big;
  big = World(patchWith(33, 3));
  WriteTextFile(dir / "big.map", big);
  static TempDir* where;
  where = &dir;
  RunResult r = RunInChild(
      [](void*) {
        ResetMapReading();
        LoadMapFile(*where / "big.map");
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("ParsePatch: bad size (" + dir / "big.map" +
                          ", line 7: 33 x 3 points; each size must be 0 "
                          "to 32)"),
            std::string::npos)
      << r.output << r.exitCode;
}

// A number that no level can hold stops the load where it is written, before it reaches the level
// (a NaN vertex, world bounds of infinity).
TEST_F(MapFileTest, NumbersThatNoWorldHoldsAreFatalNamingFileAndLine) {
  const std::string patch =
      "{\npatchDef2\n{\nbase/curve\n( 3 3 0 0 0 )\n(\n( ( 0 0 0 0 0 ) ( 0 8 0 0 0 ) ( 0 16 0 0 0 ) )\n";
  auto patchWith = [&](const std::string& point) {
    return World(patch + "( ( 8 0 0 0 0 ) " + point +
                 " ( 8 16 0 0 0 ) )\n( ( 16 0 0 0 0 ) ( 16 8 0 0 0 ) ( 16 16 0 0 0 ) )\n)\n}\n}\n");
  };
  struct Case {
    std::string text, message;
  };
  // The first three numbers of a point are its position and have a range as well; the last two are
  // texture coordinates and are named a number in the message. 1e30 fits in a float, so it fails
  // for its size and not for being infinite.
  const Case cases[] = {
      {patchWith("( 8 nan 0 0 0 )"), "line 10: a patch control point coordinate nan is not a finite number"},
      {patchWith("( 8 8 inf 0 0 )"), "line 10: a patch control point coordinate inf is not a finite number"},
      {patchWith("( 1e30 8 0 0 0 )"),
       "line 10: a patch control point coordinate 1e+30 lies far beyond the world (at most 1048576 from the centre on "
       "each axis)"},
      {patchWith("( 8 8 0 nan 0 )"), "line 10: a patch control point number nan is not a finite number"},
      {World("{\n( 0 0 0 ) ( 0 1 0 ) ( 0 0 -inf ) base/wall 0 0 0 1 1\n}\n"),
       "line 4: a brush side point coordinate -inf is not a finite number"},
      {World("{\n( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) base/wall 0 0 0 nan 1\n}\n"),
       "line 4: a texture scale number nan is not a finite number"},
      {World("{\nbrushDef\n{\n( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) ( ( nan 0 0 ) ( 0 1 0 ) ) base/wall\n}\n}\n"),
       "line 6: a texture matrix number nan is not a finite number"},
  };
  // Static because the lambda below has no captures; it is set again before each child starts.
  static std::string path;
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].message);
    path = dir / ("n" + std::to_string(i) + ".map");
    WriteTextFile(path, cases[i].text);
    RunResult r = RunInChild(
        [](void*) {
          ResetMapReading();
          LoadMapFile(path);
        },
        nullptr);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find(path + ", " + cases[i].message), std::string::npos) << r.output;
  }
  // The largest coordinates a map may hold still load.
  CaptureOutput out;
  // The limit itself is still allowed, in both directions.
  Load(patchWith("( 1048576 -1048576 0 0 0 )"));
  EXPECT_NE(entityTable.entities[0].patches, nullptr);
}

// Every prefix of a small map that stops inside an entity is a clean fatal error.
TEST_F(MapFileTest, TruncatedMapsAreFatalAtEveryTokenBoundary) {
  std::string patch =
      "{\npatchDef2\n{\nbase/curve\n( 3 3 0 0 0 )\n(\n"
      "( ( 0 0 0 0 0 ) ( 0 8 0 0 1 ) ( 0 16 0 0 2 ) )\n( ( 8 0 0 1 0 ) ( 8 8 8 1 1 ) ( 8 16 0 1 2 ) )\n"
      "( ( 16 0 0 2 0 ) ( 16 8 0 2 1 ) ( 16 16 0 2 2 ) )\n)\n}\n}\n";
  static std::string full;
  static std::vector<std::string> texts;
  for (bool primitive : {false, true}) {
    full = World((primitive ? PrimitiveBox(kMins, kMaxs) : ClassicBox(kMins, kMaxs)) + patch) +
           "{\n\"classname\" \"light\"\n}\n";
    // Cut after each token; track the brace depth outside quotes.
    std::vector<std::pair<size_t, int>> cuts;
    // Counts the braces open after each token. Above 0 a cut at that place leaves an entity
    // unfinished; at 0 the text is a whole map of one or two entities.
    int depth = 0;
    for (size_t i = 0; i < full.size(); i++) {
      if (full[i] == '"') {
        // Jumps to the closing quote, so a quoted string is one token and nothing inside it
        // changes the depth.
        size_t end = full.find('"', i + 1);
        i = end;
      } else if (full[i] == '{') {
        depth++;
      } else if (full[i] == '}') {
        depth--;
      }
      // Tokens are separated by spaces and newlines, so a character followed by one of these, or
      // by nothing, ends its token.
      bool tokenEnds = i + 1 == full.size() || full[i + 1] == ' ' || full[i + 1] == '\n';
      if (full[i] != ' ' && full[i] != '\n' && tokenEnds) cuts.push_back({i + 1, depth});
    }
    for (size_t k = 0; k < cuts.size(); k++) {
      // The second format uses the same file names again; each file is written anew before a child
      // reads it.
      WriteTextFile(dir / ("cut" + std::to_string(k) + ".map"), full.substr(0, cuts[k].first));
    }
    static TempDir* where;
    where = &dir;
    for (size_t k = 0; k < cuts.size(); k++) {
      static size_t index;
      index = k;
      RunResult r = RunInChild(
          [](void*) {
            ResetMapReading();
            LoadMapFile(*where / ("cut" + std::to_string(index) + ".map"));
          },
          nullptr);
      std::string where = full.substr(0, cuts[k].first);
      // A signal would mean that the child crashed, whereas a cut map has to end in an ordinary
      // exit.
      ASSERT_EQ(r.signal, 0) << where;
      if (cuts[k].second > 0) {
        EXPECT_EQ(r.exitCode, 1) << where << "\n" << r.output;
        EXPECT_NE(r.output.find("************ ERROR ************"), std::string::npos) << where;
      } else {
        // These cuts fall right after an entity's last brace, so the map is shorter but complete
        // and must load.
        EXPECT_EQ(r.exitCode, 0) << where << "\n" << r.output;
      }
    }
  }
}

TEST_F(MapFileTest, LongTextureNamesAreFatal) {
  static TempDir* where;
  where = &dir;
  std::string name55(55, 'n');  // "textures/" + 55 = 64 characters
  WriteTextFile(dir / "long.map", World(ClassicBox(kMins, kMaxs, name55 + " 0 0 0 1 1")));
  // 54 characters and "textures/" make 63, the longest name allowed. With ".tga" it would be 67,
  // so the ending has to come off before the length is checked.
  WriteTextFile(dir / "fits.map", World(ClassicBox(kMins, kMaxs, name55.substr(1) + ".tga 0 0 0 1 1")));
  RunResult r = RunInChild(
      [](void*) {
        ResetMapReading();
        LoadMapFile(*where / "long.map");
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Texture name on line 4 too long (64 characters, at most 63): textures/" + name55),
            std::string::npos)
      << r.output;
  r = RunInChild(
      [](void*) {
        ResetMapReading();
        LoadMapFile(*where / "fits.map");
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
