// The references a lighting stage follows through a loaded level, checked once before it
// trusts them. The loader already keeps every index inside its lump; this adds what only a
// stage that walks the tree, rebuilds patches and fills lightmap blocks relies on.
#pragma once

#include <string>

// A patch control grid has at most this many points along an axis.
constexpr int MAX_PATCH_CONTROL_POINTS = 32;

// Checks, after LoadBSPFile and ParseEntityText:
// - the world tree: level node 0 exists and every node below it is reached exactly once;
// - planar and triangle surfaces: the index count is a multiple of 3;
// - patch surfaces: odd widths and heights of 3 to 31 whose product is the vertex count;
// - lightmap blocks: a surface with a lightmap number of 0 or more has its block inside its
//   128 x 128 page (an empty block writes no texel);
// - entities: a "model" value "*N" names a model of the level.
// The first fault found is fatal, naming the file, the record and the value.
void CheckLevelReferences(const std::string& path);
