// Patch meshes: grids of draw vertices, row after row.
#pragma once

#include "common/levelfile.h"

struct Mesh {
  int width;        // points per row (columns)
  int height;       // rows
  DrawVert* verts;  // width x height records; column i of row j is j * width + i
};

// A mesh of that size with zeroed vertices.
Mesh* NewMesh(int width, int height);
// Releases the vertices and the mesh (null is ignored).
void DestroyMesh(Mesh* mesh);
