/*
 * Splits the open leafs into areas by flooding through the portals, with a new number for each
 * open leaf that no earlier flood reached. An areaportal leaf stops the flood, but first records
 * the current number in its source brush, so the floods on its two sides fill the brush's two
 * slots. treeState.numAreas is the current number and goes up only when a flood is over. A second
 * walk then reads the marks and warns.
 */
#include "compiler/tree/areas.h"

#include "common/console.h"
#include "compiler/geometry/brush.h"
#include "compiler/tree/portalwalk.h"
#include "compiler/tree/tree.h"
#include "compiler/tree/treestate.h"

namespace {

// Records the current area in the areaportal brush of the leaf.
void TouchAreaPortal(Node* leaf) {
  // The leaf keeps the number of the first area that touches it; later floods only add to the
  // brush.
  if (leaf->area == -1) leaf->area = treeState.numAreas;
  if (!leaf->brushList) return;
  Brush* b = leaf->brushList->sourceBrush;
  if (!b) return;
  // One flood can meet the same brush at several leafs, so a number it already holds must not take
  // the second slot.
  if (b->portalAreas[0] == treeState.numAreas || b->portalAreas[1] == treeState.numAreas) return;
  if (b->portalAreas[1] != -1) {
    Print("WARNING: areaportal brush %i touches > 2 areas\n", b->brushNumber);
    return;
  }
  if (b->portalAreas[0] == -1)
    b->portalAreas[0] = treeState.numAreas;
  else
    b->portalAreas[1] = treeState.numAreas;
}

// True when the flood goes on from this leaf.
bool EnterArea(Node* leaf) {
  if (leaf->areaPortal) {
    TouchAreaPortal(leaf);
    return false;
  }
  // The mark left by an earlier visit ends the walk here, which keeps it from going in circles.
  if (leaf->area != -1 || leaf->cluster == -1) return false;
  leaf->area = treeState.numAreas;
  return true;
}

// Every leaf an entity flood can reach from start, stopping at area portals.
void SpreadArea(Node* start) {
  WalkPortalsDepthFirst(start, "SpreadArea", Portal_EntityFlood, [](Node* leaf, int) { return EnterArea(leaf); });
}

void NumberAreas_r(Node* node) {
  if (node->planeNum != -1) {
    NumberAreas_r(node->children[0]);
    NumberAreas_r(node->children[1]);
    return;
  }
  if (node->opaque || node->areaPortal || node->area != -1) return;
  SpreadArea(node);
  treeState.numAreas++;
}

void VerifyAreas_r(const Node* node) {
  if (node->planeNum != -1) {
    VerifyAreas_r(node->children[0]);
    VerifyAreas_r(node->children[1]);
    return;
  }
  if (node->opaque) return;
  if (node->cluster != -1 && node->area == -1) Print("WARNING: cluster %d has area set to -1\n", node->cluster);
  if (node->areaPortal && node->brushList && node->brushList->sourceBrush) {
    const Brush* b = node->brushList->sourceBrush;
    // Slot 1 fills only after slot 0, so 3 and -1 mean that area 3 alone touched the brush.
    if (b->portalAreas[0] == -1 || b->portalAreas[1] == -1) {
      Print("WARNING: areaportal brush %i doesn't touch two areas\n", b->brushNumber);
    }
  }
}

}  // namespace

void FloodAreas(Tree* tree) {
  PrintMessage(MSG_VERBOSE, "--- FloodAreas ---\n");
  NumberAreas_r(tree->headNode);
  VerifyAreas_r(tree->headNode);
  PrintMessage(MSG_VERBOSE, "%5i areas\n", treeState.numAreas);
}
