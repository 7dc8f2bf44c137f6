/*
 * Allocates nodes and trees and tears a whole tree down again, gathering the portals and freeing
 * them first, because the links between them can only be followed while the nodes still exist.
 */
#include "compiler/tree/tree.h"

#include <vector>

#include "compiler/geometry/brush.h"

Node* NewNode() { return new Node(); }

Tree* NewTree() {
  Tree* tree = new Tree();
  ResetBounds(tree->mins, tree->maxs);
  return tree;
}

namespace {

// Every portal is gathered once, from the list of its front node.
void CollectPortals(Node* node, std::vector<Portal*>& portals) {
  for (Portal* p = node->portals; p;) {
    // A portal hangs in two lists at once, so the next link depends on which end this node is.
    int side = p->nodes[1] == node ? 1 : 0;
    if (side == 0) portals.push_back(p);
    p = p->nextInNode[side];
  }
}

void CollectPortals_r(Node* node, std::vector<Portal*>& portals) {
  CollectPortals(node, portals);
  if (node->planeNum == -1) return;
  for (Node* child : node->children) {
    if (child) CollectPortals_r(child, portals);
  }
}

void ReleaseNodes_r(Node* node) {
  if (node->planeNum != -1) {
    for (Node* child : node->children) {
      if (child) ReleaseNodes_r(child);
    }
  }
  ReleaseBrushList(node->brushList);
  delete node;
}

}  // namespace

void ReleaseTree(Tree* tree) {
  std::vector<Portal*> portals;
  if (tree->headNode) CollectPortals_r(tree->headNode, portals);
  CollectPortals(&tree->outsideNode, portals);
  for (Portal* p : portals) {
    FreeWinding(p->winding);
    delete p;
  }
  if (tree->headNode) ReleaseNodes_r(tree->headNode);
  // The outside node is a member of the tree: its brushes go here, the node itself with the tree.
  ReleaseBrushList(tree->outsideNode.brushList);
  delete tree;
}
