/*
 * Checks how brushes are built from planes, measured, cut, copied, pushed into a tree and dumped
 * as map text. Helpers turn lists of outward planes into brushes with windings, and the tests
 * compare areas, volumes and plane numbers with values worked out by hand. Planes sit in a global
 * table in facing pairs, so flipping the lowest bit of a plane number gives the same plane seen
 * from the other side. The fixture resets global state and compares the number of live windings
 * before and after, so a test has to release the brushes it creates or hand them to a tree that
 * does.
 */
#include "compiler/geometry/brush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/console.h"
#include "common/settings.h"
#include "common/state.h"
#include "compiler/shaders/shaders.h"
#include "compiler/tree/brushfilter.h"
#include "compiler/tree/tree.h"
#include "tests/support/testsupport.h"

namespace {

// One half-space of a brush. The distance is measured along the unit normal, so the face of a box
// at x = 16 that looks towards -x has distance -16.
struct SidePlane {
  Vec3 normal;  // pointing out of the brush
  float dist;
  bool bevel = false;
  bool backSide = false;
};

// Builds a brush whose sides keep the order of the given planes. Normals are brought to unit
// length but distances are not rescaled, so a slanted plane must come with the distance that fits
// its unit normal. The caller owns the result.
Brush* BrushFromPlanes(const std::vector<SidePlane>& planes) {
  Brush* b = NewBrush(static_cast<int>(planes.size()));
  for (const SidePlane& p : planes) {
    Vec3 n = p.normal;
    float d = p.dist;
    NormalizeVector(n);
    // NewBrush is given room for every plane, while sideCount grows as the sides are filled in.
    BrushSide& side = b->sides[b->sideCount++];
    side.planeNum = FloatPlane(n, d);
    side.bevel = p.bevel;
    side.backSide = p.backSide;
  }
  // Pieces and copies carry this pointer on, which lets the tests trace them back to the brush
  // they came from.
  b->sourceBrush = b;
  b->portalAreas[0] = b->portalAreas[1] = -1;
  // This has to come last, since a face is what remains of its plane after the other sides have
  // clipped it.
  BuildBrushWindings(b);
  return b;
}

// The order is +x, -x, +y, -y, +z, -z, and tests depend on it: sides[2] is the +y face, sides[5]
// the last one, and a plane added afterwards becomes sides[6].
std::vector<SidePlane> BoxPlanes(Vec3 mins, Vec3 maxs) {
  return {{{1, 0, 0}, maxs[0]},   {{-1, 0, 0}, -mins[0]}, {{0, 1, 0}, maxs[1]},
          {{0, -1, 0}, -mins[1]}, {{0, 0, 1}, maxs[2]},   {{0, 0, -1}, -mins[2]}};
}

Brush* Box(Vec3 mins, Vec3 maxs) { return BrushFromPlanes(BoxPlanes(mins, maxs)); }

int PlaneNum(Vec3 normal, float dist) {
  NormalizeVector(normal);
  return FloatPlane(normal, dist);
}

class Brushes : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllState();
    // Taken after the reset, so that windings freed by the reset do not count against the test.
    windingsBefore = WindingsInUse();
  }
  void TearDown() override {
    EXPECT_EQ(WindingsInUse(), windingsBefore) << "windings leaked";
    ResetAllState();
  }
  long windingsBefore = 0;
};

TEST_F(Brushes, BoxWindingsBoundsAndVolume) {
  Brush* b = Box({0, 0, 0}, {64, 64, 64});
  for (int i = 0; i < b->sideCount; i++) {
    ASSERT_NE(b->sides[i].winding, nullptr);
    // A face is 64 * 64 = 4096 and the volume below 64 * 4096 = 262144; later tests reuse both
    // numbers.
    EXPECT_FLOAT_EQ(ComputeWindingArea(b->sides[i].winding), 4096.0f);
    // Each face reproduces its plane.
    Vec3 n;
    float d;
    ComputeWindingPlane(b->sides[i].winding, n, d);
    const Plane& p = planeTable.mapPlanes[b->sides[i].planeNum];
    EXPECT_TRUE(VectorsEqual(n, p.normal));
    EXPECT_NEAR(d, p.dist, 0.001f);
  }
  EXPECT_TRUE(VectorsEqual(b->mins, {0, 0, 0}));
  EXPECT_TRUE(VectorsEqual(b->maxs, {64, 64, 64}));
  EXPECT_FLOAT_EQ(ComputeBrushVolume(b), 262144.0f);
  // A null brush has volume 0, which lets RandomCutsKeepTheVolume add up both pieces without
  // checking for null.
  EXPECT_EQ(ComputeBrushVolume(nullptr), 0.0f);
  ReleaseBrush(b);

  // Out of the world, or flat.
  Brush* big = Box({0, 0, 0}, {70000, 64, 64});
  EXPECT_FALSE(ComputeBrushBounds(big));
  ReleaseBrush(big);
}

TEST_F(Brushes, BevelAndBackSidesClipNoOtherSide) {
  struct Case {
    bool bevel, backSide;
    // The +y face is 64 by 64. A plain side at x = 32 halves it to 32 * 64 = 2048, while a bevel
    // or back side leaves it at 4096.
    float clippedFaceArea;  // area of the +y face with an extra side at x = 32
  } cases[] = {{false, false, 32 * 64}, {true, false, 64 * 64}, {false, true, 64 * 64}};
  for (const Case& c : cases) {
    std::vector<SidePlane> planes = BoxPlanes({0, 0, 0}, {64, 64, 64});
    planes.push_back({{1, 0, 0}, 32, c.bevel, c.backSide});
    Brush* b = BrushFromPlanes(planes);
    EXPECT_FLOAT_EQ(ComputeWindingArea(b->sides[2].winding), c.clippedFaceArea);
    ReleaseBrush(b);
  }
}

TEST_F(Brushes, CubeCutAtSeveralDistances) {
  // The cube has 4096 units of volume per unit of x, so a cut at 10 leaves 54 * 4096 in front and
  // 10 * 4096 behind. At 63.95 only 0.05 would lie in front, too thin to split, so a whole copy
  // goes to the back; 0.05 is the same case mirrored.
  struct Case {
    float x;
    float frontVolume, backVolume;  // -1: no piece
    bool wholeCopy;                 // the surviving piece is the unsplit brush
  } cases[] = {
      {10, 54 * 4096, 10 * 4096, false},
      {32, 32 * 4096, 32 * 4096, false},
      {63.5f, 0.5f * 4096, 63.5f * 4096, false},
      {63.95f, -1, 262144, true},
      {64.05f, -1, 262144, true},
      {0.05f, 262144, -1, true},
      {-3, 262144, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    Brush* cube = Box({0, 0, 0}, {64, 64, 64});
    Brush *front, *back;
    int split = PlaneNum({1, 0, 0}, c.x);
    CutBrush(cube, split, &front, &back);
    // Since a null brush measures 0, -1 is used to tell a missing piece from an empty one.
    EXPECT_FLOAT_EQ(front ? ComputeBrushVolume(front) : -1.0f, c.frontVolume);
    EXPECT_FLOAT_EQ(back ? ComputeBrushVolume(back) : -1.0f, c.backVolume);
    for (Brush* piece : {front, back}) {
      if (!piece) continue;
      // A cut piece loses the face that lies wholly on the other side and gains the cap, so it has
      // six sides again.
      ASSERT_EQ(piece->sideCount, 6);
      // A cut piece ends with the cap: the split plane facing out of the piece.
      int last = piece->sides[5].planeNum;
      // Normals point outwards. The back piece ends where the split plane begins, so its cap is
      // the plane itself, while the front piece needs the opposite facing, split ^ 1.
      EXPECT_EQ(last, c.wholeCopy ? cube->sides[5].planeNum : piece == front ? split ^ 1 : split);
      EXPECT_EQ(piece->sourceBrush, cube);
      EXPECT_EQ(piece->next, nullptr);
      ReleaseBrush(piece);
    }
    ReleaseBrush(cube);
  }
}

TEST_F(Brushes, RandomCutsKeepTheVolume) {
  // The fixed seed makes the engine give the same number sequence in each run.
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(-1, 1), offset(-30, 30);
  int both = 0;
  for (int i = 0; i < 300; i++) {
    Brush* cube = Box({0, 0, 0}, {64, 64, 64});
    Vec3 n = {unit(rng), unit(rng), unit(rng)};
    // NormalizeVector returns the former length. A very short random vector gives a poor
    // direction, so a fixed axis replaces it.
    if (NormalizeVector(n) < 0.1f) n = {0, 0, 1};
    // The plane starts at the cube's centre and moves by at most 30. The nearest faces are 32
    // away, so it always passes through the inside of the cube.
    float dist = DotProduct(n, {32, 32, 32}) + offset(rng);
    Brush *front, *back;
    CutBrush(cube, FloatPlane(n, dist), &front, &back);
    float sum = ComputeBrushVolume(front) + ComputeBrushVolume(back);
    // If a cut falls back to a whole copy, the other piece is null and counts as 0, so the sum
    // still has to match.
    EXPECT_NEAR(sum, 262144.0f, 262144.0f * 1e-4f) << "cut " << i;
    if (front && back) {
      both++;
      // The caps are the same polygon facing both ways.
      const BrushSide& fc = front->sides[front->sideCount - 1];
      const BrushSide& bc = back->sides[back->sideCount - 1];
      EXPECT_EQ(fc.planeNum ^ 1, bc.planeNum);
      EXPECT_EQ(fc.shader, nullptr);
      EXPECT_FLOAT_EQ(ComputeWindingArea(fc.winding), ComputeWindingArea(bc.winding));
    }
    if (front) ReleaseBrush(front);
    if (back) ReleaseBrush(back);
    ReleaseBrush(cube);
  }
  EXPECT_GT(both, 250);
}

TEST_F(Brushes, SliverAndTinyCutsFallBack) {
  settings.verbose = true;
  // A sliver below volume 1 vanishes; the other side keeps the cut piece.
  Brush* bar = Box({0, 0, 0}, {10, 1, 1});
  Brush *front, *back;
  // The part behind the plane has volume 0.5 * 1 * 1 = 0.5, below the limit of 1, and is dropped.
  // The front is still the cut piece of 9.5 and not a copy of the whole bar.
  CutBrush(bar, PlaneNum({1, 0, 0}, 0.5f), &front, &back);
  EXPECT_EQ(back, nullptr);
  ASSERT_NE(front, nullptr);
  EXPECT_FLOAT_EQ(ComputeBrushVolume(front), 9.5f);
  ReleaseBrush(front);
  ReleaseBrush(bar);

  // A spike cut just below its tip leaves a tiny mid face: the whole brush goes where it
  // reaches farther.
  std::vector<SidePlane> spike = {{{0, 0, -1}, 0}, {{0, -1, 0}, 0}, {{-1, 0, 0}, 0}, {{1, 1, 0.1f}, 0}};
  Vec3 slant = {1, 1, 0.1f};
  NormalizeVector(slant);
  // Scaling the normal scales the distance too. slant[0] is now 1 / length, which makes the plane
  // x + y + 0.1z = 1 and puts the tip at z = 10.
  spike[3].dist = slant[0];
  struct Case {
    Vec3 normal;
    float dist;
    bool toFront;
  } cases[] = {{{0, 0, 1}, 9.7f, false}, {{0, 0, -1}, -9.7f, true}};
  for (const Case& c : cases) {
    Brush* b = BrushFromPlanes(spike);
    ASSERT_NEAR(b->maxs[2], 10.0f, 0.1f);
    // At z = 9.7 the cross-section is a triangle with legs of about 0.03, too small for a mid
    // face. The spike reaches 9.7 to one side and about 0.3 to the other, so it goes whole to the
    // longer side; the flipped plane swaps front and back.
    CutBrush(b, PlaneNum(c.normal, c.dist), &front, &back);
    Brush* kept = c.toFront ? front : back;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(c.toFront ? back : front, nullptr);
    EXPECT_EQ(kept->sideCount, 4);
    ReleaseBrush(kept);
    EXPECT_EQ(BrushDominantSide(b, planeTable.mapPlanes[PlaneNum(c.normal, c.dist)]),
              c.toFront ? PSIDE_FRONT : PSIDE_BACK);
    ReleaseBrush(b);
  }
  // Equal reach on both sides (no points at all) counts as front.
  Brush* empty = NewBrush(0);
  EXPECT_EQ(BrushDominantSide(empty, planeTable.mapPlanes[0]), PSIDE_FRONT);
  ReleaseBrush(empty);
}

TEST_F(Brushes, SideWithoutWindingVanishesFromBothPieces) {
  std::vector<SidePlane> planes = BoxPlanes({0, 0, 0}, {64, 64, 64});
  planes.push_back({{1, 0, 0}, 100});  // lies outside the box: clipped away entirely
  Brush* b = BrushFromPlanes(planes);
  int outside = b->sides[6].planeNum;
  ASSERT_EQ(b->sides[6].winding, nullptr);
  Brush *front, *back;
  CutBrush(b, PlaneNum({1, 0, 0}, 32), &front, &back);
  ASSERT_TRUE(front && back);
  for (Brush* piece : {front, back}) {
    // Of seven sides, a piece loses the one without a winding and the far x face, then gains the
    // cap: 7 - 2 + 1 = 6.
    EXPECT_EQ(piece->sideCount, 6);
    for (int i = 0; i < piece->sideCount; i++) {
      EXPECT_NE(piece->sides[i].planeNum, outside);
      EXPECT_NE(piece->sides[i].winding, nullptr);
    }
    ReleaseBrush(piece);
  }
  ReleaseBrush(b);
}

// The cap is clipped by other rules than the brush's own faces: a bevel at x = 32 does cut it,
// here from 64 * 64 to 32 * 64, though the same bevel left the +y face whole.
TEST_F(Brushes, CutMidFaceIsClippedByBevelsButNotBackSides) {
  struct Case {
    bool bevel, backSide;
    float capArea;
  } cases[] = {{true, false, 32 * 64}, {false, true, 64 * 64}};
  for (const Case& c : cases) {
    std::vector<SidePlane> planes = BoxPlanes({0, 0, 0}, {64, 64, 64});
    planes.push_back({{1, 0, 0}, 32, c.bevel, c.backSide});
    Brush* b = BrushFromPlanes(planes);
    Brush *front, *back;
    CutBrush(b, PlaneNum({0, 0, 1}, 32), &front, &back);
    ASSERT_TRUE(front && back);
    // The cap is the last side of a cut piece.
    EXPECT_FLOAT_EQ(ComputeWindingArea(back->sides[back->sideCount - 1].winding), c.capArea);
    ReleaseBrush(front);
    ReleaseBrush(back);
    ReleaseBrush(b);
  }
}

TEST_F(Brushes, DuplicateCopiesWindingsAndSharesHulls) {
  Brush* b = Box({0, 0, 0}, {64, 64, 64});
  Winding* hull = DuplicateWinding(b->sides[0].winding);
  b->sides[0].visibleHull = hull;
  b->next = b;  // copied as it is
  Brush* c = DuplicateBrush(b);
  EXPECT_EQ(c->sideCount, 6);
  EXPECT_EQ(c->sides[0].visibleHull, hull);
  EXPECT_NE(c->sides[0].winding, b->sides[0].winding);
  EXPECT_EQ(c->sides[0].winding->numPoints, 4);
  EXPECT_EQ(c->sourceBrush, b);
  ReleaseBrush(c);
  ReleaseBrush(b);
  // Both brushes pointed to this hull and neither release freed it, so it is freed once, by hand,
  // after them.
  FreeWinding(hull);
}

// A tree of one node on the plane x = 32 with two leafs.
struct TwoLeafTree {
  // These members are set up before the constructor body runs, so the body only has to link them.
  Tree* tree = NewTree();
  Node* front = NewNode();
  Node* back = NewNode();
  TwoLeafTree() {
    Node* head = NewNode();
    head->planeNum = PlaneNum({1, 0, 0}, 32);
    // Child 0 is the front side, x above 32, and child 1 the back.
    head->children[0] = front;
    head->children[1] = back;
    // A plane number of -1 marks a leaf.
    front->planeNum = back->planeNum = -1;
    front->parent = back->parent = head;
    tree->headNode = head;
  }
  // Brushes pushed into the leafs are freed here as well, so tests do not release them. A local
  // tree is destroyed at the end of the test body, before TearDown counts the windings.
  ~TwoLeafTree() { ReleaseTree(tree); }
};

TEST_F(Brushes, PushIntoTreeSetsLeafFlags) {
  struct Case {
    // The first two flags are the leaf's state before the push, the last two the state expected
    // after it.
    const char* what;
    bool leafOpaque, leafAreaPortal;
    bool brushOpaque, brushDetail;
    int contents;
    bool opaque, areaPortal;
  } cases[] = {
      {"opaque brush clears areaportal", false, true, true, false, CONTENTS_SOLID, true, false},
      {"areaportal brush marks open leaf", false, false, false, false, CONTENTS_AREAPORTAL, false, true},
      {"areaportal brush never marks opaque leaf", true, false, false, false, CONTENTS_AREAPORTAL, true, false},
      {"detail brush changes nothing", false, false, true, true, CONTENTS_SOLID | CONTENTS_AREAPORTAL, false, false},
      {"clear brush changes nothing", false, true, false, false, CONTENTS_WATER, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoLeafTree t;
    for (Node* leaf : {t.front, t.back}) {
      leaf->opaque = c.leafOpaque;
      leaf->areaPortal = c.leafAreaPortal;
    }
    Brush* b = Box({0, 0, 0}, {64, 64, 64});
    b->isOpaque = c.brushOpaque;
    b->isDetail = c.brushDetail;
    b->contentFlags = c.contents;
    // The result counts the leafs reached. The brush spans x 0 to 64 and is split at 32, so each
    // leaf gets a half of 32 * 4096 = 131072.
    EXPECT_EQ(PushBrushIntoTree_r(b, t.tree->headNode), 2);
    for (Node* leaf : {t.front, t.back}) {
      EXPECT_EQ(CountBrushes(leaf->brushList), 1);
      EXPECT_EQ(leaf->opaque, c.opaque);
      EXPECT_EQ(leaf->areaPortal, c.areaPortal);
    }
    EXPECT_FLOAT_EQ(ComputeBrushVolume(t.front->brushList), 131072.0f);
  }
  EXPECT_EQ(PushBrushIntoTree_r(nullptr, nullptr), 0);
}

// A brush the node plane does not split is handed down as it is, not copied; CutBrush still
// returns a copy.
TEST_F(Brushes, PushIntoTreeHandsAnUnsplitBrushDown) {
  TwoLeafTree t;
  const int plane = t.tree->headNode->planeNum;
  struct Case {
    const char* what;
    Vec3 mins, maxs;
    bool front;
  } cases[] = {
      {"behind", {0, 0, 0}, {16, 16, 16}, false},
      {"in front", {40, 0, 0}, {48, 16, 16}, true},
      {"reaching less than 0.1 past the plane", {0, 0, 0}, {32.05f, 16, 16}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Brush* b = Box(c.mins, c.maxs);
    Brush *front, *back;
    // For an unsplit brush this only reports the side and leaves both pieces null, which allows
    // the push below to pass on the original pointer.
    EXPECT_EQ(CutBrushPieces(b, plane, &front, &back), c.front ? PSIDE_FRONT : PSIDE_BACK);
    EXPECT_EQ(front, nullptr);
    EXPECT_EQ(back, nullptr);
    CutBrush(b, plane, &front, &back);
    Brush* copy = c.front ? front : back;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, b);
    ReleaseBrush(copy);

    Node* leaf = c.front ? t.front : t.back;
    EXPECT_EQ(PushBrushIntoTree_r(b, t.tree->headNode), 1);
    // The leaf now owns the brush, so the test does not release it. New brushes go to the head of
    // the list, so this also holds when an earlier case filled the same leaf.
    EXPECT_EQ(leaf->brushList, b);
  }
}

TEST_F(Brushes, FiltersSplitStructuralFromDetail) {
  TwoLeafTree t;
  Brush* a = Box({0, 0, 0}, {16, 16, 16});   // back leaf only
  Brush* b = Box({40, 0, 0}, {48, 16, 16});  // front leaf only
  Brush* d = Box({0, 0, 0}, {64, 16, 16});   // both leafs
  d->isDetail = true;
  a->next = b;
  b->next = d;
  settings.verbose = true;
  testing::internal::CaptureStdout();
  // Structural brushes go in first, so the detail piece ends up at the head of the back leaf's
  // list. Brush d spans both leafs, which is why one detail brush gives two references.
  FilterStructuralBrushesIntoTree(a, t.tree);
  FilterDetailBrushesIntoTree(a, t.tree);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "----- FilterStructuralBrushesIntoTree -----\n"
            "    2 structural brushes\n"
            "    2 cluster references\n"
            "----- FilterDetailBrushesIntoTree -----\n"
            "    1 detail brushes\n"
            "    2 cluster references\n");
  // Leaf lists take each brush at the head.
  ASSERT_EQ(CountBrushes(t.back->brushList), 2);
  EXPECT_TRUE(t.back->brushList->isDetail);
  // The leafs hold copies that point back to the entity's brushes. The entity's own list therefore
  // stays whole and is released separately from the tree.
  EXPECT_EQ(t.back->brushList->next->sourceBrush, a);
  EXPECT_EQ(CountBrushes(a), 3);  // the entity's list is untouched
  ReleaseBrushList(a);
}

TEST_F(Brushes, DumpBrushesAsMap) {
  TempDir dir;
  // Two sides do not enclose a volume and no windings are built, so the dump has to work from the
  // planes alone.
  Brush* b = NewBrush(2);
  b->sides[0].planeNum = PlaneNum({1, 0, 0}, 64);
  b->sides[1].planeNum = PlaneNum({0, 0, -1}, 0);
  b->sideCount = 2;
  testing::internal::CaptureStdout();
  DumpBrushesAsMap(dir / "fakemap.map", b);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "writing " + (dir / "fakemap.map") + "\n");
  // Each line has three points lying on the side's plane: x is 64 in all three on the first line,
  // z is 0 on the second.
  EXPECT_EQ(ReadTextFile(dir / "fakemap.map"),
            "{\n\"classname\" \"worldspawn\"\n{\n"
            "( 64 -65536 65536 ) ( 64 65536 65536 ) ( 64 65536 -65536 ) notexture 0 0 0 1 1\n"
            "( 65536 -65536 0 ) ( 65536 65536 0 ) ( -65536 65536 0 ) notexture 0 0 0 1 1\n"
            "}\n}\n");
  // The statement runs in a child process, so its exit does not end the test program. The pattern
  // is matched against stderr, hence the call that sends fatal messages there.
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        DumpBrushesAsMap(dir / "missing/dir/fakemap.map", b);
      },
      ::testing::ExitedWithCode(1), "Can't write .*missing/dir/fakemap.map");
  ReleaseBrush(b);
}

}  // namespace
