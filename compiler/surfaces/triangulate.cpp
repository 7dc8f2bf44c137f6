/*
 * Turns a ring of vertices into triangle indexes, either as a zigzag strip over the ring's own
 * vertices or as a fan round an added centre. Callers try StripTriangles first; when it returns
 * false, FanCentre supplies the extra vertex and FanTriangles the indexes.
 */
#include "compiler/surfaces/triangulate.h"

#include "compiler/geometry/vecmath.h"

namespace {

Vec3 VertPosition(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

// The cross product's length is twice the triangle's area, so anything under 5 square units counts
// as degenerate.
bool IsTriangleDegenerate(const DrawVert* v, int a, int b, int c) {
  Vec3 pa = VertPosition(v[a]);
  Vec3 cross = CrossProduct(VectorSubtract(VertPosition(v[b]), pa), VectorSubtract(VertPosition(v[c]), pa));
  return VectorLength(cross) < 10.0f;
}

}  // namespace

bool StripTriangles(const DrawVert* v, int n, std::vector<int>& indexes) {
  std::vector<int> strip;
  strip.reserve(3 * n);
  for (int rotate = 0; rotate < n; rotate++) {
    strip.clear();
    bool degenerate = false;
    // Works inward from both ends of the ring. For n = 5 and rotate = 0 it gives 4 0 3, 3 0 1 and
    // 3 1 2.
    for (int i = 0; i < n - 2 - i; i++) {
      int k1 = (n - 1 - i + rotate) % n, k2 = (i + rotate) % n, k3 = (n - 2 - i + rotate) % n;
      if (IsTriangleDegenerate(v, k1, k2, k3)) {
        degenerate = true;
        break;
      }
      strip.insert(strip.end(), {k1, k2, k3});
      // The last triangle of an odd face has no partner: 3 (n - 2) indexes for both parities.
      if (i + 1 != n - 2 - i) {
        k1 = (n - 2 - i + rotate) % n;
        k2 = (i + rotate) % n;
        k3 = (i + 1 + rotate) % n;
        if (IsTriangleDegenerate(v, k1, k2, k3)) {
          degenerate = true;
          break;
        }
        strip.insert(strip.end(), {k1, k2, k3});
      }
    }
    // The output is touched only once a whole rotation succeeds.
    if (!degenerate) {
      indexes.insert(indexes.end(), strip.begin(), strip.end());
      return true;
    }
  }
  return false;
}

// Colours are summed as ints because bytes would overflow.
DrawVert FanCentre(const DrawVert* v, int n) {
  DrawVert centre = {};
  float xyz[3] = {}, st[2] = {}, lm[2] = {};
  int colour[4] = {};
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < 3; k++) xyz[k] += v[i].xyz[k];
    for (int k = 0; k < 2; k++) {
      st[k] += v[i].st[k];
      lm[k] += v[i].lightmap[k];
    }
    for (int k = 0; k < 4; k++) colour[k] += v[i].color[k];
  }
  for (int k = 0; k < 3; k++) {
    centre.xyz[k] = xyz[k] / n;
    centre.normal[k] = v[0].normal[k];
  }
  for (int k = 0; k < 2; k++) {
    centre.st[k] = st[k] / n;
    centre.lightmap[k] = lm[k] / n;
  }
  for (int k = 0; k < 4; k++) centre.color[k] = static_cast<unsigned char>(colour[k] / n);
  return centre;
}

// Index n is the centre, so the caller must store it right after the n ring vertices.
void FanTriangles(int n, std::vector<int>& indexes) {
  for (int j = 0; j < n; j++) indexes.insert(indexes.end(), {n, j, (j + 1) % n});
}
