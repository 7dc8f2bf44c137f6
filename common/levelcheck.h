// The references a lighting stage follows through a loaded level, checked once before it
// trusts them. The loader already keeps every index inside its lump; this adds what only a
// stage that walks the tree, rebuilds patches and fills lightmap blocks relies on.
#pragma once

#include <string>

// A patch control grid has at most this many points along an axis.
constexpr int MAX_PATCH_CONTROL_POINTS = 32;
// A position or plane distance beyond this (16 times the extent of any world a level holds) is
// no place of a level: the lighting stages would overflow computing with it.
constexpr float LEVEL_COORDINATE_LIMIT = 1048576.0f;

// Checks, after LoadBSPFile and ParseEntityText:
// - numbers: planes, models' bounds, vertices and surfaces' lightmap frames are finite, and
//   positions, plane distances, vertex normals and lightmap vectors lie within
//   LEVEL_COORDINATE_LIMIT;
// - names: every shader and fog name ends within its 64 bytes;
// - the world tree: level node 0 exists and every node below it is reached exactly once;
// - planar and triangle surfaces: the index count is a multiple of 3;
// - patch surfaces: odd widths and heights of 3 to 31 whose product is the vertex count;
// - lightmap blocks: a surface with a lightmap number of 0 or more has its block inside its
//   128 x 128 page (an empty block writes no texel), and a patch's block is not empty (its
//   lightmap mesh has a point for every texel);
// - entities: a "model" value "*N" names a model of the level.
// The first fault found is fatal, naming the file, the record and the value.
void CheckLevelReferences(const std::string& path);
