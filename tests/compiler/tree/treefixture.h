// Worlds built in code for the tree tests: boxes as brushes, point entities, the world's steps
// in compile order, and checks that every tree, portal and portal file must pass.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/settings.h"
#include "common/state.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/options.h"
#include "compiler/shaders/shaders.h"
#include "compiler/tree/areas.h"
#include "compiler/tree/brushfilter.h"
#include "compiler/tree/facebsp.h"
#include "compiler/tree/flood.h"
#include "compiler/tree/leakfile.h"
#include "compiler/tree/portals.h"
#include "compiler/tree/prtfile.h"
#include "compiler/tree/tree.h"
#include "feedback/feedback.h"
#include "tests/support/boxbrush.h"
#include "tests/support/testsupport.h"

namespace treefixture {

// Six walls 8 units thick around the room mins..maxs.
inline std::vector<BoxSpec> RoomWalls(Vec3 lo, Vec3 hi) {
  // The floor and ceiling reach 8 units past the room in x and y, the x walls run 8 past it in y,
  // and the y walls fit between them, so the shell is closed at its edges and corners and no two
  // boxes overlap. The order is part of the contract: BoxRoom and TwoRooms erase walls by index, 2
  // for -x and 3 for +x.
  return {
      {{lo[0] - 8, lo[1] - 8, lo[2] - 8}, {hi[0] + 8, hi[1] + 8, lo[2]}},  // floor
      {{lo[0] - 8, lo[1] - 8, hi[2]}, {hi[0] + 8, hi[1] + 8, hi[2] + 8}},  // ceiling
      {{lo[0] - 8, lo[1] - 8, lo[2]}, {lo[0], hi[1] + 8, hi[2]}},          // -x
      {{hi[0], lo[1] - 8, lo[2]}, {hi[0] + 8, hi[1] + 8, hi[2]}},          // +x
      {{lo[0], lo[1] - 8, lo[2]}, {hi[0], lo[1], hi[2]}},                  // -y
      {{lo[0], hi[1], lo[2]}, {hi[0], hi[1] + 8, hi[2]}},                  // +y
  };
}

// The 256-unit box room; with a hole, its +x wall has a 32 x 32 opening at y, z 112..144.
inline std::vector<BoxSpec> BoxRoom(bool hole) {
  std::vector<BoxSpec> walls = RoomWalls({0, 0, 0}, {256, 256, 256});
  if (!hole) return walls;
  // Four pieces replace the +x wall: two of full height cover y -8..112 and 144..264, and two
  // between them cover z 0..112 and 144..256, which leaves just the opening.
  walls.erase(walls.begin() + 3);
  walls.push_back({{256, -8, 0}, {264, 112, 256}});
  walls.push_back({{256, 144, 0}, {264, 264, 256}});
  walls.push_back({{256, 112, 0}, {264, 144, 112}});
  walls.push_back({{256, 112, 144}, {264, 144, 256}});
  return walls;
}

struct PointEntity {
  std::string classname;
  Vec3 origin;
};

// Fills the entity table: the world with the brushes (in the given order), then the entities.
inline void MakeWorld(const std::vector<BoxSpec>& boxes, const std::vector<PointEntity>& points) {
  // The world has to be allocated before the point entities, since CompileWorldTree takes its
  // brushes and settings from entity 0.
  Entity* world = AllocEntity();
  PutKeyValue(world, "classname", "worldspawn");
  // Linking through the tail keeps the brushes in box order, each numbered by its index. Tests
  // rely on both: they find an added brush at the list's end, and the one after six walls is brush
  // 6.
  Brush** tail = &world->brushes;
  int number = 0;
  for (const BoxSpec& box : boxes) {
    *tail = BoxBrush(box, number++);
    tail = &(*tail)->next;
  }
  for (const PointEntity& p : points) {
    Entity* e = AllocEntity();
    PutKeyValue(e, "classname", p.classname.c_str());
    char origin[96];
    // %g drops trailing zeros, so the origin {128, 128, 64} is stored as "128 128 64". It keeps
    // six significant digits, enough for the whole-number origins used here.
    std::snprintf(origin, sizeof(origin), "%g %g %g", p.origin[0], p.origin[1], p.origin[2]);
    PutKeyValue(e, "origin", origin);
  }
}

// Stand-in for the surface step that follows the fill: the hull of each side's parts that end
// in open leafs.
inline void ClipFaceIntoTreeForHull(Winding* w, BrushSide& side, Node* node) {
  // Both halves of a clip are passed down unchecked, so a side that got nothing ends here. The
  // function owns w: each path frees it or hands it on.
  if (!w) return;
  if (node->planeNum == -1) {
    // Only the parts that reach a leaf which is not opaque widen the hull. A side buried in solid,
    // or facing a filled leaf, keeps a null hull.
    if (!node->opaque) AddWindingToHull(w, side.visibleHull, planeTable.mapPlanes[side.planeNum].normal);
    FreeWinding(w);
    return;
  }
  // A winding that lies in the node's plane cannot be clipped by it, so its facing picks the
  // child. Paired planes differ in the lowest bit: at a node on plane 4, a side on plane 4 goes to
  // children[0] and one on plane 5 to children[1].
  if (side.planeNum == node->planeNum) return ClipFaceIntoTreeForHull(w, side, node->children[0]);
  if (side.planeNum == (node->planeNum ^ 1)) return ClipFaceIntoTreeForHull(w, side, node->children[1]);
  const Plane& plane = planeTable.mapPlanes[node->planeNum];
  Winding *front, *back;
  ClipWinding(w, plane.normal, plane.dist, 0.1f, &front, &back);
  FreeWinding(w);
  ClipFaceIntoTreeForHull(front, side, node->children[0]);
  ClipFaceIntoTreeForHull(back, side, node->children[1]);
}

// Run this after the leafs have their final opaque flags, since those flags alone decide what
// counts as visible. Earlier hulls are dropped first, so the result never mixes two trees.
inline void MakeVisibleHulls(Brush* brushes, Tree* tree) {
  for (Brush* b = brushes; b; b = b->next) {
    for (int i = 0; i < b->sideCount; i++) {
      BrushSide& side = b->sides[i];
      if (!side.winding) continue;
      FreeWinding(side.visibleHull);
      side.visibleHull = nullptr;
      // The descent frees what it is given, so it gets a copy and the side keeps its own winding.
      ClipFaceIntoTreeForHull(DuplicateWinding(side.winding), side, tree->headNode);
    }
  }
}

// Frees the hulls made by MakeVisibleHulls, then the brushes and the entity table. Trees are not
// touched: a test has to release its own.
inline void ReleaseWorld() {
  for (int i = 0; i < entityTable.numEntities; i++) {
    for (Brush* b = entityTable.entities[i].brushes; b; b = b->next) {
      for (int s = 0; s < b->sideCount; s++) {
        FreeWinding(b->sides[s].visibleHull);
        b->sides[s].visibleHull = nullptr;
      }
    }
    ReleaseBrushList(entityTable.entities[i].brushes);
    entityTable.entities[i].brushes = nullptr;
  }
  ResetEntities();
}

struct WorldResult {
  // The caller owns the tree and passes it to ReleaseTree. It is the second tree when the world is
  // sealed and the first one otherwise.
  Tree* tree = nullptr;
  bool sealed = false;
  FeedbackElement* leakLine = nullptr;
  int firstTreeLeafs = 0;
};

// The world's tree steps in compile order, up to the detail brushes.
inline WorldResult CompileWorldTree() {
  WorldResult r;
  Brush* brushes = entityTable.entities[0].brushes;
  ReadBlockSize(&entityTable.entities[0]);
  r.tree = FaceBSP(CollectStructuralFaces(brushes));
  // The flood needs the portals to move between leafs, and the structural brushes to know which
  // leafs are solid, so both steps come before it.
  MakeTreePortals(r.tree);
  FilterStructuralBrushesIntoTree(brushes, r.tree);
  r.sealed = FloodEntities(r.tree);
  if (r.sealed) {
    FillOutside(r.tree->headNode);
    // The hulls must be built while the first tree still stands and after the fill, because they
    // read its leafs. The second tree is then built from the visible faces, and as a new tree it
    // needs its own portals and brushes.
    MakeVisibleHulls(brushes, r.tree);
    ReleaseTree(r.tree);
    r.tree = FaceBSP(CollectVisibleFaces(brushes));
    MakeTreePortals(r.tree);
    FilterStructuralBrushesIntoTree(brushes, r.tree);
  } else {
    // On a leak the first tree is kept, since the line is traced through the marks the flood left
    // in its leafs.
    r.leakLine = LeakFile(r.tree, bspOptions.source + ".lin");
  }
  // Clusters are numbered on both paths, but before the portal file, whose lines name them.
  NumberClusters(r.tree);
  if (r.sealed) WritePortalFile(r.tree, bspOptions.source + ".prt");
  FloodAreas(r.tree);
  // Detail brushes go in last, when clusters, portal file and areas are already settled, so they
  // cannot alter any of these.
  FilterDetailBrushesIntoTree(brushes, r.tree);
  return r;
}

// Appends to leafs and adds to interior without clearing either, so callers start with an empty
// vector and zero.
inline void CollectLeafs(Node* node, std::vector<Node*>& leafs, int& interior) {
  if (node->planeNum == -1) {
    leafs.push_back(node);
    return;
  }
  interior++;
  CollectLeafs(node->children[0], leafs, interior);
  CollectLeafs(node->children[1], leafs, interior);
}

inline void CheckNodes(const Node* node, int& interior, int& leafs) {
  if (node->planeNum == -1) {
    leafs++;
    return;
  }
  interior++;
  // Nodes must use the even plane of a pair. Code that compares a side's plane with planeNum ^ 1,
  // or masks it with ~1, depends on this.
  EXPECT_EQ(node->planeNum & 1, 0) << "node plane " << node->planeNum;
  for (const Node* child : node->children) {
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, node);
    CheckNodes(child, interior, leafs);
  }
}

// Tree shape, portal linkage and geometry, clusters.
inline void CheckTreeAndPortals(Tree* tree, bool clustersNumbered) {
  int interior = 0, leafCount = 0;
  CheckNodes(tree->headNode, interior, leafCount);
  // Each interior node has exactly two children, so 6 splits must give 7 leafs.
  EXPECT_EQ(leafCount, interior + 1);

  std::vector<Node*> leafs;
  int dummy = 0;
  CollectLeafs(tree->headNode, leafs, dummy);
  // The outside node does not hang below the head node, yet portals on the outer box join it. Left
  // out, those portals would be counted on one side only.
  leafs.push_back(&tree->outsideNode);
  std::set<Node*> leafSet(leafs.begin(), leafs.end());
  // portal -> how often it was listed on side 0 and side 1
  std::map<const Portal*, std::pair<int, int>> listed;
  for (Node* leaf : leafs) {
    for (const Portal* p = leaf->portals; p;) {
      ASSERT_TRUE(p->nodes[0] == leaf || p->nodes[1] == leaf) << "portal in a list of a node it does not join";
      // A portal sits in the lists of both its nodes and has a separate link for each, so the walk
      // must follow the link of the side this leaf is on.
      int side = p->nodes[1] == leaf ? 1 : 0;
      (side ? listed[p].second : listed[p].first)++;
      p = p->nextInNode[side];
    }
  }
  for (const auto& [p, counts] : listed) {
    EXPECT_EQ(counts.first, 1);
    EXPECT_EQ(counts.second, 1);
    EXPECT_TRUE(leafSet.count(p->nodes[0]) && leafSet.count(p->nodes[1])) << "portal joins a non-leaf";
    ASSERT_NE(p->winding, nullptr);
    EXPECT_GE(p->winding->numPoints, 3);
    for (int i = 0; i < p->winding->numPoints; i++) {
      EXPECT_NEAR(DotProduct(p->winding->p[i], p->plane.normal) - p->plane.dist, 0.0f, 0.01f);
    }
  }
  if (!clustersNumbered) return;
  std::set<int> clusters;
  for (Node* leaf : leafs) {
    if (leaf == &tree->outsideNode) continue;
    if (leaf->opaque) {
      EXPECT_EQ(leaf->cluster, -1);
    } else {
      EXPECT_GE(leaf->cluster, 0);
      // The second member of insert's result is false for a number already seen, which catches two
      // leafs sharing a cluster.
      EXPECT_TRUE(clusters.insert(leaf->cluster).second) << "cluster " << leaf->cluster << " twice";
    }
  }
  EXPECT_EQ(static_cast<int>(clusters.size()), treeState.numVisClusters);
}

struct PortalFile {
  int clusters = 0, portals = 0, faces = 0;
  std::vector<std::string> portalLines, faceLines;
};

// Reads a portal file and checks its header against its lines and each line's point count.
inline PortalFile ReadPortalFile(const std::string& path) {
  PortalFile f;
  std::istringstream in(ReadTextFile(path));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "PRT1");
  in >> f.clusters >> f.portals >> f.faces;
  // Reading the last count stops before its line end. Without this call the rest of that line
  // would be taken for the first entry, and the line count would be one too high.
  std::getline(in, line);
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  EXPECT_EQ(static_cast<int>(lines.size()), f.portals + f.faces) << "header counts differ from the lines";
  for (size_t i = 0; i < lines.size(); i++) {
    std::istringstream words(lines[i]);
    int points = 0, a = 0, b = 0;
    words >> points >> a;
    // Portal lines come first and name two clusters. The face lines after them name one, so b is
    // read for portals only.
    bool portal = static_cast<int>(i) < f.portals;
    if (portal) words >> b;
    EXPECT_GE(a, 0);
    EXPECT_LT(a, f.clusters);
    if (portal) {
      EXPECT_GE(b, 0);
      EXPECT_LT(b, f.clusters);
      EXPECT_NE(a, b);
    }
    size_t opens = 0;
    // Each point opens one parenthesis, so their number must match the count that starts the line.
    for (char c : lines[i]) opens += c == '(';
    EXPECT_EQ(static_cast<int>(opens), points) << lines[i];
    (portal ? f.portalLines : f.faceLines).push_back(lines[i]);
  }
  return f;
}

// Reads three numbers per point until a read fails, so an empty file gives an empty vector.
inline std::vector<Vec3> ReadLeakLine(const std::string& path) {
  std::vector<Vec3> points;
  std::istringstream in(ReadTextFile(path));
  Vec3 p;
  while (in >> p[0] >> p[1] >> p[2]) points.push_back(p);
  return points;
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllState();
    settings.verbose = true;
    // The compile steps append .prt or .lin to this name, which keeps each test's files in its own
    // temporary directory.
    bspOptions.source = dir / "room";
    // Taken after the reset as the baseline for TearDown, which compares once the world is
    // released. A tree the test did not release would show up there as leaked windings.
    windingsBefore = WindingsInUse();
  }
  void TearDown() override {
    ReleaseWorld();
    EXPECT_EQ(WindingsInUse(), windingsBefore) << "windings leaked";
    ResetAllState();
  }
  TempDir dir;
  long windingsBefore = 0;
};

}  // namespace treefixture
