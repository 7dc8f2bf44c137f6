// Depth-first walks from leaf to leaf through the portals of a tree, shared by the entity flood
// and the area flood. A path can cross tens of thousands of leafs, so the walk keeps its own
// stack; it visits the leafs in the order of the plain recursion (each node's portals in list
// order), which the flood distances and so the leak line depend on.
#pragma once

#include <vector>

#include "compiler/tree/portals.h"
#include "compiler/tree/tree.h"

// pass(portal) says whether the walk may cross a portal; enter(node, depth) marks a node and
// says whether the walk goes on from it (depth 0 for start, one more per portal crossed).
// caller names the walk in the message of a mislinked portal.
template <typename Pass, typename Enter>
void WalkPortalsDepthFirst(Node* start, const char* caller, Pass pass, Enter enter) {
  struct Frame {
    Node* node;
    Portal* next;
    int depth;
  };
  if (!enter(start, 0)) return;
  std::vector<Frame> stack;
  stack.push_back({start, start->portals, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    Portal* p = top.next;
    if (!p) {
      stack.pop_back();
      continue;
    }
    int side = PortalSide(p, top.node, caller);
    top.next = p->nextInNode[side];
    if (!pass(p)) continue;
    Node* other = p->nodes[!side];
    int depth = top.depth + 1;
    if (enter(other, depth)) stack.push_back({other, other->portals, depth});
  }
}
