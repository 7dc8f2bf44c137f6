// The tracer on compiled levels: solid walls, alpha-shadowed grates, node planes, thread
// independence.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/threads.h"
#include "compiler/geometry/planes.h"
#include "tests/light/lighttest.h"
#include "tests/light/tracereference.h"
#include "tests/support/tgawriter.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HollowRoom;
using lighttest::LightFixture;
using lighttest::Ray;
using lighttest::World;

const char kShaders[] =
    "textures/light/grate\n{\nsurfaceparm trans\nsurfaceparm alphashadow\nsurfaceparm detail\n}\n"
    "textures/light/glass\n{\nsurfaceparm trans\nsurfaceparm detail\n}\n";

std::string PlayerStart(float x, float y, float z) {
  char origin[64];
  snprintf(origin, sizeof(origin), "%g %g %g", x, y, z);
  return Entity({{"classname", "info_player_start"}, {"origin", origin}});
}

Vec3 RandomPoint(std::mt19937& rng, float x0, float y0, float z0, float x1, float y1, float z1) {
  std::uniform_real_distribution<float> ux(x0, x1), uy(y0, y1), uz(z0, z1);
  return {ux(rng), uy(rng), uz(rng)};
}

TEST(Trace, RaysLeavingASealedRoomStopAtItsWalls) {
  LightFixture f;
  f.Build(World(HollowRoom(0, 0, 0, 256, 256, 128)) + PlayerStart(128, 128, 64));
  ASSERT_FALSE(HasFatalFailure());
  Ray ray;
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; i++) {
    Vec3 a = RandomPoint(rng, 2, 2, 2, 254, 254, 126);
    Vec3 b = RandomPoint(rng, -600, -600, -600, 856, 856, 728);
    bool outside = b[0] < 0 || b[0] > 256 || b[1] < 0 || b[1] > 256 || b[2] < 0 || b[2] > 128;
    // A ray that ends within a unit of a face's plane never hits that face.
    bool nearPlane = false;
    for (int k = 0; k < 3; k++)
      nearPlane = nearPlane || std::fabs(b[k]) < 2 || std::fabs(b[k] - (k == 2 ? 128 : 256)) < 2;
    if (nearPlane) continue;
    for (bool testAll : {false, true}) {
      const RayResult& r = ray.Trace(a, b, testAll);
      if (!outside) {
        EXPECT_EQ(r.passSolid, 0);
        continue;
      }
      ASSERT_EQ(r.passSolid, 1) << "from " << a[0] << " " << a[1] << " " << a[2] << " to " << b[0] << " " << b[1] << " "
                                << b[2];
      const float lo[3] = {-0.2f, -0.2f, -0.2f}, hi[3] = {256.2f, 256.2f, 128.2f};
      for (int k = 0; k < 3; k++) {
        EXPECT_GE(r.hit[k], lo[k]);
        EXPECT_LE(r.hit[k], hi[k]);
      }
      if (testAll) {
        // The wall's face stops the ray short of the solid behind it.
        EXPECT_EQ(r.filter[0], 0.0f);
        EXPECT_LT(r.hitFraction, 1.0f);
      }
    }
  }
  // Points in the walls and beyond are solid, points in the room are not.
  EXPECT_EQ(PointInSolidLeaf({128, 128, 64}), 0);
  EXPECT_EQ(PointInSolidLeaf({128, 128, -8}), 1);
  EXPECT_EQ(PointInSolidLeaf({128, 128, -5000}), 1);
}

TEST(Trace, LightBehindAWallDoesNotReach) {
  LightFixture f;
  // Two sealed rooms side by side; they share the wall at x = 256 .. 272.
  f.Build(World(HollowRoom(0, 0, 0, 256, 256, 128) + HollowRoom(272, 0, 0, 528, 256, 128)) + PlayerStart(128, 128, 64) +
          Entity({{"classname", "light"}, {"origin", "400 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  Ray ray;
  const Vec3 light = {400, 128, 64};
  EXPECT_EQ(ray.Trace({128, 128, 64}, light).passSolid, 1);
  EXPECT_EQ(ray.Trace({250, 10, 120}, light).passSolid, 1);
  EXPECT_EQ(ray.Trace({300, 10, 10}, light).passSolid, 0);
  EXPECT_EQ(ray.result.filter[0], 1.0f);
}

// A grate (alpha-shadowed) across the room at x = 128 .. 132 and a "trans" glass pane without
// alpha shadows at x = 64 .. 66.
void BuildGrateRoom(LightFixture& f, unsigned char alpha) {
  f.Shaders(kShaders);
  f.Texture("light/grate", SolidTga(8, 8, 200, 200, 200, alpha));
  f.Build(World(HollowRoom(0, 0, 0, 256, 256, 128) + Box(128, 0, 0, 132, 256, 128, "light/grate") +
                Box(64, 0, 0, 66, 256, 128, "light/glass")) +
          PlayerStart(200, 128, 64) + PlayerStart(20, 128, 64));
}

// Random rays in the box, traced by the tracer and by the plain form, must agree bit for bit.
void ExpectPlainAnswers(float x0, float y0, float z0, float x1, float y1, float z1, int count) {
  std::mt19937 rng(11);
  Ray ray;
  for (int i = 0; i < count; i++) {
    Vec3 a = RandomPoint(rng, x0, y0, z0, x1, y1, z1), b = RandomPoint(rng, x0, y0, z0, x1, y1, z1);
    RayResult plain;
    tracereference::Trace(a, b, plain, (i & 1) != 0, false);
    const RayResult& r = ray.Trace(a, b, (i & 1) != 0);
    ASSERT_EQ(memcmp(&plain, &r, sizeof(RayResult)), 0) << "ray " << i;
  }
}

TEST(Trace, AlphaShadowedGrateFiltersWithoutEndingTheRay) {
  struct Case {
    unsigned char alpha;
    float filter;
  };
  for (const Case& c : {Case{100, 1.0f}, Case{200, 0.0f}}) {
    SCOPED_TRACE(static_cast<int>(c.alpha));
    LightFixture f;
    BuildGrateRoom(f, c.alpha);
    ASSERT_FALSE(HasFatalFailure());
    Ray ray;
    // Through the grate: filtered (or not), but the ray goes on.
    const RayResult& r = ray.Trace({100, 128, 64}, {200, 100, 70});
    EXPECT_EQ(r.passSolid, 0);
    EXPECT_EQ(r.hitFraction, 1.0f);
    for (int k = 0; k < 3; k++) EXPECT_EQ(r.filter[k], c.filter);
    // The glass never shadows.
    const RayResult& g = ray.Trace({20, 128, 64}, {100, 128, 64});
    EXPECT_EQ(g.passSolid, 0);
    EXPECT_EQ(g.filter[0], 1.0f);
    // Through the grate into the east wall: the wall's face still ends the ray.
    const RayResult& w = ray.Trace({100, 128, 64}, {300, 128, 64}, true);
    EXPECT_EQ(w.passSolid, 1);
    EXPECT_EQ(w.filter[0], 0.0f);
    EXPECT_NEAR(w.hit[0], 256.0f, 0.5f);
    ExpectPlainAnswers(-20, -20, -20, 276, 276, 148, 3000);
  }
}

TEST(Trace, NoSurfaceTracingOnlyStopsAtSolid) {
  LightFixture f;
  BuildGrateRoom(f, 200);
  ASSERT_FALSE(HasFatalFailure());
  lightSettings.nosurf = true;
  Ray ray;
  EXPECT_EQ(ray.Trace({100, 128, 64}, {200, 100, 70}).filter[0], 1.0f);
  const RayResult& w = ray.Trace({100, 128, 64}, {300, 128, 64}, true);
  EXPECT_EQ(w.passSolid, 1);
  EXPECT_NEAR(w.hit[0], 256.0f, 0.2f);
  lightSettings.nosurf = false;
}

// The trace node whose plane is the floor's top face z = 0.
const TraceNode* FloorNode() {
  for (const TraceNode& n : TraceNodes())
    if (n.type == PLANE_Z && n.dist == 0.0f) return &n;
  for (const TraceNode& n : TraceNodes())
    if (n.type == PLANE_Z && n.normal[2] == -1.0f && n.dist == 0.0f) return &n;
  return nullptr;
}

TEST(Trace, SegmentsOnAndNearANodePlane) {
  LightFixture f;
  f.Build(World(HollowRoom(0, 0, 0, 256, 256, 128)) + PlayerStart(128, 128, 64));
  ASSERT_FALSE(HasFatalFailure());
  const TraceNode* node = FloorNode();
  ASSERT_NE(node, nullptr);
  // Up is the room's side of the floor plane.
  const float up = node->normal[2];
  Ray ray;
  // On the plane: the point is solid because one side is.
  EXPECT_EQ(PointInSolidLeaf({100, 100, 0}), 1);
  // Along the plane: the whole segment is on the plane's front side.
  const RayResult& along = ray.Trace({10, 100, 0}, {240, 100, 0});
  EXPECT_EQ(along.passSolid, up > 0 ? 0 : 1);
  // 0.05 above the floor to 5 below: the whole segment goes to the floor side unsplit, so solid
  // is entered at the start.
  const RayResult& near = ray.Trace({100, 100, 0.05f}, {100, 100, -5});
  EXPECT_EQ(near.passSolid, 1);
  if (up > 0) {
    EXPECT_EQ(near.hit[2], 0.05f);
  }
  // 5 above to 5 below: split at the plane.
  const RayResult& split = ray.Trace({100, 100, 5}, {100, 100, -5});
  EXPECT_EQ(split.passSolid, 1);
  EXPECT_EQ(split.hit[2], 0.0f);
  // A ray that starts half a unit above the floor's face passes it (the tree still stops it).
  const RayResult& close = ray.Trace({100, 100, 0.5f}, {120, 100, 0.5f}, true);
  EXPECT_EQ(close.passSolid, 0);
}

struct RayCase {
  Vec3 start, end;
  bool testAll;
};

struct ThreadedRays {
  std::vector<RayCase> cases;
  std::vector<RayResult> results;
};

TEST(Trace, AnswersMatchThePlainTraceOnEveryThread) {
  LightFixture f;
  std::string scripts = f.tree.gameDir() + "/scripts";
  std::string cmd = std::string("python3 ") + SourcePath("tools/genmap") + " --rooms 12 --ramps 2 --patches 1 -o " +
                    f.Map() + " --scripts " + scripts + " > /dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  RunResult r = RunZcomp({f.Map()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  f.Load();
  const LevelModel& world = level.models[0];
  std::mt19937 rng(3);
  ThreadedRays rays;
  for (int i = 0; i < 20000; i++) {
    Vec3 a = RandomPoint(rng, world.mins[0], world.mins[1], world.mins[2], world.maxs[0], world.maxs[1], world.maxs[2]);
    Vec3 d = RandomPoint(rng, -512, -512, -512, 512, 512, 512);
    rays.cases.push_back({a, VectorAdd(a, d), (i & 1) != 0});
  }
  Ray ray;
  std::vector<RayResult> single;
  int blocked = 0;
  for (const RayCase& c : rays.cases) {
    single.push_back(ray.Trace(c.start, c.end, c.testAll));
    blocked += single.back().passSolid;
    // The same answer as the plain form of the trace.
    RayResult plain;
    tracereference::Trace(c.start, c.end, plain, c.testAll, false);
    ASSERT_EQ(memcmp(&plain, &single.back(), sizeof(RayResult)), 0) << "ray " << single.size() - 1;
  }
  EXPECT_GT(blocked, 1000);
  EXPECT_LT(blocked, 19000);

  rays.results.resize(rays.cases.size());
  settings.numthreads = 8;
  RunRayWorkItems(static_cast<int>(rays.cases.size()), false, [&rays](int i, RayWork& work) {
    const RayCase& c = rays.cases[i];
    TraceRay(c.start, c.end, rays.results[i], c.testAll, work);
  });
  for (size_t i = 0; i < single.size(); i++) {
    ASSERT_EQ(memcmp(&single[i], &rays.results[i], sizeof(RayResult)), 0) << "ray " << i;
  }
}

TEST(Trace, AlphaTexelStaysInsideTheImage) {
  struct Case {
    float coordinate;
    int size;
    int texel;
  };
  const Case cases[] = {{0.0f, 64, 0}, {0.5f, 64, 32},    {-1e-9f, 64, 63},   {-0.25f, 8, 6}, {3.999999f, 16, 15},
                        {NAN, 64, 0},  {INFINITY, 64, 0}, {-INFINITY, 64, 0}, {1e30f, 64, 0}};
  for (const Case& c : cases) EXPECT_EQ(AlphaTexelIndex(c.coordinate, c.size), c.texel) << c.coordinate;
}

}  // namespace
