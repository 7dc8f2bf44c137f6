#include "compiler/surfaces/tjunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compiler/surfaces/surfacestate.h"
#include "tests/compiler/surfaces/fixtures.h"

namespace surfacetest {
namespace {

class TJunctions : public SurfaceTest {
 protected:
  // A flat surface with the points in ring order; vertex k gets s = x / 64, t = y / 64, colour
  // (10 + k, 20, 30, 40) and the lightmap pair (k, 0.5).
  DrawSurf* Face(const std::vector<Vec3>& points, ShaderInfo* shader = nullptr) {
    DrawSurf* ds = NewDrawSurf();
    ds->shader = shader;
    ds->fogNum = -1;
    AllocDrawSurfVerts(ds, static_cast<int>(points.size()));
    for (size_t k = 0; k < points.size(); k++) {
      DrawVert& v = ds->verts[k];
      for (int j = 0; j < 3; j++) v.xyz[j] = points[k][j];
      v.st[0] = points[k][0] / 64;
      v.st[1] = points[k][1] / 64;
      v.lightmap[0] = static_cast<float>(k);
      v.lightmap[1] = 0.5f;
      v.normal[2] = 1;
      v.color[0] = static_cast<unsigned char>(10 + k);
      v.color[1] = 20;
      v.color[2] = 30;
      v.color[3] = 40;
    }
    return ds;
  }
  // The floor rectangle x0..x1, y0..y1 at z = 0, counter-clockwise seen from above.
  DrawSurf* Rect(float x0, float y0, float x1, float y1, ShaderInfo* shader = nullptr) {
    return Face({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}}, shader);
  }
  void Fix() {
    world.firstDrawSurf = 0;
    FixTJunctions(&world);
  }
  DrawSurf* Surface(int n) { return &drawSurfTable.mapDrawSurfs[n]; }
  static bool HasVertex(const DrawSurf* ds, Vec3 p) {
    for (int k = 0; k < ds->numVerts; k++) {
      const float* x = ds->verts[k].xyz;
      if (std::fabs(x[0] - p[0]) < 1e-3f && std::fabs(x[1] - p[1]) < 1e-3f && std::fabs(x[2] - p[2]) < 1e-3f)
        return true;
    }
    return false;
  }
  Entity world;
};

TEST_F(TJunctions, LongFloorTakesTheCornerOfTheShortOnesBeside) {
  Rect(0, 0, 256, 128);  // its edge y = 128 runs from x 256 down to 0
  Rect(0, 128, 128, 256);
  Rect(128, 128, 256, 256);
  Fix();
  const DrawSurf* longFloor = Surface(0);
  ASSERT_EQ(longFloor->numVerts, 5);
  EXPECT_EQ(Surface(1)->numVerts, 4);
  EXPECT_EQ(Surface(2)->numVerts, 4);
  // The ring is rotated to start at a corner whose both edges are whole: the inserted point
  // follows the corner (256, 128) in the walk, wherever the ring starts.
  int at = -1;
  for (int k = 0; k < 5; k++) {
    if (longFloor->verts[k].xyz[0] == 128 && longFloor->verts[k].xyz[1] == 128) at = k;
  }
  ASSERT_GE(at, 0);
  const DrawVert& inserted = longFloor->verts[at];
  const DrawVert& before = longFloor->verts[(at + 4) % 5];
  EXPECT_EQ(before.xyz[0], 256);
  EXPECT_EQ(before.xyz[1], 128);
  // Texture coordinates run on along the edge; normal, colour and lightmap pair come from the
  // edge's first vertex (vertex 2 of the original ring), so no byte is left undefined.
  EXPECT_FLOAT_EQ(inserted.st[0], 2.0f);
  EXPECT_FLOAT_EQ(inserted.st[1], 2.0f);
  EXPECT_EQ(inserted.color[0], 12);
  EXPECT_EQ(inserted.color[3], 40);
  EXPECT_EQ(inserted.lightmap[0], 2.0f);
  EXPECT_EQ(inserted.normal[2], 1.0f);
  const TJunctionCounts& counts = surfaceState.tjunctions;
  EXPECT_EQ(counts.addedVerts, 1);
  EXPECT_EQ(counts.totalVerts, 13);
}

TEST_F(TJunctions, PointsNearEdgeEndsAndEachOther) {
  struct Case {
    const char* what;
    std::vector<float> corners;  // x of neighbours' corners on the long floor's edge y = 0
    std::vector<float> inserted;
  };
  const Case cases[] = {
      {"0.05 from the end", {127.95f}, {}},
      {"0.2 from the end", {127.8f}, {127.8f}},
      {"0.2 apart: the first one met", {64.0f, 64.2f}, {64.0f}},
      {"0.3 apart: both", {64.0f, 64.3f}, {64.0f, 64.3f}},
  };
  for (const Case& c : cases) {
    ResetDrawSurfs();
    surfaceState.tjunctions = {};
    // Neighbours below the edge come first, so their corners are on the line before the
    // floor's own end points.
    for (float x : c.corners) Rect(x, -64, x + 200, 0);
    int floor = drawSurfTable.numMapDrawSurfs;
    Rect(0, 0, 128, 64);
    Fix();
    const DrawSurf* ds = Surface(floor);
    EXPECT_EQ(ds->numVerts, 4 + static_cast<int>(c.inserted.size())) << c.what;
    for (float x : c.inserted) EXPECT_TRUE(HasVertex(ds, {x, 0, 0})) << c.what << " " << x;
  }
}

TEST_F(TJunctions, DegenerateEdgesAreCountedAndSkipped) {
  // A quad whose top edge is 0.05 long: that edge is degenerate; the bottom one still takes the
  // neighbour's corners.
  Face({{0, 0, 0}, {128, 0, 0}, {64.05f, 64, 0}, {64, 64, 0}});
  Rect(32, -64, 96, 0);
  Fix();
  EXPECT_EQ(surfaceState.tjunctions.degenerateEdges, 1);
  EXPECT_EQ(Surface(0)->numVerts, 6);
}

TEST_F(TJunctions, ExemptSurfacesNeitherChangeNorLendPoints) {
  struct Case {
    const char* what;
    void (*exempt)(ShaderInfo*, DrawSurf*);
  };
  const Case cases[] = {
      {"zcomp_notjunc", [](ShaderInfo* s, DrawSurf*) { s->notjunc = true; }},
      {"autosprite", [](ShaderInfo* s, DrawSurf*) { s->autosprite = true; }},
      {"model surface", [](ShaderInfo*, DrawSurf* ds) { ds->isModel = true; }},
  };
  for (const Case& c : cases) {
    ResetDrawSurfs();
    ShaderInfo* plain = Shader("plain");
    ShaderInfo* exempt = Shader(c.what);
    // An exempt long floor beside plain short ones, and a plain long floor beside an exempt
    // short one.
    DrawSurf* exemptLong = Rect(0, 0, 256, 128, exempt);
    c.exempt(exempt, exemptLong);
    Rect(0, 128, 128, 256, plain);
    Rect(128, 128, 256, 256, plain);
    Rect(1000, 0, 1256, 128, plain);
    DrawSurf* exemptShort = Rect(1000, 128, 1128, 256, exempt);
    c.exempt(exempt, exemptShort);
    Rect(1128, 128, 1256, 256, plain);
    Fix();
    EXPECT_EQ(Surface(0)->numVerts, 4) << c.what;
    EXPECT_EQ(Surface(0)->verts[0].xyz[0], 0) << c.what;
    // The plain short floor at 1128 still lends its corner (1128, 128).
    EXPECT_EQ(Surface(3)->numVerts, 5) << c.what;
    EXPECT_EQ(Surface(4)->numVerts, 4) << c.what;
  }
}

TEST_F(TJunctions, RingsStartWhereNoFanTriangleRunsAlongASplitEdge) {
  // No point added: natural order.
  Rect(-500, -500, -400, -400);
  // One point in the first edge (origins 0, 0, 1, 2, 3): starts at the added point.
  Rect(0, 0, 128, 64);
  Rect(32, -64, 128, 0);
  // Two points in every edge of a triangle (origins 0, 0, 0, 1, 1, 1, 2, 2, 2): no start fits.
  Face({{1000, 0, 0}, {1300, 0, 0}, {1000, 300, 0}});
  Face({{1100, -50, 0}, {1200, -50, 0}, {1200, 0, 0}, {1100, 0, 0}});
  Face({{1200, 100, 0}, {1250, 100, 0}, {1100, 200, 0}});  // corners on the slanted edge
  Face({{950, 100, 0}, {1000, 100, 0}, {1000, 200, 0}, {950, 200, 0}});
  Fix();
  EXPECT_EQ(Surface(0)->verts[0].xyz[0], -500);
  const DrawSurf* rotated = Surface(1);
  ASSERT_EQ(rotated->numVerts, 5);
  EXPECT_EQ(rotated->verts[0].xyz[0], 32);
  EXPECT_EQ(rotated->verts[0].xyz[1], 0);
  const DrawSurf* triangle = Surface(3);
  ASSERT_EQ(triangle->numVerts, 9);
  EXPECT_EQ(triangle->verts[0].xyz[0], 1000);
  EXPECT_EQ(triangle->verts[0].xyz[1], 0);
  const TJunctionCounts& counts = surfaceState.tjunctions;
  EXPECT_EQ(counts.rotatedOrders, 1);
  EXPECT_EQ(counts.cantOrders, 1);
  EXPECT_EQ(counts.naturalOrders, 5);
}

TEST_F(TJunctions, StraightPatchBorderLendsItsSpanEnds) {
  // A flat 5 x 3 patch standing on the floor's far edge (y = 64, x from 32 to 160): two spans
  // of its first row lie on the edge; their ends are inserted, the middle points are not.
  Rect(0, 0, 256, 64);
  DrawSurf* patch = NewDrawSurf();
  patch->isPatch = true;
  patch->patchWidth = 5;
  patch->patchHeight = 3;
  AllocDrawSurfVerts(patch, 15);
  for (int row = 0; row < 3; row++) {
    for (int column = 0; column < 5; column++) {
      float* x = patch->verts[row * 5 + column].xyz;
      x[0] = 32.0f + 32 * column;
      x[1] = 64;
      x[2] = 16.0f * row;
    }
  }
  std::vector<DrawVert> before(patch->verts, patch->verts + 15);
  Fix();
  const DrawSurf* floor = Surface(0);
  EXPECT_EQ(floor->numVerts, 7);
  for (float x : {32.0f, 96.0f, 160.0f}) EXPECT_TRUE(HasVertex(floor, {x, 64, 0})) << x;
  EXPECT_FALSE(HasVertex(floor, {64, 64, 0}));
  ASSERT_EQ(patch->numVerts, 15);
  EXPECT_EQ(memcmp(before.data(), patch->verts, sizeof(DrawVert) * 15), 0);
}

TEST_F(TJunctions, EdgesAlongTheDiagonalOfTheCubeMeetOnlyTheirOwnLine) {
  // Edges along (1, 1, -1) once got a line with a zero plane normal: collinear edges missed it
  // and edges lying across it, anywhere, matched it.
  Face({{0, 0, 0}, {64, 64, -64}, {0, 64, 0}});      // edge 0 along the diagonal
  Face({{96, 96, -96}, {32, 32, -32}, {96, 0, 0}});  // a collinear neighbour, corner at 32
  // A triangle across the diagonal's line: its first edge lies in the plane perpendicular to
  // the line through the line's first point (0, 0, 0), its ends 0.2 to either side of it.
  const Vec3 f = {0.57735026f, 0.57735026f, -0.57735026f};
  const Vec3 u = {0.70710678f, -0.70710678f, 0};
  const Vec3 v = {0.40824829f, 0.40824829f, 0.81649658f};
  Vec3 c = VectorScale(v, 50);
  Vec3 p = VectorMA(VectorMA(c, 100, u), -0.2f, f);
  Vec3 q = VectorMA(VectorMA(c, -100, u), 0.2f, f);
  Face({p, q, VectorMA(c, 100, v)});
  Fix();
  EXPECT_EQ(Surface(0)->numVerts, 4);
  EXPECT_TRUE(HasVertex(Surface(0), {32, 32, -32}));
  EXPECT_EQ(Surface(2)->numVerts, 3);
  EXPECT_FALSE(HasVertex(Surface(2), {0, 0, 0}));
}

TEST_F(TJunctions, ARingPastTheWindingLimitIsCutIntoPieces) {
  // 100 bricks of 2 units stand along the floor's edge y = 0: 99 of their corners lie inside it.
  const float area = 200.0f * 64;
  Rect(0, 0, 200, 64);
  for (int k = 0; k < 100; k++) Rect(2.0f * k, -8, 2.0f * k + 2, 0);
  Fix();
  int end = drawSurfTable.numMapDrawSurfs;
  ASSERT_GT(end, 101);
  std::vector<const DrawSurf*> pieces = {Surface(0)};
  for (int n = 101; n < end; n++) pieces.push_back(Surface(n));
  float total = 0;
  for (const DrawSurf* piece : pieces) {
    EXPECT_LE(piece->numVerts, MAX_FIXED_FACE_VERTS);
    EXPECT_GE(piece->numVerts, 3);
    total += SurfaceArea(piece);
  }
  EXPECT_NEAR(total, area, 0.01f);
  // Every brick corner is a vertex of a piece, and every chord between pieces joins vertices
  // both keep: no piece has a vertex inside another's edge.
  for (int k = 1; k < 100; k++) {
    bool found = false;
    for (const DrawSurf* piece : pieces) found |= HasVertex(piece, {2.0f * k, 0, 0});
    EXPECT_TRUE(found) << k;
  }
  for (const DrawSurf* a : pieces) {
    for (int i = 0; i < a->numVerts; i++) {
      Vec3 s = {a->verts[i].xyz[0], a->verts[i].xyz[1], 0};
      Vec3 e = {a->verts[(i + 1) % a->numVerts].xyz[0], a->verts[(i + 1) % a->numVerts].xyz[1], 0};
      Vec3 dir = VectorSubtract(e, s);
      float length = NormalizeVector(dir);
      for (const DrawSurf* b : pieces) {
        if (a == b) continue;
        for (int k = 0; k < b->numVerts; k++) {
          Vec3 off = VectorSubtract({b->verts[k].xyz[0], b->verts[k].xyz[1], 0}, s);
          float t = DotProduct(off, dir);
          float across = VectorLength(VectorMA(off, -t, dir));
          EXPECT_FALSE(t > 0.3f && t < length - 0.3f && across < 0.1f) << "a crack between pieces";
        }
      }
    }
  }
  EXPECT_EQ(surfaceState.tjunctions.splitFaces, 1);
}

}  // namespace
}  // namespace surfacetest
