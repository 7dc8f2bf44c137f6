// Light ray tracing: a compact copy of the level's tree for classifying points and segments,
// occluder records that stand for the level's surfaces as facets, and the shadow ray.
//
// PrepareTracing builds everything once on the main thread; afterwards the structures are
// read-only and PointInSolidLeaf and TraceRay may be called from every worker at once. All
// that a ray changes is in the caller's RayWork and RayResult.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/levelfile.h"
#include "common/threads.h"
#include "compiler/geometry/vecmath.h"
#include "light/facets.h"

struct ShaderInfo;

// A leaf child code: this bit, the leaf number, and TRACE_SOLID_LEAF for a leaf of cluster -1.
constexpr uint32_t TRACE_LEAF = 0x80000000u;
constexpr uint32_t TRACE_SOLID_LEAF = 0x40000000u;
constexpr uint32_t TRACE_LEAF_NUMBER_MASK = 0x3fffffffu;
constexpr int MAX_TRACE_NODES = 524288;
// Open leaves one ray records; the surfaces of further leaves are not tested.
constexpr int MAX_OPEN_LEAFS = 131072;

// How close to a plane a segment end may be and still count as on one side of it.
constexpr float TRACE_PLANE_EPSILON = 0.1f;
// A ray that starts or ends within this distance of a facet's plane never hits that facet.
constexpr float TRACE_FACET_NEAR = 1.0f;
// The hit point lies this far short of the facet's plane; a hit may lie this far outside it.
constexpr float TRACE_FACET_EPSILON = 0.1f;

struct TraceNode {
  int32_t type;  // ClassifyPlaneType of the normal
  Vec3 normal;
  float dist;
  int32_t children[2];  // >= 0 a trace node, else a leaf code
  int32_t planeNum;
};
static_assert(sizeof(TraceNode) == 32);

// A level surface as the tracer sees it.
struct OccluderSurface {
  Vec3 mins, maxs;
  Vec3 origin;
  float radius = 0;
  int isPatch = 0;
  int numFacets = 0;
  std::vector<TraceFacet> facets;
  const ShaderInfo* shader = nullptr;
};

struct RayResult {
  Vec3 filter;        // per-channel transmittance 0..1
  Vec3 hit;           // where the ray stopped
  float hitFraction;  // 0..1 along the ray
  int passSolid;      // the ray entered solid or hit an opaque surface
};

// One worker's scratch for its rays, reused for every ray it traces. Make it with NewRayWork
// after PrepareTracing.
struct RayWork {
  Vec3 start, end;
  int numOpenLeafs = 0;
  std::vector<int32_t> openLeafs;  // MAX_OPEN_LEAFS entries
  RayResult* result = nullptr;
  int patchShadows = 0;  // whether patch occluders are tested; set before the first ray
  // Occluders (one per surface that casts shadows) already tested by the current ray carry its
  // generation.
  std::vector<uint32_t> occluderStamp;
  uint32_t generation = 0;
  // Pending far halves of split segments in the tree walk.
  struct Segment {
    int32_t code;
    Vec3 start, end;
  };
  std::vector<Segment> stack;
};

// Builds the trace nodes from level node 0, then the occluder records of the level surfaces.
// Call after the level file is loaded and checked (CheckLevelReferences), before lights are
// made. Also gives every tested surface the shader looked up by its level shader name.
void PrepareTracing();
// Scratch for one worker; patchShadows starts at the -patchshadows setting.
std::unique_ptr<RayWork> NewRayWork();

// 1 when the point lies in a solid leaf (on a node plane: in either side's), else 0.
int PointInSolidLeaf(const Vec3& point);
// Traces from start to end. testAll = false stops at the first solid leaf; true also tests the
// surfaces of the leaves before it.
void TraceRay(const Vec3& start, const Vec3& end, RayResult& result, bool testAll, RayWork& work);

// The texel column (or row) of a texture coordinate in an image of that size: the fractional
// part of the coordinate times the size, kept inside the image (a tiny negative coordinate
// rounds its fraction up to 1; NaN and infinities from a degenerate mapping give 0).
int AlphaTexelIndex(float coordinate, int size);

// Runs item(index, work) for index 0 .. count - 1 on the worker threads, each thread with its
// own RayWork made once for the run.
template <class Item>
void RunRayWorkItems(int count, Progress progress, Item item) {
  RunWorkItems(count, progress, NewRayWork, [&item](int index, std::unique_ptr<RayWork>& work) { item(index, *work); });
}

// The trace nodes in preorder from level node 0.
const std::vector<TraceNode>& TraceNodes();
// The occluder record of a level surface, or null for a surface that casts no shadow.
const OccluderSurface* SurfaceOccluder(int surfaceNum);

// The facets the tracer's rules make of a level surface, whether or not its shader casts
// shadows.
std::vector<TraceFacet> SurfaceFacets(int surfaceNum);

void ResetTracing();
