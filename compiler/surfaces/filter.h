// Writing an entity's draw surfaces into the level file and referencing each from the open
// leafs it touches; triangulation of planar faces.
#pragma once

#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"
#include "compiler/surfaces/surfacestate.h"

struct BrushSide;
struct DrawSurf;
struct Entity;
struct LevelSurface;
struct Node;
struct Tree;

// References to the surface that will get level index `surfaceNum`; each returns the number
// of references added.
int AddPointRef(int surfaceNum, const Vec3& point, Node* node);
int AddTriangleRefs(int surfaceNum, Winding* w, Node* node);                     // takes w
int AddFaceRefs(int surfaceNum, Winding* w, const BrushSide* side, Node* node);  // takes w

void WritePlanarSurface(const DrawSurf* ds);
void WritePatchSurface(const DrawSurf* ds);
void WriteModelSurface(const DrawSurf* ds);
// A merged surface (-meta): a triangle surface whose vertices all get colour 255.
void WriteMergedSurface(const DrawSurf* ds);
void WriteFlareSurface(const DrawSurf* ds);
// Triangulates the level surface (its vertices already written) as a strip, or as a fan
// around a new centre vertex when every strip has a thin triangle.
void OutputAsStrip(LevelSurface* out);
void OutputAsFan(LevelSurface* out);
// A flare surface standing in front of the face.
DrawSurf* MakeFlareSurf(const DrawSurf* face);

// Writes the entity's surfaces with their leaf references.
void FilterDrawsurfsIntoTree(Entity* ent, Tree* tree);

SurfaceOutputCounts GetSurfaceOutputCounts();
void ResetSurfaceOutputCounts();
// Releases the leaf references of a tree's leafs.
void ReleaseSurfaceRefs(Node* node);
