#include "compiler/surfaces/fog.h"

#include <gtest/gtest.h>

#include <cmath>

#include "compiler/surfaces/surfacestate.h"
#include "tests/compiler/surfaces/fixtures.h"
#include "tests/support/testsupport.h"

namespace surfacetest {
namespace {

using FogFaces = SurfaceTest;

TEST_F(FogFaces, AFloorCrossingAFogBoxKeepsThePieceInsideAndGivesUpTheRest) {
  ShaderInfo* floorShader = Shader("floor", 64, 64);
  ShaderInfo* fogShader = Shader("fog");
  fogShader->contentFlags = CONTENTS_FOG | CONTENTS_TRANSLUCENT;
  Brush* floor = Box({0, 0, -16}, {256, 256, 0}, floorShader);
  // The fog's sides off the 1/8 grid: the inside piece keeps the exact crossing points.
  Brush* fog = Box({100.03f, 64, 0}, {192, 200.25f, 64}, fogShader);
  EntityWith({floor, fog});
  DrawSurf* ds = DrawSurfaceForSide(floor, &floor->sides[4], floor->sides[4].winding, {0, 0, 0});
  ASSERT_NE(ds, nullptr);
  const float area = SurfaceArea(ds);

  ASSERT_TRUE(ClipFaceToFogBrush(ds, fog));
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 5);  // four pieces outside, one per side it crosses
  float total = SurfaceArea(ds);
  EXPECT_NEAR(total, (192 - 100.03f) * (200.25f - 64), 0.01f);
  float minS = 99, minX = 999;
  for (int i = 0; i < ds->numVerts; i++) {
    const DrawVert& v = ds->verts[i];
    minX = std::min(minX, v.xyz[0]);
    minS = std::min(minS, v.st[0]);
    EXPECT_EQ(v.normal[2], 1.0f);
    // s = x / 64, shifted by whole units to start below 1.
    EXPECT_NEAR(v.st[0] + std::floor(100.03f / 64), v.xyz[0] / 64, 1e-5f);
  }
  EXPECT_EQ(minX, 100.03f);
  EXPECT_GE(minS, 0.0f);
  EXPECT_LT(minS, 1.0f);
  for (int n = 1; n < 5; n++) {
    const DrawSurf* piece = &drawSurfTable.mapDrawSurfs[n];
    EXPECT_EQ(piece->fogNum, -1);
    EXPECT_EQ(piece->side, ds->side);
    total += SurfaceArea(piece);
  }
  // The outside pieces are snapped to eighths: the one beside x = 100.03 ends at 100.
  EXPECT_NEAR(total, area, 0.03f * (200.25f - 64) + 0.01f);
}

TEST_F(FogFaces, FacesOutsideOrOnTheOuterPlanesStayAsTheyAre) {
  ShaderInfo* shader = Shader("wall");
  ShaderInfo* fogShader = Shader("fog");
  fogShader->contentFlags = CONTENTS_FOG | CONTENTS_TRANSLUCENT;
  Brush* fog = Box({0, 0, 0}, {128, 128, 64}, fogShader);
  // A step whose top is the fog's top plane, and a block standing clear of the fog.
  Brush* step = Box({32, 32, 32}, {96, 96, 64}, shader);
  Brush* clear = Box({200, 0, 0}, {232, 32, 32}, shader);
  EntityWith({fog, step, clear});
  for (Brush* b : {step, clear}) {
    DrawSurf* ds = DrawSurfaceForSide(b, &b->sides[4], b->sides[4].winding, {0, 0, 0});
    float x = ds->verts[0].xyz[0];
    EXPECT_FALSE(ClipFaceToFogBrush(ds, fog));
    EXPECT_EQ(ds->numVerts, 4);
    EXPECT_EQ(ds->verts[0].xyz[0], x);
  }
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 2);
}

// A patch surface of width x height control points at point(column, row).
template <typename Fn>
DrawSurf* PatchSurface(int width, int height, Fn point) {
  DrawSurf* ds = NewDrawSurf();
  ds->isPatch = true;
  ds->fogNum = -1;
  ds->patchWidth = width;
  ds->patchHeight = height;
  ds->lightmapVecs[0] = {-1, -2, -3};  // level-of-detail group bounds
  ds->lightmapVecs[1] = {1, 2, 3};
  AllocDrawSurfVerts(ds, width * height);
  for (int row = 0; row < height; row++) {
    for (int column = 0; column < width; column++) {
      Vec3 p = point(column, row);
      for (int k = 0; k < 3; k++) ds->verts[row * width + column].xyz[k] = p[k];
    }
  }
  return ds;
}

std::vector<float> Heights(const DrawSurf* ds) {
  std::vector<float> z;
  for (int i = 0; i < ds->numVerts; i++) z.push_back(ds->verts[i].xyz[2]);
  return z;
}

TEST_F(FogFaces, APatchIsSplitAlongTheFogsTopAndBottom) {
  ShaderInfo* fogShader = Shader("fog");
  fogShader->contentFlags = CONTENTS_FOG | CONTENTS_TRANSLUCENT;
  Brush* fog = Box({0, 0, 0}, {128, 128, 64}, fogShader);
  EntityWith({fog});
  const float z[3] = {16, 48, 112};
  struct Case {
    const char* what;
    bool transposed;  // heights along the rows instead of the columns
  };
  for (const Case& c : {Case{"columns rise", false}, Case{"rows rise", true}}) {
    ResetDrawSurfs();
    surfaceState.fog = {};
    DrawSurf* ds = PatchSurface(3, 3, [&](int column, int row) {
      return Vec3{32.0f + 16 * (c.transposed ? column : row), 40, z[c.transposed ? row : column]};
    });
    ASSERT_TRUE(ClipPatchToFogBrush(ds, fog)) << c.what;
    // The top crosses between the second and third points: the part below keeps columns 0 and 1
    // and the crossing, the part above the crossing twice (padded to an odd width) and column 2.
    ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 2) << c.what;
    const DrawSurf* above = &drawSurfTable.mapDrawSurfs[1];
    EXPECT_EQ(ds->patchWidth, 3) << c.what;
    EXPECT_EQ(ds->patchHeight, 3) << c.what;
    EXPECT_EQ(above->patchWidth, 3) << c.what;
    EXPECT_EQ(above->patchHeight, 3) << c.what;
    for (float h : Heights(ds)) EXPECT_LE(h, 64.001f) << c.what;
    for (float h : Heights(above)) EXPECT_GE(h, 63.999f) << c.what;
    EXPECT_TRUE(above->isPatch);
    EXPECT_EQ(above->fogNum, -1);
    EXPECT_EQ(above->lightmapVecs[1][2], 3.0f) << "the piece leaves its level-of-detail group";
    EXPECT_EQ(surfaceState.fog.patchPieces, 1);
  }
}

TEST_F(FogFaces, APatchTheFogCrossesDiagonallyStaysWhole) {
  ShaderInfo* fogShader = Shader("fog");
  fogShader->contentFlags = CONTENTS_FOG | CONTENTS_TRANSLUCENT;
  Brush* fog = Box({0, 0, 0}, {128, 128, 64}, fogShader);
  EntityWith({fog});
  DrawSurf* ds = PatchSurface(3, 3, [](int column, int row) {
    return Vec3{32.0f + 16 * column, 32.0f + 16 * row, 32.0f * (column + row)};
  });
  std::vector<float> before = Heights(ds);
  CaptureOutput out;
  EXPECT_FALSE(ClipPatchToFogBrush(ds, fog));
  EXPECT_NE(out.text().find("multiple crossing points for patch -- can't clip\n"), std::string::npos) << out.text();
  EXPECT_EQ(Heights(ds), before);
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 1);
}

}  // namespace
}  // namespace surfacetest
