// The tracer's shared tables, built by PrepareTracing and read-only afterwards. Private to the
// tracer's files; the rest of the stage uses light/trace.h.
#pragma once

#include <memory>
#include <vector>

#include "light/trace.h"
#include "light/tracestart.h"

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

// Four planes side by side, so one ray tests them together, in one cache line; each lane stands
// for the facets of a leaf that lie in that plane, given by the block's FacetRuns. An unused lane
// has a zero plane, which no ray crosses, and no facets.
struct alignas(64) FacetBlock {
  float x[4], y[4], z[4], dist[4];
};
static_assert(sizeof(FacetBlock) == 64);

// The facets of each lane of a FacetBlock: leafFacets [first, first + count). A run of at least
// SORTED_RUN facets is sorted along axis (else -1) by where their FacetReach begins: see
// FacetReachAlong.
struct FacetRuns {
  int32_t first[4], count[4];
  int8_t axis[4];
};

constexpr int SORTED_RUN = 4;

// Along the axis of a sorted run, per facet of leafFacets: where its FacetReach begins, and the
// farthest any reach ends among the run's facets up to it (so that both rise along the run).
struct FacetReachAlong {
  float begin, farthestEnd;
};

// The boundaries of a hot facet side by side (a triangle repeats its last edge, which tests the
// same thing again); limit is the boundary's dist plus TRACE_FACET_EPSILON.
struct FacetBounds {
  float x[4], y[4], z[4], limit[4];
};

// A leaf's facet planes: blocks [first, first + numSolid) hold those of surfaces that are not
// patches, the blocks up to first + numTotal the patches'.
struct LeafOccluders {
  int32_t first;
  int32_t numSolid;
  int32_t numTotal;
};

struct TraceData {
  std::vector<TraceNode> nodes;
  std::vector<WalkNode> walkNodes;                         // the same nodes
  int maxDepth = 0;                                        // the deepest node path from the root, in nodes
  std::vector<std::unique_ptr<OccluderSurface>> surfaces;  // one per level surface, or null

  std::vector<TraceOccluder> occluders;
  std::vector<int32_t> facetOccluder;             // per hot facet: its occluder
  std::vector<const TraceFacet*> facetSource;     // per hot facet: its record (texture mapping)
  std::vector<const ShaderInfo*> occluderShader;  // per occluder
  std::vector<LeafOccluders> leafs;               // per level leaf
  std::vector<FacetBlock> leafBlocks;
  std::vector<FacetRuns> leafRuns;         // per block
  std::vector<int32_t> leafFacets;         // hot facet indexes, grouped by plane
  std::vector<FacetBounds> leafBounds;     // the boundaries of each, beside its neighbours in the leaf
  std::vector<FacetReachAlong> leafReach;  // beside leafFacets, for the sorted runs
  StartGrid start;
};

extern TraceData& traceData;

// A box that holds every point where a ray may hit the facet (with the tracer's tolerances, and
// more than the rounding of its tests); a corner too sharp to bound gives a box that holds
// everything.
void FacetReach(const TraceFacet& facet, float mins[3], float maxs[3]);

// Builds the occluders, facet bounds and leaf facet blocks from traceData.surfaces.
void BuildHotTables();

// The occluder record of one level surface (null when it casts no shadow). Main thread only:
// looks the shader up.
std::unique_ptr<OccluderSurface> BuildOccluderSurface(int surfaceNum);
