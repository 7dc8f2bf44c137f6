// Visibility clusters and the portal file the visibility stage reads.
#pragma once

#include <string>

struct Tree;

// Every open leaf becomes a cluster (opaque leafs get -1, interior nodes -99); every leaf's
// area is reset to -1; the portals and faces the portal file will hold are counted.
void NumberClusters(Tree* tree);
// Writes the portal file at path from the clusters of the last NumberClusters; a tree without any
// cluster (no open leaf) is fatal.
void WritePortalFile(const Tree* tree, const std::string& path);

// A coordinate as the portal file writes it: "%i " when it lies within 0.001 of an integer,
// else "%f ".
void WritePortalCoordinate(std::string& out, float value);
