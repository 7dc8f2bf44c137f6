#include "light/trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/console.h"
#include "common/limits.h"
#include "common/state.h"
#include "compiler/geometry/planes.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"
#include "light/tracedata.h"

TraceData& traceData = *new TraceData;  // never destroyed: workers may read it while the process ends

namespace {

const StateReset kTraceReset(STATE_STAGE, ResetTracing);

// The open-leaf entries a new RayWork has; it doubles them as rays need.
constexpr size_t kFirstOpenLeafs = 64;

int32_t LeafCode(int leaf) {
  uint32_t code = TRACE_LEAF | static_cast<uint32_t>(leaf);
  if (level.leafs[leaf].cluster == -1) code |= TRACE_SOLID_LEAF;
  return static_cast<int32_t>(code);
}

bool IsLeaf(int32_t code) { return code < 0; }
int LeafNumber(int32_t code) { return static_cast<int>(static_cast<uint32_t>(code) & TRACE_LEAF_NUMBER_MASK); }
bool IsSolidLeaf(int32_t code) { return (static_cast<uint32_t>(code) & TRACE_SOLID_LEAF) != 0; }

// Preorder from level node 0, front subtree before back. The level's tree has been checked to
// reach every node once, so the walk ends and fits.
void BuildTraceNodes() {
  TraceData& d = traceData;
  d.nodes.clear();
  d.nodes.reserve(level.numNodes);
  d.maxDepth = 0;
  struct Pending {
    int levelNode;
    int parent;  // trace node whose child slot receives this node, -1 for the root
    int side;
    int depth;
  };
  std::vector<Pending> pending{{0, -1, 0, 1}};
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    if (static_cast<int>(d.nodes.size()) >= MAX_TRACE_NODES) {
      LimitExceeded(
          {FormatString("PrepareTracing: %s: more than %i nodes", lightWorld.levelPath.c_str(), MAX_TRACE_NODES),
           "MAX_TRACE_NODES", static_cast<long long>(d.nodes.size()) + 1, MAX_TRACE_NODES, "trace nodes", ""});
    }
    int index = static_cast<int>(d.nodes.size());
    if (p.parent >= 0) d.nodes[p.parent].children[p.side] = index;
    if (p.depth > d.maxDepth) d.maxDepth = p.depth;
    const LevelNode& ln = level.nodes[p.levelNode];
    const LevelPlane& lp = level.planes[ln.planeNum];
    TraceNode node;
    node.normal = {lp.normal[0], lp.normal[1], lp.normal[2]};
    node.dist = lp.dist;
    node.type = ClassifyPlaneType(node.normal);
    node.planeNum = ln.planeNum;
    for (int side = 0; side < 2; side++)
      node.children[side] = ln.children[side] < 0 ? LeafCode(-(ln.children[side] + 1)) : 0;
    d.nodes.push_back(node);
    // Back first onto the stack, so the front subtree is numbered first.
    for (int side = 1; side >= 0; side--)
      if (ln.children[side] >= 0) pending.push_back({ln.children[side], index, side, p.depth + 1});
  }
}

// Appends the open leaves the segment crosses from node code, in order; 1 at the first solid leaf.
// Written plainly: rays from one sample to the lights follow much the same way through the tree,
// and the processor predicts its branches.
int TraceRayThroughNodes(int32_t code, Vec3 start, Vec3 end, RayWork& work) {
  const TraceNode* nodes = traceData.nodes.data();
  const WalkNode* walk = traceData.walkNodes.data();
  RayWork::Segment* stack = work.stack.data();
  int depth = 0;
  for (;;) {
    if (IsLeaf(code)) {
      if (IsSolidLeaf(code)) {
        work.result->hit = start;
        work.result->passSolid = 1;
        return 1;
      }
      if (work.numOpenLeafs < MAX_OPEN_LEAFS) {
        if (work.numOpenLeafs == static_cast<int>(work.openLeafs.size()))
          work.openLeafs.resize(std::min<size_t>(2 * work.openLeafs.size(), MAX_OPEN_LEAFS));
        work.openLeafs[work.numOpenLeafs++] = LeafNumber(code);
      }
      if (depth == 0) return 0;
      const RayWork::Segment& next = stack[--depth];
      code = next.code;
      start = next.start;
      end = next.end;
      continue;
    }
    // The compact node, and the normal only where the plane is not axial.
    const WalkNode& node = walk[code];
    float front, back;
    if (node.type < PLANE_NON_AXIAL) {
      front = start[node.type] - node.dist;
      back = end[node.type] - node.dist;
    } else {
      const Vec3& normal = nodes[code].normal;
      front = DotProduct(start, normal) - node.dist;
      back = DotProduct(end, normal) - node.dist;
    }
    if (front >= -TRACE_PLANE_EPSILON && back >= -TRACE_PLANE_EPSILON) {
      code = node.children[0];
      continue;
    }
    if (front < TRACE_PLANE_EPSILON && back < TRACE_PLANE_EPSILON) {
      code = node.children[1];
      continue;
    }
    int side = front < 0 ? 1 : 0;
    float frac = front / (front - back);
    Vec3 mid = VectorMA(start, frac, VectorSubtract(end, start));
    stack[depth++] = {node.children[side ^ 1], mid, end};
    code = node.children[side];
    end = mid;
  }
}

int PointInSolid_r(int32_t code, const Vec3& p) {
  const TraceNode* nodes = traceData.nodes.data();
  while (!IsLeaf(code)) {
    const TraceNode& node = nodes[code];
    float d = node.type < PLANE_NON_AXIAL ? p[node.type] - node.dist : DotProduct(p, node.normal) - node.dist;
    if (d == 0.0f) return PointInSolid_r(node.children[0], p) | PointInSolid_r(node.children[1], p);
    code = d > 0 ? node.children[0] : node.children[1];
  }
  return IsSolidLeaf(code) ? 1 : 0;
}

}  // namespace

int AlphaTexelIndex(float coordinate, int size) {
  float fraction = coordinate - std::floor(coordinate);
  float scaled = static_cast<float>(size) * fraction;
  if (!(scaled >= 0.0f)) return 0;  // NaN and negatives
  if (scaled >= static_cast<float>(size)) return size - 1;
  int texel = static_cast<int>(scaled);
  return texel < size ? texel : size - 1;
}

namespace {

void ApplyAlphaShadow(const TraceFacet& facet, const ShaderInfo* si, const Vec3& point, RayResult& result) {
  const float(*m)[4] = facet.textureMatrix;
  float s = m[0][0] * point[0] + m[0][1] * point[1] + m[0][2] * point[2] + m[0][3];
  float t = m[1][0] * point[0] + m[1][1] * point[1] + m[1][2] * point[2] + m[1][3];
  int width = si->width, height = si->height;
  int alpha = 255;
  if (!si->pixels.empty() && width > 0 && height > 0) {
    int column = AlphaTexelIndex(s, width), row = AlphaTexelIndex(t, height);
    alpha = si->pixels[(static_cast<size_t>(row) * width + column) * 4 + 3];
  }
  float factor = alpha >= 128 ? 0.0f : 255.0f;
  for (int c = 0; c < 3; c++) result.filter[c] = factor * result.filter[c] / 255.0f;
}

// Whether the ray passes through the occluder's bounding sphere: the segment's closest point to
// the centre lies within the radius, and the centre is not beyond either end by more than it.
bool PassesSphere(const TraceOccluder& o, const Vec3& start, const Vec3& dir, float length) {
  Vec3 v = {o.origin[0] - start[0], o.origin[1] - start[1], o.origin[2] - start[2]};
  float d = DotProduct(v, dir);
  if (d > length + o.radius || d < -o.radius) return false;
  Vec3 p = VectorMA(start, d, dir);
  Vec3 e = {o.origin[0] - p[0], o.origin[1] - p[1], o.origin[2] - p[2]};
  return !(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) > o.radius);
}

// Whether the point lies inside the facet's boundaries, within TRACE_FACET_EPSILON.
bool InsideBounds(const FacetBounds& fb, const Vec3& point) {
#if defined(__SSE2__)
  const __m128 x = _mm_set1_ps(point[0]), y = _mm_set1_ps(point[1]), z = _mm_set1_ps(point[2]);
  __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_loadu_ps(fb.x)), _mm_mul_ps(y, _mm_loadu_ps(fb.y))),
                        _mm_mul_ps(z, _mm_loadu_ps(fb.z)));
  return _mm_movemask_ps(_mm_cmpgt_ps(d, _mm_loadu_ps(fb.limit))) == 0;
#else
  for (int b = 0; b < 4; b++)
    if (point[0] * fb.x[b] + point[1] * fb.y[b] + point[2] * fb.z[b] > fb.limit[b]) return false;
  return true;
#endif
}

// One ray's pass over the facets of the open leaves. A facet is hit when the ray crosses its plane
// (starting and ending at least TRACE_FACET_NEAR from it), the point TRACE_FACET_EPSILON short of
// the plane lies inside its boundaries (within TRACE_FACET_EPSILON), and the ray passes through
// its occluder's bounding sphere. Testing a facet again, from another leaf its surface is listed
// in, changes nothing: an opaque hit would have ended the walk at the first leaf, and an alpha
// hit multiplies the filter by the same 0 or 1 again.
struct FacetPass {
  Vec3 start, end, delta;
  Vec3 dir;
  float length = -1;  // of delta; dir and length are made when a first facet needs them
  RayResult& result;
  bool stopAtOpaque = false;  // end the pass at the first opaque hit
  bool opaque = false;        // an opaque facet was hit

  FacetPass(const Vec3& s, const Vec3& e, RayResult& r) : start(s), end(e), delta(VectorSubtract(e, s)), result(r) {}

  // The hits of facets leafFacets [first, first + count), which lie in one plane, given the
  // distances of the ends from it. Of a run sorted along an axis only the facets whose reach
  // along it holds the point are tested (a point that is not finite tests them all). They all
  // give the same fraction, and a product of 0 and 1 factors for the filter, in any order.
  void TestPlane(int first, int count, int axis, float d1, float d2) {
    float frac = (d1 - TRACE_FACET_EPSILON) / (d1 - d2);
    if (frac <= 0.0f || frac >= result.hitFraction) return;
    Vec3 point = VectorMA(start, frac, delta);
    int last = first + count;
    if (axis >= 0 && std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2])) {
      const FacetReachAlong* reach = traceData.leafReach.data();
      const float v = point[axis];
      first = static_cast<int>(std::partition_point(reach + first, reach + last,
                                                    [v](const FacetReachAlong& r) { return r.farthestEnd < v; }) -
                               reach);
      last = static_cast<int>(
          std::partition_point(reach + first, reach + last, [v](const FacetReachAlong& r) { return r.begin <= v; }) -
          reach);
    }
    for (int i = first; i < last; i++) {
      if (frac >= result.hitFraction) return;
      if (!InsideBounds(traceData.leafBounds[i], point)) continue;
      const int facet = traceData.leafFacets[i];
      const int o = traceData.facetOccluder[facet];
      const TraceOccluder& occluder = traceData.occluders[o];
      if (length < 0) {
        dir = delta;
        length = NormalizeVector(dir);
      }
      if (!PassesSphere(occluder, start, dir, length)) continue;
      if (occluder.alphaShadow) {
        ApplyAlphaShadow(*traceData.facetSource[facet], traceData.occluderShader[o], point, result);
      } else {
        result.filter = {0.0f, 0.0f, 0.0f};
        result.hitFraction = frac;
        opaque = true;
        if (stopAtOpaque) return;
      }
    }
  }

  // The facets of blocks [first, first + count): d1 and d2 for four at a time, then the lanes
  // whose plane the ray crosses one by one. Ends on the same side of a plane never give a hit.
  void TestBlocks(int firstBlock, int count) {
    const FacetBlock* blocks = traceData.leafBlocks.data() + firstBlock;
    const FacetRuns* runs = traceData.leafRuns.data() + firstBlock;
#if defined(__SSE2__)
    const __m128 sx = _mm_set1_ps(start[0]), sy = _mm_set1_ps(start[1]), sz = _mm_set1_ps(start[2]);
    const __m128 ex = _mm_set1_ps(end[0]), ey = _mm_set1_ps(end[1]), ez = _mm_set1_ps(end[2]);
    const __m128 nearPlus = _mm_set1_ps(TRACE_FACET_NEAR), nearMinus = _mm_set1_ps(-TRACE_FACET_NEAR);
    for (int k = 0; k < count; k++) {
      const FacetBlock& b = blocks[k];
      const __m128 nx = _mm_loadu_ps(b.x), ny = _mm_loadu_ps(b.y), nz = _mm_loadu_ps(b.z);
      const __m128 dist = _mm_loadu_ps(b.dist);
      __m128 d1 = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, nx), _mm_mul_ps(sy, ny)), _mm_mul_ps(sz, nz)), dist);
      __m128 d2 = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, nx), _mm_mul_ps(ey, ny)), _mm_mul_ps(ez, nz)), dist);
      __m128 near1 = _mm_and_ps(_mm_cmpgt_ps(d1, nearMinus), _mm_cmplt_ps(d1, nearPlus));
      __m128 near2 = _mm_and_ps(_mm_cmpgt_ps(d2, nearMinus), _mm_cmplt_ps(d2, nearPlus));
      // Opposite signs, or a NaN (which the scalar test lets through too).
      __m128 crossing = _mm_or_ps(_mm_xor_ps(d1, d2), _mm_cmpunord_ps(d1, d2));
      int lanes = _mm_movemask_ps(_mm_andnot_ps(_mm_or_ps(near1, near2), crossing));
      if (!lanes) continue;
      alignas(16) float v1[4], v2[4];
      _mm_store_ps(v1, d1);
      _mm_store_ps(v2, d2);
      for (; lanes; lanes &= lanes - 1) {
        int lane = __builtin_ctz(lanes);
        TestPlane(runs[k].first[lane], runs[k].count[lane], runs[k].axis[lane], v1[lane], v2[lane]);
        if (opaque && stopAtOpaque) return;
      }
    }
#else
    for (int k = 0; k < count; k++) {
      const FacetBlock& b = blocks[k];
      for (int lane = 0; lane < 4; lane++) {
        float d1 = start[0] * b.x[lane] + start[1] * b.y[lane] + start[2] * b.z[lane] - b.dist[lane];
        if (d1 > -TRACE_FACET_NEAR && d1 < TRACE_FACET_NEAR) continue;
        float d2 = end[0] * b.x[lane] + end[1] * b.y[lane] + end[2] * b.z[lane] - b.dist[lane];
        if (d2 > -TRACE_FACET_NEAR && d2 < TRACE_FACET_NEAR) continue;
        if ((d1 < 0) == (d2 < 0) && d1 == d1 && d2 == d2) continue;
        TestPlane(runs[k].first[lane], runs[k].count[lane], runs[k].axis[lane], d1, d2);
        if (opaque && stopAtOpaque) return;
      }
    }
#endif
  }
};

}  // namespace

void PrepareTracing() {
  ResetTracing();
  BuildTraceNodes();
  for (const TraceNode& n : traceData.nodes)
    traceData.walkNodes.push_back({n.dist, n.type, {n.children[0], n.children[1]}});
  traceData.surfaces.resize(level.numDrawSurfaces);
  for (int s = 0; s < level.numDrawSurfaces; s++) traceData.surfaces[s] = BuildOccluderSurface(s);
  BuildHotTables();
  BuildStartGrid();
}

std::unique_ptr<RayWork> NewRayWork() {
  auto work = std::make_unique<RayWork>();
  work->openLeafs.resize(kFirstOpenLeafs);
  work->endMemos.assign(SHADOW_END_MEMOS, RayWork::EndMemo{{0, 0, 0}, 0, -1});
  work->stack.resize(traceData.maxDepth + 1);
  work->patchShadows = lightSettings.patchShadows ? 1 : 0;
  return work;
}

int PointInSolidLeaf(const Vec3& point) {
  if (traceData.nodes.empty()) return 0;
  return PointInSolid_r(0, point);
}

namespace {

// The result before anything is met, and the work's record of the ray.
void BeginRay(const Vec3& start, const Vec3& end, RayResult& result, RayWork& work) {
  result.filter = {1.0f, 1.0f, 1.0f};
  result.hit = end;
  result.hitFraction = 1.0f;
  result.passSolid = 0;
  work.start = start;
  work.end = end;
  work.result = &result;
  work.numOpenLeafs = 0;
}

}  // namespace

namespace {

// The shadow ray's facet pass over the open leaves the walk found, which ends at the first
// opaque hit: 1 then, else 0 with the filter.
int FacetShadow(const Vec3& start, const Vec3& end, RayResult& result, Vec3& filter, RayWork& work) {
  if (lightSettings.nosurf) return 0;
  FacetPass pass(start, end, result);
  pass.stopAtOpaque = true;
  const TraceData& d = traceData;
  for (int i = 0; i < work.numOpenLeafs && !pass.opaque; i++) {
    const LeafOccluders& lo = d.leafs[work.openLeafs[i]];
    pass.TestBlocks(lo.first, work.patchShadows ? lo.numTotal : lo.numSolid);
  }
  if (pass.opaque) return 1;
  filter = result.filter;
  return 0;
}

}  // namespace

void TraceRay(const Vec3& start, const Vec3& end, RayResult& result, bool testAll, RayWork& work) {
  BeginRay(start, end, result, work);
  if (traceData.nodes.empty()) return;

  int r = TraceRayThroughNodes(0, start, end, work);
  if ((r == 1 && !testAll) || lightSettings.nosurf) return;

  const float remembered = result.hitFraction;
  FacetPass pass(start, end, result);
  const TraceData& d = traceData;
  for (int i = 0; i < work.numOpenLeafs; i++) {
    const LeafOccluders& lo = d.leafs[work.openLeafs[i]];
    pass.TestBlocks(lo.first, work.patchShadows ? lo.numTotal : lo.numSolid);
    if (result.hitFraction < remembered) {
      result.passSolid = 1;
      break;
    }
  }
  result.hit = VectorMA(start, result.hitFraction, pass.delta);
}

namespace {

// The shadow ray from node 0, without the grid.
int PlainShadowRay(const Vec3& start, const Vec3& end, Vec3& filter, RayWork& work) {
  RayResult result;
  BeginRay(start, end, result, work);
  if (TraceRayThroughNodes(0, start, end, work)) return 1;
  return FacetShadow(start, end, result, filter, work);
}

}  // namespace

int TraceShadowRay(const Vec3& start, const Vec3& end, Vec3& filter, RayWork& work) {
  filter = {1.0f, 1.0f, 1.0f};
  if (traceData.nodes.empty()) return 0;
  if (work.plainRays > 0) {
    work.plainRays--;
    return PlainShadowRay(start, end, filter, work);
  }
  if (++work.probeRays == SHADOW_PROBE_RAYS) {
    if (work.probeAnswered * SHADOW_PROBE_PAYS < SHADOW_PROBE_RAYS) work.plainRays = SHADOW_PLAIN_RAYS;
    work.probeRays = work.probeAnswered = 0;
  }
  const StartGrid& grid = traceData.start;
  // The end first: a third of shadow rays end in solid parts and need nothing else. The start's
  // look-up goes before the end's walk down, so that its memory is read meanwhile.
  long endPart;
  const int32_t endBox = StartBox(grid, end, endPart);
  const int endFine = FineState(grid, endPart);
  if (endFine == FINE_SOLID) {
    work.probeAnswered++;
    return 1;
  }
  uint32_t startBits[3];
  std::memcpy(startBits, &start[0], sizeof(startBits));
  if (work.startBox == -2 || std::memcmp(startBits, work.startBits, sizeof(startBits)) != 0) {
    std::memcpy(work.startBits, startBits, sizeof(startBits));
    work.startBox = StartBox(grid, start);
  }
  const int32_t startBox = work.startBox;
  // The end's own way down, where it was walked, lets the segment's walk begin deeper.
  int32_t endNode = endBox < 0 ? -1 : endBox & START_NODE_MASK;
  if (endFine == 0) {
    uint32_t bits[3];
    std::memcpy(bits, &end[0], sizeof(bits));
    const uint32_t hash = (bits[0] * 0x9e3779b1u) ^ (bits[1] * 0x85ebca77u) ^ (bits[2] * 0xc2b2ae3du);
    RayWork::EndMemo& memo = work.endMemos[(hash >> 16) & (SHADOW_END_MEMOS - 1)];
    if (std::memcmp(memo.bits, bits, sizeof(bits)) != 0 || memo.solid < 0) {
      std::memcpy(memo.bits, bits, sizeof(bits));
      memo.solid = PointReachesSolid(traceData.walkNodes.data(), traceData.nodes.data(), end, endBox, memo.node);
    }
    if (memo.solid) {
      work.probeAnswered++;
      return 1;
    }
    endNode = memo.node;
  }
  RayResult result;
  BeginRay(start, end, result, work);
  if (TraceRayThroughNodes(StartNode(grid, startBox, endNode), start, end, work)) return 1;
  return FacetShadow(start, end, result, filter, work);
}

const std::vector<TraceNode>& TraceNodes() { return traceData.nodes; }

const OccluderSurface* SurfaceOccluder(int surfaceNum) {
  if (surfaceNum < 0 || surfaceNum >= static_cast<int>(traceData.surfaces.size())) return nullptr;
  return traceData.surfaces[surfaceNum].get();
}

void ResetTracing() { traceData = TraceData{}; }
