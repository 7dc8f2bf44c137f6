// T-junction fixing: where a corner of one surface lies inside an edge of another, the renderer
// would show a crack. Every edge of a model's flat surfaces (and every straight stretch of a
// patch border) is put on a shared infinite line with the points of all edges on that line;
// then each flat surface's ring takes the points inside its edges as vertices of its own.
// Patches only lend their border points; they are not changed.
#pragma once

#include "compiler/geometry/winding.h"

struct DrawSurf;
struct Entity;

// Most non-axial edges one model may hold back until the axial lines exist.
constexpr int MAX_ORIGINAL_EDGES = 65536;
// Longest ring a fixed face keeps. The level writer clips a face's winding by the tree's planes,
// which takes room for four points more than the winding has; a longer ring is cut into pieces.
constexpr int MAX_FIXED_FACE_VERTS = MAX_POINTS_ON_WINDING - 5;

// Fixes the surfaces of the entity, from its first surface to the current end of the table. The
// triangle meshes of tessellated patches (-patchmeta) take part with the edges of their border:
// a triangle with points inside a border edge is replaced by the triangles of its ring.
void FixTJunctions(Entity* ent);

// True when the surface's ring may change: a flat surface whose shader is neither autosprite nor
// marked zcomp_notjunc.
bool SurfaceTakesPartInTJunctions(const DrawSurf* ds);
// True for a tessellated patch whose shader is neither autosprite nor marked zcomp_notjunc.
bool MeshTakesPartInTJunctions(const DrawSurf* ds);
