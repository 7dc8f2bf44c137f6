// Brush sides into draw surfaces: culling sides nobody can see, clipping the rest into the open
// leafs of a tree, and splitting surfaces whose shader asks for a maximum size.
#pragma once

#include "compiler/geometry/winding.h"
#include "compiler/surfaces/surfacestate.h"

struct Brush;
struct BrushSide;
struct DrawSurf;
struct Entity;
struct Node;
struct Tree;

// Counts of the last CullSides.
CullCounts LastCullCounts();

// True (and culls the side) when the side's face lies behind or on every plane of the brush.
// A side without a winding or shader counts as inside and is left alone.
bool SideInsideBrush(BrushSide* side, const Brush* brush);
// Culls the sides of the entity's brushes that are hidden inside another brush or duplicated by
// a coincident side of another brush.
void CullSides(Entity* ent);
// Pushes the winding (taken) down from the node and grows the side's visible hull by the parts
// that reach open leafs.
void ClipFaceIntoTree_r(Winding* w, BrushSide* side, Node* node);
// CullSides, then every side's visible hull in the tree and a draw surface for each visible side
// (two facing opposite ways for a fog shader).
void ClipSidesIntoTree(Entity* ent, Tree* tree);
// Splits the entity's surfaces whose side shader has a subdivision size.
void SubdivideDrawSurfs(Entity* ent);
// Cuts the winding (taken) into pieces of at most `size` units per axis, one new surface each;
// texture positions get originOffset like the unsplit surface.
void SubdivideDrawSurf(DrawSurf* ds, Winding* w, float size, const Vec3& originOffset);
// Reports its (always zero) count; changes nothing.
void MergeSides(Entity* ent);
