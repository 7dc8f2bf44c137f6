/*
 * Checks how brush sides become draw surfaces: vertex snapping, texture coordinates, culling, and
 * the fixed limits on records and winding points. A typical test builds a box, hands one side and
 * a winding to DrawSurfaceForSide, reads the DrawSurf that comes back, then frees the winding and
 * the brush itself. Records are counted in the shared drawSurfTable, so tests that count or fill
 * it depend on its starting state. Limit overruns end the process, so they run through RunInChild
 * and are judged by exit code and output.
 */
#include "compiler/surfaces/drawsurf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/console.h"
#include "tests/compiler/surfaces/fixtures.h"
#include "tests/support/testsupport.h"

namespace surfacetest {
namespace {

using DrawSurfaces = SurfaceTest;

// Corners keep the order given, because the tests read verts[i] as the result for corner i. The
// caller owns the winding and frees it.
Winding* Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  Winding* w = AllocWinding(4);
  w->numPoints = 4;
  w->p[0] = a;
  w->p[1] = b;
  w->p[2] = c;
  w->p[3] = d;
  return w;
}

// The floor side (normal +z) of a box, with a texture shift of `offset` units along s and t.
BrushSide* FloorSide(Brush* b, float offset) {
  BrushSide* side = &b->sides[4];
  // The fourth component is the shift, added before the division by the image size: 23 on a
  // 10-wide image adds 2.3 to s.
  side->textureVectors[0][3] = offset;
  side->textureVectors[1][3] = offset;
  return side;
}

TEST_F(DrawSurfaces, VerticesSnapToEighthsAndTextureStartsNearZero) {
  struct Case {
    bool global;
    float offset;  // texture units before dividing by the 10-unit image
    float firstS, lastS;
  };
  // s runs over x from 0 to 14 on a 10-wide image: 2.3 ... 3.7 with the offset 23.
  const Case cases[] = {{false, 23, 0.3f, 1.7f}, {true, 23, 2.3f, 3.7f}, {false, -23, 0.7f, 2.1f}};
  // Without globalTexture a whole number of images is taken off, so that s starts between 0 and 1:
  // 2.3 loses 2 and gives 0.3, while -2.3 gains 3 and gives 0.7. The last corner moves by the same
  // amount, 3.7 to 1.7 and -0.9 to 2.1, which keeps the span of 1.4. A global texture keeps 2.3
  // and 3.7.
  for (const Case& c : cases) {
    ShaderInfo* shader = Shader("floor", 10, 10);
    shader->globalTexture = c.global;
    Brush* b = Box({0, 0, 0}, {14, 14, 14}, shader);
    Winding* w = Quad({0, 0, 14}, {14, 0, 14}, {14, 14, 14}, {0, 14, 14});
    DrawSurf* ds = DrawSurfaceForSide(b, FloorSide(b, c.offset), w, {0, 0, 0});
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->fogNum, -1);
    EXPECT_NEAR(ds->verts[0].st[0], c.firstS, 1e-4) << c.global << " " << c.offset;
    EXPECT_NEAR(ds->verts[1].st[0], c.lastS, 1e-4) << c.global << " " << c.offset;
    EXPECT_FLOAT_EQ(ds->verts[0].normal[2], 1.0f);
    FreeWinding(w);
    ReleaseBrush(b);
  }

  // Pairs of input x and expected x. Snapping goes to the nearest eighth: 10.06 * 8 = 80.48 rounds
  // to 80, or 10.0, and 10.07 * 8 = 80.56 rounds to 81, or 10.125. The negative value rounds away
  // from zero here, as -0.56 is nearer to -1 than to 0.
  const float positions[][2] = {{10.06f, 10.0f}, {10.07f, 10.125f}, {-0.07f, -0.125f}, {3.0f, 3.0f}};
  ShaderInfo* shader = Shader("floor");
  Brush* b = Box({-64, -64, -64}, {64, 64, 64}, shader);
  for (const auto& p : positions) {
    Winding* w = Quad({p[0], 0, 64}, {40, 0, 64}, {40, 40, 64}, {0, 40, 64});
    DrawSurf* ds = DrawSurfaceForSide(b, &b->sides[4], w, {0, 0, 0});
    // Exact comparison works because eighths of this size have an exact float form.
    EXPECT_EQ(ds->verts[0].xyz[0], p[1]) << p[0];
    FreeWinding(w);
  }
  ReleaseBrush(b);
}

TEST_F(DrawSurfaces, OriginOffsetMovesTextureNotVertices) {
  ShaderInfo* shader = Shader("door", 64, 64);
  Brush* b = Box({0, 0, 0}, {64, 64, 64}, shader);
  Winding* w = Quad({0, 0, 64}, {64, 0, 64}, {64, 64, 64}, {0, 64, 64});
  DrawSurf* plain = DrawSurfaceForSide(b, &b->sides[4], w, {0, 0, 0});
  // The 16 units of origin on a 64-wide image must show up as 16 / 64 = 0.25 in s, with the vertex
  // positions unchanged. Both calls use the same winding, so the first must leave it intact.
  DrawSurf* moved = DrawSurfaceForSide(b, &b->sides[4], w, {16, 0, 0});
  EXPECT_EQ(moved->verts[1].xyz[0], plain->verts[1].xyz[0]);
  EXPECT_NEAR(moved->verts[0].st[0], 0.25f, 1e-6);
  EXPECT_NEAR(plain->verts[0].st[0], 0.0f, 1e-6);
  FreeWinding(w);
  ReleaseBrush(b);
}

TEST_F(DrawSurfaces, BrushPrimitiveMatrixMapsPlaneAxes) {
  mapState.format = BRUSH_FORMAT_PRIMITIVE;
  ShaderInfo* shader = Shader("floor");
  Brush* b = Box({0, 0, 0}, {64, 64, 64}, shader);
  BrushSide* side = &b->sides[4];
  // s = x / 32 + 0.5, t = y / 64 on the floor, whose axes are (0, 1, 0) and (1, 0, 0) x -1.
  Vec3 n = {0, 0, 1}, sAxis, tAxis;
  TextureAxisFromNormal(n, sAxis, tAxis);
  Winding* w = Quad({0, 0, 64}, {64, 0, 64}, {64, 64, 64}, {0, 64, 64});
  float m[2][3] = {{1.0f / 32, 0, 0.5f}, {0, 1.0f / 64, 0}};
  memcpy(side->textureMatrix, m, sizeof(m));
  DrawSurf* ds = DrawSurfaceForSide(b, side, w, {0, 0, 0});
  // Comparing each corner with corner 0 cancels any constant shift, such as whole images taken
  // off. A step of 64 units along sAxis changes s by 64 / 32 = 2, and along tAxis changes t by 1.
  for (int i = 0; i < 4; i++) {
    Vec3 p = w->p[i];
    float s = DotProduct(p, sAxis) / 32 + 0.5f, t = DotProduct(p, tAxis) / 64;
    float ds0 = ds->verts[i].st[0] - ds->verts[0].st[0], dt0 = ds->verts[i].st[1] - ds->verts[0].st[1];
    Vec3 p0 = w->p[0];
    EXPECT_NEAR(ds0, s - (DotProduct(p0, sAxis) / 32 + 0.5f), 1e-5);
    EXPECT_NEAR(dt0, t - DotProduct(p0, tAxis) / 64, 1e-5);
  }
  FreeWinding(w);
  ReleaseBrush(b);
}

TEST_F(DrawSurfaces, TextureAxesCleanTinyComponentsOfTheirArgumentOnly) {
  Vec3 n = {1e-7f, 0, 1};
  Vec3 s, t;
  TextureAxisFromNormal(n, s, t);
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_NEAR(t[2], 0.0f, 1e-6);
  // Faces leave the plane table as it was: its pairs stay exact opposites.
  int plane = PlaneNum({1e-7f, 0, 1}, 64);
  // A copy taken before the face is made. Comparing against it, not against 1e-7, keeps the check
  // valid whatever PlaneNum stored.
  Vec3 stored = planeTable.mapPlanes[plane].normal;
  ShaderInfo* shader = Shader("floor");
  Brush* b = Box({0, 0, 0}, {64, 64, 64}, shader);
  b->sides[4].planeNum = plane;
  Winding* w = Quad({0, 0, 64}, {64, 0, 64}, {64, 64, 64}, {0, 64, 64});
  DrawSurfaceForSide(b, &b->sides[4], w, {0, 0, 0});
  EXPECT_EQ(planeTable.mapPlanes[plane].normal[0], stored[0]);
  FreeWinding(w);
  ReleaseBrush(b);
}

TEST_F(DrawSurfaces, CulledSideMakesNothing) {
  Brush* b = Box({0, 0, 0}, {64, 64, 64}, Shader("wall"));
  b->sides[0].culled = true;
  EXPECT_EQ(DrawSurfaceForSide(b, &b->sides[0], b->sides[0].winding, {0, 0, 0}), nullptr);
  // A culled side must not use up a record either, so the count is checked as well as the null
  // result.
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 0);
  ReleaseBrush(b);
}

void FillTheArray(void*) {
  // The loop makes exactly MAX_MAP_DRAW_SURFS records, so it has to start from an empty table.
  ResetDrawSurfs();
  for (int i = 0; i < MAX_MAP_DRAW_SURFS; i++) {
    DrawSurf* ds = NewDrawSurf();
    // Every byte of every record is written: the array must hold full records.
    memset(static_cast<void*>(ds), 0, sizeof(DrawSurf));
    ds->fogNum = i;
  }
  // If the last record did not keep its number, returning here leaves out "full", and the parent
  // test fails on that.
  if (drawSurfTable.mapDrawSurfs[MAX_MAP_DRAW_SURFS - 1].fogNum != MAX_MAP_DRAW_SURFS - 1) return;
  Print("full\n");
  NewDrawSurf();
}

TEST_F(DrawSurfaces, ArrayHoldsEveryRecordThenTheNextIsFatal) {
  RunResult r = RunInChild(FillTheArray, nullptr);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // "full" proves that the fatal exit came from the extra record and not from one that should
  // still fit.
  EXPECT_NE(r.output.find("full\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("MAX_MAP_DRAW_SURFS"), std::string::npos) << r.output;
}

void WindingOfTooManyVertices(void*) {
  DrawSurf* ds = NewDrawSurf();
  // Relies on 64 vertices being more than a winding may hold.
  AllocDrawSurfVerts(ds, 64);
  WindingFromDrawSurf(ds);
}

TEST_F(DrawSurfaces, WindingFromTooManyVerticesIsFatal) {
  RunResult r = RunInChild(WindingOfTooManyVertices, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("WindingFromDrawSurf failed: MAX_POINTS_ON_WINDING exceeded"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace surfacetest
