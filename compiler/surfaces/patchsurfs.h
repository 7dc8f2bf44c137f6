// Patch surfaces: one draw surface per parsed patch of an entity, with the patches that touch
// each other grouped for level of detail.
#pragma once

struct DrawSurf;
struct Entity;
struct Mesh;

// Makes a draw surface for every patch of the entity, in the order of its patch list. Patches
// with control points within 1 unit of each other on every axis are one level-of-detail group
// (touching chains included); every surface of a group carries the group's bounds in
// lightmapVecs[0] (mins) and lightmapVecs[1] (maxs).
void PatchMapDrawSurfs(Entity* ent);

// A patch surface over the control grid: the grid gets the normals of its curve (positions
// stay), and the surface a copy of its points.
DrawSurf* MakePatchDrawSurf(Mesh& mesh);
