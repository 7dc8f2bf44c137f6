// Areas: the groups of open leafs that areaportal leafs separate.
#pragma once

struct Tree;

// Numbers the areas of the tree's leafs (after NumberClusters has reset them to -1), records
// in each areaportal brush the two areas it separates, and warns about areaportals that do not
// separate exactly two.
void FloodAreas(Tree* tree);
