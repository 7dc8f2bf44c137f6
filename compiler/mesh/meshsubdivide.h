// Subdividing patch meshes: inserting points where the curve bends or a span is long, removing
// straight lines again, and cutting spans into quads of a given size. Each result is a new mesh
// of at most MAX_EXPANDED_AXIS x MAX_EXPANDED_AXIS points; an input larger than that is fatal.
#pragma once

#include <vector>

#include "compiler/mesh/mesh.h"

// Which column (row) of the control grid each column (row) of a subdivided mesh derives from.
// SubdivideMeshByError starts the tables; RemoveStraightMeshLines and SubdivideMeshQuads keep
// them up to date as they delete and insert columns and rows. The caller owns the tables, so
// threads never share them.
struct MeshSourceTables {
  int meshSourceColumn[MAX_EXPANDED_AXIS];
  int meshSourceRow[MAX_EXPANDED_AXIS];
};

// Inserts two columns (then rows) into every triple of columns (rows) j, j + 1, j + 2 (j even)
// whose spans are longer than minLength or whose middle point lies more than maxError from the
// curve, until no triple needs it; once a direction reaches 127 points it gets no more. The
// tables, when given, are reset to the input's columns and rows first.
Mesh SubdivideMeshByError(const Mesh& in, float maxError, float minLength, MeshSourceTables* source = nullptr);

// Removes every inner column (then row) that lies within 0.1 of the straight line through its
// two neighbours in every row (column).
Mesh RemoveStraightMeshLines(const Mesh& in, MeshSourceTables* source = nullptr);

// Inserts evenly blended columns (then rows) into every span, one per minLength of its longest
// length, as many as keep the result within maxSize points; widthTable gets one entry per span
// of the input's columns (points added + 1), heightTable one per span of its rows. A maxSize
// above MAX_EXPANDED_AXIS is fatal.
Mesh SubdivideMeshQuads(const Mesh& in, float minLength, int maxSize, std::vector<int>* widthTable = nullptr,
                        std::vector<int>* heightTable = nullptr, MeshSourceTables* source = nullptr);

// The mesh whose points are a patch's lightmap luxels, one per point: the control grid
// subdivided by error (maxError 8, minLength 999), put onto the curve, given normals, cleared of
// straight lines and cut into quads of sampleSize (at most 128 x 128). Lightmap allocation sizes
// a patch's block with it and the lighting stages light the block's points with it, so both
// always agree on the block's size.
Mesh PatchLightmapMesh(const Mesh& controlGrid, float sampleSize, MeshSourceTables* source = nullptr);
