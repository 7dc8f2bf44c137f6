/*
 * Copies the terrain triangles held in mapState into model draw surfaces that own their vertex and
 * index arrays, then empties the source list, so a second call would append nothing.
 */
#include "compiler/surfaces/terrainsurfaces.h"

#include <algorithm>

#include "compiler/map/mapfile.h"
#include "compiler/surfaces/drawsurf.h"

void AddTerrainDrawSurfs() {
  for (const TerrainSurface& surface : mapState.terrainSurfaces) {
    DrawSurf* ds = NewDrawSurf();
    ds->isModel = true;
    ds->shader = surface.shader;
    ds->lightmapNum = -1;
    ds->fogNum = -1;
    int numVerts = static_cast<int>(surface.verts.size());
    AllocDrawSurfVerts(ds, numVerts);
    std::copy(surface.verts.begin(), surface.verts.end(), ds->verts);
    ds->numIndexes = static_cast<int>(surface.indexes.size());
    ds->indexes = new int[surface.indexes.size()];
    std::copy(surface.indexes.begin(), surface.indexes.end(), ds->indexes);
  }
  mapState.terrainSurfaces.clear();
  // Clearing alone keeps the vector's capacity; this asks for it back.
  mapState.terrainSurfaces.shrink_to_fit();
}
