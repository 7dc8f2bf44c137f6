#include "compiler/surfaces/sides.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/compiler/surfaces/fixtures.h"

namespace surfacetest {
namespace {

using Sides = SurfaceTest;

int CulledCount(const Brush* b) {
  int n = 0;
  for (int i = 0; i < b->sideCount; i++) n += b->sides[i].culled;
  return n;
}

TEST_F(Sides, CullingBetweenTwoBrushes) {
  struct Case {
    const char* name;
    Vec3 secondMins, secondMaxs;
    bool translucentSecond;
    bool nodrawSideOnSecond;  // one side far from the first brush
    int culledFirst, culledSecond;
  };
  const Case cases[] = {
      {"touching face to face", {64, 0, 0}, {128, 64, 64}, false, false, 1, 1},
      {"identical", {0, 0, 0}, {64, 64, 64}, false, false, 6, 6},
      {"apart", {80, 0, 0}, {144, 64, 64}, false, false, 0, 0},
      {"translucent neighbour hides nothing", {64, 0, 0}, {128, 64, 64}, true, false, 0, 1},
      // The nodraw side stops the hidden test; the coincident faces still cull the first.
      {"neighbour with a nodraw side", {64, 0, 0}, {128, 64, 64}, false, true, 1, 1},
      {"inside a bigger brush", {-16, -16, -16}, {80, 80, 80}, false, false, 6, 0},
  };
  for (const Case& c : cases) {
    ShaderInfo* wall = Shader("wall");
    ShaderInfo* glass = Shader("glass");
    glass->contentFlags = CONTENTS_SOLID | CONTENTS_TRANSLUCENT;
    Brush* a = Box({0, 0, 0}, {64, 64, 64}, wall);
    Brush* b = Box(c.secondMins, c.secondMaxs, c.translucentSecond ? glass : wall);
    if (c.nodrawSideOnSecond) b->sides[0].surfaceFlags |= SURF_NODRAW;
    Entity* e = EntityWith({a, b});
    CullSides(e);
    EXPECT_EQ(CulledCount(a), c.culledFirst) << c.name;
    EXPECT_EQ(CulledCount(b), c.culledSecond) << c.name;
  }
}

TEST_F(Sides, PiecesOfOneMapBrushNeverCullEachOther) {
  ShaderInfo* wall = Shader("wall");
  Brush* a = Box({0, 0, 0}, {64, 64, 64}, wall);
  Brush* b = Box({64, 0, 0}, {128, 64, 64}, wall);
  b->sourceBrush = a;
  CullSides(EntityWith({a, b}));
  EXPECT_EQ(CulledCount(a) + CulledCount(b), 0);
}

TEST_F(Sides, HalfSunkBoxShowsOnlyItsExposedPart) {
  Brush* b = Box({0, 0, -32}, {64, 64, 32}, Shader("crate"));
  Entity* e = EntityWith({b});
  Tree* tree = FloorTree();
  ClipSidesIntoTree(e, tree);
  // Top and the four walls above the floor; the bottom is buried.
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 5);
  float walls = 0, top = 0;
  for (int i = 0; i < drawSurfTable.numMapDrawSurfs; i++) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    for (int k = 0; k < ds->numVerts; k++) EXPECT_GE(ds->verts[k].xyz[2], -0.001f);
    if (ds->side == &b->sides[4])
      top += SurfaceArea(ds);
    else
      walls += SurfaceArea(ds);
  }
  EXPECT_NEAR(top, 64 * 64, 0.5);
  EXPECT_NEAR(walls, 4 * 64 * 32, 0.5);
  EXPECT_EQ(b->sides[5].visibleHull, nullptr);
  FreeTree(tree);
}

TEST_F(Sides, NodrawFogAndAutospriteFaces) {
  ShaderInfo* nodraw = Shader("nodraw");
  nodraw->surfaceFlags = SURF_NODRAW;
  ShaderInfo* fog = Shader("fog");
  fog->contentFlags = CONTENTS_FOG;
  ShaderInfo* sprite = Shader("sprite");
  sprite->autosprite = true;

  Brush* hidden = Box({0, 0, 10}, {16, 16, 26}, nodraw);
  Entity* e = EntityWith({hidden});
  Tree* tree = FloorTree();
  ClipSidesIntoTree(e, tree);
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 0);
  FreeTree(tree);

  // One fog side: two surfaces facing opposite ways.
  Brush* fogBox = Box({0, 0, 10}, {16, 16, 26}, Shader("clear"));
  for (int i = 1; i < 6; i++) fogBox->sides[i].shader = nodraw;
  fogBox->sides[0].shader = fog;
  e = EntityWith({fogBox});
  e->firstDrawSurf = drawSurfTable.numMapDrawSurfs;
  tree = FloorTree();
  ClipSidesIntoTree(e, tree);
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 2);
  Vec3 n0 = SurfaceNormal(&drawSurfTable.mapDrawSurfs[0]), n1 = SurfaceNormal(&drawSurfTable.mapDrawSurfs[1]);
  EXPECT_NEAR(n0[0], 1.0f, 1e-5);
  EXPECT_NEAR(n1[0], -1.0f, 1e-5);
  EXPECT_NEAR(drawSurfTable.mapDrawSurfs[1].verts[0].normal[0], -1.0f, 1e-5);
  FreeTree(tree);

  // An autosprite face keeps its whole winding, also below the floor, and is never split.
  sprite->subdivisions = 8;
  Brush* spriteBox = Box({0, 0, -16}, {16, 16, 16}, nodraw);
  spriteBox->sides[0].shader = sprite;
  int first = drawSurfTable.numMapDrawSurfs;
  e = EntityWith({spriteBox});
  tree = FloorTree();
  ClipSidesIntoTree(e, tree);
  SubdivideDrawSurfs(e);
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, first + 1);
  EXPECT_NEAR(SurfaceArea(&drawSurfTable.mapDrawSurfs[first]), 32 * 16, 0.5);
  FreeTree(tree);
}

struct Pieces {
  int count = 0;
  float area = 0;
  Vec3 extentMax = {0, 0, 0};
};

Pieces LivePieces(int first) {
  Pieces p;
  for (int i = first; i < drawSurfTable.numMapDrawSurfs; i++) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    if (!ds->numVerts) continue;
    p.count++;
    p.area += SurfaceArea(ds);
    Vec3 mins, maxs;
    ResetBounds(mins, maxs);
    for (int k = 0; k < ds->numVerts; k++)
      ExtendBounds({ds->verts[k].xyz[0], ds->verts[k].xyz[1], ds->verts[k].xyz[2]}, mins, maxs);
    for (int k = 0; k < 3; k++) p.extentMax[k] = std::max(p.extentMax[k], maxs[k] - mins[k]);
  }
  return p;
}

TEST_F(Sides, SubdivisionByTesssize) {
  struct Case {
    Vec3 maxs;  // of a box from the origin; the top face is split
    int pieces;
  };
  const Case cases[] = {{{512, 64, 16}, 4}, {{128, 64, 16}, 1}, {{512, 256, 16}, 8}, {{129, 64, 16}, 2}};
  for (const Case& c : cases) {
    ResetDrawSurfs();
    ShaderInfo* nodraw = Shader("nodraw");
    nodraw->surfaceFlags = SURF_NODRAW;
    ShaderInfo* tess = Shader("tess");
    tess->subdivisions = 128;
    Brush* b = Box({0, 0, 0}, c.maxs, nodraw);
    b->sides[4].shader = tess;
    Entity* e = EntityWith({b});
    Tree* tree = TreeWith(Leaf(false));
    ClipSidesIntoTree(e, tree);
    SubdivideDrawSurfs(e);
    Pieces p = LivePieces(0);
    EXPECT_EQ(p.count, c.pieces) << c.maxs[0] << " x " << c.maxs[1];
    EXPECT_NEAR(p.area, c.maxs[0] * c.maxs[1], 0.5);
    EXPECT_LE(p.extentMax[0], 128.1f);
    EXPECT_LE(p.extentMax[1], 128.1f);
    FreeTree(tree);
  }
}

float Fraction(float v) { return v - std::floor(v); }

TEST_F(Sides, SubdividedFacesOfAnEntityWithAnOriginKeepTheirTexturePlacement) {
  ShaderInfo* nodraw = Shader("nodraw");
  nodraw->surfaceFlags = SURF_NODRAW;
  ShaderInfo* tess = Shader("tess", 64, 64);
  tess->subdivisions = 128;
  Brush* b = Box({0, 0, 0}, {512, 64, 16}, nodraw);
  b->sides[4].shader = tess;
  const Vec3 origin = {37, 21, 0};
  Entity* e = EntityWith({b}, origin);
  Tree* tree = TreeWith(Leaf(false));
  ClipSidesIntoTree(e, tree);
  SubdivideDrawSurfs(e);
  int pieces = 0;
  for (int i = 0; i < drawSurfTable.numMapDrawSurfs; i++) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    for (int k = 0; k < ds->numVerts; k++, pieces += k == 1) {
      // s = (x + origin x) / 64, t = (y + origin y) / 64, up to a whole number.
      EXPECT_NEAR(Fraction(ds->verts[k].st[0]), Fraction((ds->verts[k].xyz[0] + origin[0]) / 64), 1e-4);
      EXPECT_NEAR(Fraction(ds->verts[k].st[1] + 1e-6f), Fraction((ds->verts[k].xyz[1] + origin[1]) / 64 + 1e-6f), 1e-4);
    }
  }
  EXPECT_EQ(pieces, 4);
  FreeTree(tree);
}

}  // namespace
}  // namespace surfacetest
