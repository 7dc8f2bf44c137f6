// The surfaces light volumes end on: a record per level surface that takes part, its facets
// (the tracer's facets with their lightmap mapping), the surfaces listed per cluster, and the
// open area of every lightmap pixel.
//
// Everything here is built before casting starts (records and cluster lists on the main
// thread, pixel areas on the workers, each surface writing only its own pixels) and is
// read-only while volumes are cast.
#pragma once

#include <memory>
#include <vector>

#include "compiler/mesh/mesh.h"
#include "light/chartlightmap.h"
#include "light/facets.h"
#include "light/volume/vlwinding.h"

struct ShaderInfo;

// Entries of all cluster surface lists together.
constexpr int MAX_CLUSTER_SURFACE_ENTRIES = 131071;

struct VolumeFacet {
  int number = 0;  // unique over the run: its bit in a volume's tested-facet set
  TracePlane plane = {};
  Vec3 points[4] = {};
  int numPoints = 0;  // 3 or 4
  float lightmapCoords[4][2] = {};
  TracePlane boundaries[4] = {};  // through the edges, facing outward
  float textureMatrix[2][4] = {};
  float lightmapMatrix[2][4] = {};  // world point to lightmap column and row
  Vec3 lightmapOrigin = {};
  // Patches: the mesh cell the facet lies in.
  int x = 0, y = 0, width = 0, height = 0;
  // The mean of the points and the largest distance of a point from it: planes that keep the
  // whole sphere on one side need no cut.
  Vec3 centre = {};
  float radius = 0;
};

struct VolumeSurface {
  Vec3 mins = {}, maxs = {};
  Vec3 origin = {};  // of the bounding sphere
  float radius = 0;
  int isPatch = 0;
  int numFacets = 0;
  std::vector<VolumeFacet> facets;
  Mesh mesh;                       // patches: the lightmap mesh, one point per texel
  std::vector<TexelFrame> texels;  // merged surfaces laid out in charts: where each texel lies
  const ShaderInfo* shader = nullptr;
  int litCount = 0;    // times a volume lit it
  int traceLight = 0;  // the shader's zcomp_tracelight
  int vlight = 0;      // the shader's zcomp_vlight
};

struct VolumeSurfaceTable {
  std::vector<std::unique_ptr<VolumeSurface>> surfaces;  // per level surface, or null
  int numFacets = 0;
  // Per cluster: the surfaces with a facet piece in it, in surface order, each once.
  std::vector<std::vector<int>> clusterSurfaces;
  // Beside each entry of clusterSurfaces: for a merged surface (which may reach over many
  // clusters) the facets with a piece in that cluster, in facet order; empty for the others,
  // whose facets are all met wherever the surface is.
  std::vector<std::vector<std::vector<int>>> clusterFacets;
  int numClusterSurfaces = 0;
  // One float per lightmap pixel: lightmap number x 16384 + row x 128 + column.
  std::vector<float> pixelAreas;
  bool warnedBadPatchMatrix = false;  // "Bad lightmapMatrix" is printed once for patches
};

extern VolumeSurfaceTable& volumeSurfaces;

// The records, their facets and the cluster lists; prints the facet count. Needs the portal
// graph (for the cluster count) and the shader table.
void BuildVolumeSurfaces();
// The facet's lightmap matrix and origin from its first three corners (nothing for triangle
// soups and surfaces without a lightmap).
void FacetLightmapMatrix(int surfaceNum, VolumeFacet& facet, const DrawVert& c0, const DrawVert& c1,
                         const DrawVert& c2);
// The visible area of every lightmap pixel of every record, on the worker threads.
void ComputeVisiblePixelAreas();

// The sample size a surface's lightmap was made with.
int VolumeSampleSize(const ShaderInfo* si);
// The quad a lightmap pixel covers: for flat surfaces the square around its sample point, for
// patches the mesh cell whose first corner is its point (none for the last row and column), for
// chart lightmaps the square around the texel on its triangle's plane (none off the surface).
bool PixelQuad(int surfaceNum, int column, int row, FixedWinding& quad);
// The pixel quad cut by the facet's edges (tolerance 0); false when nothing is left.
bool ClipQuadToFacet(const VolumeFacet& facet, FixedWinding& quad);
// The number of the facets of entry `slot` of the cluster's surface list that a volume meets in
// the cluster, and the facet of each.
inline int ClusterFacetCount(int cluster, int slot, const VolumeSurface& rec) {
  const std::vector<int>& own = volumeSurfaces.clusterFacets[cluster][slot];
  return own.empty() ? rec.numFacets : static_cast<int>(own.size());
}
inline int ClusterFacet(int cluster, int slot, int k) {
  const std::vector<int>& own = volumeSurfaces.clusterFacets[cluster][slot];
  return own.empty() ? k : own[k];
}
// Index of a pixel of a surface's block in the pixel areas (and, times 3, in the light floats).
inline size_t PixelIndex(int lightmapNum, int pageColumn, int pageRow) {
  return (static_cast<size_t>(lightmapNum) * 128 + static_cast<size_t>(pageRow)) * 128 +
         static_cast<size_t>(pageColumn);
}

void ResetVolumeSurfaces();
