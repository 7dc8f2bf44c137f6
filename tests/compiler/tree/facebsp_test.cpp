// Split choice, grid splits, face lists and the block size.
#include <gtest/gtest.h>

#include "compiler/tree/treestate.h"
#include "tests/compiler/tree/treefixture.h"

namespace {

using namespace treefixture;

// These tests drive the face-based tree builder from both ends. Some build a small world of boxes
// and collect faces from its brushes; others hand-make square faces with Face and link them into
// lists. The lists go to FaceBSP, whose nodes are then walked, or straight to ChooseSplitPlane.
// The block size in treeState is shared state that must be set before a tree is built, as grid
// cuts depend on it. Cases that end the process run in a child, which is judged by exit code and
// output.
class FaceTree : public TreeTest {};

// A square face on the plane through the centre, half-size 16.
TreeFace* Face(Vec3 normal, Vec3 centre, TreeFace* next, bool hint = false) {
  // Normalizing first lets callers pass directions such as {1, 1, 0} and makes dist a true
  // distance along the unit normal.
  NormalizeVector(normal);
  float dist = DotProduct(normal, centre);
  Vec3 n = normal;
  int planeNum = FloatPlane(n, dist);
  Winding* base = BaseWindingForPlane(planeTable.mapPlanes[planeNum].normal, planeTable.mapPlanes[planeNum].dist);
  // Cut the huge base winding down to a square around the centre.
  Vec3 u = AnyPerpendicular(normal);
  Vec3 v = CrossProduct(normal, u);
  for (const Vec3& axis : {u, v, VectorNegate(u), VectorNegate(v)}) {
    // Each clip keeps the points with axis · p <= axis · centre + 16. For the x axis and a centre
    // at x = 500, that means x <= 516. Four opposed axes leave a square 32 units wide.
    ClipWindingInPlace(base, VectorNegate(axis), -(DotProduct(axis, centre) + 16), 0);
  }
  TreeFace* f = new TreeFace();
  // Clearing the low bit gives both facings of a plane the same number, for example 7 becomes 6.
  f->planeNum = planeNum & ~1;
  f->hint = hint;
  f->winding = base;
  f->next = next;
  return f;
}

TEST_F(FaceTree, GridCutsAlongXThenYAtBlockLines) {
  MakeWorld({{{-2000, -2000, 0}, {3000, 3000, 64}}}, {});
  CaptureOutput out;
  Tree* tree = FaceBSP(CollectStructuralFaces(entityTable.entities[0].brushes));
  // Down the front children: X lines first, then Y lines, then the faces' own planes.
  std::vector<std::pair<int, float>> expected = {{0, -1024}, {0, 0}, {0, 1024}, {0, 2048},
                                                 {1, -1024}, {1, 0}, {1, 1024}, {1, 2048}};
  Node* node = tree->headNode;
  // Going to the front child keeps the side with larger coordinates. After x = 2048 the node spans
  // 2048..3000, and the next line, 3072, lies outside, so Y takes over.
  for (const auto& [axis, dist] : expected) {
    ASSERT_NE(node->planeNum, -1);
    const Plane& p = planeTable.mapPlanes[node->planeNum];
    EXPECT_EQ(p.normal[axis], 1.0f);
    EXPECT_EQ(p.dist, dist);
    node = node->children[0];
  }
  EXPECT_GE(planeTable.mapPlanes[node->planeNum].type, PLANE_Z);  // a face plane (z) once no line is inside
  // Behind x = -1024 there is no X line inside -2000..-1024: that node is cut on Y.
  const Plane& back = planeTable.mapPlanes[tree->headNode->children[1]->planeNum];
  EXPECT_EQ(back.normal[1], 1.0f);
  EXPECT_EQ(back.dist, -1024.0f);
  int interior = 0, leafs = 0;
  CheckNodes(tree->headNode, interior, leafs);
  // Every split has two children, so a proper binary tree has one more leaf than it has splits.
  EXPECT_EQ(leafs, interior + 1);
  ReleaseTree(tree);
}

TEST_F(FaceTree, NoGridSplitAtAnExactLineOrWithBlockSizeZero) {
  struct Case {
    Vec3 mins, maxs;
    int block;
  };
  for (const Case& c : {Case{{0, 0, 0}, {1024, 1024, 64}, 1024}, Case{{-2000, -2000, 0}, {3000, 3000, 64}, 0}}) {
    ReleaseWorld();
    treeState.blockSize = c.block;
    MakeWorld({{c.mins, c.maxs}}, {});
    CaptureOutput out;
    Tree* tree = FaceBSP(CollectStructuralFaces(entityTable.entities[0].brushes));
    // Only the box's six face planes cut.
    std::vector<Node*> leafs;
    int interior = 0;
    CollectLeafs(tree->headNode, leafs, interior);
    EXPECT_EQ(interior, 6) << "block " << c.block;
    ReleaseTree(tree);
  }
}

TEST_F(FaceTree, SplitChoiceScoresAndTies) {
  treeState.blockSize = 0;
  Node node{};
  bool hint = false;
  struct Case {
    const char* what;
    std::vector<int> order;  // faces by index, list front first
    int winner;
  };
  // 0: x = 0, 1: y = 200 (far away, splits nothing), 2: a slanted plane far away,
  // 3: z = 0 whose plane cuts face 4 (a face on x = 500 crossing z = 0).
  auto build = [&](const std::vector<int>& order, std::vector<int>& planes) {
    TreeFace* list = nullptr;
    planes.assign(5, -1);
    // Face puts its result in front of the list it is given, so building from the back leaves
    // order[0] as the head. The tie cases depend on this.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      switch (*it) {
        case 0:
          list = Face({1, 0, 0}, {0, 0, 0}, list);
          break;
        case 1:
          list = Face({0, 1, 0}, {300, 200, 0}, list);
          break;
        case 2:
          list = Face({1, 1, 0}, {300, 300, 300}, list);
          break;
        case 3:
          list = Face({0, 0, 1}, {-300, -300, 0}, list);
          break;
        case 4:
          list = Face({1, 0, 0}, {500, 500, 0}, list);
          break;
      }
      // Indexed by face number, not list position, so a winner can be looked up whatever the
      // order.
      planes[static_cast<size_t>(*it)] = list->planeNum;
    }
    return list;
  };
  // In the last case, face 4 spans z -16..16 and is cut by z = 0, while face 3 spans x -316..-284
  // and stays clear of x = 500. Face 4 therefore wins despite coming second.
  const Case cases[] = {
      {"equal values: the first in the list", {0, 1}, 0},
      {"equal values, other order", {1, 0}, 1},
      {"axial beats slanted even when later", {2, 1}, 1},
      {"a plane that cuts a face loses", {3, 4}, 4},
  };
  for (const Case& c : cases) {
    std::vector<int> planes;
    TreeFace* list = build(c.order, planes);
    EXPECT_EQ(ChooseSplitPlane(&node, list, hint), planes[static_cast<size_t>(c.winner)]) << c.what;
    ReleaseFaceList(list);
  }
  TreeFace* none = nullptr;
  // With no faces left there is no plane to choose; -1 is also the planeNum that marks a leaf.
  EXPECT_EQ(ChooseSplitPlane(&node, none, hint), -1);
  TreeFace* hinted = Face({1, 0, 0}, {0, 0, 0}, nullptr, true);
  ChooseSplitPlane(&node, hinted, hint);
  EXPECT_TRUE(hint);
  ReleaseFaceList(hinted);
}

TEST_F(FaceTree, FacesBothWaysOnOnePlaneAreUsedUpByOneSplit) {
  // The faces span y -16..16, so an active grid could add a cut at y = 0 and hide what is tested.
  treeState.blockSize = 0;
  TreeFace* list = Face({1, 0, 0}, {0, 0, 0}, nullptr);
  list = Face({-1, 0, 0}, {0, 0, 0}, list);
  EXPECT_EQ(list->planeNum, list->next->planeNum);
  CaptureOutput out;
  Tree* tree = FaceBSP(list);
  ASSERT_NE(tree->headNode->planeNum, -1);
  EXPECT_EQ(tree->headNode->children[0]->planeNum, -1);
  EXPECT_EQ(tree->headNode->children[1]->planeNum, -1);
  ReleaseTree(tree);
}

TEST_F(FaceTree, CollectedFacesRunBackwardsAndSkipDetail) {
  MakeWorld({{{0, 0, 0}, {64, 64, 64}},
             {{100, 0, 0}, {164, 64, 64}, CONTENTS_SOLID | CONTENTS_DETAIL, true},
             {{200, 0, 0}, {264, 64, 64}, CONTENTS_SOLID, false, SURF_HINT}},
            {});
  const Brush* first = entityTable.entities[0].brushes;
  const Brush* last = first->next->next;
  TreeFace* faces = CollectStructuralFaces(first);
  std::vector<const TreeFace*> list;
  for (const TreeFace* f = faces; f; f = f->next) list.push_back(f);
  // Two structural brushes with six sides each; the detail brush between them adds none. The loop
  // below indexes up to 11, so a wrong size must stop the test here.
  ASSERT_EQ(list.size(), 12u);
  for (int i = 0; i < 6; i++) {
    // Both brushes and sides come out reversed: entry 0 is side 5 of the last brush, entry 6 is
    // side 5 of the first.
    EXPECT_EQ(list[static_cast<size_t>(i)]->planeNum, last->sides[5 - i].planeNum & ~1);
    EXPECT_TRUE(list[static_cast<size_t>(i)]->hint);
    EXPECT_EQ(list[static_cast<size_t>(6 + i)]->planeNum, first->sides[5 - i].planeNum & ~1);
    EXPECT_FALSE(list[static_cast<size_t>(6 + i)]->hint);
  }
  ReleaseFaceList(faces);
  // Without visible hulls there is nothing to collect.
  EXPECT_EQ(CollectVisibleFaces(first), nullptr);
}

TEST_F(FaceTree, EmptyFaceListIsOneLeafAndHasNoVolume) {
  {
    CaptureOutput out;
    Tree* tree = FaceBSP(nullptr);
    EXPECT_EQ(tree->headNode->planeNum, -1);
    EXPECT_NE(out.text().find("    1 leafs\n"), std::string::npos);
    ReleaseTree(tree);
  }
  // The tree itself builds without faces; it is making portals that ends the process with exit
  // code 1, hence the child.
  RunResult run = RunInChild(
      [](void*) {
        Tree* empty = FaceBSP(nullptr);
        MakeTreePortals(empty);
      },
      nullptr);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("Backwards tree volume"), std::string::npos) << run.output;
}

TEST_F(FaceTree, BlockSizeKey) {
  struct Case {
    const char* value;
    int exitCode;
    int blockSize;
    const char* text;
  };
  const Case cases[] = {
      {"", 0, DEFAULT_BLOCK_SIZE, ""},
      {"0", 0, 0, "block size = 0\n"},
      {"512", 0, 512, "block size = 512\n"},
      {"-1024", 1, 0, "\"_blocksize\" is -1024"},
  };
  for (const Case& c : cases) {
    RunResult run = RunInChild(
        [](void* context) {
          const Case& c = *static_cast<const Case*>(context);
          Entity world;
          // The key is set only when the case has text, so ReadBlockSize also meets an entity
          // without it.
          if (c.value[0]) PutKeyValue(&world, "_blocksize", c.value);
          ReadBlockSize(&world);
          // The child's treeState is out of the parent's reach, so the resulting size travels back
          // as printed text.
          Print("now %i\n", treeState.blockSize);
        },
        const_cast<Case*>(&c));
    EXPECT_EQ(run.exitCode, c.exitCode) << c.value << ": " << run.output;
    EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
    if (c.exitCode == 0) {
      EXPECT_NE(run.output.find("now " + std::to_string(c.blockSize) + "\n"), std::string::npos);
    }
  }
}

}  // namespace
