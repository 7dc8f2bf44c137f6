// The shadow ray written as plainly as it is specified, over the tracer's public records: the
// optimised tracer must give the same answers bit for bit.
#pragma once

#include <cmath>
#include <vector>

#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"
#include "light/trace.h"

namespace tracereference {

// Traces one shadow ray in two stages. Walk descends the tree from node 0 and gathers the open
// leafs the segment crosses, from start to end, until a solid leaf stops it; Trace then passes
// each occluder listed in those leafs to TestRecord. State carries the ray and the leaf list
// between them, and the result is written in place, so Trace must reset it before Walk runs.
struct State {
  Vec3 start, end;
  RayResult* result;
  std::vector<int> openLeafs;
  bool patchShadows;
};

inline int Walk(int32_t code, Vec3 start, Vec3 end, State& s) {
  if (code < 0) {
    if (static_cast<uint32_t>(code) & TRACE_SOLID_LEAF) {
      s.result->hit = start;
      s.result->passSolid = 1;
      return 1;
    }
    s.openLeafs.push_back(static_cast<int>(static_cast<uint32_t>(code) & TRACE_LEAF_NUMBER_MASK));
    return 0;
  }
  const TraceNode& n = TraceNodes()[code];
  float front, back;
  if (n.type < 3) {
    front = start[n.type] - n.dist;
    back = end[n.type] - n.dist;
  } else {
    front = DotProduct(start, n.normal) - n.dist;
    back = DotProduct(end, n.normal) - n.dist;
  }
  // A segment within 0.1 of the plane at both ends satisfies both tests and goes to the front
  // child only.
  if (front >= -0.1f && back >= -0.1f) return Walk(n.children[0], start, end, s);
  if (front < 0.1f && back < 0.1f) return Walk(n.children[1], start, end, s);
  int side = front < 0 ? 1 : 0;
  // Here the ends lie on opposite sides, at least 0.2 apart, so the divisor is never zero: front
  // 30 and back -10 give 0.75.
  float frac = front / (front - back);
  Vec3 mid = VectorMA(start, frac, VectorSubtract(end, start));
  // The start's side goes first, which keeps openLeafs ordered along the ray.
  if (Walk(n.children[side], start, mid, s)) return 1;
  return Walk(n.children[1 - side], mid, end, s);
}

inline void TestRecord(const OccluderSurface& o, State& s) {
  RayResult& r = *s.result;
  Vec3 dir = VectorSubtract(s.end, s.start);
  float len = NormalizeVector(dir);
  Vec3 v = VectorSubtract(o.origin, s.start);
  float d = DotProduct(v, dir);
  // Rejects occluders whose bounding sphere lies wholly before the start or past the end.
  if (d > len + o.radius || d < -o.radius) return;
  if (VectorLength(VectorSubtract(o.origin, VectorMA(s.start, d, dir))) > o.radius) return;
  for (const TraceFacet& f : o.facets) {
    if (f.numBoundaries < 3) continue;
    float d1 = DotProduct(s.start, f.plane.normal) - f.plane.dist;
    // An end within one unit of the plane is not blocked by it, so a surface does not shadow
    // points lying on it.
    if (d1 > -1 && d1 < 1) continue;
    float d2 = DotProduct(s.end, f.plane.normal) - f.plane.dist;
    if (d2 > -1 && d2 < 1) continue;
    float frac = (d1 - 0.1f) / (d1 - d2);
    // Also drops planes the segment does not cross: d1 10 and d2 5 give 1.98.
    if (frac <= 0 || frac >= r.hitFraction) continue;
    Vec3 p = VectorMA(s.start, frac, VectorSubtract(s.end, s.start));
    bool out = false;
    for (int b = 0; b < f.numBoundaries; b++)
      if (DotProduct(p, f.boundaries[b].normal) > f.boundaries[b].dist + 0.1f) out = true;
    if (out) continue;
    if (o.shader->surfaceFlags & SURF_ALPHASHADOW) {
      float st[2];
      for (int k = 0; k < 2; k++)
        st[k] = f.textureMatrix[k][0] * p[0] + f.textureMatrix[k][1] * p[1] + f.textureMatrix[k][2] * p[2] +
                f.textureMatrix[k][3];
      int x = AlphaTexelIndex(st[0], o.shader->width), y = AlphaTexelIndex(st[1], o.shader->height);
      int alpha = o.shader->pixels[(y * o.shader->width + x) * 4 + 3];
      // Alpha 128 blocks everything, 127 leaves the filter unchanged; hitFraction stays, so the
      // ray goes on.
      float factor = alpha >= 128 ? 0.0f : 255.0f;
      for (int c = 0; c < 3; c++) r.filter[c] = factor * r.filter[c] / 255.0f;
    } else {
      r.filter = {0, 0, 0};
      r.hitFraction = frac;
    }
  }
}

inline void Trace(const Vec3& start, const Vec3& end, RayResult& r, bool testAll, bool patchShadows) {
  r.filter = {1, 1, 1};
  r.hit = end;
  r.hitFraction = 1;
  r.passSolid = 0;
  State s{start, end, &r, {}, patchShadows};
  int solid = Walk(0, start, end, s);
  if ((solid && !testAll) || lightSettings.nosurf) return;
  std::vector<char> marked(level.numDrawSurfaces, 0);
  float remembered = r.hitFraction;
  for (int leaf : s.openLeafs) {
    const LevelLeaf& l = level.leafs[leaf];
    for (int k = 0; k < l.numLeafSurfaces; k++) {
      int surface = level.leafSurfaces[l.firstLeafSurface + k];
      // A surface can be listed in several leafs; test it once.
      if (marked[surface]) continue;
      marked[surface] = 1;
      const OccluderSurface* o = SurfaceOccluder(surface);
      if (!o || (o->isPatch && !patchShadows)) continue;
      TestRecord(*o, s);
    }
    // Leafs come in ray order, so the first with an opaque hit ends the search, after all its
    // surfaces were compared.
    if (r.hitFraction < remembered) {
      r.passSolid = 1;
      break;
    }
  }
  r.hit = VectorMA(start, r.hitFraction, VectorSubtract(end, start));
}

}  // namespace tracereference
