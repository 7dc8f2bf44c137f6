// -patchmeta: the patches of a model tessellated into triangle meshes, which T-junction fixing
// mends along their borders and which then merge into triangle surfaces like faces.
//
// Each quadratic span of a patch is cut into a power of two of equal parameter steps, as many
// as keep every chord within PATCH_META_CHORD_ERROR of the curve (at most
// PATCH_META_MOST_STEPS). Patches that share a border curve (the same three control points,
// either way round) take the same steps along it, and border points are computed the same way
// from either side, so neighbouring patches meet at the very same points and leave no crack.
#pragma once

struct DrawSurf;
struct Entity;

constexpr float PATCH_META_CHORD_ERROR = 2.0f;
constexpr int PATCH_META_MOST_STEPS = 16;

// The steps a quadratic span takes when its control points' second difference
// (first - 2 middle + last) has this length.
int PatchSpanSteps(float secondDifference);

// Replaces every patch surface of the entity (from its first surface to the end of the table)
// by a triangle mesh (isMesh), unless the mesh would exceed maxVerts or maxIndexes; a patch
// that does stays a patch. Each mesh's lightmap coordinates count luxels of sampleSize (or its
// shader's) over its grid, in a chart of lightmapWidth x lightmapHeight luxels.
void TessellatePatches(Entity* ent, int sampleSize, int maxVerts, int maxIndexes);
