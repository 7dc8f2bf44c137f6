// Terrain: a func_group with "terrain" "1" whose brush sides become blended triangle surfaces.
// An alphamap stretched over the group's horizontal extent gives each side corner a layer; a
// side takes the layered shader named after its lowest and highest layer, and its vertices'
// alpha selects between the two. Sides are gathered per shader and per 2048 x 2048 block into
// triangle surfaces with normals smoothed over the whole terrain.
#pragma once

#include <vector>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"

struct Entity;
struct ShaderInfo;

constexpr int TERRAIN_BLOCK_SIZE = 2048;
// The layer count every step after loading the alphamap works with.
constexpr int TERRAIN_LAYERS = 3;

// One layer number per pixel, rows from the top of the image (the terrain's largest y) down.
struct AlphaMap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> layers;
};

// One (shader, block) bucket that received vertices, ready to become a triangle surface of the
// world: colours (255, 255, 255, alpha), lightmap coordinates 0, smoothed unit normals.
struct TerrainSurface {
  ShaderInfo* shader = nullptr;
  std::vector<DrawVert> verts;
  std::vector<int> indexes;  // three per triangle
};

struct TerrainOptions {
  bool onlyents = false;   // the step does nothing
  bool showseams = false;  // sides with a corner on a middle layer get "textures/common/white"
};

// The alphamap named by the entity's "alphamap" key, quantised by its "layers" key.
AlphaMap LoadAlphaMap(const Entity* ent);
// The bounds of the entity's brushes (or its "min" and "max" keys), floored after + 0.1.
void CalcTerrainSize(const Entity* ent, Vec3& mins, Vec3& maxs, Vec3& size);
// The step for a terrain entity being read: appends its surfaces to `out` and gives its drawn
// non-terrain sides the "textures/common/terrain" shader.
void SetTerrainTextures(Entity* ent, const TerrainOptions& options, std::vector<TerrainSurface>& out);
