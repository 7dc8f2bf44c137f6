#include "light/volume/vlwinding.h"

#include <vector>

#include "common/console.h"

namespace {

// A point where the edge from a (distance da) to b (distance db) crosses the plane; on an axial
// plane the crossing coordinate is the plane's distance exactly.
Vec3 Crossing(const Vec3& a, const Vec3& b, float da, float db, const TracePlane& plane) {
  float f = da / (da - db);
  Vec3 mid;
  for (int j = 0; j < 3; j++) {
    if (plane.normal[j] == 1.0f) {
      mid[j] = plane.dist;
    } else if (plane.normal[j] == -1.0f) {
      mid[j] = -plane.dist;
    } else {
      mid[j] = a[j] + f * (b[j] - a[j]);
    }
  }
  return mid;
}

// Largest input of one split: a fixed winding or a portal copy.
constexpr int kMaxInput = MAX_POINTS_ON_PORTAL_WINDING;

}  // namespace

int SplitPolygonWithPlanes(const Vec3* points, const TracePlane* planes, int n, const TracePlane& plane, float epsilon,
                           int capacity, Vec3* front, TracePlane* frontPlanes, int& numFront, Vec3* back,
                           TracePlane* backPlanes, int& numBack, bool& fits) {
  fits = true;
  if (n > kMaxInput) FatalError("SplitPolygonWithPlanes: %i points", n);
  float dists[kMaxInput + 1];
  int sides[kMaxInput + 1];
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < n; i++) {
    float d = PlaneDistance(plane, points[i]);
    dists[i] = d;
    sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
    counts[sides[i]]++;
  }
  if (!counts[SIDE_FRONT] && !counts[SIDE_BACK]) return VL_ON;
  if (!counts[SIDE_BACK]) return VL_FRONT;
  if (!counts[SIDE_FRONT]) return VL_BACK;
  dists[n] = dists[0];
  sides[n] = sides[0];

  const TracePlane reversed = ReversedPlane(plane);
  int nf = 0, nb = 0;
  bool frontFits = true, backFits = true;
  // The planes are written only when asked for; a piece that would not fit is not made.
  auto emit = [&](Vec3* out, TracePlane* outPlanes, int& count, const Vec3& p, const TracePlane* edge) {
    if (!out) return;
    if (count >= capacity) {
      (out == front ? frontFits : backFits) = false;
      return;
    }
    out[count] = p;
    if (outPlanes) outPlanes[count] = *edge;
    count++;
  };
  for (int i = 0; i < n; i++) {
    const Vec3& p1 = points[i];
    const Vec3& p2 = points[i + 1 == n ? 0 : i + 1];
    const TracePlane* edge = planes ? &planes[i] : nullptr;
    const int s1 = sides[i], s2 = sides[i + 1];
    if (s1 == SIDE_ON) {
      // Leaving a piece at an on-plane point, its next edge runs along the cut.
      emit(front, frontPlanes, nf, p1, s2 == SIDE_BACK ? &plane : edge);
      emit(back, backPlanes, nb, p1, s2 == SIDE_FRONT ? &reversed : edge);
      continue;
    }
    if (s1 == SIDE_FRONT) emit(front, frontPlanes, nf, p1, edge);
    if (s1 == SIDE_BACK) emit(back, backPlanes, nb, p1, edge);
    if (s2 == SIDE_ON || s2 == s1) continue;
    Vec3 mid = Crossing(p1, p2, dists[i], dists[i + 1], plane);
    if (s1 == SIDE_FRONT) {
      emit(front, frontPlanes, nf, mid, &plane);
      emit(back, backPlanes, nb, mid, edge);
    } else {
      emit(front, frontPlanes, nf, mid, edge);
      emit(back, backPlanes, nb, mid, &reversed);
    }
  }
  numFront = nf;
  numBack = nb;
  fits = frontFits && (backFits || !back);
  return VL_SPLIT;
}

template <int N>
int VL_SplitWinding(FixedWindingOf<N>& w, FixedWindingOf<N>& back, const TracePlane& plane, float epsilon) {
  FixedWindingOf<N> front;
  int nf = 0, nb = 0;
  bool fits = true;
  FixedWindingOf<N> backPiece;
  int r = SplitPolygonWithPlanes(w.p, nullptr, w.numPoints, plane, epsilon, N, front.p, nullptr, nf, backPiece.p,
                                 nullptr, nb, fits);
  if (r != VL_SPLIT) return r;
  if (!fits) {
    Print("WARNING: VL_SplitWinding -> MAX_POINTS_ON_FIXED_WINDING overflowed\n");
    return VL_ON;
  }
  front.numPoints = nf;
  backPiece.numPoints = nb;
  w = front;
  back = backPiece;
  return VL_SPLIT;
}

template <int N>
int VL_ChopWinding(FixedWindingOf<N>& w, const TracePlane& plane, float epsilon) {
  FixedWindingOf<N> front;
  int nf = 0, nb = 0;
  bool fits = true;
  int r = SplitPolygonWithPlanes(w.p, nullptr, w.numPoints, plane, epsilon, N, front.p, nullptr, nf, nullptr, nullptr,
                                 nb, fits);
  if (r != VL_SPLIT) return r;
  if (!fits) {
    Print("WARNING: VL_ChopWinding -> MAX_POINTS_ON_FIXED_WINDING overflowed\n");
    return VL_FRONT;
  }
  front.numPoints = nf;
  w = front;
  return VL_SPLIT;
}

template int VL_SplitWinding(FixedWinding&, FixedWinding&, const TracePlane&, float);
template int VL_SplitWinding(PortalWinding&, PortalWinding&, const TracePlane&, float);
template int VL_ChopWinding(FixedWinding&, const TracePlane&, float);
template int VL_ChopWinding(PortalWinding&, const TracePlane&, float);

namespace {

// The halves of a convex polygon on either side of an axial plane (points on it go to both).
void SplitPoints(const std::vector<Vec3>& in, int axis, float dist, std::vector<Vec3>& front, std::vector<Vec3>& back) {
  const size_t n = in.size();
  for (size_t i = 0; i < n; i++) {
    const Vec3& a = in[i];
    const Vec3& b = in[(i + 1) % n];
    const float da = a[axis] - dist, db = b[axis] - dist;
    if (da >= 0.0f) front.push_back(a);
    if (da <= 0.0f) back.push_back(a);
    if ((da > 0.0f && db < 0.0f) || (da < 0.0f && db > 0.0f)) {
      Vec3 mid = VectorMA(a, da / (da - db), VectorSubtract(b, a));
      mid[axis] = dist;
      front.push_back(mid);
      back.push_back(mid);
    }
  }
}

void SplitToFixed_r(const std::vector<Vec3>& w, bool whole,
                    const std::function<void(const FixedWinding&, bool)>& emit) {
  if (w.size() <= static_cast<size_t>(MAX_POINTS_ON_FIXED_WINDING)) {
    FixedWinding f;
    f.numPoints = static_cast<int>(w.size());
    for (size_t i = 0; i < w.size(); i++) f.p[i] = w[i];
    emit(f, whole);
    return;
  }
  Vec3 mins, maxs;
  ResetBounds(mins, maxs);
  for (const Vec3& p : w) ExtendBounds(p, mins, maxs);
  int axis = 0;
  for (int i = 1; i < 3; i++)
    if (maxs[i] - mins[i] > maxs[axis] - mins[axis]) axis = i;
  std::vector<Vec3> front, back;
  SplitPoints(w, axis, (mins[axis] + maxs[axis]) * 0.5f, front, back);
  // The cut through the middle of the longest side leaves fewer points on each side, unless
  // the polygon has no extent there (its points pile up): such a polygon has no area to keep.
  if (front.size() < 3 || back.size() < 3 || front.size() >= w.size() || back.size() >= w.size()) return;
  SplitToFixed_r(front, false, emit);
  SplitToFixed_r(back, false, emit);
}

}  // namespace

void SplitToFixedWindings(Winding* w, const std::function<void(const FixedWinding& piece, bool whole)>& emit) {
  std::vector<Vec3> points(w->p, w->p + w->numPoints);
  FreeWinding(w);
  SplitToFixed_r(points, true, emit);
}
