// The fast split counts against testing every face against every plane, on face sets built to
// find where they could part: shared planes, points at the edges of the 0.1 band, slanted
// planes, huge and non-finite coordinates.
#include "compiler/tree/splitchoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/state.h"
#include "compiler/geometry/planes.h"
#include "compiler/geometry/winding.h"
#include "compiler/tree/facebsp.h"

namespace {

class SplitChoice : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllState(); }
  void TearDown() override {
    ReleaseFaceList(faces_);
    ResetAllState();
  }

  int PlaneNum(Vec3 normal, float dist) {
    NormalizeVector(normal);
    return FloatPlane(normal, dist) & ~1;
  }
  // A face on the list's front with the given points (they need not lie on its plane).
  void Add(int planeNum, const std::vector<Vec3>& points, bool hint = false) {
    Winding* w = AllocWinding(static_cast<int>(points.size()));
    w->numPoints = static_cast<int>(points.size());
    for (size_t i = 0; i < points.size(); i++) w->p[i] = points[i];
    TreeFace* f = new TreeFace();
    f->planeNum = planeNum;
    f->hint = hint;
    f->winding = w;
    f->next = faces_;
    faces_ = f;
  }
  void ExpectSameCounts(const std::string& what) {
    SCOPED_TRACE(what);
    std::vector<SplitCandidate> fast = ScoreSplitCandidates(faces_);
    std::vector<SplitCandidate> tested = ScoreSplitCandidatesByTesting(faces_);
    ASSERT_EQ(fast.size(), tested.size());
    int crossings = 0;
    for (size_t i = 0; i < fast.size(); i++) {
      EXPECT_EQ(fast[i].face, tested[i].face) << i;
      EXPECT_EQ(fast[i].facing, tested[i].facing) << i;
      EXPECT_EQ(fast[i].splits, tested[i].splits) << i;
      EXPECT_EQ(fast[i].value, tested[i].value) << i;
      crossings += tested[i].splits;
    }
    EXPECT_GT(crossings, 0) << "the set should hold crossing faces";
    // The tree sorts faces to the sides of its split plane by the same test.
    int differ = 0;
    for (const SplitCandidate& c : tested) {
      const Plane& plane = planeTable.mapPlanes[c.face->planeNum];
      for (TreeFace* f = faces_; f; f = f->next) {
        differ += ClassifyTreeFace(f, plane) != ClassifyWinding(f->winding, plane.normal, plane.dist);
      }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(ChooseSplitFace(faces_), BestSplitCandidate(tested));
  }

  TreeFace* faces_ = nullptr;
};

std::vector<Vec3> Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d) { return {a, b, c, d}; }

// Axial faces that end exactly at, just inside and just outside the 0.1 band of the planes
// x = 0, 64, 64.5 and -128: each float step decides between on, behind, in front and crossing.
TEST_F(SplitChoice, AxialBandEdgesCountAsTestingCounts) {
  const float dists[] = {0, 64, 64.5f, -128};
  std::vector<int> planes;
  for (float d : dists) planes.push_back(PlaneNum({1, 0, 0}, d));
  const int floor = PlaneNum({0, 0, 1}, 0);
  for (float d : dists) {
    for (float below : {0.1f, 0.2f, 0.0f}) {
      for (float above : {0.1f, 0.2f, 0.0f}) {
        for (int step = -2; step <= 2; step++) {
          float lo = d - below, hi = d + above;
          for (int s = 0; s < std::abs(step); s++) {
            lo = std::nextafter(lo, step < 0 ? -1e9f : 1e9f);
            hi = std::nextafter(hi, step < 0 ? 1e9f : -1e9f);
          }
          Add(floor, Quad({lo, 0, 0}, {hi, 0, 0}, {hi, 32, 0}, {lo, 32, 0}));
        }
      }
    }
  }
  // Faces on the planes themselves, both orientations, and one spanning all of them.
  for (int p : planes) {
    const float d = planeTable.mapPlanes[p].dist;
    Add(p, Quad({d, 0, 0}, {d, 32, 0}, {d, 32, 32}, {d, 0, 32}));
    Add(p, Quad({d, 0, 32}, {d, 32, 32}, {d, 32, 0}, {d, 0, 0}), true);
  }
  Add(floor, Quad({-200, 0, 0}, {200, 0, 0}, {200, 8, 0}, {-200, 8, 0}));
  ExpectSameCounts("x band edges");
}

// Many planes of one axis crowded together, far from another: the searches start far from
// their answers.
TEST_F(SplitChoice, CrowdedAxialPlanesCountAsTestingCounts) {
  const int floor = PlaneNum({0, 0, 1}, 0);
  for (int k = 0; k < 40; k++) {
    float d = 1000 + 0.03f * static_cast<float>(k);
    Add(PlaneNum({1, 0, 0}, d), Quad({d, 0, 0}, {d, 32, 0}, {d, 32, 32}, {d, 0, 32}));
    float lo = 1000 + 0.05f * static_cast<float>(k % 13), hi = lo + 0.1f * static_cast<float>(k % 7);
    Add(floor, Quad({lo, 0, 0}, {hi, 0, 0}, {hi, 8, 0}, {lo, 8, 0}));
  }
  Add(PlaneNum({1, 0, 0}, -60000), Quad({-60000, 0, 0}, {-60000, 8, 0}, {-60000, 8, 8}, {-60000, 0, 8}));
  ExpectSameCounts("crowded x planes");
}

// Random boxes and rotated boxes: mostly shared axial planes, many slanted ones (enough for the
// bounds tree), fractional coordinates; faces crossing planes by a hair's breadth.
TEST_F(SplitChoice, RandomWorldsCountAsTestingCounts) {
  struct Case {
    unsigned seed;
    int boxes;
    float rotatedShare;
    float world;
  };
  const Case cases[] = {
      {1, 60, 0.0f, 2048}, {2, 150, 0.3f, 4096}, {3, 120, 1.0f, 1024}, {4, 40, 0.5f, 65000}, {5, 30, 0.1f, 2048}};
  for (const Case& c : cases) {
    ReleaseFaceList(faces_);
    faces_ = nullptr;
    std::mt19937 random(c.seed);
    std::uniform_real_distribution<float> unit(0, 1);
    auto grid = [&](float scale) { return std::round(unit(random) * scale / 8) * 8 - scale / 2; };
    for (int b = 0; b < c.boxes; b++) {
      Vec3 centre = {grid(c.world), grid(c.world), grid(c.world / 4)};
      Vec3 half = {8 + std::round(unit(random) * 24) * 8, 8 + std::round(unit(random) * 24) * 8, 16};
      Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      if (unit(random) < c.rotatedShare) {
        float a = unit(random) * 3.14159265f, e = unit(random) * 0.5f;
        axes[0] = {std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)};
        axes[1] = {-std::sin(a), std::cos(a), 0};
        NormalizeVector(axes[1]);
        axes[2] = CrossProduct(axes[0], axes[1]);
      }
      // A hair off the grid now and then: 0.1 and a float step from it.
      if (b % 7 == 0) centre[0] += 0.1f + std::numeric_limits<float>::epsilon() * std::fabs(centre[0]);
      for (int k = 0; k < 3; k++) {
        for (int sign : {-1, 1}) {
          Vec3 n = VectorScale(axes[k], static_cast<float>(sign));
          Vec3 p = VectorMA(centre, half[k], n);
          const Vec3& u = axes[(k + 1) % 3];
          const Vec3& v = axes[(k + 2) % 3];
          float hu = half[(k + 1) % 3], hv = half[(k + 2) % 3];
          Add(PlaneNum(n, DotProduct(n, p)),
              Quad(VectorMA(VectorMA(p, -hu, u), -hv, v), VectorMA(VectorMA(p, hu, u), -hv, v),
                   VectorMA(VectorMA(p, hu, u), hv, v), VectorMA(VectorMA(p, -hu, u), hv, v)));
        }
      }
    }
    ExpectSameCounts("seed " + std::to_string(c.seed));
  }
}

// Slanted planes with faces whose points lie just beyond the band on both sides, or just within
// it, where a test by bounds alone could be fooled by rounding.
TEST_F(SplitChoice, SlantedBandEdgesCountAsTestingCounts) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::vector<int> planes;
  for (int i = 0; i < 40; i++) {
    Vec3 n = {unit(random), unit(random), unit(random)};
    planes.push_back(PlaneNum(n, unit(random) * (i % 2 ? 30000 : 100)));
  }
  for (size_t i = 0; i < planes.size(); i++) {
    const Plane& plane = planeTable.mapPlanes[planes[i]];
    Vec3 u = AnyPerpendicular(plane.normal);
    Vec3 base = VectorScale(plane.normal, plane.dist);
    for (float offset : {0.1f, 0.1001f, 0.0999f, 0.11f}) {
      // Two points beyond (or within) the band on either side, two on the plane.
      Add(planes[(i + 1) % planes.size()], {VectorMA(base, offset, plane.normal), VectorMA(base, -offset, plane.normal),
                                            VectorMA(base, 64, u), VectorMA(base, -64, u)});
    }
    // A segment along the normal: its bounds reach exactly as far as its ends.
    for (int k = 0; k <= 10; k++) {
      float offset = 0.1f + static_cast<float>(k) * 1e-4f;
      Add(planes[(i + 1) % planes.size()],
          {VectorMA(base, offset, plane.normal), VectorMA(base, -offset, plane.normal)});
    }
    Add(planes[i], {base, VectorMA(base, 64, u), VectorMA(VectorMA(base, 64, u), 64, CrossProduct(plane.normal, u))});
  }
  ExpectSameCounts("slanted band edges");
}

// A face the bounds do not describe (a non-finite point) is counted by testing: the answers stay.
TEST_F(SplitChoice, NonFinitePointsAreTested) {
  const float inf = std::numeric_limits<float>::infinity();
  const int x0 = PlaneNum({1, 0, 0}, 0), y0 = PlaneNum({0, 1, 0}, 0), slope = PlaneNum({1, 1, 0}, 0);
  for (int i = 0; i < 60; i++) {
    float x = static_cast<float>(i * 8 - 240);
    Add(i % 2 ? y0 : slope, Quad({x - 4, -4, 0}, {x + 4, -4, 0}, {x + 4, 4, 0}, {x - 4, 4, 0}));
  }
  Add(x0, Quad({-8, 0, 0}, {8, 0, 0}, {8, inf, 0}, {-8, 0, std::nanf("")}));
  ExpectSameCounts("a non-finite point");
}

}  // namespace
