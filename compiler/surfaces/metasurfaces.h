// Merged triangle surfaces (-meta): the engine draws every surface with a call of its own, so
// the faces of one shader, fog and model that lie near each other are cut into triangles and
// joined into one triangle surface, its shared vertices written once and every triangle keeping
// its winding. Faces merge when they lie in one plane; a zcomp_nonplanar shader's faces, and the
// tessellated patches of -patchmeta, merge whatever their planes.
//
// A merged surface spans at most META_SURFACE_MAX_SIZE units on every axis (so that culling it
// still works), holds at most the given vertices and indexes, and its lightmap is one block: a
// plane's faces side by side form a chart laid out by the plane's projection, as a face's block
// is, each tessellated patch a chart over its grid, and the charts lie a luxel apart in the
// block. A surface of a single chart of faces keeps that plane's projection as its lightmap frame.
//
// Faces that stay faces: flares' and light-emitting shaders' (the lighting stages make their lights
// from face polygons), autosprite and fog shaders', a face too large for a lightmap block of its
// own, and a face that finds no neighbour to merge with.
//
// Grouping runs in the order of the surfaces and of their positions, never of addresses or
// threads, so a map always merges the same way.
#pragma once

struct Entity;

constexpr float META_SURFACE_MAX_SIZE = 2048.0f;

struct MetaLimits {
  int maxVerts;
  int maxIndexes;
  int sampleSize;  // the stage's lightmap sample size
};

// Merges the entity's surfaces (from its first to the end of the table, run after T-junction
// fixing): the merged ones are emptied and the new triangle surfaces appended. First gives the
// faces and patches of zcomp_tcgen shaders their projected texture coordinates.
void MergeMetaSurfaces(Entity* ent, const MetaLimits& limits);
