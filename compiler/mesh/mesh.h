// The patch mesh library: grids of draw vertices, row after row, and the operations the BSP
// stage (patch surfaces, fog, lightmap allocation) and the lighting stages share.
//
// Interface of the library (kept stable; other stages build on it):
//   mesh.h           Mesh, NewMesh, DestroyMesh, MeshFromVerts, DuplicateMesh, SwapMeshAxes,
//                    ReverseMeshRows, MeshMidpoint, BlendDrawVerts, ProjectPointOnLine
//   meshcurve.h      ProjectMeshOntoCurve, ComputeMeshNormals
//   meshsubdivide.h  MeshSourceTables, SubdivideMeshByError, RemoveStraightMeshLines,
//                    SubdivideMeshQuads, PatchLightmapMesh
//   meshsplit.h      MeshSplit, SplitMeshAlongPlane
//
// Every function works only on the meshes and tables it is given: nothing is kept between
// calls, so any thread may call any of them on its own meshes at the same time.
#pragma once

#include <vector>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"

// Largest control grid of a patch on either axis.
constexpr int MAX_PATCH_SIZE = 32;
// Largest grid a subdivision may make on either axis.
constexpr int MAX_EXPANDED_AXIS = 128;

struct Mesh {
  int width = 0;                // points per row (columns)
  int height = 0;               // rows
  std::vector<DrawVert> verts;  // width x height records; column i of row j is j * width + i

  DrawVert& at(int column, int row) { return verts[static_cast<size_t>(row) * width + column]; }
  const DrawVert& at(int column, int row) const { return verts[static_cast<size_t>(row) * width + column]; }
};

// A mesh of that size with zeroed vertices, on the heap (for records that keep a mesh);
// fatal for a negative size.
Mesh* NewMesh(int width, int height);
// Releases a mesh made by NewMesh (null is ignored).
void DestroyMesh(Mesh* mesh);

// A mesh holding a copy of width x height vertices stored row after row.
Mesh MeshFromVerts(int width, int height, const DrawVert* verts);
Mesh DuplicateMesh(const Mesh& mesh);
// Rows and columns exchanged: column i of row j of the result is column j of row i of the input.
Mesh SwapMeshAxes(const Mesh& mesh);
// Reverses the order of the points within every row.
void ReverseMeshRows(Mesh& mesh);

// xyz, st and lightmap averaged, colour bytes halved as integers; the normal stays zero.
DrawVert MeshMidpoint(const DrawVert& a, const DrawVert& b);
// a + f (b - a) for xyz, st, lightmap and the normal (normalised), colour bytes truncated.
DrawVert BlendDrawVerts(const DrawVert& a, const DrawVert& b, float f);
// The point of the line through start and end nearest to point.
Vec3 ProjectPointOnLine(const Vec3& point, const Vec3& start, const Vec3& end);
