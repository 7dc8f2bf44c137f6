/*
 * Sends copies of an entity's brushes down the tree, cutting them at the node planes, until each
 * piece rests in the brush list of a leaf. The recursion owns the brush it is given, which is why
 * the entity's list is duplicated brush by brush. Structural pieces also set the leaf's flags,
 * while detail pieces are only listed.
 */
#include "compiler/tree/brushfilter.h"

#include "common/console.h"
#include "compiler/geometry/brush.h"
#include "compiler/shaders/shaders.h"
#include "compiler/tree/tree.h"

int PushBrushIntoTree_r(Brush* brush, Node* node) {
  if (!brush) return 0;
  if (node->planeNum == -1) {
    brush->next = node->brushList;
    node->brushList = brush;
    // Leaves before the flags are touched, so even an opaque detail brush does not close the leaf.
    if (brush->isDetail) return 1;
    // Opaque wins in either order: it clears an earlier areaPortal flag, and an areaportal piece
    // that comes later finds the leaf opaque.
    if (brush->isOpaque) {
      node->opaque = true;
      node->areaPortal = false;
    } else if ((brush->contentFlags & CONTENTS_AREAPORTAL) && !node->opaque) {
      node->areaPortal = true;
    }
    return 1;
  }
  Brush* front;
  Brush* back;
  // A brush on one side of the plane goes down as it is.
  int whole = CutBrushPieces(brush, node->planeNum, &front, &back);
  if (whole) return PushBrushIntoTree_r(brush, node->children[whole == PSIDE_FRONT ? 0 : 1]);
  // After a cut the two halves replace the brush; a half that is null adds 0 leafs.
  ReleaseBrush(brush);
  int leafs = PushBrushIntoTree_r(front, node->children[0]);
  leafs += PushBrushIntoTree_r(back, node->children[1]);
  return leafs;
}

namespace {

void FilterBrushesIntoTree(const Brush* entityBrushes, Tree* tree, bool detail) {
  PrintMessage(MSG_VERBOSE,
               detail ? "----- FilterDetailBrushesIntoTree -----\n" : "----- FilterStructuralBrushesIntoTree -----\n");
  int brushes = 0, references = 0;
  for (const Brush* b = entityBrushes; b; b = b->next) {
    if (b->isDetail != detail) continue;
    brushes++;
    references += PushBrushIntoTree_r(DuplicateBrush(b), tree->headNode);
  }
  PrintMessage(MSG_VERBOSE, detail ? "%5i detail brushes\n" : "%5i structural brushes\n", brushes);
  PrintMessage(MSG_VERBOSE, "%5i cluster references\n", references);
}

}  // namespace

void FilterStructuralBrushesIntoTree(const Brush* entityBrushes, Tree* tree) {
  FilterBrushesIntoTree(entityBrushes, tree, false);
}

void FilterDetailBrushesIntoTree(const Brush* entityBrushes, Tree* tree) {
  FilterBrushesIntoTree(entityBrushes, tree, true);
}
