// The curve through a patch's control grid: its points on the surface and its normals.
#pragma once

#include "compiler/mesh/mesh.h"

// Moves every point at an odd row, then every point at an odd column, onto the quadratic curve
// through it and its two neighbours (the neighbours stay). Only positions change; a last odd
// row or column without a neighbour after it is left as it is.
void ProjectMeshOntoCurve(Mesh& mesh);

// Sets every point's normal from the directions to its neighbours in the eight grid directions;
// a grid whose first and last columns (or rows) coincide wraps around that seam.
void ComputeMeshNormals(Mesh& mesh);
