/*
 * Builds box brushes, sends them through side culling, clipping into a tree and subdivision, and
 * compares the outcome with counts, areas and normals worked out by hand. Culling leaves its
 * result in flags on the brush sides; clipping appends draw surfaces to the global drawSurfTable,
 * and subdivision then cuts those up, so it has to run after the clip. Because the table is
 * shared, a test with several rounds either resets it or remembers the count it started from. The
 * expectations rely on the side order of Box: side 0 faces +x, side 4 is the top and side 5 the
 * bottom.
 */
#include "compiler/surfaces/sides.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "tests/compiler/surfaces/fixtures.h"
#include "tests/support/testsupport.h"

namespace surfacetest {
namespace {

using Sides = SurfaceTest;

// Adds up the flags themselves, so the sum is a count as long as culled holds 0 or 1.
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
  // In the touching case the +x face of the first box and the -x face of the second both lie on x
  // = 64 with the same outline, so one side goes on either brush.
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
    // Side 0 of the second box lies at x = 128, away from the shared plane x = 64, so the flag
    // cannot affect the coincident pair itself.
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
  // The boxes are those of the "touching face to face" case, which loses one side per brush; the
  // shared source is what brings the sum down to 0.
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
  // Expected areas: the top is 64 x 64 = 4096. Half of each wall's height of 64 is above z = 0,
  // giving 4 x 64 x 32 = 8192; unclipped walls would give 16384.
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
  // A side with no part left in the open ends with a null hull, so code that reads visibleHull has
  // to allow for null.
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

  // The box floats at z 10 to 26, clear of the floor, so the missing surfaces are due to the
  // nodraw shader and not to clipping.
  Brush* hidden = Box({0, 0, 10}, {16, 16, 26}, nodraw);
  Entity* e = EntityWith({hidden});
  Tree* tree = FloorTree();
  ClipSidesIntoTree(e, tree);
  EXPECT_EQ(drawSurfTable.numMapDrawSurfs, 0);
  FreeTree(tree);

  // One fog side: two surfaces facing opposite ways.
  Brush* fogBox = Box({0, 0, 10}, {16, 16, 26}, Shader("clear"));
  // Starts at 1 so that side 0 is left for the fog shader; with the others nodraw, both surfaces
  // must come from that one side.
  for (int i = 1; i < 6; i++) fogBox->sides[i].shader = nodraw;
  fogBox->sides[0].shader = fog;
  e = EntityWith({fogBox});
  e->firstDrawSurf = drawSurfTable.numMapDrawSurfs;
  tree = FloorTree();
  ClipSidesIntoTree(e, tree);
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 2);
  // Indexes 0 and 1 are right because the nodraw round above added nothing to the table.
  Vec3 n0 = SurfaceNormal(&drawSurfTable.mapDrawSurfs[0]), n1 = SurfaceNormal(&drawSurfTable.mapDrawSurfs[1]);
  EXPECT_NEAR(n0[0], 1.0f, 1e-5);
  EXPECT_NEAR(n1[0], -1.0f, 1e-5);
  // The normal stored in the vertices has to be reversed too, not just the facing of the surface.
  EXPECT_NEAR(drawSurfTable.mapDrawSurfs[1].verts[0].normal[0], -1.0f, 1e-5);
  FreeTree(tree);

  // An autosprite face keeps its whole winding, also below the floor, and is never split.
  sprite->subdivisions = 8;
  // Side 0 is 16 wide and 32 high, from z -16 to 16. Clipping at the floor would halve its area of
  // 512, and cutting by 8 would give 2 x 4 = 8 pieces.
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

// The extents are kept per axis as the largest over all pieces, so the three values may come from
// different pieces.
struct Pieces {
  int count = 0;
  float area = 0;
  Vec3 extentMax = {0, 0, 0};
};

// Sums up the surfaces from index first onwards. Entries without vertices are passed over, so an
// emptied slot counts neither as a piece nor towards the extents.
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
  // Pieces per axis are the length divided by 128, rounded up: 512 x 256 gives 4 x 2 = 8, exactly
  // 128 stays whole, and 129 already needs 2.
  const Case cases[] = {{{512, 64, 16}, 4}, {{128, 64, 16}, 1}, {{512, 256, 16}, 8}, {{129, 64, 16}, 2}};
  for (const Case& c : cases) {
    // Without the reset, LivePieces(0) would also count the pieces of the cases before.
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

// Rounds down, not towards zero, so -0.25 gives 0.75 and coordinates a whole number of repeats
// apart compare equal on both sides of 0.
float Fraction(float v) { return v - std::floor(v); }

TEST_F(Sides, SubdividedFacesOfAnEntityWithAnOriginKeepTheirTexturePlacement) {
  ShaderInfo* nodraw = Shader("nodraw");
  nodraw->surfaceFlags = SURF_NODRAW;
  ShaderInfo* tess = Shader("tess", 64, 64);
  tess->subdivisions = 128;
  Brush* b = Box({0, 0, 0}, {512, 64, 16}, nodraw);
  b->sides[4].shader = tess;
  // Neither 37 / 64 nor 21 / 64 is whole, so a texture placement that ignored the origin would
  // show up in the fractions.
  const Vec3 origin = {37, 21, 0};
  Entity* e = EntityWith({b}, origin);
  Tree* tree = TreeWith(Leaf(false));
  ClipSidesIntoTree(e, tree);
  SubdivideDrawSurfs(e);
  int pieces = 0;
  for (int i = 0; i < drawSurfTable.numMapDrawSurfs; i++) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    // The step adds 1 when k has just become 1, so a surface with vertices counts once and an
    // empty one not at all.
    for (int k = 0; k < ds->numVerts; k++, pieces += k == 1) {
      // s = (x + origin x) / 64, t = (y + origin y) / 64, up to a whole number.
      EXPECT_NEAR(Fraction(ds->verts[k].st[0]), Fraction((ds->verts[k].xyz[0] + origin[0]) / 64), 1e-4);
      EXPECT_NEAR(Fraction(ds->verts[k].st[1] + 1e-6f), Fraction((ds->verts[k].xyz[1] + origin[1]) / 64 + 1e-6f), 1e-4);
    }
  }
  // The cuts follow the brush's own coordinates: x 0 to 512 gives 4 pieces, while the moved range
  // 37 to 549 would touch 5 cells of 128.
  EXPECT_EQ(pieces, 4);
  FreeTree(tree);
}

// The pieces of the depth-first split, front part first, as the recursive form of the
// subdivision makes them: the reference the iterative one must match piece for piece.
void ReferenceSubdivide(Winding* w, float size, std::vector<std::vector<Vec3>>& pieces) {
  Vec3 mins, maxs;
  ComputeWindingBounds(w, mins, maxs);
  for (int axis = 0; axis < 3; axis++) {
    // The cast drops the fraction towards zero. With size 0.25 a piece starting at -39.75 gets low
    // = -39, so the next cut is at -38.75, a whole unit further on.
    int low = static_cast<int>(size * std::floor(mins[axis] / size));
    int high = static_cast<int>(size * std::ceil(maxs[axis] / size));
    if (high - low <= size) continue;
    Vec3 normal = {0, 0, 0};
    // The normal points down the axis, so front is the part below low + size. Recursing into it
    // first gives pieces in ascending order along the axis.
    normal[axis] = -1.0f;
    Winding *front, *back;
    ClipWinding(w, normal, -(low + size), ON_EPSILON, &front, &back);
    if (front && back) {
      // This function owns the winding it is given: it is freed here once split, or at the end
      // once its points are recorded.
      FreeWinding(w);
      ReferenceSubdivide(front, size, pieces);
      ReferenceSubdivide(back, size, pieces);
      return;
    }
    // The cut missed the winding, so the surviving part replaces it and the next axis is tried
    // with fresh bounds.
    Winding* piece = front ? front : back;
    if (!piece) break;
    FreeWinding(w);
    w = piece;
    ComputeWindingBounds(w, mins, maxs);
  }
  std::vector<Vec3>& points = pieces.emplace_back();
  for (int i = 0; i < w->numPoints; i++) points.push_back(w->p[i]);
  FreeWinding(w);
}

// Rounds to the nearest 1/8, halves upwards: 0.3 becomes floor(2.9) / 8 = 0.25. The emitted
// vertices are compared exactly with reference points rounded this way.
float SnapToEighth(float v) { return std::floor(v * 8 + 0.5f) * 0.125f; }

TEST_F(Sides, SubdivisionGivesTheDepthFirstPiecesInOrder) {
  struct Case {
    Vec3 mins, maxs;
    float size;
  };
  const Case cases[] = {
      {{0, 0, 0}, {512, 256, 16}, 128},
      {{-300, -70, 0}, {130, 90, 16}, 64},
      {{-40, 0, 0}, {3, 1, 16}, 0.25f},  // whole-number grid lines: one cut per unit below 0
      {{-5, -5, 0}, {5, 5, 16}, 3},
  };
  for (const Case& c : cases) {
    ResetDrawSurfs();
    ShaderInfo* tess = Shader("tess");
    tess->subdivisions = c.size;
    Brush* b = Box(c.mins, c.maxs, tess);
    EntityWith({b});
    std::vector<std::vector<Vec3>> expected;
    // A duplicate is passed because the reference frees its argument, and the side's winding is
    // needed again below.
    ReferenceSubdivide(DuplicateWinding(b->sides[4].winding), c.size, expected);

    DrawSurf* ds = DrawSurfaceForSide(b, &b->sides[4], b->sides[4].winding, {0, 0, 0});
    // Taken after the surface to be split has been added, so the difference in the count covers
    // just the pieces.
    int first = drawSurfTable.numMapDrawSurfs;
    SubdivideDrawSurf(ds, DuplicateWinding(b->sides[4].winding), c.size, {0, 0, 0});
    ASSERT_EQ(drawSurfTable.numMapDrawSurfs - first, static_cast<int>(expected.size())) << c.size;
    for (size_t i = 0; i < expected.size(); i++) {
      const DrawSurf& piece = drawSurfTable.mapDrawSurfs[first + static_cast<int>(i)];
      ASSERT_EQ(piece.numVerts, static_cast<int>(expected[i].size())) << "piece " << i;
      for (int k = 0; k < piece.numVerts; k++)
        for (int a = 0; a < 3; a++) EXPECT_EQ(piece.verts[k].xyz[a], SnapToEighth(expected[i][k][a])) << "piece " << i;
    }
  }
}

// A face 20,000 units long with "tesssize" 0.25 is cut into a slab per unit below 0: that many
// pieces must not take that many stack frames. Run on a thread with a small stack, in a child so
// that an overflow ends only the child.
TEST_F(Sides, ALongFaceWithATinyTesssizeNeedsNoDeepStack) {
  RunResult run = RunInChild(
      [](void*) {
        ShaderInfo* tess = NewShaderInfo();
        CopyShaderName(tess->shader, "tess", "Shader name");
        tess->width = tess->height = 64;
        tess->subdivisions = 0.25f;
        Brush* b = Box({-20000, 0, 0}, {0, 0.25f, 16}, tess);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // 256 KB over 20,000 pieces leaves about 13 bytes per piece, too little for a stack frame
        // each.
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        auto body = [](void* brush) -> void* {
          Brush* box = static_cast<Brush*>(brush);
          DrawSurf* ds = DrawSurfaceForSide(box, &box->sides[4], box->sides[4].winding, {0, 0, 0});
          SubdivideDrawSurf(ds, DuplicateWinding(box->sides[4].winding), 0.25f, {0, 0, 0});
          return nullptr;
        };
        // The exit codes tell the stages apart: 3 for no thread, 4 for too few pieces. A stack
        // overflow shows as a signal instead.
        if (pthread_create(&thread, &attr, body, b) != 0) _exit(3);
        // Joining first makes sure the table is complete before its count is read.
        pthread_join(thread, nullptr);
        if (drawSurfTable.numMapDrawSurfs < 20000) _exit(4);
      },
      nullptr);
  EXPECT_EQ(run.signal, 0) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace surfacetest
