// The tracer's hot tables: the occluders in the form rays test them, and each leaf's facets
// grouped by plane in blocks of four.
#include <algorithm>
#include <array>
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

}  // namespace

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

  // Each leaf lists the facets of its surfaces, grouped by plane (a surface in several leaves is
  // listed in each): the facets of one plane share the ray's distances from it.
  d.leafs.assign(level.numLeafs, LeafOccluders{0, 0, 0});
  d.leafBlocks.clear();
  d.leafRuns.clear();
  d.leafFacets.clear();
  d.leafBounds.clear();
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
      std::stable_sort(facets.begin(), facets.end(), [&](int a, int b) {
        return PlaneKey(d.facetSource[a]->plane) < PlaneKey(d.facetSource[b]->plane);
      });
      int lane = 4;
      for (size_t i = 0; i < facets.size();) {
        const TracePlane& plane = d.facetSource[facets[i]]->plane;
        size_t j = i;
        while (j < facets.size() && PlaneKey(d.facetSource[facets[j]]->plane) == PlaneKey(plane)) j++;
        if (lane == 4) {
          d.leafBlocks.push_back(FacetBlock{});
          d.leafRuns.push_back(FacetRuns{});
          lane = 0;
        }
        FacetBlock& b = d.leafBlocks.back();
        FacetRuns& runs = d.leafRuns.back();
        b.x[lane] = plane.normal[0];
        b.y[lane] = plane.normal[1];
        b.z[lane] = plane.normal[2];
        b.dist[lane] = plane.dist;
        runs.first[lane] = static_cast<int>(d.leafFacets.size());
        runs.count[lane] = static_cast<int>(j - i);
        for (; i < j; i++) {
          d.leafFacets.push_back(facets[i]);
          d.leafBounds.push_back(facetBounds[facets[i]]);
        }
        lane++;
      }
      if (pass == 0) lo.numSolid = static_cast<int>(d.leafBlocks.size()) - lo.first;
    }
    lo.numTotal = static_cast<int>(d.leafBlocks.size()) - lo.first;
  }
}
