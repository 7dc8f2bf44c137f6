#include "compiler/surfaces/fog.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/compiler/surfaces/fixtures.h"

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

}  // namespace
}  // namespace surfacetest
