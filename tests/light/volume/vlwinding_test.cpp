// The fixed windings of the volume lighting stage: splits that keep each edge's plane, the room
// of a light polygon (48 points) and of a portal copy (64), and polygons too big for a light
// polygon cut into pieces that fit.
#include "light/volume/vlwinding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/state.h"
#include "tests/support/testsupport.h"

namespace {

template <int N>
FixedWindingOf<N> Circle(int points, float radius) {
  FixedWindingOf<N> w;
  w.numPoints = points;
  for (int i = 0; i < points; i++) {
    double a = 2.0 * 3.14159265358979 * i / points;
    w.p[i] = {static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a)), 0.0f};
  }
  return w;
}

TEST(VolumeWinding, SplitKeepsTheEdgePlanesAndGivesTheNewEdgeTheCut) {
  // A square from (0,0) to (2,2), each edge with a made-up plane named by its dist.
  const Vec3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  TracePlane planes[4];
  for (int i = 0; i < 4; i++) planes[i] = {{0, 0, 1}, static_cast<float>(10 + i)};
  const TracePlane cut = {{1, 0, 0}, 1.0f};
  Vec3 front[8], back[8];
  TracePlane frontPlanes[8], backPlanes[8];
  int nf = 0, nb = 0;
  bool fits = true;
  ASSERT_EQ(SplitPolygonWithPlanes(square, planes, 4, cut, 0.1f, 8, front, frontPlanes, nf, back, backPlanes, nb, fits),
            VL_SPLIT);
  ASSERT_TRUE(fits);
  ASSERT_EQ(nf, 4);
  ASSERT_EQ(nb, 4);
  // Every edge of each piece carries the plane of the square's edge it lies on, and the new edge
  // along the cut carries the cut (front) or its reverse (back).
  auto expectedPlane = [&](const Vec3& a, const Vec3& b, bool isFront) {
    const float mx = (a[0] + b[0]) / 2, my = (a[1] + b[1]) / 2;
    if (std::fabs(mx - 1.0f) < 1e-5f && std::fabs(a[0] - b[0]) < 1e-5f) return isFront ? cut : ReversedPlane(cut);
    if (std::fabs(my) < 1e-5f) return planes[0];
    if (std::fabs(mx - 2.0f) < 1e-5f) return planes[1];
    if (std::fabs(my - 2.0f) < 1e-5f) return planes[2];
    return planes[3];
  };
  for (int side = 0; side < 2; side++) {
    const Vec3* pts = side == 0 ? front : back;
    const TracePlane* pl = side == 0 ? frontPlanes : backPlanes;
    const int n = side == 0 ? nf : nb;
    for (int i = 0; i < n; i++) {
      TracePlane e = expectedPlane(pts[i], pts[(i + 1) % n], side == 0);
      EXPECT_EQ(pl[i].dist, e.dist) << side << " " << i;
      EXPECT_EQ(pl[i].normal[0], e.normal[0]) << side << " " << i;
    }
  }

  struct Case {
    const char* name;
    TracePlane plane;
    int expected;
  };
  const Case cases[] = {{"all in front", {{1, 0, 0}, -1}, VL_FRONT},
                        {"all behind", {{1, 0, 0}, 3}, VL_BACK},
                        {"in the plane", {{0, 0, 1}, 0}, VL_ON},
                        {"within the tolerance counts as on", {{1, 0, 0}, -0.05f}, VL_FRONT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        SplitPolygonWithPlanes(square, planes, 4, c.plane, 0.1f, 8, front, frontPlanes, nf, back, backPlanes, nb, fits),
        c.expected);
  }
}

TEST(VolumeWinding, ASplitThatWouldOverflowIsNotMadeAndWarns) {
  ResetAllState();
  // 48 points: cutting one corner off leaves 49 on the other side.
  FixedWinding w = Circle<MAX_POINTS_ON_FIXED_WINDING>(MAX_POINTS_ON_FIXED_WINDING, 100.0f);
  const FixedWinding before = w;
  const TracePlane cut = {{1, 0, 0}, 99.5f};
  {
    CaptureOutput out;
    FixedWinding back;
    EXPECT_EQ(VL_SplitWinding(w, back, cut, 0.1f), VL_ON);
    EXPECT_NE(out.text().find("WARNING: VL_SplitWinding -> MAX_POINTS_ON_FIXED_WINDING overflowed\n"),
              std::string::npos);
  }
  EXPECT_EQ(w.numPoints, before.numPoints);
  {
    // The chop keeps the front piece, which has fewer points than the winding: no overflow.
    CaptureOutput out;
    FixedWinding chopped = w;
    EXPECT_EQ(VL_ChopWinding(chopped, cut, 0.1f), VL_SPLIT);
    EXPECT_EQ(chopped.numPoints, 3);
    EXPECT_EQ(out.text(), "");
    chopped = w;
    EXPECT_EQ(VL_ChopWinding(chopped, ReversedPlane(cut), 0.1f), VL_FRONT);
    EXPECT_EQ(chopped.numPoints, MAX_POINTS_ON_FIXED_WINDING);
    EXPECT_NE(out.text().find("WARNING: VL_ChopWinding -> MAX_POINTS_ON_FIXED_WINDING overflowed\n"),
              std::string::npos);
  }
}

TEST(VolumeWinding, PortalCopiesHoldEveryPointAPortalRecordMayHave) {
  ResetAllState();
  for (int points : {49, 60, MAX_POINTS_ON_PORTAL_WINDING - 1}) {
    SCOPED_TRACE(points);
    PortalWinding w = Circle<MAX_POINTS_ON_PORTAL_WINDING>(points, 100.0f);
    CaptureOutput out;
    // Cut off a sliver: one more point than the polygon had, still within the copy's room.
    EXPECT_EQ(VL_ChopWinding(w, {{-1, 0, 0}, -99.9f}, 0.01f), VL_SPLIT);
    EXPECT_EQ(out.text(), "");
    EXPECT_GT(w.numPoints, points - 3);
    EXPECT_LE(w.numPoints, MAX_POINTS_ON_PORTAL_WINDING);
  }
}

TEST(VolumeWinding, PolygonsTooBigForALightPolygonAreCutIntoPiecesThatFit) {
  ResetAllState();
  for (int points : {3, MAX_POINTS_ON_FIXED_WINDING, MAX_POINTS_ON_FIXED_WINDING + 1, MAX_POINTS_ON_WINDING - 1}) {
    SCOPED_TRACE(points);
    Winding* w = AllocWinding(points);
    w->numPoints = points;
    for (int i = 0; i < points; i++) {
      double a = -2.0 * 3.14159265358979 * i / points;
      w->p[i] = {static_cast<float>(500 * std::cos(a)), static_cast<float>(500 * std::sin(a)), 64.0f};
    }
    const float area = ComputeWindingArea(w);
    float total = 0.0f;
    int pieces = 0, whole = 0;
    SplitToFixedWindings(w, [&](const FixedWinding& piece, bool unsplit) {
      EXPECT_LE(piece.numPoints, MAX_POINTS_ON_FIXED_WINDING);
      total += FixedWindingArea(piece);
      pieces++;
      whole += unsplit;
    });
    EXPECT_NEAR(total, area, area * 1e-4f);
    EXPECT_EQ(pieces == 1, points <= MAX_POINTS_ON_FIXED_WINDING);
    EXPECT_EQ(whole, points <= MAX_POINTS_ON_FIXED_WINDING ? 1 : 0);
  }
  EXPECT_EQ(WindingsInUse(), 0);
}

}  // namespace
