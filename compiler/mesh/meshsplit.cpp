/*
 * Measures every point of the grid against the plane, finds in row 0 the first pair of columns on
 * opposite sides, checks that each later row changes sides at that pair alone, then copies the
 * columns into two new grids that share a column of interpolated points. If row 0 has no crossing,
 * the loop runs once more on the turned grid, and parts cut then come back in that turned
 * orientation.
 */
#include "compiler/mesh/meshsplit.h"

#include <vector>

#include "common/console.h"
#include "common/limits.h"

namespace {

float PlaneDistance(const DrawVert& v, const Vec3& normal, float dist) {
  return v.xyz[0] * normal[0] + v.xyz[1] * normal[1] + v.xyz[2] * normal[2] - dist;
}

// Between the points of columns `split` and `split` + 1 where the row crosses the plane;
// the normal is blended but not normalised and the colour is black.
DrawVert CrossingPoint(const DrawVert& a, const DrawVert& b, float da, float db) {
  // The distances passed in lie on different sides of zero, so the divisor is not zero and f stays
  // within 0 to 1: da = 3 and db = -1 give 0.75.
  float f = da / (da - db);
  DrawVert out = {};
  for (int k = 0; k < 3; k++) {
    out.xyz[k] = a.xyz[k] + f * (b.xyz[k] - a.xyz[k]);
    out.normal[k] = a.normal[k] + f * (b.normal[k] - a.normal[k]);
  }
  for (int k = 0; k < 2; k++) {
    out.st[k] = a.st[k] + f * (b.st[k] - a.st[k]);
    out.lightmap[k] = a.lightmap[k] + f * (b.lightmap[k] - a.lightmap[k]);
  }
  return out;
}

// Zero counts as the front side, so a point on the plane and a neighbour behind it do cross.
bool Crosses(float a, float b) { return (a < 0) != (b < 0); }

Mesh EmptyMesh(int width, int height) {
  Mesh m;
  m.width = width;
  m.height = height;
  m.verts.resize(static_cast<size_t>(width) * height);
  return m;
}

}  // namespace

MeshSplit SplitMeshAlongPlane(const Mesh& original, const Vec3& normal, float dist) {
  Mesh in = original;
  for (int attempt = 0; attempt < 2; attempt++) {
    std::vector<float> d(in.verts.size());
    int front = 0, back = 0;
    for (size_t i = 0; i < in.verts.size(); i++) {
      d[i] = PlaneDistance(in.verts[i], normal, dist);
      // Points within 0.1 count for neither side; if all of them are that close, the grid comes
      // back whole as the back part, because front is tested first.
      if (d[i] > 0.1f) front++;
      if (d[i] < -0.1f) back++;
    }
    if (!front) return {std::nullopt, std::move(in)};
    if (!back) return {std::move(in), std::nullopt};
    auto at = [&](int column, int row) { return d[static_cast<size_t>(row) * in.width + column]; };

    int split = -1;
    for (int w = 0; w + 1 < in.width && split < 0; w++) {
      if (Crosses(at(w, 0), at(w + 1, 0))) split = w;
    }
    if (split < 0) {
      if (attempt == 1) {
        PrintMessage(MSG_VERBOSE, "No crossing points in patch\n");
        return {std::move(in), std::nullopt};
      }
      in = SwapMeshAxes(in);
      // The swap alone would mirror the grid; the reversal makes it a quarter turn.
      ReverseMeshRows(in);
      continue;
    }

    for (int r = 1; r < in.height; r++) {
      for (int w = 0; w + 1 < in.width; w++) {
        if (w != split && Crosses(at(w, r), at(w + 1, r))) {
          Print("multiple crossing points for patch -- can't clip\n");
          return {std::move(in), std::nullopt};
        }
      }
      if (!Crosses(at(split, r), at(split + 1, r))) {
        Print("differing crossing points for patch -- can't clip\n");
        return {std::move(in), std::nullopt};
      }
    }

    // Each part has its own columns plus the crossing one: width 5 split at 1 gives 3 and 4, and
    // the 4 is padded to 5.
    int widthA = split + 2, widthB = in.width - split;
    bool padA = (widthA & 1) == 0, padB = (widthB & 1) == 0;
    widthA += padA;
    widthB += padB;
    // Both parts: a split of an even-width grid can make either one too wide.
    if (widthA > MAX_PATCH_SIZE || widthB > MAX_PATCH_SIZE) {
      LimitExceeded({FormatString("MAX_PATCH_SIZE after split (parts of %i and %i columns from a grid of %i x %i)",
                                  widthA, widthB, in.width, in.height),
                     "MAX_PATCH_SIZE", widthA > widthB ? widthA : widthB, MAX_PATCH_SIZE, "columns", ""});
    }
    Mesh a = EmptyMesh(widthA, in.height);
    Mesh b = EmptyMesh(widthB, in.height);
    for (int r = 0; r < in.height; r++) {
      for (int i = 0; i <= split; i++) a.at(i, r) = in.at(i, r);
      // The shift leaves column 0, and column 1 when padded, free for the crossing point.
      for (int i = split + 1; i < in.width; i++) b.at(i - split + padB, r) = in.at(i, r);
      DrawVert crossing = CrossingPoint(in.at(split, r), in.at(split + 1, r), at(split, r), at(split + 1, r));
      a.at(split + 1, r) = crossing;
      if (padA) a.at(split + 2, r) = crossing;
      b.at(0, r) = crossing;
      if (padB) b.at(1, r) = crossing;
    }
    // Part a holds column 0, so the side of that column's first point decides the order of the
    // parts.
    if (at(0, 0) > 0) return {std::move(a), std::move(b)};
    return {std::move(b), std::move(a)};
  }
  return {std::move(in), std::nullopt};  // not reached: the second attempt always returns
}
