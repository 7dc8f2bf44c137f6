#include "light/chartlightmap.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Farthest (on the nearer axis) a texel may lie from its triangle and still be drawn with it.
constexpr float kDrawnTexel = 1.0f;

struct Corner {
  float u, v;
  Vec3 p, n;
  int index;
};

// A triangle's mapping of the block onto the world: the point at the block's corner and the
// steps along its columns and rows.
struct BlockMapping {
  Vec3 origin, sStep, tStep;
  bool valid = false;
};

BlockMapping MappingOf(const std::array<Corner, 3>& c) {
  BlockMapping m;
  const float du1 = c[1].u - c[0].u, dv1 = c[1].v - c[0].v;
  const float du2 = c[2].u - c[0].u, dv2 = c[2].v - c[0].v;
  const float det = du1 * dv2 - du2 * dv1;
  if (!(std::fabs(det) > 1e-12f)) return m;  // no area in the block
  const Vec3 e1 = VectorSubtract(c[1].p, c[0].p), e2 = VectorSubtract(c[2].p, c[0].p);
  m.sStep = VectorScale(VectorSubtract(VectorScale(e1, dv2), VectorScale(e2, dv1)), 1.0f / det);
  m.tStep = VectorScale(VectorSubtract(VectorScale(e2, du1), VectorScale(e1, du2)), 1.0f / det);
  m.origin = VectorMA(VectorMA(c[0].p, -c[0].u, m.sStep), -c[0].v, m.tStep);
  m.valid = true;
  return m;
}

bool SameMapping(const BlockMapping& a, const BlockMapping& b) {
  if (!a.valid || !b.valid) return false;
  const float step = VectorLength(a.sStep) + VectorLength(a.tStep);
  return VectorLength(VectorSubtract(a.sStep, b.sStep)) <= 1e-3f * step &&
         VectorLength(VectorSubtract(a.tStep, b.tStep)) <= 1e-3f * step &&
         VectorLength(VectorSubtract(a.origin, b.origin)) <= 0.05f * step;
}

int Root(std::vector<int>& parent, int t) {
  while (parent[t] != t) t = parent[t] = parent[parent[t]];
  return t;
}

void Join(std::vector<int>& parent, int a, int b) {
  a = Root(parent, a);
  b = Root(parent, b);
  if (a != b) parent[std::max(a, b)] = std::min(a, b);
}

// Each triangle's chart: the lowest triangle of the ones joined to it through shared vertices
// and equal mappings.
std::vector<int> TriangleCharts(const std::vector<std::array<Corner, 3>>& triangles, int numVerts) {
  const int n = static_cast<int>(triangles.size());
  std::vector<int> parent(n);
  for (int t = 0; t < n; t++) parent[t] = t;
  std::vector<int> firstUse(static_cast<size_t>(std::max(numVerts, 0)), -1);
  std::vector<BlockMapping> mappings;  // one per distinct mapping met
  std::vector<int> mappingTriangle;    // a triangle with it
  for (int t = 0; t < n; t++) {
    for (const Corner& c : triangles[t]) {
      if (c.index < 0 || c.index >= numVerts) continue;
      if (firstUse[c.index] < 0)
        firstUse[c.index] = t;
      else
        Join(parent, firstUse[c.index], t);
    }
    BlockMapping m = MappingOf(triangles[t]);
    bool found = false;
    for (size_t k = 0; k < mappings.size() && !found; k++) {
      if (!SameMapping(mappings[k], m)) continue;
      Join(parent, mappingTriangle[k], t);
      found = true;
    }
    if (!found && m.valid) {
      mappings.push_back(m);
      mappingTriangle.push_back(t);
    }
  }
  std::vector<int> chart(n);
  for (int t = 0; t < n; t++) chart[t] = Root(parent, t);
  return chart;
}

// The distance of (x, y) from the segment a-b by the larger of the two axis distances, which is
// how far a bilinear lookup at a point of the segment reaches.
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  float best = 1e30f;
  auto at = [&](float f) {
    if (!(f >= 0.0f)) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
    best = std::min(best, std::max(std::fabs(x - ax - f * dx), std::fabs(y - ay - f * dy)));
  };
  at(0.0f);
  at(1.0f);
  // The distance is piecewise linear in f: its least lies where one axis distance is 0 or both
  // are equal.
  if (dx != 0.0f) at((x - ax) / dx);
  if (dy != 0.0f) at((y - ay) / dy);
  if (dx - dy != 0.0f) at(((x - ax) - (y - ay)) / (dx - dy));
  if (dx + dy != 0.0f) at(((x - ax) + (y - ay)) / (dx + dy));
  return best;
}

float TriangleDistance(float x, float y, const std::array<Corner, 3>& c) {
  // Inside (or on) the triangle, of either winding: distance 0.
  float side[3];
  for (int k = 0; k < 3; k++) {
    const Corner& a = c[k];
    const Corner& b = c[(k + 1) % 3];
    side[k] = (b.u - a.u) * (y - a.v) - (b.v - a.v) * (x - a.u);
  }
  if ((side[0] >= 0 && side[1] >= 0 && side[2] >= 0) || (side[0] <= 0 && side[1] <= 0 && side[2] <= 0)) return 0.0f;
  float best = 1e30f;
  for (int k = 0; k < 3; k++)
    best = std::min(best, SegmentDistance(x, y, c[k].u, c[k].v, c[(k + 1) % 3].u, c[(k + 1) % 3].v));
  return best;
}

}  // namespace

std::vector<TexelFrame> ChartTexelFrames(const LevelSurface& s) {
  const int width = s.lightmapWidth, height = s.lightmapHeight;
  std::vector<TexelFrame> frames(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0));
  if (frames.empty()) return frames;
  std::vector<float> nearest(frames.size(), 1e30f);
  std::vector<int> owner(frames.size(), -1);
  std::vector<std::array<Corner, 3>> triangles(static_cast<size_t>(std::max(s.numIndexes, 0) / 3));
  for (size_t t = 0; t < triangles.size(); t++) {
    std::array<Corner, 3>& c = triangles[t];
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int k = 0; k < 3; k++) {
      const int index = level.drawIndexes[s.firstIndex + 3 * t + k];
      const DrawVert& v = level.drawVerts[s.firstVert + index];
      c[k].u = v.lightmap[0] * LIGHTMAP_SIZE - static_cast<float>(s.lightmapX) - 0.5f;
      c[k].v = v.lightmap[1] * LIGHTMAP_SIZE - static_cast<float>(s.lightmapY) - 0.5f;
      c[k].p = {v.xyz[0], v.xyz[1], v.xyz[2]};
      c[k].n = {v.normal[0], v.normal[1], v.normal[2]};
      c[k].index = index;
      lo[0] = std::min(lo[0], c[k].u);
      lo[1] = std::min(lo[1], c[k].v);
      hi[0] = std::max(hi[0], c[k].u);
      hi[1] = std::max(hi[1], c[k].v);
    }
    // Only texels within reach, inside the block (NaN coordinates reach none).
    if (!(lo[0] <= hi[0] && lo[1] <= hi[1])) continue;
    const float s0 = std::max(std::floor(lo[0] - kDrawnTexel), 0.0f);
    const float s1 = std::min(std::ceil(hi[0] + kDrawnTexel), static_cast<float>(width - 1));
    const float t0 = std::max(std::floor(lo[1] - kDrawnTexel), 0.0f);
    const float t1 = std::min(std::ceil(hi[1] + kDrawnTexel), static_cast<float>(height - 1));
    if (s0 > s1 || t0 > t1) continue;
    for (int x = static_cast<int>(s0); x <= static_cast<int>(s1); x++) {
      for (int y = static_cast<int>(t0); y <= static_cast<int>(t1); y++) {
        const size_t at = static_cast<size_t>(x) * height + y;
        const float d = TriangleDistance(static_cast<float>(x), static_cast<float>(y), c);
        if (d < nearest[at]) {
          nearest[at] = d;
          owner[at] = static_cast<int>(t);
        }
      }
    }
  }

  const std::vector<int> charts = TriangleCharts(triangles, s.numVerts);
  for (int x = 0; x < width; x++) {
    for (int y = 0; y < height; y++) {
      const size_t at = static_cast<size_t>(x) * height + y;
      if (owner[at] < 0 || nearest[at] > kDrawnTexel) continue;
      const std::array<Corner, 3>& c = triangles[owner[at]];
      const float du1 = c[1].u - c[0].u, dv1 = c[1].v - c[0].v;
      const float du2 = c[2].u - c[0].u, dv2 = c[2].v - c[0].v;
      const float det = du1 * dv2 - du2 * dv1;
      if (!(std::fabs(det) > 1e-12f)) continue;  // no area in the block: no mapping
      const Vec3 e1 = VectorSubtract(c[1].p, c[0].p), e2 = VectorSubtract(c[2].p, c[0].p);
      TexelFrame& f = frames[at];
      f.sStep = VectorScale(VectorSubtract(VectorScale(e1, dv2), VectorScale(e2, dv1)), 1.0f / det);
      f.tStep = VectorScale(VectorSubtract(VectorScale(e2, du1), VectorScale(e1, du2)), 1.0f / det);
      const float fx = static_cast<float>(x) - c[0].u, fy = static_cast<float>(y) - c[0].v;
      f.position = VectorMA(VectorMA(c[0].p, fx, f.sStep), fy, f.tStep);
      f.chart = charts[owner[at]];
      // The normal blended inside the triangle: weights of a point outside are clamped to it.
      float b1 = (fx * dv2 - du2 * fy) / det, b2 = (du1 * fy - fx * dv1) / det;
      b1 = std::clamp(b1, 0.0f, 1.0f);
      b2 = std::clamp(b2, 0.0f, 1.0f - b1);
      const float b0 = 1.0f - b1 - b2;
      for (int k = 0; k < 3; k++) f.corners[k] = c[k].index;
      f.weights[0] = b0;
      f.weights[1] = b1;
      f.weights[2] = b2;
      f.normal = VectorAdd(VectorAdd(VectorScale(c[0].n, b0), VectorScale(c[1].n, b1)), VectorScale(c[2].n, b2));
      if (NormalizeVector(f.normal) == 0.0f) f.normal = CrossProduct(e2, e1);
      NormalizeVector(f.normal);
      f.onSurface = true;
    }
  }
  return frames;
}
