// The BSP stage's shader keys of game data through the binary: zcomp_texturesize (texture
// coordinates computed with that size instead of the image's), zcomp_nolightmap (no lightmap
// block, as "surfaceparm nolightmap") and zcomp_nofog (never put in a fog).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "tests/support/levelcheck.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"

namespace {

using mapsource::Box;
using mapsource::MapEntity;

class ShaderKeyMaps : public ::testing::Test {
 protected:
  void Shaders(const std::string& text) {
    WriteTextFile(game.gameDir() + "/scripts/shaderlist.txt", "test\n");
    WriteTextFile(game.gameDir() + "/scripts/test.shader", text);
  }
  // Compiles the room with the boxes and loads (and checks) the level.
  void Compile(const std::vector<Box>& boxes) {
    std::vector<Box> brushes = mapsource::Room({0, 0, 0}, {256, 256, 128});
    brushes.insert(brushes.end(), boxes.begin(), boxes.end());
    const std::vector<MapEntity> ents = {{{{"classname", "worldspawn"}}, brushes}, mapsource::Light("40 40 100")};
    const std::string map = game.mapsDir() + "/keys.map";
    WriteTextFile(map, mapsource::MapText(ents));
    RunResult r = RunZcomp({map}, game.mapsDir());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(CheckLevelFile(game.mapsDir() + "/keys.bsp"), std::vector<std::string>{});
  }
  // The surfaces of the level whose shader has that name.
  std::vector<const LevelSurface*> SurfacesOf(const std::string& shader) {
    std::vector<const LevelSurface*> out;
    for (int i = 0; i < level.numDrawSurfaces; i++)
      if (shader == level.shaders[level.drawSurfaces[i].shaderNum].shader) out.push_back(&level.drawSurfaces[i]);
    return out;
  }
  GameTree game;
};

TEST_F(ShaderKeyMaps, TextureSizeScalesTheTextureCoordinates) {
  const Box block = {{96, 96, 0}, {160, 160, 64}, "base/block"};
  // Without an image a shader's texture coordinates are computed with 64 x 64.
  Shaders("textures/base/block\n{\n}\n");
  Compile({block});
  ASSERT_FALSE(HasFatalFailure());
  std::vector<DrawVert> plain;
  std::vector<bool> first;  // the first vertex of a face
  for (const LevelSurface* s : SurfacesOf("textures/base/block")) {
    plain.insert(plain.end(), &level.drawVerts[s->firstVert], &level.drawVerts[s->firstVert] + s->numVerts);
    for (int v = 0; v < s->numVerts; v++) first.push_back(v == 0);
  }

  Shaders("textures/base/block\n{\nzcomp_texturesize 128 16\n}\n");
  Compile({block});
  ASSERT_FALSE(HasFatalFailure());
  std::vector<DrawVert> sized;
  for (const LevelSurface* s : SurfacesOf("textures/base/block"))
    sized.insert(sized.end(), &level.drawVerts[s->firstVert], &level.drawVerts[s->firstVert] + s->numVerts);
  ASSERT_EQ(sized.size(), plain.size());
  ASSERT_GT(sized.size(), 10u);
  // Each face's coordinates are shifted by whole repeats towards 0; their differences scale.
  for (size_t v = 1; v < sized.size(); v++) {
    EXPECT_FLOAT_EQ(sized[v].xyz[0], plain[v].xyz[0]);
    if (first[v]) continue;
    EXPECT_FLOAT_EQ(sized[v].st[0] - sized[v - 1].st[0], (plain[v].st[0] - plain[v - 1].st[0]) * 64 / 128) << v;
    EXPECT_FLOAT_EQ(sized[v].st[1] - sized[v - 1].st[1], (plain[v].st[1] - plain[v - 1].st[1]) * 64 / 16) << v;
  }
}

TEST_F(ShaderKeyMaps, NoLightmapAndNoFog) {
  Shaders(
      "textures/base/unlit\n{\nzcomp_nolightmap\n}\n"
      "textures/base/clear\n{\nzcomp_nofog\n}\n"
      "textures/base/fog\n{\nsurfaceparm fog\nsurfaceparm trans\nsurfaceparm nonsolid\nsurfaceparm nolightmap\n"
      "fogparms ( 0.4 0.4 0.5 ) 256\n}\n");
  // A fog pool over the floor; in it a plain block and a block that the fog leaves alone.
  Compile({{{16, 16, 0}, {48, 48, 32}, "base/unlit"},
           {{0, 0, 0}, {256, 256, 64}, "base/fog"},
           {{80, 80, 0}, {112, 112, 32}, "base/plain"},
           {{160, 160, 0}, {192, 192, 32}, "base/clear"}});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(level.numFogs, 1);
  const std::vector<const LevelSurface*> unlit = SurfacesOf("textures/base/unlit");
  ASSERT_GE(unlit.size(), 4u);
  for (const LevelSurface* s : unlit) EXPECT_EQ(s->lightmapNum, -1);
  for (int i = 0; i < level.numShaders; i++) {
    if (std::string(level.shaders[i].shader) == "textures/base/unlit") {
      EXPECT_EQ(level.shaders[i].surfaceFlags, SURF_NOLIGHTMAP);
    }
  }
  const std::vector<const LevelSurface*> plain = SurfacesOf("textures/base/plain");
  ASSERT_GE(plain.size(), 4u);
  for (const LevelSurface* s : plain) {
    EXPECT_EQ(s->fogNum, 0);
    EXPECT_GE(s->lightmapNum, 0);
  }
  const std::vector<const LevelSurface*> clear = SurfacesOf("textures/base/clear");
  ASSERT_GE(clear.size(), 4u);
  for (const LevelSurface* s : clear) EXPECT_EQ(s->fogNum, -1);
}

}  // namespace
