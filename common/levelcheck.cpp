#include "common/levelcheck.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"

namespace {

void CheckTree(const std::string& path) {
  if (level.numNodes == 0) FatalError("%s: the level has no tree nodes", path.c_str());
  std::vector<char> reached(level.numNodes, 0);
  std::vector<int> pending{0};
  reached[0] = 1;
  while (!pending.empty()) {
    int node = pending.back();
    pending.pop_back();
    for (int side = 0; side < 2; side++) {
      int child = level.nodes[node].children[side];
      if (child < 0) continue;
      if (reached[child])
        FatalError("%s: node %i has child node %i, which is reached twice from the root of the tree", path.c_str(),
                   node, child);
      reached[child] = 1;
      pending.push_back(child);
    }
  }
}

bool OddPatchSize(int size) { return size >= 3 && size < MAX_PATCH_CONTROL_POINTS && size % 2 == 1; }

void CheckSurfaces(const std::string& path) {
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if ((s.surfaceType == SURFACE_PLANAR || s.surfaceType == SURFACE_TRIANGLES) && s.numIndexes % 3 != 0)
      FatalError("%s: surface %i has %i indexes, not a whole number of triangles", path.c_str(), i, s.numIndexes);
    if (s.surfaceType == SURFACE_PATCH) {
      if (!OddPatchSize(s.patchWidth) || !OddPatchSize(s.patchHeight) ||
          static_cast<long long>(s.patchWidth) * s.patchHeight != s.numVerts) {
        FatalError(
            "%s: surface %i is a patch of %i x %i control points with %i vertices (sizes must be odd, 3 to %i, and "
            "give the vertex count)",
            path.c_str(), i, s.patchWidth, s.patchHeight, s.numVerts, MAX_PATCH_CONTROL_POINTS - 1);
      }
    }
    if (s.lightmapNum >= 0) {
      if (s.lightmapX < 0 || s.lightmapY < 0 || s.lightmapWidth < 0 || s.lightmapHeight < 0 ||
          static_cast<long long>(s.lightmapX) + s.lightmapWidth > LIGHTMAP_SIZE ||
          static_cast<long long>(s.lightmapY) + s.lightmapHeight > LIGHTMAP_SIZE) {
        FatalError("%s: surface %i has lightmap block %i x %i at (%i, %i), outside its %i x %i page", path.c_str(), i,
                   s.lightmapWidth, s.lightmapHeight, s.lightmapX, s.lightmapY, LIGHTMAP_SIZE, LIGHTMAP_SIZE);
      }
    }
  }
}

void CheckEntityModels(const std::string& path) {
  for (int i = 0; i < entityTable.numEntities; i++) {
    const char* model = GetKeyValue(&entityTable.entities[i], "model");
    if (model[0] != '*') continue;
    char* end = nullptr;
    errno = 0;
    long number = strtol(model + 1, &end, 10);
    if (end == model + 1 || *end != 0 || errno != 0 || number < 0 || number >= level.numModels)
      FatalError("%s: entity %i has model \"%s\", but the level has %i models", path.c_str(), i, model,
                 level.numModels);
  }
}

}  // namespace

void CheckLevelReferences(const std::string& path) {
  CheckTree(path);
  CheckSurfaces(path);
  CheckEntityModels(path);
}
