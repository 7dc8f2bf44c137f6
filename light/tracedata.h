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

// Four planes side by side, so one ray tests them together; each lane stands for the facets of
// a leaf that lie in that plane, leafFacets [first, first + count). An unused lane has count 0
// and a zero plane, which no ray crosses.
struct FacetBlock {
  float x[4], y[4], z[4], dist[4];
  int32_t first[4], count[4];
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

// A grid of boxes over the world and a margin around it, for two shortcuts of the shadow ray.
//
// Taken alone, a point goes down the tree to the front child when it lies at least
// TRACE_PLANE_EPSILON in front of the node's plane, to the back child when it lies more than that
// behind it. Where two points' paths agree, the walk sends the whole segment between them the same
// way, so it may begin where their paths part: the deepest node on both. And when the end of a
// segment reaches a solid leaf on such a path, the walk reaches that leaf too (a split always
// sends the end's half to the end's side), so the segment enters solid.
//
// Each box keeps the deepest node that every point inside it reaches, and whether a point inside
// it may reach a solid leaf.
constexpr int32_t START_MAY_BE_SOLID = 0x40000000;
constexpr int32_t START_ALL_SOLID = 0x20000000;  // every point of the box reaches one solid leaf
constexpr int32_t START_NODE_MASK = 0x1fffffff;

struct StartGrid {
  float origin[3] = {0, 0, 0};
  float size = 0, scale = 0;  // of a box, and its reciprocal
  int cells[3] = {0, 0, 0};
  std::vector<int32_t> boxes;  // x fastest, then y, then z: the node, and START_MAY_BE_SOLID
  // Per trace node: its parent (-1 for the root), and the end of its subtree in preorder.
  struct Link {
    int32_t parent, end;
  };
  std::vector<Link> links;
};

struct TraceData {
  std::vector<TraceNode> nodes;
  int maxDepth = 0;                                        // the deepest node path from the root, in nodes
  std::vector<std::unique_ptr<OccluderSurface>> surfaces;  // one per level surface, or null

  std::vector<TraceOccluder> occluders;
  std::vector<FacetBounds> facetBounds;           // per hot facet
  std::vector<int32_t> facetOccluder;             // per hot facet: its occluder
  std::vector<const TraceFacet*> facetSource;     // per hot facet: its record (texture mapping)
  std::vector<const ShaderInfo*> occluderShader;  // per occluder
  std::vector<LeafOccluders> leafs;               // per level leaf
  std::vector<FacetBlock> leafBlocks;
  std::vector<int32_t> leafFacets;  // hot facet indexes, grouped by plane
  StartGrid start;

  // The work item of the current RunRayWorkItems run.
  void (*runItem)(int, RayWork&) = nullptr;
};

extern TraceData& traceData;

// Builds traceData.start from the trace nodes and the world's bounds.
void BuildStartGrid();
// The grid entry of the box holding the point, or -1 outside the grid.
int32_t StartBox(const Vec3& point);
// The node the walk of a segment between points with these entries may begin at.
int32_t StartNode(int32_t a, int32_t b);
// 1 when the point, taken alone from the entry's node, reaches a solid leaf (never within
// TRACE_PLANE_EPSILON of a plane on the way).
int PointReachesSolid(const Vec3& point, int32_t box);

// The occluder record of one level surface (null when it casts no shadow). Main thread only:
// looks the shader up.
std::unique_ptr<OccluderSurface> BuildOccluderSurface(int surfaceNum);
