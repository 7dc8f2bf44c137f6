// Lightmap allocation: blocks of flat faces and patches, their world frame, shader chains,
// page packing and the failure message.
#include "compiler/surfaces/lightmaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compiler/map/patch.h"
#include "tests/compiler/surfaces/fixtures.h"
#include "tests/support/testsupport.h"

namespace surfacetest {
namespace {

class Lightmaps : public SurfaceTest {
 protected:
  void TearDown() override {
    for (Brush* b : brushes) ReleaseBrush(b);
    SurfaceTest::TearDown();
  }
  // The face of an axial box on one of its sides (0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z).
  DrawSurf* Face(Vec3 mins, Vec3 maxs, ShaderInfo* shader, int side) {
    Brush* b = Box(mins, maxs, shader);
    brushes.push_back(b);
    return DrawSurfaceForSide(b, &b->sides[side], b->sides[side].winding, {0, 0, 0});
  }
  DrawSurf* Floor(float x, float y, float size, ShaderInfo* shader) {
    return Face({x, y, -16}, {x + size, y + size, 0}, shader, 4);
  }
  std::vector<Brush*> brushes;
};

TEST_F(Lightmaps, FloorBlockAndItsWorldFrame) {
  Entity* e = EntityWith({});
  ShaderInfo* a = Shader("textures/base/a");
  DrawSurf* floor = Floor(0, 0, 64, a);
  DrawSurf* other = Floor(128, 0, 64, Shader("textures/base/b"));
  AllocateLightmaps(e, 16);
  EXPECT_EQ(floor->lightmapNum, 0);
  EXPECT_EQ(floor->lightmapX, 0);
  EXPECT_EQ(floor->lightmapY, 0);
  EXPECT_EQ(floor->lightmapWidth, 5);  // 64 / 16 + 1
  EXPECT_EQ(floor->lightmapHeight, 5);
  EXPECT_EQ(other->lightmapX, 5);
  EXPECT_EQ(other->lightmapY, 0);
  const Vec3 expected[3] = {{16, 0, 0}, {0, 16, 0}, {0, 0, 1}};
  for (int v = 0; v < 3; v++) {
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(floor->lightmapVecs[v][k], expected[v][k]) << v << k;
  }
  EXPECT_FLOAT_EQ(floor->lightmapOrigin[2], 0.0f);
  for (int i = 0; i < floor->numVerts; i++) {
    const DrawVert& v = floor->verts[i];
    // At the centres of the block's first and last luxels.
    EXPECT_FLOAT_EQ(v.lightmap[0], (v.xyz[0] / 16 + 0.5f) / 128) << i;
    EXPECT_FLOAT_EQ(v.lightmap[1], (v.xyz[1] / 16 + 0.5f) / 128) << i;
  }
  EXPECT_EQ(lightmapStats.exactTexels, 50);
}

TEST_F(Lightmaps, SurfacesOfAShaderGoTogetherTheLastMadeFirst) {
  Entity* e = EntityWith({});
  ShaderInfo* wall = Shader("textures/base/wall");
  DrawSurf* a = Floor(0, 0, 64, wall);
  DrawSurf* other = Floor(256, 0, 32, Shader("textures/base/trim"));
  DrawSurf* b = Floor(128, 0, 64, wall);
  AllocateLightmaps(e, 16);
  EXPECT_EQ(b->lightmapX, 0);
  EXPECT_EQ(a->lightmapX, 5);
  EXPECT_EQ(other->lightmapX, 10);
  EXPECT_EQ(a->nextWithShader, nullptr);
  EXPECT_EQ(b->nextWithShader, a);
}

TEST_F(Lightmaps, AWideWallIsStretchedIntoOneBlock) {
  Entity* e = EntityWith({});
  DrawSurf* wall = Face({0, 0, 0}, {4096, 16, 64}, Shader("textures/base/wall"), 2);
  AllocateLightmaps(e, 16);
  EXPECT_EQ(wall->lightmapWidth, 128);  // 257 luxels wanted
  EXPECT_EQ(wall->lightmapHeight, 5);
  EXPECT_FLOAT_EQ(VectorLength(wall->lightmapVecs[0]), 16.0f * 257 / 128);
  EXPECT_FLOAT_EQ(VectorLength(wall->lightmapVecs[1]), 16.0f);
  for (int i = 0; i < wall->numVerts; i++) {
    EXPECT_GE(wall->verts[i].lightmap[0], 0.5f / 128);
    // Stretched, the far end maps to the block's edge (within float rounding).
    EXPECT_LE(wall->verts[i].lightmap[0], 1.0f + 1e-4f);
  }
  // The origin lies on the wall's plane, y = 16.
  EXPECT_FLOAT_EQ(wall->lightmapOrigin[1], 16.0f);
}

TEST_F(Lightmaps, ShaderFlagsAndSampleSizes) {
  struct Case {
    const char* name;
    int surfaceFlags;
    int shaderSampleSize;
    int lightmapNum, width;
  };
  const Case cases[] = {
      {"nolightmap", SURF_NOLIGHTMAP, 0, -1, 0},
      {"pointlight", SURF_POINTLIGHT, 0, -3, 0},
      {"the shader's own size", 0, 32, 0, 3},
      {"no size of its own", 0, 0, 0, 5},
      // Below 1 the stage's size holds: never a negative block.
      {"a negative size", 0, -8, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAllState();
    ResetDrawSurfs();
    Entity* e = EntityWith({});
    ShaderInfo* s = Shader("textures/base/floor");
    s->surfaceFlags = c.surfaceFlags;
    s->lightmapSampleSize = c.shaderSampleSize;
    DrawSurf* floor = Floor(0, 0, 64, s);
    AllocateLightmaps(e, 16);
    EXPECT_EQ(floor->lightmapNum, c.lightmapNum);
    EXPECT_EQ(floor->lightmapWidth, c.width);
    EXPECT_EQ(floor->lightmapHeight, c.width);
    // Every face gets its plane's normal, lit or not (flares take it from there).
    EXPECT_FLOAT_EQ(floor->lightmapVecs[2][2], 1.0f);
  }
}

TEST_F(Lightmaps, BlocksPackLowestFirstThenANewPageOpens) {
  DrawSurf surfaces[66] = {};
  PlaceLightmapBlock(&surfaces[0], 5, 5);
  PlaceLightmapBlock(&surfaces[1], 3, 2);
  // Lowest position first, the leftmost among equals.
  EXPECT_EQ(surfaces[1].lightmapX, 5);
  EXPECT_EQ(surfaces[1].lightmapY, 0);
  PlaceLightmapBlock(&surfaces[2], 2, 2);
  EXPECT_EQ(surfaces[2].lightmapX, 8);
  PlaceLightmapBlock(&surfaces[3], 128, 1);
  EXPECT_EQ(surfaces[3].lightmapX, 0);
  EXPECT_EQ(surfaces[3].lightmapY, 5);
  ResetLightmapAllocation();
  // 64 blocks of 16 x 16 fill a page exactly; the 65th starts page 1.
  for (int i = 0; i < 65; i++) PlaceLightmapBlock(&surfaces[i], 16, 16);
  EXPECT_EQ(surfaces[63].lightmapNum, 0);
  EXPECT_EQ(surfaces[63].lightmapX, 112);
  EXPECT_EQ(surfaces[63].lightmapY, 112);
  EXPECT_EQ(surfaces[64].lightmapNum, 1);
  EXPECT_EQ(surfaces[64].lightmapX, 0);
  EXPECT_EQ(surfaces[64].lightmapY, 0);
  EXPECT_EQ(lightmapPages.numPages, 2);
}

// 170 pages of 128 x 128 x 3 bytes fit the lighting stages' 8 MB; the 171st does not, and the
// BSP stage says so once, while the map can still be changed.
TEST_F(Lightmaps, MorePagesThanTheLightingStagesStoreAreWarnedAboutOnce) {
  Entity* e = EntityWith({});
  const std::string warning = "WARNING: 171 lightmap pages and counting: the lighting stages can store 170 at most";
  lightmapPages.numPages = 170;
  {
    CaptureOutput out;
    AllocateLightmaps(e, 16);
    EXPECT_EQ(out.text().find("WARNING"), std::string::npos) << out.text();
  }
  lightmapPages.numPages = 171;
  {
    CaptureOutput out;
    AllocateLightmaps(e, 16);
    AllocateLightmaps(e, 16);  // the next model
    size_t first = out.text().find(warning);
    ASSERT_NE(first, std::string::npos) << out.text();
    EXPECT_EQ(out.text().find("WARNING", first + 1), std::string::npos) << out.text();
  }
}

TEST_F(Lightmaps, PatchBlocksFollowTheSubdividedGrid) {
  struct Case {
    const char* name;
    float bump;  // height of the middle control column
    int width;   // of the block
  };
  const Case cases[] = {
      // Flat: the straight middle goes, the 64-unit span becomes 64 / 16 + 1 luxel columns.
      {"flat", 0, 6},
      // Curved: one luxel column inserted into each of the four spans of the subdivided curve.
      {"arched", 48, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAllState();
    ResetDrawSurfs();
    Entity* e = EntityWith({});
    DrawSurf* ds = NewDrawSurf();
    ds->shader = Shader("textures/base/curve");
    ds->isPatch = true;
    ds->patchWidth = ds->patchHeight = 3;
    AllocDrawSurfVerts(ds, 9);
    for (int j = 0; j < 3; j++) {
      for (int i = 0; i < 3; i++) {
        DrawVert& v = ds->verts[j * 3 + i];
        v.xyz[0] = 32.0f * i;
        v.xyz[1] = 32.0f * j;
        v.xyz[2] = i == 1 ? c.bump : 0;
      }
    }
    AllocateLightmaps(e, 16);
    ASSERT_EQ(ds->lightmapNum, 0);
    EXPECT_EQ(ds->lightmapWidth, c.width);
    EXPECT_EQ(ds->lightmapHeight, 6);
    // The first and last control columns sit at the centres of the block's first and last
    // luxel columns; the middle one at a luxel centre between them.
    auto u = [&](int i) { return ds->verts[i].lightmap[0] * 128 - ds->lightmapX; };
    EXPECT_FLOAT_EQ(u(0), 0.5f);
    EXPECT_FLOAT_EQ(u(2), ds->lightmapWidth - 0.5f);
    EXPECT_FLOAT_EQ(u(1) - std::floor(u(1)), 0.5f);
    if (c.bump > 0) {
      EXPECT_GT(u(1), u(0));
      EXPECT_LT(u(1), u(2));
    }
    EXPECT_FLOAT_EQ(ds->verts[8].lightmap[1] * 128, ds->lightmapY + 5.5f);
  }
}

TEST_F(Lightmaps, AFailedAllocationNamesTheBrushOrThePatch) {
  struct Case {
    const char* name;
    void (*run)(void*);
    const char* message;
  };
  const Case cases[] = {
      {"brush face",
       [](void*) {
         Brush* b = NewBrush(1);
         b->entityNumber = 0;
         b->brushNumber = 12;
         DrawSurf ds = {};
         ds.brush = b;
         PlaceLightmapBlock(&ds, 129, 4);
       },
       "Entity 0, brush 12: Lightmap allocation failed"},
      {"patch",
       [](void*) {
         MapPatch patch = {};
         patch.entityNumber = 3;
         patch.patchNumber = 7;
         DrawSurf ds = {};
         ds.isPatch = true;
         ds.patch = &patch;
         PlaceLightmapBlock(&ds, 4, 129);
       },
       "Entity 3, patch 7: Lightmap allocation failed"},
  };
  for (const Case& c : cases) {
    RunResult r = RunInChild(c.run, nullptr);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << r.output;
  }
}

}  // namespace
}  // namespace surfacetest
