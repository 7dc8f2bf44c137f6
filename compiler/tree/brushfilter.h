// Filtering brushes into the leafs of a tree: the leafs they fill become opaque (or area
// portals), and every leaf keeps the brush fragments that reach it.
#pragma once

struct Brush;
struct Node;
struct Tree;

// Takes the brush and files its pieces into the leafs below the node; returns the number of
// leafs reached.
int PushBrushIntoTree_r(Brush* brush, Node* node);
// Copies of the non-detail (structural) or the detail brushes of an entity's brush list into
// the tree.
void FilterStructuralBrushesIntoTree(const Brush* entityBrushes, Tree* tree);
void FilterDetailBrushesIntoTree(const Brush* entityBrushes, Tree* tree);
