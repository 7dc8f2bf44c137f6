// Tree benchmark: the world's tree steps (both trees, portals, flood, fill, clusters and the
// portal file) on generated sealed rooms of 1,000, 4,000 and 16,000 brushes: pillars on a
// jittered grid inside one large box, one entity. The world grows with the brush count, so the
// time per brush should stay nearly flat (n log n), not grow with n.
//
//   build/bench/bench_tree
#include "compiler/tree/tree.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "common/console.h"
#include "common/entities.h"
#include "common/settings.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/options.h"
#include "compiler/shaders/shaders.h"
#include "compiler/tree/areas.h"
#include "compiler/tree/brushfilter.h"
#include "compiler/tree/facebsp.h"
#include "compiler/tree/flood.h"
#include "compiler/tree/portals.h"
#include "compiler/tree/prtfile.h"
#include "tests/support/boxbrush.h"

namespace {

// Six walls and brushes - 6 pillars; returns the entity's position.
Brush* GenerateRoom(int brushes, Vec3& entity) {
  int pillars = brushes - 6;
  // The smallest square grid that holds the pillars. For 1000 brushes that is 994 pillars, so k is
  // 32 and the room is 4096 units wide; the last row gets only 2 pillars.
  int k = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(pillars))));
  float size = static_cast<float>(k * 128);
  std::vector<std::pair<Vec3, Vec3>> boxes = {
      {{-8, -8, -8}, {size + 8, size + 8, 0}},
      {{-8, -8, 256}, {size + 8, size + 8, 264}},
      {{-8, -8, 0}, {0, size + 8, 256}},
      {{size, -8, 0}, {size + 8, size + 8, 256}},
      {{0, -8, 0}, {size, 0, 256}},
      {{0, size, 0}, {size, size + 8, 256}},
  };
  // The fixed seed gives the same room on every run of one build, so timings can be compared.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> jitter(0, 8), height(8, 28);
  for (int i = 0; i < pillars; i++) {
    // The offset within a 128-unit cell is 16 to 80, so a pillar 32 wide ends at 112 at most.
    // Neighbours therefore stay at least 32 apart and cannot touch a wall. Heights run from 64 to
    // 224, below the ceiling at 256.
    float x = static_cast<float>((i % k) * 128 + 16 + 8 * jitter(rng));
    float y = static_cast<float>((i / k) * 128 + 16 + 8 * jitter(rng));
    boxes.push_back({{x, y, 0}, {x + 32, y + 32, static_cast<float>(8 * height(rng))}});
  }
  Brush* list = nullptr;
  Brush** tail = &list;
  int number = 0;
  for (const auto& [lo, hi] : boxes) {
    *tail = BoxBrush({lo, hi}, number++);
    tail = &(*tail)->next;
  }
  entity = {8, 8, 32};  // a corner no pillar reaches
  return list;
}

// Pushes one winding of a side down the tree and adds the pieces that end in leaves that are not
// opaque to the side's visibleHull. It takes ownership of w and frees it, so callers that still
// need the winding must pass a copy. The front piece is handled by recursion and the back piece by
// the loop; a null piece simply ends it.
void HullIntoTree(Winding* w, BrushSide& side, Node* node) {
  while (w) {
    if (node->planeNum == -1) {
      if (!node->opaque) AddWindingToHull(w, side.visibleHull, planeTable.mapPlanes[side.planeNum].normal);
      FreeWinding(w);
      return;
    }
    // A winding lying in the node's own plane is not clipped but sent whole to the side it faces.
    if (side.planeNum == node->planeNum) {
      node = node->children[0];
      continue;
    }
    // The two facings of a plane differ only in the lowest bit of their number: a side on plane 7
    // at a node on plane 6 goes to the back child.
    if (side.planeNum == (node->planeNum ^ 1)) {
      node = node->children[1];
      continue;
    }
    const Plane& plane = planeTable.mapPlanes[node->planeNum];
    Winding *front, *back;
    ClipWinding(w, plane.normal, plane.dist, 0.1f, &front, &back);
    FreeWinding(w);
    HullIntoTree(front, side, node->children[0]);
    w = back;
    node = node->children[1];
  }
}

// Seconds for each timed step. leafs holds the number of clusters, not of tree leaves.
struct Times {
  double firstTree = 0, portals = 0, flood = 0, secondTree = 0, clusters = 0;
  int leafs = 0, visPortals = 0;
};

Times CompileRoom(int brushes, const std::string& out) {
  ResetPlanes();
  ResetEntities();
  Vec3 origin;
  Entity* world = AllocEntity();
  PutKeyValue(world, "classname", "worldspawn");
  world->brushes = GenerateRoom(brushes, origin);
  Entity* player = AllocEntity();
  PutKeyValue(player, "classname", "info_player_start");
  char text[64];
  std::snprintf(text, sizeof(text), "%g %g %g", origin[0], origin[1], origin[2]);
  PutKeyValue(player, "origin", text);
  // The portal file's path is built from this, and main removes that file at the end.
  bspOptions.source = out;

  Times t;
  double start = NowSeconds();
  Tree* tree = FaceBSP(CollectStructuralFaces(world->brushes));
  t.firstTree = NowSeconds() - start;
  start = NowSeconds();
  MakeTreePortals(tree);
  t.portals = NowSeconds() - start;
  start = NowSeconds();
  FilterStructuralBrushesIntoTree(world->brushes, tree);
  if (!FloodEntities(tree)) FatalError("generated room leaks");
  FillOutside(tree->headNode);
  t.flood = NowSeconds() - start;
  // This pass runs between two clocks, so no figure includes it. It needs the first tree alive
  // with its opaque leaves already marked, and must finish before the visible faces are collected.
  for (Brush* b = world->brushes; b; b = b->next) {
    for (int i = 0; i < b->sideCount; i++)
      HullIntoTree(DuplicateWinding(b->sides[i].winding), b->sides[i], tree->headNode);
  }
  ReleaseTree(tree);
  start = NowSeconds();
  tree = FaceBSP(CollectVisibleFaces(world->brushes));
  MakeTreePortals(tree);
  FilterStructuralBrushesIntoTree(world->brushes, tree);
  t.secondTree = NowSeconds() - start;
  start = NowSeconds();
  NumberClusters(tree);
  WritePortalFile(tree, bspOptions.source + ".prt");
  FloodAreas(tree);
  t.clusters = NowSeconds() - start;
  t.leafs = treeState.numVisClusters;
  t.visPortals = treeState.numVisPortals;
  ReleaseTree(tree);
  // The hulls are freed while the brushes that point to them still exist.
  for (Brush* b = world->brushes; b; b = b->next) {
    for (int i = 0; i < b->sideCount; i++) FreeWinding(b->sides[i].visibleHull);
  }
  ReleaseBrushList(world->brushes);
  // Keeps the entity from pointing at the released list when the entities are reset.
  world->brushes = nullptr;
  ResetEntities();
  return t;
}

}  // namespace

int main() {
  settings.verbose = false;
  std::string out = "/tmp/zcomp-bench-tree-" + std::to_string(static_cast<long>(NowSeconds() * 1000) % 1000000);
  std::printf("%8s %9s %9s %9s %9s %9s %9s %11s %9s\n", "brushes", "tree1 s", "portals", "flood", "tree2+p", "clusters",
              "total", "us/brush", "clusters");
  double firstPerBrush = 0;
  for (int brushes : {1000, 4000, 16000}) {
    ResetTreeState();
    Times t = CompileRoom(brushes, out);
    double total = t.firstTree + t.portals + t.flood + t.secondTree + t.clusters;
    double perBrush = total / brushes * 1e6;
    if (firstPerBrush == 0) firstPerBrush = perBrush;
    std::printf("%8d %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %11.1f %9d  (x%.2f per brush)\n", brushes, t.firstTree,
                t.portals, t.flood, t.secondTree, t.clusters, total, perBrush, t.leafs, perBrush / firstPerBrush);
  }
  // Each size writes to the same path, so a single file is left to remove.
  std::remove((out + ".prt").c_str());
  return 0;
}
