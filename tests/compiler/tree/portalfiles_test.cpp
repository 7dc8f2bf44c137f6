// Portal linking, the portal file's numbers, the view file, and floods along very long paths.
#include <gtest/gtest.h>

#include "compiler/tree/treestate.h"
#include "tests/compiler/tree/treefixture.h"

namespace {

using namespace treefixture;

class PortalFiles : public TreeTest {};

TEST_F(PortalFiles, CoordinatesAreIntegersOnlyWithinAThousandth) {
  const std::pair<float, const char*> cases[] = {
      {63.9995f, "64 "},      {63.99f, "63.990002 "} /* the float nearest 63.99 */,
      {0.25f, "0.250000 "},   {-0.0004f, "0 "},
      {-3.0f, "-3 "},         {12.5f, "12.500000 "},
      {-7.25f, "-7.250000 "}, {65536.0f, "65536 "},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    WritePortalCoordinate(out, value);
    EXPECT_EQ(out, text) << value;
  }
}

TEST_F(PortalFiles, LinkingFaultsAreFatal) {
  struct Case {
    const char* message;
    void (*fn)(void*);
  };
  const Case cases[] = {
      {"AddPortalToNode: allready included",
       [](void*) {
         Node a{}, b{};
         Portal p{};
         AddPortalToNode(&p, &a, &b);
         AddPortalToNode(&p, &a, &b);
       }},
      {"RemovePortalFromNode: portal not in leaf",
       [](void*) {
         Node a{}, b{}, c{};
         Portal p{}, q{};
         AddPortalToNode(&p, &a, &b);
         RemovePortalFromNode(&q, &a);
         (void)c;
       }},
      {"RemovePortalFromNode: portal not bounding leaf",
       [](void*) {
         Node a{}, b{}, c{};
         Portal p{}, q{};
         AddPortalToNode(&q, &a, &b);
         AddPortalToNode(&p, &a, &b);  // a's list: p, q
         p.nodes[0] = &c;              // a still lists it
         RemovePortalFromNode(&q, &a);
       }},
      {"Portal_EntityFlood: not a leaf",
       [](void*) {
         Node a{}, b{};
         a.planeNum = -1;
         b.planeNum = 4;
         Portal p{};
         p.onNode = &b;
         AddPortalToNode(&p, &a, &b);
         Portal_EntityFlood(&p);
       }},
  };
  for (const Case& c : cases) {
    RunResult run = RunInChild(c.fn, nullptr);
    EXPECT_EQ(run.exitCode, 1) << c.message;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

// A sealed world whose every leaf ends solid has no cluster: "PRT1 0 0 0" would be refused by the
// visibility stage against the level, so no portal file is written and the stage says why.
TEST_F(PortalFiles, AWorldWithoutAClusterGetsNoPortalFile) {
  TempDir dir;
  std::string path = dir / "m.prt";
  RunResult run = RunInChild(
      [](void* p) {
        Tree* tree = NewTree();
        tree->headNode = NewNode();
        tree->headNode->planeNum = -1;
        tree->headNode->opaque = true;
        NumberClusters(tree);
        WritePortalFile(tree, *static_cast<std::string*>(p));
      },
      &path);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("WritePortalFile: the sealed world ends with no cluster for " + path +
                            ": every leaf of its final tree is solid"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

TEST_F(PortalFiles, RemovingKeepsTheOtherPortalsOfBothLists) {
  Node a{}, b{}, c{};
  Portal p{}, q{}, r{};
  AddPortalToNode(&p, &a, &b);
  AddPortalToNode(&q, &b, &c);
  AddPortalToNode(&r, &a, &b);
  // b's list: r (side 1), q (side 0), p (side 1).
  RemovePortalFromNode(&q, &b);
  EXPECT_EQ(q.nodes[0], nullptr);
  EXPECT_EQ(q.nodes[1], &c);
  EXPECT_EQ(b.portals, &r);
  EXPECT_EQ(r.nextInNode[1], &p);
  EXPECT_EQ(p.nextInNode[1], nullptr);
  RemovePortalFromNode(&p, &a);
  EXPECT_EQ(a.portals, &r);
  EXPECT_EQ(r.nextInNode[0], nullptr);
  // Heads and tails of both lists, in every order, leave the rest walkable both ways.
  RemovePortalFromNode(&r, &b);
  EXPECT_EQ(b.portals, &p);
  EXPECT_EQ(p.prevInNode[1], nullptr);
  RemovePortalFromNode(&r, &a);
  EXPECT_EQ(a.portals, nullptr);
  AddPortalToNode(&r, &a, &b);
  EXPECT_EQ(r.nextInNode[0], nullptr);
  EXPECT_EQ(r.nextInNode[1], &p);
  EXPECT_EQ(p.prevInNode[1], &r);
  RemovePortalFromNode(&p, &b);
  EXPECT_EQ(r.nextInNode[1], nullptr);
  EXPECT_EQ(b.portals, &r);
}

TEST_F(PortalFiles, ViewFileShadesOpenOpaqueBoundaries) {
  MakeWorld(BoxRoom(true), {{"info_player_start", {128, 128, 64}}});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  WritePortalView(r.tree, bspOptions.source + ".gl");
  std::string text = ReadTextFile(bspOptions.source + ".gl");
  std::istringstream in(text);
  std::vector<std::string> greys;
  int points;
  while (in >> points) {
    std::string x, y, z, red, green, blue;
    for (int i = 0; i < points; i++) {
      in >> x >> y >> z >> red >> green >> blue;
      EXPECT_EQ(red, green);
      EXPECT_EQ(red, blue);
    }
    greys.push_back(red);
  }
  ASSERT_GE(greys.size(), 9u);
  EXPECT_EQ(greys[0], "0.612");  // 156 / 255
  EXPECT_EQ(greys[1], "0.722");  // 184 / 255
  EXPECT_EQ(greys[8], "0.486");  // (128 + 9 * 28) & 255 = 124
  // Each polygon: its count line, a line per point "%6.3f" six times, an empty line.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "4\n");
  std::string firstPoint = text.substr(2, text.find('\n', 2) - 2);
  float v[6];
  ASSERT_EQ(std::sscanf(firstPoint.c_str(), "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
  char expected[128];
  std::snprintf(expected, sizeof(expected), "%6.3f %6.3f %6.3f %6.3f %6.3f %6.3f", v[0], v[1], v[2], v[3], v[4], v[5]);
  EXPECT_EQ(firstPoint, expected);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  char count[32];
  std::snprintf(count, sizeof(count), "%5i c_glfaces\n", static_cast<int>(greys.size()));
  EXPECT_NE(out.text().find(count), std::string::npos);
  SendFeedbackElement(r.leakLine);
  ReleaseTree(r.tree);
}

TEST_F(PortalFiles, ViewFilePathWithTmpout) {
  struct Case {
    std::string base, name, path;
  };
  const Case cases[] = {
      {"", "/home/u/maps/t", "/home/u/maps/t.gl"},
      {"/tmp", "/home/u/maps/t", "/tmp/t.gl"},
      {"/tmp", "D:\\maps\\t", "/tmp/t.gl"},
      {"/tmp", "t", "/tmp/t.gl"},
  };
  for (const Case& c : cases) {
    bspOptions.outbase = c.base;
    EXPECT_EQ(PortalViewPath(c.name), c.path);
  }
  ResetBspOptions();
  {
    CaptureOutput out;
    ParseBspOptions({"-glview", "-tmpout", "room.map"});
  }
  EXPECT_EQ(bspOptions.outbase, "/tmp");
  // Written into the directory under the map's file name (the compiled world's portal file goes
  // beside the map source, which lies in the test's directory too).
  bspOptions.source = dir / "room";
  bspOptions.outbase = dir.path();
  MakeWorld(BoxRoom(false), {{"info_player_start", {128, 128, 64}}});
  CaptureOutput out;
  WorldResult r = CompileWorldTree();
  WritePortalView(r.tree, PortalViewPath("/no/such/dir/room"));
  EXPECT_TRUE(FileExists(dir / "room.gl"));
  ReleaseTree(r.tree);
}

// Leafs in a row, each joined to the next by a portal; the last one optionally opens to the
// outside. The tree over them is balanced, so only the floods see the long path.
struct Row {
  Tree* tree;
  // Entry i is the i-th leaf along the row. The tree owns the nodes, so these pointers end with
  // ReleaseTree.
  std::vector<Node*> leafs;
};

// Builds the subtree for leafs lo to hi - 1 by halving, about 19 levels for 300000 leafs. The
// range must not be empty: with lo equal to hi the halves never shrink and the recursion would not
// end.
Node* BuildRow_r(int lo, int hi, int planeNum, std::vector<Node*>& leafs) {
  Node* node = NewNode();
  if (hi - lo == 1) {
    node->planeNum = -1;
    leafs[static_cast<size_t>(lo)] = node;
    return node;
  }
  int mid = (lo + hi) / 2;
  // All interior nodes share one plane, so a point behind it takes the back child at every level
  // and ends in leaf 0.
  node->planeNum = planeNum;
  node->children[0] = BuildRow_r(mid, hi, planeNum, leafs);
  node->children[1] = BuildRow_r(lo, mid, planeNum, leafs);
  node->children[0]->parent = node->children[1]->parent = node;
  return node;
}

Portal* RowPortal(float x, Node* onNode) {
  Portal* p = new Portal();
  p->plane = {{1, 0, 0}, x, PLANE_X, -1};
  p->onNode = onNode;
  p->winding = AllocWinding(4);
  p->winding->numPoints = 4;
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  // The square is centred on the x axis, so the portal's centre is (x, 0, 0), which lets the leak
  // line test identify a portal by x alone.
  for (int i = 0; i < 4; i++) p->winding->p[i] = {x, corners[i][0], corners[i][1]};
  return p;
}

Row BuildRow(int count, bool open) {
  Row row;
  row.leafs.resize(static_cast<size_t>(count));
  Vec3 normal = {1, 0, 0};
  float dist = 0;
  int planeNum = FloatPlane(normal, dist);
  row.tree = NewTree();
  row.tree->headNode = BuildRow_r(0, count, planeNum, row.leafs);
  // The flood stops with an error at a node that is not a leaf, so the outside must be marked as
  // one.
  row.tree->outsideNode.planeNum = -1;
  for (int i = 0; i + 1 < count; i++) {
    // Portal i lies at x = i with leaf i + 1 in front and leaf i behind, so a row of n leafs has n
    // - 1 inner portals.
    AddPortalToNode(RowPortal(static_cast<float>(i), row.tree->headNode), row.leafs[static_cast<size_t>(i) + 1],
                    row.leafs[static_cast<size_t>(i)]);
  }
  // The way out lies at x = count, has no node of its own, and leads from the last leaf to the
  // outside.
  if (open) AddPortalToNode(RowPortal(static_cast<float>(count), nullptr), &row.tree->outsideNode, row.leafs.back());
  return row;
}

TEST_F(PortalFiles, FloodsAlongAVeryLongPathKeepTheirOrder) {
  // Far more leafs in a row than a recursion per leaf could take on an ordinary stack.
  constexpr int kLeafs = 300000;
  MakeWorld({}, {{"info_player_start", {-10, 0, 0}}});
  for (bool open : {true, false}) {
    Row row = BuildRow(kLeafs, open);
    CaptureOutput out;
    EXPECT_EQ(FloodEntities(row.tree), !open);
    for (int i = 0; i < kLeafs; i += 9973) ASSERT_EQ(row.leafs[static_cast<size_t>(i)]->occupied, i + 1);
    if (open) {
      EXPECT_EQ(row.tree->outsideNode.occupied, kLeafs + 1);
      SendFeedbackElement(LeakFile(row.tree, bspOptions.source + ".lin"));
      std::vector<Vec3> line = ReadLeakLine(bspOptions.source + ".lin");
      ASSERT_EQ(line.size(), static_cast<size_t>(kLeafs) + 1);
      EXPECT_EQ(line[0][0], static_cast<float>(kLeafs));
      EXPECT_EQ(line[1][0], static_cast<float>(kLeafs - 2));
      EXPECT_TRUE(VectorsEqual(line.back(), {-10, 0, 0}));
    } else {
      FillOutside(row.tree->headNode);
      EXPECT_NE(out.text().find("    0 leafs filled\n"), std::string::npos);
    }
    NumberClusters(row.tree);
    EXPECT_EQ(treeState.numVisClusters, kLeafs);
    EXPECT_EQ(treeState.numVisPortals, kLeafs - 1);
    ResetTreeState();
    FloodAreas(row.tree);
    EXPECT_EQ(treeState.numAreas, 1);
    EXPECT_EQ(row.leafs.back()->area, 0);
    ReleaseTree(row.tree);
  }
}

}  // namespace
