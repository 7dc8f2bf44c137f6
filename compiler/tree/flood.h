// The entity flood that tells a sealed world from a leaking one, and the filling of the
// leafs no entity reached.
#pragma once

struct Node;
struct Tree;

// Floods from every point entity through the portals. True when the world is sealed: some
// entity stands in an open leaf and the outside node was not reached.
bool FloodEntities(Tree* tree);
// Makes every leaf that no flood reached opaque.
void FillOutside(Node* headNode);
