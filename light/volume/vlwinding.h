// Fixed windings of the volume lighting stage: convex polygons held by value (no allocation),
// for light polygons, facets, pixel quads and volume cross-sections (48 points) and for copies
// of portals (64 points, the most a portal file record holds), with the splits and chops that
// keep them within their room.
//
// A split or chop whose result would not fit prints its warning and is not made: the winding
// is left as it was and the call reports it as lying on the plane (VL_SplitWinding) or in front
// of it (VL_ChopWinding).
#pragma once

#include <functional>

#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"
#include "light/facets.h"

constexpr int MAX_POINTS_ON_FIXED_WINDING = 48;
// A portal copy holds every point a portal file record may have.
constexpr int MAX_POINTS_ON_PORTAL_WINDING = 64;

template <int N>
struct FixedWindingOf {
  static constexpr int kCapacity = N;
  int numPoints = 0;
  Vec3 p[N];

  FixedWindingOf() = default;
  // Copies only the points in use.
  FixedWindingOf(const FixedWindingOf& o) : numPoints(o.numPoints) {
    for (int i = 0; i < numPoints; i++) p[i] = o.p[i];
  }
  FixedWindingOf& operator=(const FixedWindingOf& o) {
    numPoints = o.numPoints;
    for (int i = 0; i < numPoints; i++) p[i] = o.p[i];
    return *this;
  }
};

using FixedWinding = FixedWindingOf<MAX_POINTS_ON_FIXED_WINDING>;
using PortalWinding = FixedWindingOf<MAX_POINTS_ON_PORTAL_WINDING>;

// The results of VL_SplitWinding and VL_ChopWinding (those of ClassifyWinding).
constexpr int VL_FRONT = SIDE_FRONT;  // 0
constexpr int VL_BACK = SIDE_BACK;    // 1
constexpr int VL_ON = SIDE_ON;        // 2
constexpr int VL_SPLIT = SIDE_CROSS;  // -2

// The plane with the opposite facing.
inline TracePlane ReversedPlane(const TracePlane& p) { return {VectorNegate(p.normal), -p.dist}; }
inline float PlaneDistance(const TracePlane& p, const Vec3& point) { return DotProduct(point, p.normal) - p.dist; }

// Splits w by the plane: VL_SPLIT leaves the front part in w and the back part in back; the
// other results leave both as they were.
template <int N>
int VL_SplitWinding(FixedWindingOf<N>& w, FixedWindingOf<N>& back, const TracePlane& plane, float epsilon);
// Keeps the front part of w in place, with the results of VL_SplitWinding (after VL_BACK or
// VL_ON nothing of w lies in front).
template <int N>
int VL_ChopWinding(FixedWindingOf<N>& w, const TracePlane& plane, float epsilon);

// One step of a polygon clip that also carries a plane per edge (edge i runs from point i to
// point i + 1): the pieces in front of and behind the plane, each new edge along the plane
// getting it (front) or its reverse (back). Returns the classification; the outputs are written
// only for VL_SPLIT (the planes only when asked for, the back piece only when back is given),
// and false is returned in `fits` when a piece would exceed `capacity`.
int SplitPolygonWithPlanes(const Vec3* points, const TracePlane* planes, int numPoints, const TracePlane& plane,
                           float epsilon, int capacity, Vec3* front, TracePlane* frontPlanes, int& numFront, Vec3* back,
                           TracePlane* backPlanes, int& numBack, bool& fits);

template <int N>
float FixedWindingArea(const FixedWindingOf<N>& w) {
  float total = 0.0f;
  for (int i = 2; i < w.numPoints; i++)
    total += 0.5f * VectorLength(CrossProduct(VectorSubtract(w.p[i - 1], w.p[0]), VectorSubtract(w.p[i], w.p[0])));
  return total;
}

template <int N>
Vec3 FixedWindingCenter(const FixedWindingOf<N>& w) {
  Vec3 c = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < w.numPoints; i++) c = VectorAdd(c, w.p[i]);
  return w.numPoints ? VectorScale(c, 1.0f / static_cast<float>(w.numPoints)) : c;
}

// Copies a heap winding of at most N points.
template <int N>
void CopyToFixedWinding(const Winding* in, FixedWindingOf<N>& out) {
  out.numPoints = in->numPoints;
  for (int i = 0; i < in->numPoints; i++) out.p[i] = in->p[i];
}

// Cuts a heap winding in halves across the middle of its longest axis, again and again, until
// every piece holds at most MAX_POINTS_ON_FIXED_WINDING points; releases w. Every piece is
// handed to emit with whether it is w itself.
void SplitToFixedWindings(Winding* w, const std::function<void(const FixedWinding& piece, bool whole)>& emit);

extern template int VL_SplitWinding(FixedWinding&, FixedWinding&, const TracePlane&, float);
extern template int VL_SplitWinding(PortalWinding&, PortalWinding&, const TracePlane&, float);
extern template int VL_ChopWinding(FixedWinding&, const TracePlane&, float);
extern template int VL_ChopWinding(PortalWinding&, const TracePlane&, float);
