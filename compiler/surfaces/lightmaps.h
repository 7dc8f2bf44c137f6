// Lightmap allocation: every lit draw surface of a model gets a block of luxels in a
// LIGHTMAP_SIZE x LIGHTMAP_SIZE page and every vertex its lightmap coordinates in that block;
// flat surfaces also get the world frame of their block (origin and steps) that the lighting
// stages place their samples with. The pages fill across all models of the BSP stage.
#pragma once

#include <array>
#include <vector>

#include "common/levelfile.h"

struct DrawSurf;
struct Entity;
struct ShaderInfo;

// lightmapNum of a surface without a lightmap, and of one lit at its vertices only.
constexpr int LIGHTMAP_NONE = -1;
constexpr int LIGHTMAP_BY_VERTEX = -3;

// The page being filled. Pages are numbered from 0 in the order they are opened; the last one
// opened is the current one.
struct LightmapPages {
  int numPages = 1;
  int fillHeights[LIGHTMAP_SIZE] = {};  // first free row of each luxel column of the current page
  // The same for every earlier page: a merged surface's block (-meta) may still go into one.
  std::vector<std::array<int, LIGHTMAP_SIZE>> earlierPages;
  bool warnedTooMany = false;  // the pages outgrew what the lighting stages can store
};
extern LightmapPages& lightmapPages;

struct LightmapStatistics {
  int exactTexels = 0;  // the luxels of every block placed
};
extern LightmapStatistics& lightmapStats;

void ResetLightmapAllocation();

// Blocks for the entity's surfaces (from its first surface to the end of the array), the
// surfaces of one shader one after the other. sampleSize is the stage's luxel size in world
// units; a shader's own size replaces it when that is at least 1.
void AllocateLightmaps(Entity* ent, int sampleSize);

// The luxel size of the shader's surfaces: its own sample size when it has a usable one, else
// the stage's (at least 1).
int SurfaceSampleSize(const ShaderInfo* shader, int stageSampleSize);

// Skyline packing in the current page: the lowest position (leftmost among equals) for a
// block of w x h luxels; false, and nothing changes, when the page has no room for it.
bool AllocLightmapBlock(int w, int h, int* x, int* y);
void OpenLightmapPage();
// Gives the surface a block of w x h luxels in the current page, or else in a new one; fatal,
// naming the surface's brush or patch, when even an empty page cannot hold it. A merged
// surface's large block first tries the earlier pages, lowest first, for the room left there.
void PlaceLightmapBlock(DrawSurf* ds, int w, int h);
// The flat and the patch routines, with the surface's sample size.
void AllocateFlatLightmap(DrawSurf* ds, int sampleSize);
void AllocatePatchLightmap(DrawSurf* ds, int sampleSize);
// A merged surface laid out in charts (no side): its block of lightmapWidth x lightmapHeight
// luxels is placed and its vertices' luxel coordinates become lightmap coordinates in the page.
void AllocateChartLightmap(DrawSurf* ds);
