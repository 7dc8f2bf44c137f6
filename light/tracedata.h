// The tracer's shared tables, built by PrepareTracing and read-only afterwards. Private to the
// tracer's files; the rest of the stage uses light/trace.h.
#pragma once

#include <memory>
#include <vector>

#include "light/trace.h"

// An occluder in the form a ray tests it: the bounding sphere, and where its facets lie in the
// hot facet array. One per level surface that has at least one facet.
struct TraceOccluder {
  float origin[3];
  float radius;
  int32_t surfaceNum;
  int32_t firstFacet;
  int32_t numFacets;
  int32_t alphaShadow;  // the shader has the "alphashadow" surface flag
};

// The planes of a facet as a ray tests them; a triangle repeats its last edge plane, which
// tests the same thing again.
struct FacetPlanes {
  float plane[4];
  float boundaries[4][4];
};

// Four bounding spheres of a leaf's occluders side by side, so one ray tests them together.
// Unused lanes have occluder -1.
struct SphereBlock {
  float x[4], y[4], z[4], radius[4];
  int32_t occluder[4];
};

// A leaf's occluders: blocks [first, first + numSolid) hold those that are not patches, the
// blocks up to first + numTotal the patches.
struct LeafOccluders {
  int32_t first;
  int32_t numSolid;
  int32_t numTotal;
};

struct TraceData {
  std::vector<TraceNode> nodes;
  int maxDepth = 0;                                        // the deepest node path from the root, in nodes
  std::vector<std::unique_ptr<OccluderSurface>> surfaces;  // one per level surface, or null

  std::vector<TraceOccluder> occluders;
  std::vector<FacetPlanes> facetPlanes;
  std::vector<const TraceFacet*> facetSource;     // per hot facet: its record (texture mapping)
  std::vector<const ShaderInfo*> occluderShader;  // per occluder
  std::vector<LeafOccluders> leafs;               // per level leaf
  std::vector<SphereBlock> leafBlocks;
};

extern TraceData& traceData;

// The occluder record of one level surface (null when it casts no shadow). Main thread only:
// looks the shader up.
std::unique_ptr<OccluderSurface> BuildOccluderSurface(int surfaceNum);
