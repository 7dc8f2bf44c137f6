/*
 * Tells whether the world is sealed by flooding from the entities, and can then close the leafs
 * that stayed dry. Each entity is dropped to the leaf holding its origin, and the walk from there
 * stores a distance in occupied. The outside node is entered like a leaf, so a mark on it means a
 * leak. FillOutside reads the same marks and must run after the flood, since without them it would
 * make every leaf opaque.
 */
#include "compiler/tree/flood.h"

#include "common/console.h"
#include "common/entities.h"
#include "compiler/geometry/planes.h"
#include "compiler/tree/portalwalk.h"
#include "compiler/tree/tree.h"
#include "compiler/tree/treestate.h"

namespace {

// Marks the node when the flood may enter it.
bool EnterLeaf(Node* node, int distance) {
  // The first mark stays, so a leaf reached by two entities is counted once and the walk ends.
  // Distances start at 1 because 0 means not reached.
  if (node->occupied || node->opaque) return false;
  treeState.floodedLeafs++;
  node->occupied = distance;
  return true;
}

// Every leaf reachable from start, each marked with its distance along the depth-first walk.
void FloodLeaves(Node* start, int distance) {
  WalkPortalsDepthFirst(
      start, "FloodLeaves", [](const Portal*) { return true; },
      [distance](Node* leaf, int depth) { return EnterLeaf(leaf, distance + depth); });
}

// Places the entity in the leaf holding its origin; false when that leaf is opaque.
bool SeedEntityFlood(Node* headNode, const Vec3& origin, Entity* entity) {
  Node* node = headNode;
  while (node->planeNum != -1) {
    const Plane& plane = planeTable.mapPlanes[node->planeNum];
    float d = DotProduct(origin, plane.normal) - plane.dist;
    // A point exactly on the plane goes to the front child.
    node = d >= 0 ? node->children[0] : node->children[1];
  }
  if (node->opaque) return false;
  node->occupant = entity;
  FloodLeaves(node, 1);
  return true;
}

struct FillCounts {
  int inside = 0, solid = 0, filled = 0;
};

void FillOutside_r(Node* node, FillCounts& counts) {
  if (node->planeNum != -1) {
    FillOutside_r(node->children[0], counts);
    FillOutside_r(node->children[1], counts);
    return;
  }
  if (node->occupied) {
    counts.inside++;
  } else if (node->opaque) {
    counts.solid++;
  } else {
    node->opaque = true;
    counts.filled++;
  }
}

}  // namespace

bool FloodEntities(Tree* tree) {
  PrintMessage(MSG_VERBOSE, "--- FloodEntities ---\n");
  tree->outsideNode.occupied = 0;
  treeState.floodedLeafs = 0;
  bool inside = false;
  for (int i = 1; i < entityTable.numEntities; i++) {
    Vec3 origin;
    GetKeyVector(&entityTable.entities[i], "origin", origin.v);
    if (VectorsEqual(origin, Vec3{0, 0, 0})) continue;
    // An origin exactly at floor height 64 is tested at 65, so it does not lie in the floor's
    // plane.
    origin[2] += 1.0f;
    if (SeedEntityFlood(tree->headNode, origin, &entityTable.entities[i])) inside = true;
  }
  PrintMessage(MSG_VERBOSE, "%5i flooded leafs\n", treeState.floodedLeafs);
  // Checked first, because an unmarked outside node proves nothing when no flood has started.
  if (!inside) {
    PrintMessage(MSG_VERBOSE, "no entities in open -- no filling\n");
    return false;
  }
  if (tree->outsideNode.occupied) {
    PrintMessage(MSG_VERBOSE, "entity reached from outside -- no filling\n");
    return false;
  }
  return true;
}

void FillOutside(Node* headNode) {
  PrintMessage(MSG_VERBOSE, "--- FillOutside ---\n");
  FillCounts counts;
  FillOutside_r(headNode, counts);
  PrintMessage(MSG_VERBOSE, "%5i solid leafs\n", counts.solid);
  Print("%5i leafs filled\n", counts.filled);
  PrintMessage(MSG_VERBOSE, "%5i inside leafs\n", counts.inside);
}
