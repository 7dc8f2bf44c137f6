#include "light/trace.h"

#include <algorithm>
#include <cmath>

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

void BuildHotTables() {
  TraceData& d = traceData;
  d.occluders.clear();
  d.facetPlanes.clear();
  d.facetSource.clear();
  d.occluderShader.clear();
  std::vector<int> occluderOf(level.numDrawSurfaces, -1);
  for (int s = 0; s < level.numDrawSurfaces; s++) {
    const OccluderSurface* o = d.surfaces[s].get();
    if (!o || o->numFacets == 0) continue;
    occluderOf[s] = static_cast<int>(d.occluders.size());
    TraceOccluder t;
    for (int i = 0; i < 3; i++) t.origin[i] = o->origin[i];
    t.radius = o->radius;
    t.surfaceNum = s;
    t.firstFacet = static_cast<int>(d.facetPlanes.size());
    t.numFacets = 0;
    t.alphaShadow = (o->shader->surfaceFlags & SURF_ALPHASHADOW) ? 1 : 0;
    for (const TraceFacet& f : o->facets) {
      if (f.numBoundaries < 3) continue;
      FacetPlanes fp;
      for (int i = 0; i < 3; i++) fp.plane[i] = f.plane.normal[i];
      fp.plane[3] = f.plane.dist;
      for (int b = 0; b < 4; b++) {
        const TracePlane& bp = f.boundaries[b < f.numBoundaries ? b : f.numBoundaries - 1];
        for (int i = 0; i < 3; i++) fp.boundaries[b][i] = bp.normal[i];
        fp.boundaries[b][3] = bp.dist;
      }
      d.facetPlanes.push_back(fp);
      d.facetSource.push_back(&f);
      t.numFacets++;
    }
    d.occluders.push_back(t);
    d.occluderShader.push_back(o->shader);
  }

  d.leafs.assign(level.numLeafs, LeafOccluders{0, 0, 0});
  d.leafBlocks.clear();
  for (int l = 0; l < level.numLeafs; l++) {
    const LevelLeaf& leaf = level.leafs[l];
    LeafOccluders& lo = d.leafs[l];
    lo.first = static_cast<int>(d.leafBlocks.size());
    for (int pass = 0; pass < 2; pass++) {
      int lane = 4;
      for (int k = 0; k < leaf.numLeafSurfaces; k++) {
        int s = level.leafSurfaces[leaf.firstLeafSurface + k];
        int o = occluderOf[s];
        if (o < 0 || d.surfaces[s]->isPatch != pass) continue;
        if (lane == 4) {
          SphereBlock empty = {};
          for (int32_t& e : empty.occluder) e = -1;
          d.leafBlocks.push_back(empty);
          lane = 0;
        }
        SphereBlock& b = d.leafBlocks.back();
        const TraceOccluder& t = d.occluders[o];
        b.x[lane] = t.origin[0];
        b.y[lane] = t.origin[1];
        b.z[lane] = t.origin[2];
        b.radius[lane] = t.radius;
        b.occluder[lane] = o;
        lane++;
      }
      if (pass == 0) lo.numSolid = static_cast<int>(d.leafBlocks.size()) - lo.first;
    }
    lo.numTotal = static_cast<int>(d.leafBlocks.size()) - lo.first;
  }
}

// Appends the open leaves the segment crosses, in order; 1 at the first solid leaf.
int TraceRayThroughNodes(int32_t code, Vec3 start, Vec3 end, RayWork& work) {
  const TraceNode* nodes = traceData.nodes.data();
  RayWork::Segment* stack = work.stack.data();
  int depth = 0;
  for (;;) {
    if (IsLeaf(code)) {
      if (IsSolidLeaf(code)) {
        work.result->hit = start;
        work.result->passSolid = 1;
        return 1;
      }
      if (work.numOpenLeafs < MAX_OPEN_LEAFS) work.openLeafs[work.numOpenLeafs++] = LeafNumber(code);
      if (depth == 0) return 0;
      const RayWork::Segment& next = stack[--depth];
      code = next.code;
      start = next.start;
      end = next.end;
      continue;
    }
    const TraceNode& node = nodes[code];
    float front, back;
    if (node.type < PLANE_NON_AXIAL) {
      front = start[node.type] - node.dist;
      back = end[node.type] - node.dist;
    } else {
      front = DotProduct(start, node.normal) - node.dist;
      back = DotProduct(end, node.normal) - node.dist;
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

// The lanes of the block whose sphere the ray passes through: the segment's closest point to
// the centre lies within the radius, and the centre is not beyond either end by more than it.
int SphereHits(const SphereBlock& b, const Vec3& start, const Vec3& dir, float length) {
#if defined(__SSE2__)
  const __m128 sx = _mm_set1_ps(start[0]), sy = _mm_set1_ps(start[1]), sz = _mm_set1_ps(start[2]);
  const __m128 dx = _mm_set1_ps(dir[0]), dy = _mm_set1_ps(dir[1]), dz = _mm_set1_ps(dir[2]);
  const __m128 ox = _mm_loadu_ps(b.x), oy = _mm_loadu_ps(b.y), oz = _mm_loadu_ps(b.z);
  const __m128 r = _mm_loadu_ps(b.radius);
  __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(ox, sx), dx), _mm_mul_ps(_mm_sub_ps(oy, sy), dy)),
                        _mm_mul_ps(_mm_sub_ps(oz, sz), dz));
  __m128 beyond = _mm_cmpgt_ps(d, _mm_add_ps(_mm_set1_ps(length), r));
  __m128 behind = _mm_cmplt_ps(d, _mm_sub_ps(_mm_setzero_ps(), r));
  __m128 ex = _mm_sub_ps(ox, _mm_add_ps(sx, _mm_mul_ps(d, dx)));
  __m128 ey = _mm_sub_ps(oy, _mm_add_ps(sy, _mm_mul_ps(d, dy)));
  __m128 ez = _mm_sub_ps(oz, _mm_add_ps(sz, _mm_mul_ps(d, dz)));
  __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), _mm_mul_ps(ez, ez)));
  __m128 off = _mm_cmpgt_ps(dist, r);
  return ~_mm_movemask_ps(_mm_or_ps(_mm_or_ps(beyond, behind), off)) & 0xf;
#else
  int mask = 0;
  for (int k = 0; k < 4; k++) {
    Vec3 origin = {b.x[k], b.y[k], b.z[k]};
    Vec3 v = VectorSubtract(origin, start);
    float d = DotProduct(v, dir);
    if (d > length + b.radius[k] || d < -b.radius[k]) continue;
    Vec3 e = VectorSubtract(origin, VectorMA(start, d, dir));
    if (std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) > b.radius[k]) continue;
    mask |= 1 << k;
  }
  return mask;
#endif
}

void TestFacets(const TraceOccluder& o, const Vec3& delta, RayWork& work) {
  const Vec3& start = work.start;
  const Vec3& end = work.end;
  RayResult& result = *work.result;
  const FacetPlanes* planes = traceData.facetPlanes.data() + o.firstFacet;
  for (int f = 0; f < o.numFacets; f++) {
    const FacetPlanes& fp = planes[f];
    float d1 = start[0] * fp.plane[0] + start[1] * fp.plane[1] + start[2] * fp.plane[2] - fp.plane[3];
    if (d1 > -TRACE_FACET_NEAR && d1 < TRACE_FACET_NEAR) continue;
    float d2 = end[0] * fp.plane[0] + end[1] * fp.plane[1] + end[2] * fp.plane[2] - fp.plane[3];
    if (d2 > -TRACE_FACET_NEAR && d2 < TRACE_FACET_NEAR) continue;
    float frac = (d1 - TRACE_FACET_EPSILON) / (d1 - d2);
    if (frac <= 0.0f || frac >= result.hitFraction) continue;
    Vec3 point = VectorMA(start, frac, delta);
    bool outside = false;
    for (int b = 0; b < 4; b++) {
      const float* bp = fp.boundaries[b];
      if (point[0] * bp[0] + point[1] * bp[1] + point[2] * bp[2] > bp[3] + TRACE_FACET_EPSILON) {
        outside = true;
        break;
      }
    }
    if (outside) continue;
    if (o.alphaShadow) {
      int index = static_cast<int>(&o - traceData.occluders.data());
      ApplyAlphaShadow(*traceData.facetSource[o.firstFacet + f], traceData.occluderShader[index], point, result);
    } else {
      result.filter = {0.0f, 0.0f, 0.0f};
      result.hitFraction = frac;
    }
  }
}

}  // namespace

void PrepareTracing() {
  ResetTracing();
  BuildTraceNodes();
  traceData.surfaces.resize(level.numDrawSurfaces);
  for (int s = 0; s < level.numDrawSurfaces; s++) traceData.surfaces[s] = BuildOccluderSurface(s);
  BuildHotTables();
}

std::unique_ptr<RayWork> NewRayWork() {
  auto work = std::make_unique<RayWork>();
  work->openLeafs.assign(MAX_OPEN_LEAFS, 0);
  work->occluderStamp.assign(traceData.occluders.size(), 0);
  work->stack.resize(traceData.maxDepth + 1);
  work->patchShadows = lightSettings.patchShadows ? 1 : 0;
  return work;
}

int PointInSolidLeaf(const Vec3& point) {
  if (traceData.nodes.empty()) return 0;
  return PointInSolid_r(0, point);
}

void TraceRay(const Vec3& start, const Vec3& end, RayResult& result, bool testAll, RayWork& work) {
  result.filter = {1.0f, 1.0f, 1.0f};
  result.hit = end;
  result.hitFraction = 1.0f;
  result.passSolid = 0;
  work.start = start;
  work.end = end;
  work.result = &result;
  work.numOpenLeafs = 0;
  if (traceData.nodes.empty()) return;

  int r = TraceRayThroughNodes(0, start, end, work);
  if ((r == 1 && !testAll) || lightSettings.nosurf) return;

  if (++work.generation == 0) {
    std::fill(work.occluderStamp.begin(), work.occluderStamp.end(), 0u);
    work.generation = 1;
  }
  const uint32_t generation = work.generation;
  uint32_t* stamps = work.occluderStamp.data();
  const float remembered = result.hitFraction;
  Vec3 delta = VectorSubtract(end, start);
  Vec3 dir = delta;
  float length = NormalizeVector(dir);
  const TraceData& d = traceData;
  for (int i = 0; i < work.numOpenLeafs; i++) {
    const LeafOccluders& lo = d.leafs[work.openLeafs[i]];
    const SphereBlock* blocks = d.leafBlocks.data() + lo.first;
    const int count = work.patchShadows ? lo.numTotal : lo.numSolid;
    for (int k = 0; k < count; k++) {
      const SphereBlock& b = blocks[k];
      for (int lanes = SphereHits(b, start, dir, length); lanes; lanes &= lanes - 1) {
        int o = b.occluder[__builtin_ctz(lanes)];
        if (o < 0) continue;
        // A surface listed in several leaves is tested once per ray.
        if (stamps[o] == generation) continue;
        stamps[o] = generation;
        TestFacets(d.occluders[o], delta, work);
      }
    }
    if (result.hitFraction < remembered) {
      result.passSolid = 1;
      break;
    }
  }
  result.hit = VectorMA(start, result.hitFraction, delta);
}

const std::vector<TraceNode>& TraceNodes() { return traceData.nodes; }

const OccluderSurface* SurfaceOccluder(int surfaceNum) {
  if (surfaceNum < 0 || surfaceNum >= static_cast<int>(traceData.surfaces.size())) return nullptr;
  return traceData.surfaces[surfaceNum].get();
}

void ResetTracing() { traceData = TraceData{}; }
