// Terrain func_groups: alphamap layers, layered shader names, blended vertex alpha, buckets,
// triangulation and smoothed normals, read through the map reader; the fatal keys and a whole
// compile through the real binary.
#include "compiler/map/terrain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/levelfile.h"
#include "common/vfs.h"
#include "tests/compiler/map/mapfixtures.h"
#include "tests/support/levelcheck.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"
#include "tests/support/tgawriter.h"

namespace {

// A 32-bit TGA whose pixels have these red values, rows from the top of the image.
std::vector<unsigned char> RedTga(int width, int height, const std::vector<unsigned char>& red) {
  std::vector<unsigned char> pixels;
  for (int y = height - 1; y >= 0; y--) {  // stored bottom-up
    for (int x = 0; x < width; x++) pixels.insert(pixels.end(), {red[static_cast<size_t>(y * width + x)], 0, 0, 255});
  }
  return EncodeTga(width, height, 4, pixels);
}

// An 8-bit BMP of these palette indexes, rows from the top.
std::vector<unsigned char> IndexedBmp(int width, int height, const std::vector<unsigned char>& index) {
  auto put32 = [](std::vector<unsigned char>& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  std::vector<unsigned char> b = {'B', 'M'};
  put32(b, static_cast<uint32_t>(14 + 40 + 1024 + stride * static_cast<size_t>(height)));
  put32(b, 0);
  put32(b, 14 + 40 + 1024);
  put32(b, 40);
  put32(b, static_cast<uint32_t>(width));
  put32(b, static_cast<uint32_t>(-height));  // top-down
  b.insert(b.end(), {1, 0, 8, 0});
  put32(b, 0);
  put32(b, static_cast<uint32_t>(stride * static_cast<size_t>(height)));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  b.resize(b.size() + 1024, 0);
  for (int y = 0; y < height; y++) {
    for (size_t x = 0; x < stride; x++) {
      b.push_back(x < static_cast<size_t>(width) ? index[static_cast<size_t>(y * width) + x] : 0);
    }
  }
  return b;
}

// A classic box with its own texture per side: +Z, -X, +Y, -Z, +X, -Y.
std::string Box(const float mins[3], const float maxs[3], const std::string textures[6]) {
  std::array<std::string, 6> rests;
  for (int i = 0; i < 6; i++) rests[i] = textures[i] + " 0 0 0 0.5 0.5";
  return mapsource::BoxBrushText(mins, maxs, rests, mapsource::kMixedOrder);
}

const std::string kCaulk = "common/caulk";
const std::string kTop[6] = {"common/terrain", kCaulk, kCaulk, kCaulk, kCaulk, kCaulk};
const std::string kTopAndRock[6] = {"common/terrain", "base/rock", kCaulk, kCaulk, kCaulk, kCaulk};

const char* kShaders =
    "textures/common/caulk\n{\nsurfaceparm nodraw\n}\n"
    "textures/common/terrain\n{\nsurfaceparm nodraw\n}\n";

std::string TerrainEntity(const std::string& keys, const std::string& brushes) {
  return "{\n\"classname\" \"func_group\"\n\"terrain\" \"1\"\n" + keys + brushes + "}\n";
}

std::string TerrainKeys(const char* alphamap, int layers) {
  return "\"shader\" \"terrain/ground\"\n\"alphamap\" \"" + std::string(alphamap) + "\"\n\"layers\" \"" +
         std::to_string(layers) + "\"\n";
}

// A 2 x 2 grid of 256-unit brushes 16 thick with their tops at z = 0; the two at x < 256 show
// rock on their -X sides.
std::string FourBrushes() {
  std::string text;
  for (int i = 0; i < 4; i++) {
    const float mins[3] = {256.0f * (i / 2), 256.0f * (i % 2), -16}, maxs[3] = {mins[0] + 256, mins[1] + 256, 0};
    text += Box(mins, maxs, i < 2 ? kTopAndRock : kTop);
  }
  return text;
}

class TerrainTest : public ::testing::Test {
 protected:
  GameTree game;
  void SetUp() override { Fresh(); }
  // Empty tables, the game directory mounted and the shaders of kShaders read.
  void Fresh() {
    ResetMapReading();
    CaptureOutput quiet;
    MountDirectory(game.gameDir());
    std::string scripts = kShaders;
    OpenScriptMemory(scripts.data(), static_cast<int>(scripts.size()));
    ParseShaderScript();
  }
  void TearDown() override { ResetMapReading(); }
  void Alphamap(const char* name, const std::vector<unsigned char>& bytes) {
    WriteBinaryFile(game.gameDir() + "/" + name, bytes);
  }
  // Reads a map of a world box and the terrain entity.
  const std::vector<TerrainSurface>& Load(const std::string& terrain) {
    const float mins[3] = {-64, -64, -256}, maxs[3] = {0, 0, -192};
    WriteTextFile(game.mapsDir() + "/t.map",
                  "{\n\"classname\" \"worldspawn\"\n" + ClassicBox(mins, maxs) + "}\n" + terrain);
    CaptureOutput out;
    LoadMapFile(game.mapsDir() + "/t.map");
    return mapState.terrainSurfaces;
  }
};

float TriangleArea(const TerrainSurface& s, size_t t) {
  auto at = [&](size_t k) {
    const float* p = s.verts[static_cast<size_t>(s.indexes[3 * t + k])].xyz;
    return Vec3{p[0], p[1], p[2]};
  };
  return 0.5f * VectorLength(CrossProduct(VectorSubtract(at(1), at(0)), VectorSubtract(at(2), at(0))));
}

TEST_F(TerrainTest, TwoLayersGiveBlendedSurfacesWithSmoothedNormals) {
  // Left column layer 0, right column layer 1: only the corners at the largest x reach column 1.
  Alphamap("textures/terrain/alpha.tga", RedTga(2, 2, {0, 255, 0, 255}));
  const std::vector<TerrainSurface>& surfaces =
      Load(TerrainEntity(TerrainKeys("textures/terrain/alpha.tga", 2), FourBrushes()));
  ASSERT_EQ(surfaces.size(), 3u);
  // Buckets in the order the brushes are listed (the last one read first) and their sides are
  // kept (axial sides -X, +X, -Y, +Y, -Z, +Z first).
  EXPECT_STREQ(surfaces[0].shader->shader, "textures/terrain/ground_0to1");
  EXPECT_STREQ(surfaces[1].shader->shader, "textures/base/rock");
  EXPECT_STREQ(surfaces[2].shader->shader, "textures/terrain/ground_0");

  const TerrainSurface& blend = surfaces[0];
  const TerrainSurface& ground = surfaces[2];
  // The two right tops share their middle edge: 6 vertices, 4 triangles.
  ASSERT_EQ(blend.verts.size(), 6u);
  ASSERT_EQ(blend.indexes.size(), 12u);
  for (const DrawVert& v : blend.verts) {
    EXPECT_EQ(v.color[3], v.xyz[0] == 512 ? 255 : 0) << v.xyz[0];
    EXPECT_TRUE(v.xyz[0] == 256 || v.xyz[0] == 512);
    // Projected from above: s = 2x, t = -2y over the 64-texel default image.
    EXPECT_EQ(v.st[0], 2 * v.xyz[0] / 64);
    EXPECT_EQ(v.st[1], -2 * v.xyz[1] / 64);
  }
  // All on layer 0: the highest layer is 0, so every corner is at it.
  for (const DrawVert& v : ground.verts) EXPECT_EQ(v.color[3], 255);

  for (const TerrainSurface& s : surfaces) {
    SCOPED_TRACE(s.shader->shader);
    float area = 0;
    for (size_t t = 0; t < s.indexes.size() / 3; t++) area += TriangleArea(s, t);
    EXPECT_FLOAT_EQ(area, std::string(s.shader->shader) == "textures/base/rock" ? 2 * 256 * 16 : 2 * 256 * 256);
    for (int index : s.indexes) EXPECT_LT(static_cast<size_t>(index), s.verts.size());
    for (const DrawVert& v : s.verts) {
      for (int k = 0; k < 3; k++) EXPECT_EQ(v.xyz[k], std::floor(v.xyz[k]));
      EXPECT_EQ(v.color[0], 255);
      EXPECT_EQ(v.lightmap[0], 0.0f);
      // Where the rock side meets the top, the normals of both are averaged.
      bool edge = v.xyz[0] == 0 && v.xyz[2] == 0;
      bool rock = std::string(s.shader->shader) == "textures/base/rock";
      const float h = std::sqrt(0.5f);
      Vec3 want = edge ? Vec3{-h, 0, h} : rock ? Vec3{-1, 0, 0} : Vec3{0, 0, 1};
      for (int k = 0; k < 3; k++) EXPECT_NEAR(v.normal[k], want[k], 1e-6f) << v.xyz[0] << " " << v.xyz[2];
    }
  }
  // The rock sides are drawn by the terrain surface only.
  for (const Brush* b = entityTable.entities[0].brushes; b; b = b->next) {
    for (int i = 0; i < b->sideCount; i++) {
      if (b->sides[i].shader) {
        EXPECT_STRNE(b->sides[i].shader->shader, "textures/base/rock");
      }
    }
  }
}

TEST_F(TerrainTest, CornerLayersNameTheShaderAndSetTheAlpha) {
  struct Case {
    const char* what;
    int layers;
    std::vector<unsigned char> red;  // 2 x 2, rows from the top
    bool showseams;
    const char* shader;
    std::map<int, int> alphaByX;  // alpha of the corners at x = 0 and x = 256, where all agree
  };
  const Case cases[] = {
      {"all on layer 1", 3, {128, 128, 128, 128}, false, "textures/terrain/ground_1", {{0, 255}, {256, 255}}},
      // Top row 0 and 1, bottom row 2: corners on 0, 1, 2.
      {"corners on 0, 1 and 2", 3, {0, 100, 255, 255}, false, "textures/terrain/ground_0to2", {}},
      {"the same with seams shown", 3, {0, 100, 255, 255}, true, "textures/common/white", {}},
      // The lowest layer starts at 3, whatever "layers" says.
      {"all on layer 4 of 5", 5, {255, 255, 255, 255}, false, "textures/terrain/ground_3to4", {{0, 255}, {256, 255}}},
  };
  const float mins[3] = {0, 0, -16}, maxs[3] = {256, 256, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    mapOptions.terrain.showseams = c.showseams;
    Alphamap("textures/terrain/alpha.tga", RedTga(2, 2, c.red));
    const std::vector<TerrainSurface>& surfaces =
        Load(TerrainEntity(TerrainKeys("textures/terrain/alpha.tga", c.layers), Box(mins, maxs, kTop)));
    ASSERT_EQ(surfaces.size(), 1u);
    EXPECT_STREQ(surfaces[0].shader->shader, c.shader);
    for (const DrawVert& v : surfaces[0].verts) {
      auto alpha = c.alphaByX.find(static_cast<int>(v.xyz[0]));
      if (alpha != c.alphaByX.end()) {
        EXPECT_EQ(v.color[3], alpha->second);
      }
    }
    if (std::string(c.what) == "corners on 0, 1 and 2") {
      // Only the corners on the highest layer (the bottom row, y = 0) are opaque.
      for (const DrawVert& v : surfaces[0].verts) EXPECT_EQ(v.color[3], v.xyz[1] == 0 ? 255 : 0) << v.xyz[1];
    }
  }
}

TEST_F(TerrainTest, AlphamapsAreQuantisedByTheirLayerCount) {
  Alphamap("a.tga", RedTga(3, 2, {0, 85, 86, 170, 171, 255}));
  Alphamap("a.bmp", IndexedBmp(2, 2, {0, 7, 1, 2}));
  Entity* ent = AllocEntity();
  PutKeyValue(ent, "layers", "3");
  PutKeyValue(ent, "alphamap", "a.tga");
  AlphaMap tga = LoadAlphaMap(ent);
  EXPECT_EQ(tga.width, 3);
  EXPECT_EQ(tga.height, 2);
  EXPECT_EQ(tga.layers, (std::vector<unsigned char>{0, 0, 1, 1, 2, 2}));
  PutKeyValue(ent, "alphamap", "a.bmp");
  // Indexes are layers, those past the last layer clamped to it (the BMP decoder gives the bottom
  // row first).
  EXPECT_EQ(LoadAlphaMap(ent).layers, (std::vector<unsigned char>{1, 2, 0, 2}));
}

TEST_F(TerrainTest, SidesWhoseEveryTriangleIsThinBecomeAFanAroundACentreWithTheSideNormal) {
  Alphamap("textures/terrain/alpha.tga", RedTga(2, 2, {0, 0, 0, 0}));
  // A 2 x 2 top: each strip triangle has twice its area (4) below 10.
  const float mins[3] = {0, 0, -2}, maxs[3] = {2, 2, 0};
  const std::vector<TerrainSurface>& surfaces =
      Load(TerrainEntity(TerrainKeys("textures/terrain/alpha.tga", 1), Box(mins, maxs, kTop)));
  ASSERT_EQ(surfaces.size(), 1u);
  const TerrainSurface& s = surfaces[0];
  ASSERT_EQ(s.verts.size(), 5u);
  ASSERT_EQ(s.indexes.size(), 12u);
  const DrawVert& centre = s.verts[4];
  EXPECT_EQ(centre.xyz[0], 1.0f);
  EXPECT_EQ(centre.xyz[1], 1.0f);
  EXPECT_EQ(centre.xyz[2], 0.0f);
  EXPECT_EQ(centre.normal[0], 0.0f);
  EXPECT_EQ(centre.normal[1], 0.0f);
  EXPECT_EQ(centre.normal[2], 1.0f);
  EXPECT_EQ(centre.color[3], 255);
  for (size_t t = 0; t < 4; t++) EXPECT_EQ(s.indexes[3 * t], 4);
}

TEST(TerrainCompile, ATerrainFloorCompilesIntoBlendedTriangleSurfaces) {
  GameTree game;
  const std::string g = game.gameDir();
  WriteTextFile(g + "/scripts/shaderlist.txt", "terrain\n");
  WriteTextFile(g + "/scripts/terrain.shader", kShaders);
  WriteBinaryFile(g + "/textures/terrain/alpha.tga", RedTga(2, 2, {0, 255, 0, 255}));
  // The terrain is the floor of a room 512 x 512 x 256.
  const float walls[5][6] = {{-16, -16, 256, 528, 528, 272},
                             {-16, -16, -16, 0, 528, 256},
                             {512, -16, -16, 528, 528, 256},
                             {0, -16, -16, 512, 0, 256},
                             {0, 512, -16, 512, 528, 256}};
  const float under[3] = {-16, -16, -32}, underMax[3] = {528, 528, -16};
  std::string world = "{\n\"classname\" \"worldspawn\"\n" + ClassicBox(under, underMax);
  for (const auto& w : walls) world += ClassicBox(w, w + 3);
  world += "}\n";
  std::string map = world + TerrainEntity(TerrainKeys("textures/terrain/alpha.tga", 2), FourBrushes()) +
                    "{\n\"classname\" \"info_player_start\"\n\"origin\" \"256 256 64\"\n}\n";
  WriteTextFile(game.mapsDir() + "/land.map", map);
  RunResult r = RunZcomp({game.mapsDir() + "/land.map"}, game.mapsDir());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::string bsp = game.mapsDir() + "/land.bsp";
  std::vector<std::string> problems = CheckLevelFile(bsp);
  EXPECT_TRUE(problems.empty()) << problems.front();

  std::map<std::string, int> triangles;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    std::string shader = level.shaders[s.shaderNum].shader;
    EXPECT_NE(shader, "textures/common/terrain");  // the tops are not drawn as faces
    if (s.surfaceType != SURFACE_TRIANGLES) continue;
    triangles[shader] = s.numIndexes / 3;
    for (int v = 0; v < s.numVerts; v++) {
      const DrawVert& dv = level.drawVerts[s.firstVert + v];
      if (shader == "textures/terrain/ground_0to1") {
        EXPECT_EQ(dv.color[3], dv.xyz[0] == 512 ? 255 : 0);
      }
    }
  }
  const std::map<std::string, int> expected = {
      {"textures/terrain/ground_0", 4}, {"textures/terrain/ground_0to1", 4}, {"textures/base/rock", 4}};
  EXPECT_EQ(triangles, expected);
  std::vector<unsigned char> bytes = ReadBinaryFile(bsp);
  ASSERT_EQ(RunZcomp({game.mapsDir() + "/land.map"}, game.mapsDir()).exitCode, 0);
  EXPECT_EQ(ReadBinaryFile(bsp), bytes);
}

TEST(TerrainCompile, BadTerrainKeysStopTheCompile) {
  GameTree game;
  const std::string g = game.gameDir();
  WriteBinaryFile(g + "/textures/thin.tga", RedTga(1, 64, std::vector<unsigned char>(64, 0)));
  WriteBinaryFile(g + "/textures/alpha.tga", RedTga(2, 2, {0, 0, 0, 0}));
  const float mins[3] = {0, 0, -16}, maxs[3] = {256, 256, 0};
  const std::string brush = Box(mins, maxs, kTop);
  struct Case {
    std::string keys, message;
  };
  const Case cases[] = {
      {"\"alphamap\" \"textures/alpha.tga\"\n\"layers\" \"2\"\n", "SetTerrainTextures: shader not specified"},
      {"\"shader\" \"t\"\n\"alphamap\" \"textures/alpha.tga\"\n\"layers\" \"0\"\n",
       "SetTerrainTextures: invalid value for 'layers' (0)"},
      // 8421505 x 255 overflows an int: refused before any byte is multiplied.
      {"\"shader\" \"t\"\n\"alphamap\" \"textures/alpha.tga\"\n\"layers\" \"8421505\"\n",
       "SetTerrainTextures: invalid value for 'layers' (8421505): an alphamap byte chooses among at most 256"},
      {"\"shader\" \"t\"\n\"alphamap\" \"textures/alpha.tga\"\n\"layers\" \"99999999999\"\n",
       "SetTerrainTextures: invalid value for 'layers' (2147483647)"},
      {"\"shader\" \"t\"\n\"layers\" \"2\"\n", "LoadAlphaMap: No alphamap specified on terrain"},
      {"\"shader\" \"t\"\n\"alphamap\" \"textures/thin.tga\"\n\"layers\" \"2\"\n",
       "LoadAlphaMap: alphamap width/height must be at least 2x2."},
      {"\"shader\" \"t\"\n\"alphamap\" \"textures/alpha.tga\"\n\"layers\" \"2\"\n\"min\" \"0 0 0\"\n\"max\" \"0 64 "
       "0\"\n",
       "CalcTerrainSize: Invalid terrain size: 0.000000x64.000000"},
      {"\"shader\" \"t\"\n\"alphamap\" \"textures/alpha.tga\"\n\"layers\" \"2\"\n\"max\" \"nan 64 0\"\n",
       "CalcTerrainSize: Invalid terrain size: nanx64.000000"},
      {"\"shader\" \"t\"\n\"alphamap\" \"textures/missing.tga\"\n\"layers\" \"2\"\n", "textures/missing.tga"},
  };
  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < std::size(cases); i++) {
    std::string path = game.mapsDir() + "/bad" + std::to_string(i) + ".map";
    WriteTextFile(path, "{\n\"classname\" \"worldspawn\"\n" + ClassicBox(mins, maxs) + "}\n" +
                            TerrainEntity(cases[i].keys, brush));
    runs.push_back({path});
  }
  std::vector<RunResult> results = RunZcompAll(runs, game.mapsDir());
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].message);
    EXPECT_EQ(results[i].exitCode, 1) << results[i].output;
    EXPECT_NE(results[i].output.find(cases[i].message), std::string::npos) << results[i].output;
    if (i < 8) {
      EXPECT_NE(results[i].output.find("(terrain entity 1, map line "), std::string::npos);
    }
  }
}

}  // namespace
