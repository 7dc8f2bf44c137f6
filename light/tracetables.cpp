// The tracer's hot tables: the occluders in the form rays test them, and each leaf's facets
// grouped by plane in blocks of four.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "compiler/shaders/shaders.h"
#include "light/tracedata.h"

namespace {

// The bits of a plane, so that facets in exactly the same plane sort together.
std::array<uint32_t, 4> PlaneKey(const TracePlane& p) {
  std::array<uint32_t, 4> key;
  std::memcpy(key.data(), &p.normal[0], 4);
  std::memcpy(key.data() + 1, &p.normal[1], 4);
  std::memcpy(key.data() + 2, &p.normal[2], 4);
  std::memcpy(key.data() + 3, &p.dist, 4);
  return key;
}

// A hot facet's FacetReach.
struct Reach {
  float mins[3], maxs[3];
};

// Sorts a long run of facets leafFacets [first, first + count) of one plane along the axis
// across which their reaches spread most (of the two the plane is least flat along), and gives
// them their FacetReachAlong; returns the axis, or -1 for a short run.
int SortRun(int first, int count, const TracePlane& plane, const std::vector<Reach>& reaches) {
  TraceData& d = traceData;
  if (count < SORTED_RUN) return -1;
  int flat = 0;
  for (int k = 1; k < 3; k++)
    if (std::fabs(plane.normal[k]) > std::fabs(plane.normal[flat])) flat = k;
  int axis = -1;
  float widest = -1;
  for (int k = 0; k < 3; k++) {
    if (k == flat) continue;
    float lo = 1e30f, hi = -1e30f;
    for (int i = first; i < first + count; i++) {
      const Reach& r = reaches[d.leafFacets[i]];
      lo = std::min(lo, r.mins[k] + r.maxs[k]);
      hi = std::max(hi, r.mins[k] + r.maxs[k]);
    }
    if (hi - lo > widest) {
      widest = hi - lo;
      axis = k;
    }
  }
  std::vector<int> order(d.leafFacets.begin() + first, d.leafFacets.begin() + first + count);
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return reaches[x].mins[axis] < reaches[y].mins[axis]; });
  float farthest = -1e30f;
  for (int i = 0; i < count; i++) {
    const int f = order[i];
    d.leafFacets[first + i] = f;
    farthest = std::max(farthest, reaches[f].maxs[axis]);
    d.leafReach[first + i] = {reaches[f].mins[axis], farthest};
  }
  return axis;
}

// Appends the facets (hot indexes), grouped by plane, as blocks of four planes.
void AppendPlaneBlocks(std::vector<int>& facets, const std::vector<FacetBounds>& facetBounds,
                       const std::vector<Reach>& reaches) {
  TraceData& d = traceData;
  std::stable_sort(facets.begin(), facets.end(),
                   [&](int a, int b) { return PlaneKey(d.facetSource[a]->plane) < PlaneKey(d.facetSource[b]->plane); });
  int lane = 4;
  for (size_t i = 0; i < facets.size();) {
    const TracePlane& plane = d.facetSource[facets[i]]->plane;
    size_t j = i;
    while (j < facets.size() && PlaneKey(d.facetSource[facets[j]]->plane) == PlaneKey(plane)) j++;
    if (lane == 4) {
      d.leafBlocks.push_back(FacetBlock{});
      d.leafRuns.push_back(FacetRuns{{0, 0, 0, 0}, {0, 0, 0, 0}, {-1, -1, -1, -1}});
      lane = 0;
    }
    FacetBlock& b = d.leafBlocks.back();
    FacetRuns& runs = d.leafRuns.back();
    b.x[lane] = plane.normal[0];
    b.y[lane] = plane.normal[1];
    b.z[lane] = plane.normal[2];
    b.dist[lane] = plane.dist;
    const int first = static_cast<int>(d.leafFacets.size());
    runs.first[lane] = first;
    runs.count[lane] = static_cast<int>(j - i);
    for (; i < j; i++) {
      d.leafFacets.push_back(facets[i]);
      d.leafReach.push_back({0, 0});
    }
    runs.axis[lane] = static_cast<int8_t>(SortRun(first, runs.count[lane], plane, reaches));
    for (int k = first; k < first + runs.count[lane]; k++) d.leafBounds.push_back(facetBounds[d.leafFacets[k]]);
    lane++;
  }
}

}  // namespace

// The hit point lies TRACE_FACET_EPSILON short of the plane and at most TRACE_FACET_EPSILON
// outside the edges, which at a corner of angle a reaches that distance / sin(a / 2) from the
// corner. The margins are far more than the rounding of the tests.
void FacetReach(const TraceFacet& f, float mins[3], float maxs[3]) {
  const int n = f.numBoundaries;
  double lo[3], hi[3], largest = 0;
  for (int k = 0; k < 3; k++) {
    lo[k] = hi[k] = f.points[0][k];
    for (int c = 1; c < n; c++) {
      lo[k] = std::min(lo[k], static_cast<double>(f.points[c][k]));
      hi[k] = std::max(hi[k], static_cast<double>(f.points[c][k]));
    }
    largest = std::max({largest, std::fabs(lo[k]), std::fabs(hi[k])});
  }
  const double outside = TRACE_FACET_EPSILON + 0.05 + 1e-5 * largest;
  double reach = 0;
  for (int c = 0; c < n; c++) {
    double a[3], b[3], la = 0, lb = 0, dot = 0;
    for (int k = 0; k < 3; k++) {
      a[k] = static_cast<double>(f.points[(c + n - 1) % n][k]) - f.points[c][k];
      b[k] = static_cast<double>(f.points[(c + 1) % n][k]) - f.points[c][k];
      la += a[k] * a[k];
      lb += b[k] * b[k];
      dot += a[k] * b[k];
    }
    const double cosine = la > 0 && lb > 0 ? dot / std::sqrt(la * lb) : 1.0;
    const double halfSine = std::sqrt(std::max(0.0, (1.0 - cosine) / 2.0));
    reach = halfSine < 1e-4 ? 1e30 : std::max(reach, outside / halfSine);
  }
  reach += 2 * TRACE_FACET_EPSILON + 0.25 + 1e-5 * largest;
  for (int k = 0; k < 3; k++) {
    mins[k] = static_cast<float>(std::max(lo[k] - reach, -1e30));
    maxs[k] = static_cast<float>(std::min(hi[k] + reach, 1e30));
  }
}

void BuildHotTables() {
  TraceData& d = traceData;
  d.occluders.clear();
  std::vector<FacetBounds> facetBounds;  // per hot facet
  d.facetOccluder.clear();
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
    t.firstFacet = static_cast<int>(facetBounds.size());
    t.numFacets = 0;
    t.alphaShadow = (o->shader->surfaceFlags & SURF_ALPHASHADOW) ? 1 : 0;
    for (const TraceFacet& f : o->facets) {
      if (f.numBoundaries < 3) continue;
      FacetBounds fb;
      for (int b = 0; b < 4; b++) {
        const TracePlane& bp = f.boundaries[b < f.numBoundaries ? b : f.numBoundaries - 1];
        fb.x[b] = bp.normal[0];
        fb.y[b] = bp.normal[1];
        fb.z[b] = bp.normal[2];
        fb.limit[b] = bp.dist + TRACE_FACET_EPSILON;
      }
      facetBounds.push_back(fb);
      d.facetOccluder.push_back(occluderOf[s]);
      d.facetSource.push_back(&f);
      t.numFacets++;
    }
    d.occluders.push_back(t);
    d.occluderShader.push_back(o->shader);
  }

  d.leafBlocks.clear();
  d.leafRuns.clear();
  d.leafFacets.clear();
  d.leafBounds.clear();
  d.leafReach.clear();
  std::vector<Reach> reaches(facetBounds.size());
  for (size_t f = 0; f < reaches.size(); f++) FacetReach(*d.facetSource[f], reaches[f].mins, reaches[f].maxs);

  // Each leaf lists the facets of its surfaces, grouped by plane (a surface in several leaves is
  // listed in each): the facets of one plane share the ray's distances from it.
  d.leafs.assign(level.numLeafs, LeafOccluders{0, 0, 0});
  std::vector<int> facets;
  for (int l = 0; l < level.numLeafs; l++) {
    const LevelLeaf& leaf = level.leafs[l];
    LeafOccluders& lo = d.leafs[l];
    lo.first = static_cast<int>(d.leafBlocks.size());
    for (int pass = 0; pass < 2; pass++) {
      facets.clear();
      for (int k = 0; k < leaf.numLeafSurfaces; k++) {
        int s = level.leafSurfaces[leaf.firstLeafSurface + k];
        int o = occluderOf[s];
        if (o < 0 || d.surfaces[s]->isPatch != pass) continue;
        const TraceOccluder& t = d.occluders[o];
        for (int f = t.firstFacet; f < t.firstFacet + t.numFacets; f++) facets.push_back(f);
      }
      AppendPlaneBlocks(facets, facetBounds, reaches);
      if (pass == 0) lo.numSolid = static_cast<int>(d.leafBlocks.size()) - lo.first;
    }
    lo.numTotal = static_cast<int>(d.leafBlocks.size()) - lo.first;
  }
}
