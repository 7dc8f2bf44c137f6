/*
 * Builds the facets rays are tested against, from an index list or from the cells of a mesh.
 * BuildIndexedFacets and BuildMeshFacets try a quad first, fall back to triangles, and hand what
 * builds to the callback. Both reuse one TraceFacet for the whole walk, so a callback must copy
 * what it wants to keep. The two facet builders clear numBoundaries first and set it last, so a
 * facet abandoned halfway still reads as failed.
 */
#include "light/facets.h"

#include <cmath>
#include <utility>

namespace {

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

// Writes the plane only on success; the order of the points decides which way the normal faces.
bool PlaneOf(const Vec3& a, const Vec3& b, const Vec3& c, TracePlane& plane) {
  float p[4];
  if (!PlaneThroughPoints(a, b, c, p)) return false;
  plane.normal = {p[0], p[1], p[2]};
  plane.dist = p[3];
  return true;
}

// The outward plane through the edge from u to w of a facet with that normal.
TracePlane EdgePlane(const Vec3& normal, const Vec3& u, const Vec3& w) {
  TracePlane edge;
  // With the normal along +z and the edge running along +x this gives +y, so the facet must lie on
  // the -y side. Corners therefore have to run clockwise as seen from the side the normal points
  // to; the other order would turn the edge planes inward.
  edge.normal = CrossProduct(normal, VectorSubtract(w, u));
  NormalizeVector(edge.normal);
  edge.dist = DotProduct(u, edge.normal);
  return edge;
}

// Solves m x = rhs for a 3 x 3 system by Gaussian elimination with partial pivoting; false when
// a pivot is zero.
bool Solve3x3(double m[3][3], double rhs[3], double x[3]) {
  // Rows are exchanged through this index list and not moved. The elimination does overwrite m and
  // rhs, so a caller needs fresh copies for each solve.
  int row[3] = {0, 1, 2};
  for (int col = 0; col < 3; col++) {
    int best = col;
    for (int r = col + 1; r < 3; r++)
      if (std::fabs(m[row[r]][col]) > std::fabs(m[row[best]][col])) best = r;
    std::swap(row[col], row[best]);
    double pivot = m[row[col]][col];
    // The pivot is the largest entry left in its column, so zero here means the whole rest of the
    // column is zero. x has not been written yet at this point.
    if (pivot == 0.0) return false;
    for (int r = col + 1; r < 3; r++) {
      double factor = m[row[r]][col] / pivot;
      for (int k = col; k < 3; k++) m[row[r]][k] -= factor * m[row[col]][k];
      rhs[row[r]] -= factor * rhs[row[col]];
    }
  }
  // Back substitution from the last unknown up; the divisions are by pivots already found nonzero
  // above.
  for (int col = 2; col >= 0; col--) {
    double sum = rhs[row[col]];
    for (int k = col + 1; k < 3; k++) sum -= m[row[col]][k] * x[k];
    x[col] = sum / m[row[col]][col];
  }
  return true;
}

// How far from singular the position matrix may be before the in-plane mapping is used: its
// determinant against the product of its row lengths.
constexpr double kSingularRatio = 1e-6;

// s = a . p + offset with a in the plane of the three points.
void PlaneMapping(const Vec3 p[3], const float st[3], float row[4]) {
  double e1[3], e2[3];
  for (int i = 0; i < 3; i++) {
    e1[i] = static_cast<double>(p[1][i]) - p[0][i];
    e2[i] = static_cast<double>(p[2][i]) - p[0][i];
  }
  // The gradient is sought as alpha e1 + beta e2, with its dot products with e1 and e2 equal to
  // the st differences along those edges. For e1 = (4,0,0), e2 = (0,2,0) and differences 1 and 3,
  // det is 64, alpha 1/16 and beta 3/4, giving the gradient (0.25, 1.5, 0).
  double a11 = 0, a12 = 0, a22 = 0;
  for (int i = 0; i < 3; i++) {
    a11 += e1[i] * e1[i];
    a12 += e1[i] * e2[i];
    a22 += e2[i] * e2[i];
  }
  double det = a11 * a22 - a12 * a12;
  double ds1 = static_cast<double>(st[1]) - st[0], ds2 = static_cast<double>(st[2]) - st[0];
  double alpha = 0, beta = 0;
  // When the edges are parallel, alpha and beta stay 0 and the mapping is constant at the first
  // corner's st.
  if (det != 0.0) {
    alpha = (ds1 * a22 - ds2 * a12) / det;
    beta = (ds2 * a11 - ds1 * a12) / det;
  }
  double a[3], offset = st[0];
  for (int i = 0; i < 3; i++) {
    a[i] = alpha * e1[i] + beta * e2[i];
    // Chosen so that the first corner maps exactly to st[0]; the gradient then carries the other
    // two.
    offset -= a[i] * p[0][i];
  }
  for (int i = 0; i < 3; i++) row[i] = static_cast<float>(a[i]);
  row[3] = static_cast<float>(offset);
}

}  // namespace

void FacetTextureMatrix(const DrawVert& a, const DrawVert& b, const DrawVert& c, float matrix[2][4]) {
  const Vec3 p[3] = {Position(a), Position(b), Position(c)};
  const DrawVert* v[3] = {&a, &b, &c};
  // The determinant of three rows is at most the product of their lengths, so comparing the two
  // gives a test that does not depend on how far the facet is from the origin.
  double lengths = 1.0;
  for (const Vec3& q : p) lengths *= std::sqrt(static_cast<double>(DotProduct(q, q)));
  double det = 0;
  {
    double m[3][3];
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 3; k++) m[r][k] = p[r][k];
    det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
          m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
  for (int axis = 0; axis < 2; axis++) {
    float st[3] = {v[0]->st[axis], v[1]->st[axis], v[2]->st[axis]};
    // Filled anew for each axis because Solve3x3 destroys its input.
    double m[3][3], rhs[3], x[3] = {0, 0, 0};
    for (int r = 0; r < 3; r++) {
      for (int k = 0; k < 3; k++) m[r][k] = p[r][k];
      rhs[r] = st[r];
    }
    // The strict comparison also covers a corner at the origin: both sides are then 0 and the
    // in-plane mapping is taken.
    if (std::fabs(det) > kSingularRatio * lengths && Solve3x3(m, rhs, x)) {
      for (int k = 0; k < 3; k++) matrix[axis][k] = static_cast<float>(x[k]);
      matrix[axis][3] = 0.0f;
    } else {
      PlaneMapping(p, st, matrix[axis]);
    }
  }
}

bool BuildTriangleFacet(const DrawVert& a, const DrawVert& b, const DrawVert& c, TraceFacet& facet) {
  facet.numBoundaries = 0;
  const Vec3 q[3] = {Position(a), Position(b), Position(c)};
  if (!PlaneOf(q[0], q[1], q[2], facet.plane)) return false;
  for (int i = 0; i < 3; i++) {
    facet.boundaries[i] = EdgePlane(facet.plane.normal, q[i], q[(i + 1) % 3]);
    facet.points[i] = q[i];
  }
  // The fourth slots repeat the last edge and corner, so they hold valid values and testing them
  // as well changes no result.
  facet.boundaries[3] = facet.boundaries[2];
  facet.points[3] = q[2];
  FacetTextureMatrix(a, b, c, facet.textureMatrix);
  facet.numBoundaries = 3;
  return true;
}

bool BuildQuadFacet(const DrawVert& a, const DrawVert& b, const DrawVert& c, const DrawVert& d, TraceFacet& facet) {
  facet.numBoundaries = 0;
  const Vec3 q[4] = {Position(a), Position(b), Position(c), Position(d)};
  if (!PlaneOf(q[0], q[1], q[2], facet.plane)) return false;
  if (std::fabs(DotProduct(q[3], facet.plane.normal) - facet.plane.dist) > QUAD_PLANAR_EPSILON) return false;
  for (int i = 0; i < 4; i++) {
    facet.boundaries[i] = EdgePlane(facet.plane.normal, q[i], q[(i + 1) % 4]);
    facet.points[i] = q[i];
  }
  // Starts at 1 because the turn at corners 0, 1, 2 is the facet's own plane. A corner that bends
  // inward yields a reversed normal and a dot product near -1, which fails the cosine test.
  for (int k = 1; k < 4; k++) {
    TracePlane turn;
    if (!PlaneOf(q[k], q[(k + 1) % 4], q[(k + 2) % 4], turn)) return false;
    if (DotProduct(turn.normal, facet.plane.normal) < QUAD_CONVEX_COSINE) return false;
  }
  FacetTextureMatrix(a, b, c, facet.textureMatrix);
  facet.numBoundaries = 4;
  return true;
}

void BuildIndexedFacets(const DrawVert* v, const int32_t* idx, int numIndexes,
                        const std::function<void(const TraceFacet&, const FacetCorners&)>& emit) {
  TraceFacet facet;
  for (int i = 0; i + 2 < numIndexes; i += 3) {
    const int32_t* t = idx + i;
    if (i + 5 < numIndexes) {
      const int32_t* n = t + 3;
      // The second triangle must start with the first one's last two corners in reverse: 0 1 2, 2
      // 1 3 becomes the quad 0 1 3 2. If the quad is refused, only the first triangle is emitted
      // here, and the second may still pair with the one after it.
      if (n[0] == t[2] && n[1] == t[1] && BuildQuadFacet(v[t[0]], v[t[1]], v[n[2]], v[t[2]], facet)) {
        const FacetCorners corners = {&v[t[0]], &v[t[1]], &v[n[2]], &v[t[2]]};
        emit(facet, corners);
        // Together with the loop's own step this passes both triangles.
        i += 3;
        continue;
      }
    }
    if (BuildTriangleFacet(v[t[0]], v[t[1]], v[t[2]], facet)) {
      const FacetCorners corners = {&v[t[0]], &v[t[1]], &v[t[2]], &v[t[2]]};
      emit(facet, corners);
    }
  }
}

void BuildMeshFacets(const Mesh& mesh,
                     const std::function<void(const TraceFacet&, const FacetCorners&, int i, int j)>& emit) {
  TraceFacet facet;
  for (int j = 0; j + 1 < mesh.height; j++) {
    for (int i = 0; i + 1 < mesh.width; i++) {
      const DrawVert& q0 = mesh.at(i, j);
      const DrawVert& q1 = mesh.at(i, j + 1);
      const DrawVert& q2 = mesh.at(i + 1, j + 1);
      const DrawVert& q3 = mesh.at(i + 1, j);
      if (BuildQuadFacet(q0, q1, q2, q3, facet)) {
        const FacetCorners corners = {&q0, &q1, &q2, &q3};
        emit(facet, corners, i, j);
        continue;
      }
      // The cell splits along the q0-q2 diagonal and both halves keep the quad's winding. They are
      // tested separately, so one degenerate half does not lose the other, and emit may be called
      // twice with the same i and j.
      if (BuildTriangleFacet(q0, q1, q2, facet)) {
        const FacetCorners corners = {&q0, &q1, &q2, &q2};
        emit(facet, corners, i, j);
      }
      if (BuildTriangleFacet(q0, q2, q3, facet)) {
        const FacetCorners corners = {&q0, &q2, &q3, &q3};
        emit(facet, corners, i, j);
      }
    }
  }
}
