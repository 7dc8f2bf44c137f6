/*
 * Tests the map's plane table: which entry number FloatPlane and PlaneFromThreePoints return, how
 * normals and distances are snapped first, and which input gets -1. A plane and its opposite are
 * stored as a pair, at an even index and the odd one after it, so expected results are written as
 * entry numbers. Those numbers depend on what was stored before, so the shared planeTable is reset
 * around each test and again for each row of the pairing cases. The last tests replay crowded
 * random requests against BucketModel and fill the table to its limit.
 */
#include "compiler/geometry/planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/console.h"
#include "common/state.h"
#include "tests/support/planemodel.h"
#include "tests/support/testsupport.h"

namespace {

class PlaneTable : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllState(); }
  void TearDown() override { ResetAllState(); }
};

// Takes its arguments by value: FloatPlane writes the snapped values back through its parameters,
// so case data stays unchanged and literals can be passed.
int Ask(Vec3 normal, float dist) { return FloatPlane(normal, dist); }

// Compares exactly, so 63.995 in place of a snapped 64 fails; 0 and -0 count as equal.
void ExpectEntry(int n, Vec3 normal, float dist) {
  const Plane& p = planeTable.mapPlanes[n];
  EXPECT_EQ(p.normal[0], normal[0]) << "entry " << n;
  EXPECT_EQ(p.normal[1], normal[1]) << "entry " << n;
  EXPECT_EQ(p.normal[2], normal[2]) << "entry " << n;
  EXPECT_EQ(p.dist, dist) << "entry " << n;
}

// Two requests on an empty table: what the first creates, and what the second finds.
TEST_F(PlaneTable, SnappingPairingAndLookup) {
  // In the first row, (0, 0, -1) at -64 is stored as +z at 64 in entry 0 and the request itself
  // gets 1; asking for +z at 64 then gets 0. An r2 of 2 means the second request matched nothing
  // and opened a new pair.
  struct Case {
    const char* what;
    Vec3 n1;
    float d1;
    int r1;
    Vec3 entry0;
    float dist0;
    Vec3 n2;
    float d2;
    int r2;
  } cases[] = {
      {"axial pair keeps +z even", {0, 0, -1}, -64, 1, {0, 0, 1}, 64, {0, 0, 1}, 64, 0},
      {"non-axial is never reordered", {-0.6f, -0.8f, 0}, 10, 0, {-0.6f, -0.8f, 0}, 10, {0.6f, 0.8f, 0}, -10, 1},
      {"normal snapped to +x", {0.999995f, 0.003f, 0}, 5, 0, {1, 0, 0}, 5, {1, 0, 0}, 5, 0},
      {"normal not snapped", {0.9999f, 0.01f, 0}, 5, 0, {0.9999f, 0.01f, 0}, 5, {1, 0, 0}, 5, 2},
      {"63.995 stored as 64", {0, 1, 0}, 63.995f, 0, {0, 1, 0}, 64, {0, 1, 0}, 64, 0},
      {"63.98 kept", {0, 1, 0}, 63.98f, 0, {0, 1, 0}, 63.98f, {0, 1, 0}, 64, 2},
      {"7.996 and 8.004 share a pair", {1, 0, 0}, 7.996f, 0, {1, 0, 0}, 8, {1, 0, 0}, 8.004f, 0},
      {"7.95 found by 7.955 across buckets", {1, 0, 0}, 7.95f, 0, {1, 0, 0}, 7.95f, {1, 0, 0}, 7.955f, 0},
      {"8.005 after 8", {1, 0, 0}, 8, 0, {1, 0, 0}, 8, {1, 0, 0}, 8.005f, 0},
      {"opposite of a negative axial", {-1, 0, 0}, 100, 1, {1, 0, 0}, -100, {1, 0, 0}, -100, 0},
      {"near zero on both signs", {0, 0, 1}, -0.004f, 0, {0, 0, 1}, 0, {0, 0, -1}, 0.003f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPlanes();
    EXPECT_EQ(Ask(c.n1, c.d1), c.r1);
    ExpectEntry(0, c.entry0, c.dist0);
    ExpectEntry(1, VectorSubtract(Vec3{0, 0, 0}, c.entry0), -c.dist0);
    EXPECT_EQ(planeTable.mapPlanes[0].type, planeTable.mapPlanes[1].type);
    EXPECT_EQ(Ask(c.n2, c.d2), c.r2);
  }
}

TEST_F(PlaneTable, FloatPlaneSnapsTheCallersValues) {
  Vec3 n = {0.999999f, 0.0001f, 0};
  float d = 31.999f;
  FloatPlane(n, d);
  EXPECT_EQ(n[0], 1.0f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_EQ(d, 32.0f);
  EXPECT_EQ(ClassifyPlaneType({0, -1, 0}), PLANE_Y);
  EXPECT_EQ(ClassifyPlaneType({0.6f, 0.8f, 0}), PLANE_NON_AXIAL);
}

TEST_F(PlaneTable, BadNormalsMakeNoPlane) {
  // 1e39 lies above the largest float, about 3.4e38, so strtof returns infinity.
  const float inf = std::strtof("1e39", nullptr);
  const float nan = std::nanf("");
  struct Case {
    Vec3 n;
    float d;
  } cases[] = {
      {{0, 0, 0}, 0},   {{0.3f, 0.3f, 0}, 8}, {{nan, 0, 1}, 8},  {{0, 0, 1}, nan},
      {{inf, 0, 0}, 8}, {{0, 0, 1}, inf},     {{0, 0, 1}, -inf},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ask(c.n, c.d), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FloatPlane: bad normal\n");
  }
  EXPECT_EQ(planeTable.numMapPlanes, 0);
  // Points on one line: the edge vectors are parallel, their cross product is zero and no normal
  // can be made from it.
  EXPECT_EQ(PlaneFromThreePoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), -1);
  EXPECT_EQ(planeTable.numMapPlanes, 0);
}

TEST_F(PlaneTable, ThreePointPlanesAgreeWithPlaneThroughPoints) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coord(-512, 512);
  for (int i = 0; i < 200; i++) {
    Vec3 p[3];
    for (Vec3& v : p) v = {float(coord(rng)), float(coord(rng)), float(coord(rng))};
    float plane[4];
    if (!PlaneThroughPoints(p[0], p[1], p[2], plane)) continue;
    int n = PlaneFromThreePoints(p[0], p[1], p[2]);
    ASSERT_GE(n, 0);
    // A dot product near 1 checks the facing too; the opposite plane of the pair would give about
    // -1.
    EXPECT_GT(DotProduct(planeTable.mapPlanes[n].normal, Vec3{plane[0], plane[1], plane[2]}), 0.999f);
    for (const Vec3& v : p)
      EXPECT_NEAR(DotProduct(v, planeTable.mapPlanes[n].normal) - planeTable.mapPlanes[n].dist, 0, 0.05f);
  }
}

// Requests crowded around cell and bucket boundaries, with near-duplicate normals and dists,
// give the same plane numbers as the bucket search and keep the table's invariants.
TEST_F(PlaneTable, MatchesTheBucketSearchOnCrowdedRequests) {
  BucketModel model;
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::uniform_int_distribution<int> pick(0, 15);
  std::vector<Vec3> normals;
  for (int i = 0; i < 16; i++) {
    Vec3 n = {unit(rng), unit(rng), unit(rng)};
    if (i < 3) {
      n = {0, 0, 0};
      n[i] = i == 1 ? -1.0f : 1.0f;
    }
    if (i == 3) n = {0.5f + 1.0f / 128, 0.5f, 0.5f};  // on the edge of a normal cell
    NormalizeVector(n);
    normals.push_back(n);
  }
  const float bases[] = {0, 8, -8, 16, 0.5f, -0.5f, 7.5f, 63.5f, 8184, 8192, 1000.25f, -4095.5f};
  std::uniform_int_distribution<int> base(0, 11);
  std::uniform_real_distribution<float> jitterD(-0.03f, 0.03f);
  std::uniform_real_distribution<float> jitterN(-3e-5f, 3e-5f);
  for (int i = 0; i < 20000; i++) {
    Vec3 n = normals[pick(rng)];
    if (i % 3) {
      for (int k = 0; k < 3; k++) n[k] += jitterN(rng);
    }
    if (i % 7 == 0) n = VectorNegate(n);
    float d = bases[base(rng)] + jitterD(rng);
    // Both sides need the raw request: FloatPlane snaps n and d in place, so the model gets its
    // own copies.
    Vec3 n2 = n;
    float d2 = d;
    ASSERT_EQ(FloatPlane(n, d), model.Find(n2, d2)) << "request " << i;
  }
  ASSERT_EQ(planeTable.numMapPlanes, static_cast<int>(model.planes.size()));
  // Without jitter, 16 normals and the 19 distances reachable with negation would give at most 304
  // pairs, or 608 entries. More than 1000 shows that jitter led to many separate planes.
  EXPECT_GT(planeTable.numMapPlanes, 1000);
  for (int i = 0; i < planeTable.numMapPlanes; i += 2) {
    const Plane& a = planeTable.mapPlanes[i];
    const Plane& b = planeTable.mapPlanes[i + 1];
    ExpectEntry(i, model.planes[i].normal, model.planes[i].dist);
    for (int k = 0; k < 3; k++) EXPECT_EQ(b.normal[k], 0.0f - a.normal[k]);
    EXPECT_EQ(b.dist, -a.dist);
    // Types below 3 are the axes and index the normal; the positive direction has to sit at the
    // even entry.
    if (a.type < 3) {
      EXPECT_EQ(a.normal[a.type], 1.0f);
    }
  }
}

TEST_F(PlaneTable, FullTableIsFatalOnlyBeyondTheLimit) {
  // Each new distance takes one pair, so request i gets 2 * i and the loop ends with the table
  // exactly full.
  for (int i = 0; i < MAX_MAP_PLANES / 2; i++) ASSERT_EQ(Ask({1, 0, 0}, static_cast<float>(i)), 2 * i);
  EXPECT_EQ(planeTable.numMapPlanes, MAX_MAP_PLANES);
  EXPECT_EQ(Ask({1, 0, 0}, 77), 154);  // lookups still work when full
  EXPECT_EXIT(
      {
        FatalMessagesToStderr();
        Ask({0, 1, 0}, 5);
      },
      ::testing::ExitedWithCode(1), "MAX_MAP_PLANES");
}

}  // namespace
