// Patches tessellated for -patchmeta: the steps a span takes, the mesh of a patch (its points on
// the curve, its chart, its winding), and the limits that keep a patch a patch.
#include "compiler/surfaces/patchmeta.h"

#include <gtest/gtest.h>

#include <cmath>

#include "compiler/mesh/mesh.h"
#include "compiler/surfaces/patchsurfs.h"
#include "tests/compiler/surfaces/fixtures.h"

namespace surfacetest {
namespace {

TEST(PatchSpanSteps, APowerOfTwoKeepsEveryChordWithinTheError) {
  const struct {
    float secondDifference;
    int steps;
  } cases[] = {{0, 1}, {8, 1}, {8.5f, 2}, {32, 2}, {33, 4}, {128, 4}, {129, 8}, {512, 8}, {513, 16}, {1e9f, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(PatchSpanSteps(c.secondDifference), c.steps) << c.secondDifference;
    // A chord of 1 / steps strays |d| / (4 steps^2) at most.
    if (c.steps < PATCH_META_MOST_STEPS) {
      EXPECT_LE(c.secondDifference / (4.0f * c.steps * c.steps), PATCH_META_CHORD_ERROR) << c.secondDifference;
    }
  }
}

class PatchMeta : public SurfaceTest {
 protected:
  // A 3 x 3 patch over x, y in 0 .. 128 whose middle row bulges up by `bulge`.
  DrawSurf* Bulge(float bulge) {
    Mesh m;
    m.width = m.height = 3;
    m.verts.resize(9);
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) {
        DrawVert& v = m.at(i, j);
        v.xyz[0] = 64.0f * i;
        v.xyz[1] = 64.0f * j;
        v.xyz[2] = j == 1 ? bulge : 0.0f;
        v.st[0] = 0.5f * i;
        v.st[1] = 0.5f * j;
      }
    DrawSurf* ds = MakePatchDrawSurf(m);
    ds->shader = Shader("textures/base/curve");
    return ds;
  }
};

TEST_F(PatchMeta, APatchBecomesATriangleMeshOnItsCurve) {
  Entity* e = EntityWith({});
  DrawSurf* ds = Bulge(64);
  TessellatePatches(e, 16, 1000, 6000);
  ASSERT_TRUE(ds->isMesh);
  EXPECT_FALSE(ds->isPatch);
  EXPECT_EQ(ds->patchWidth, 0);
  // Flat along x: one step; the bulge of second difference 128 along y: four.
  ASSERT_EQ(ds->numVerts, 2 * 5);
  EXPECT_EQ(ds->numIndexes, 4 * 6);
  for (int j = 0; j < 5; j++) {
    const DrawVert& v = ds->verts[j * 2];
    const float t = j / 4.0f;
    EXPECT_FLOAT_EQ(v.xyz[1], 128.0f * t);
    EXPECT_FLOAT_EQ(v.xyz[2], 2.0f * t * (1 - t) * 64.0f) << "on the curve";
    EXPECT_FLOAT_EQ(v.st[1], t);
  }
  // Its chart counts luxels of 16 units along the longest row and column.
  EXPECT_EQ(ds->lightmapWidth, 9);
  EXPECT_GE(ds->lightmapHeight, 9);
  // Clockwise seen from the side the normals face, as brush faces wind.
  for (int k = 0; k < ds->numIndexes; k += 3) {
    const DrawVert& a = ds->verts[ds->indexes[k]];
    const DrawVert& b = ds->verts[ds->indexes[k + 1]];
    const DrawVert& c = ds->verts[ds->indexes[k + 2]];
    Vec3 u = {b.xyz[0] - a.xyz[0], b.xyz[1] - a.xyz[1], b.xyz[2] - a.xyz[2]};
    Vec3 w = {c.xyz[0] - a.xyz[0], c.xyz[1] - a.xyz[1], c.xyz[2] - a.xyz[2]};
    EXPECT_LT(DotProduct(CrossProduct(u, w), Vec3{a.normal[0], a.normal[1], a.normal[2]}), 0.0f) << k / 3;
  }
}

TEST_F(PatchMeta, APatchTooLargeForTheLimitsStaysAPatch) {
  Entity* e = EntityWith({});
  DrawSurf* ds = Bulge(64);
  TessellatePatches(e, 16, 9, 6000);
  EXPECT_TRUE(ds->isPatch);
  EXPECT_FALSE(ds->isMesh);
  EXPECT_EQ(ds->numVerts, 9);
}

}  // namespace
}  // namespace surfacetest
