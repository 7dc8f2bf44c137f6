// The tracer on compiled levels: solid walls, alpha-shadowed grates, node planes, thread
// independence.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/threads.h"
#include "compiler/geometry/planes.h"
#include "light/contribution.h"
#include "light/facets.h"
#include "light/tracedata.h"
#include "tests/light/lighttest.h"
#include "tests/light/tracereference.h"
#include "tests/support/mapsource.h"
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

// A generated level with patches, models and a sky, and across its first rooms an alpha-shadowed
// grate with a checkered alpha, a "trans" glass pane and a grate whose texture is missing.
void BuildGeneratedLevel(LightFixture& f) {
  std::string scripts = f.tree.gameDir() + "/scripts";
  std::string cmd = std::string("python3 ") + SourcePath("tools/genmap") +
                    " --rooms 9 --ramps 2 --patches 1 --models --sky --terrain 4 -o " + f.Map() + " --scripts " +
                    scripts + " > /dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  WriteTextFile(scripts + "/shaderlist.txt", ReadTextFile(scripts + "/shaderlist.txt") + "light\n");
  WriteTextFile(scripts + "/light.shader", std::string(kShaders) +
                                               "textures/light/nogrit\n{\nsurfaceparm trans\nsurfaceparm "
                                               "alphashadow\nsurfaceparm detail\n}\n");
  std::vector<unsigned char> tga = SolidTga(8, 8, 200, 200, 200, 0);
  for (int i = 0; i < 64; i++) tga[18 + i * 4 + 3] = ((i + i / 8) & 1) ? 255 : 20;
  f.Texture("light/grate", tga);
  // Rooms are 512 wide inside, 528 apart, 256 high.
  std::string extras = Box(200, 16, 0, 204, 528, 256, "light/grate") +
                       Box(528 + 300, 16, 0, 528 + 302, 528, 256, "light/glass") +
                       Box(16, 528 + 200, 0, 528, 528 + 203, 200, "light/nogrit");
  // A structural wedge in the fifth room, its slope facing +x and +z: planes that are not axial.
  const float x0 = 700, x1 = 800, y0 = 700, y1 = 800, z0 = 0;
  char slope[256];
  snprintf(slope, sizeof(slope), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) light/wall 0 0 0 1 1", x1, y0 + 64, z0, x1, y0,
           z0, x1 - 64, y0, z0 + 64);
  std::string wedge = "{\n" + mapsource::AxialSide(0, -1, -x0, "light/wall 0 0 0 1 1") + "\n" +
                      mapsource::AxialSide(1, -1, -y0, "light/wall 0 0 0 1 1") + "\n" +
                      mapsource::AxialSide(1, 1, y1, "light/wall 0 0 0 1 1") + "\n" +
                      mapsource::AxialSide(2, -1, -z0, "light/wall 0 0 0 1 1") + "\n" + slope + "\n}\n";
  f.Compile(ReadTextFile(f.Map()) + Entity({{"classname", "func_group"}}, extras + wedge));
  if (!::testing::Test::HasFatalFailure()) f.Load();
}

// Segments that start or end on facets (on their planes, within the distances the rules test and
// just beyond them), that graze facet edges, that end in walls, sun rays, and random ones; for
// perSurface facets of each surface (or all it has).
std::vector<RayCase> FacetRays(std::mt19937& rng, int perSurface = 1) {
  const LevelModel& world = level.models[0];
  auto random = [&] {
    return RandomPoint(rng, world.mins[0] - 64, world.mins[1] - 64, world.mins[2] - 64, world.maxs[0] + 64,
                       world.maxs[1] + 64, world.maxs[2] + 64);
  };
  std::vector<RayCase> rays;
  const float offsets[] = {0.0f, 0.05f, 0.1f, 0.125f, 0.5f, 0.99f, 1.0f, 1.01f, 2.0f, -0.05f, -0.5f, -1.0f, -8.0f};
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int s = 0; s < level.numDrawSurfaces; s++) {
    const OccluderSurface* o = SurfaceOccluder(s);
    if (!o || o->facets.empty()) continue;
    for (int pick = 0; pick < perSurface && pick < static_cast<int>(o->facets.size()); pick++) {
      const TraceFacet& facet = o->facets[rng() % o->facets.size()];
      const int corners = facet.numBoundaries;
      Vec3 centre = {0, 0, 0};
      for (int k = 0; k < corners; k++) centre = VectorAdd(centre, VectorScale(facet.points[k], 1.0f / corners));
      const Vec3& n = facet.plane.normal;
      for (float off : offsets) {
        Vec3 on = VectorMA(centre, off, n);
        Vec3 far = random();
        rays.push_back({on, far, false});
        rays.push_back({far, on, true});
        rays.push_back({on, VectorMA(centre, -off - 40.0f, n), (rays.size() & 1) != 0});
      }
      // Across an edge, at and around its tolerance.
      for (float out : {-0.1f, 0.0f, 0.05f, 0.0999f, 0.1f, 0.1001f, 0.15f}) {
        int k = static_cast<int>(rng() % corners);
        Vec3 edge = VectorAdd(facet.points[k],
                              VectorScale(VectorSubtract(facet.points[(k + 1) % corners], facet.points[k]), unit(rng)));
        Vec3 q = VectorMA(edge, out, facet.boundaries[k].normal);
        rays.push_back({VectorMA(q, 30.0f, n), VectorMA(q, -30.0f, n), false});
        rays.push_back({VectorMA(q, -30.0f, n), VectorMA(q, 30.0f, n), true});
      }
      // Beside each corner, as far outside both its edges as the tolerance and around it (at a
      // sharp corner that is far from the corner).
      for (int k = 0; k < corners; k++) {
        const Vec3& n1 = facet.boundaries[(k + corners - 1) % corners].normal;
        const Vec3& n2 = facet.boundaries[k].normal;
        const float c = DotProduct(n1, n2);
        if (c < -0.999f) continue;
        for (float out : {0.05f, 0.099f, 0.101f, 0.15f}) {
          Vec3 q = VectorMA(facet.points[k], out / (1.0f + c), VectorAdd(n1, n2));
          rays.push_back({VectorMA(q, 30.0f, n), VectorMA(q, -30.0f, n), (k & 1) != 0});
        }
      }
    }
  }
  for (int i = 0; i < 3000; i++) {
    Vec3 a = random();
    Vec3 d = RandomPoint(rng, -1, -1, -1, 1, 1, 1);
    if (NormalizeVector(d) == 0.0f) continue;
    rays.push_back({a, VectorMA(a, 512.0f * unit(rng), d), (i & 1) != 0});
    rays.push_back({a, VectorMA(a, SUN_RAY_LENGTH, d), true});
  }
  return rays;
}

// TraceRay against the plain trace, and TraceShadowRay against its passSolid and filter, for every
// ray with and without patch shadows and -nosurf; counts the shadow rays blocked and passing, and
// those that pass with a zero filter.
void ExpectRaysAnswerAsThePlainTrace(const std::vector<RayCase>& rays, int blocked[2], int& filtered) {
  Ray ray;
  for (bool nosurf : {false, true}) {
    lightSettings.nosurf = nosurf;
    for (int patchShadows = 0; patchShadows < 2; patchShadows++) {
      ray.work->patchShadows = patchShadows;
      for (size_t i = 0; i < rays.size(); i++) {
        const RayCase& c = rays[i];
        SCOPED_TRACE(testing::Message() << "ray " << i << " patch shadows " << patchShadows << " nosurf " << nosurf);
        for (bool testAll : {false, true}) {
          RayResult plain;
          tracereference::Trace(c.start, c.end, plain, testAll, patchShadows != 0);
          ASSERT_EQ(memcmp(&plain, &ray.Trace(c.start, c.end, testAll), sizeof(RayResult)), 0);
          if (testAll) continue;
          // The shadow ray: blocked when the trace is, else the trace's filter.
          Vec3 filter;
          int shadow = TraceShadowRay(c.start, c.end, filter, *ray.work);
          ASSERT_EQ(shadow, plain.passSolid);
          if (!shadow) {
            ASSERT_EQ(memcmp(&filter, &plain.filter, sizeof(Vec3)), 0);
          }
          blocked[shadow]++;
          filtered += !shadow && filter[0] == 0.0f;
        }
      }
    }
  }
  lightSettings.nosurf = false;
}

TEST(Trace, EveryKindOfRayAnswersAsThePlainTrace) {
  LightFixture f;
  BuildGeneratedLevel(f);
  ASSERT_FALSE(HasFatalFailure());
  // The wedge gives the tree planes that are not axial.
  int slanted = 0;
  for (const TraceNode& n : TraceNodes()) slanted += n.type == PLANE_NON_AXIAL;
  EXPECT_GT(slanted, 0);
  std::mt19937 rng(5);
  std::vector<RayCase> rays = FacetRays(rng);
  ASSERT_GT(rays.size(), 15000u);
  int blocked[2] = {0, 0}, filtered = 0;
  ExpectRaysAnswerAsThePlainTrace(rays, blocked, filtered);
  // Both answers come up often, and the grate filters some rays that pass.
  EXPECT_GT(blocked[0], 5000);
  EXPECT_GT(blocked[1], 5000);
  EXPECT_GT(filtered, 20);
}

// A hall whose floor, a table and a grate above it are laid from tiles that -meta merges into
// surfaces of hundreds of triangles each: long runs of facets in one plane, which a ray tests
// only where it meets the plane, and every ray answers as the plain trace.
TEST(Trace, MergedSurfacesAnswerAsThePlainTrace) {
  LightFixture f;
  std::vector<unsigned char> tga = SolidTga(8, 8, 200, 200, 200, 0);
  for (int i = 0; i < 64; i++) tga[18 + i * 4 + 3] = ((i + i / 8) & 1) ? 255 : 20;
  f.Texture("light/grate", tga);
  f.Shaders(kShaders);
  std::string tiles, grate;
  for (int i = 0; i < 16; i++)
    for (int j = 0; j < 16; j++) {
      const float x = 256 + 32.0f * i, y = 256 + 32.0f * j;
      tiles += Box(x, y, 0, x + 32, y + 32, 8 + (i + j) % 2) + Box(x, y, 160, x + 32, y + 32, 176);
      grate += Box(x, y, 300, x + 32, y + 32, 302, "light/grate");
    }
  f.Compile(World(HollowRoom(0, 0, 0, 1024, 1024, 512) + tiles + grate) + PlayerStart(64, 64, 64), "level", {"-meta"});
  ASSERT_FALSE(HasFatalFailure());
  f.Load();
  int large = 0, sorted = 0;
  for (int s = 0; s < level.numDrawSurfaces; s++) {
    const OccluderSurface* o = SurfaceOccluder(s);
    large += o && o->numFacets > 100;
  }
  EXPECT_GE(large, 3);
  for (const FacetRuns& runs : traceData.leafRuns)
    for (int lane = 0; lane < 4; lane++) sorted += runs.axis[lane] >= 0 && runs.count[lane] > 100;
  EXPECT_GT(sorted, 3);
  std::mt19937 rng(11);
  std::vector<RayCase> rays = FacetRays(rng, 40);
  // Up through the table and the grate, and across them.
  for (int i = 0; i < 3000; i++) {
    Vec3 a = RandomPoint(rng, 200, 200, 20, 824, 824, 150), b = RandomPoint(rng, 200, 200, 180, 824, 824, 500);
    if (i & 1) std::swap(a, b);
    rays.push_back({a, b, (i & 2) != 0});
  }
  int blocked[2] = {0, 0}, filtered = 0;
  ExpectRaysAnswerAsThePlainTrace(rays, blocked, filtered);
  EXPECT_GT(blocked[0], 1000);
  EXPECT_GT(blocked[1], 1000);
  EXPECT_GT(filtered, 20);
}

// Rays through the holes of a row of walls, each hole a little off the others, cross more leaves
// than a new RayWork has room for.
TEST(Trace, RaysAcrossManyLeavesAnswerAsThePlainTrace) {
  LightFixture f;
  std::string walls;
  for (int k = 1; k <= 90; k++) {
    const float x = 40.0f * k, y0 = 40.0f + 3 * static_cast<float>(k % 5), z0 = 40.0f + 3 * static_cast<float>(k % 7);
    walls += Box(x, 0, 0, x + 8, 128, z0) + Box(x, 0, z0 + 40, x + 8, 128, 128) + Box(x, 0, z0, x + 8, y0, z0 + 40) +
             Box(x, y0 + 40, z0, x + 8, 128, z0 + 40);
  }
  f.Build(World(HollowRoom(0, 0, 0, 3680, 128, 128) + walls) + PlayerStart(20, 64, 64));
  ASSERT_FALSE(HasFatalFailure());
  std::mt19937 rng(9);
  Ray ray;
  for (int i = 0; i < 400; i++) {
    // Through every hole, or anywhere.
    Vec3 a = RandomPoint(rng, 2, 56, 60, 30, 76, 76), b = RandomPoint(rng, 3650, 56, 60, 3678, 76, 76);
    if (i % 4 == 3) b = RandomPoint(rng, 2, 2, 2, 3678, 126, 126);
    if (i & 1) std::swap(a, b);
    SCOPED_TRACE(testing::Message() << "ray " << i);
    for (bool testAll : {false, true}) {
      RayResult plain;
      tracereference::Trace(a, b, plain, testAll, false);
      ASSERT_EQ(memcmp(&plain, &ray.Trace(a, b, testAll), sizeof(RayResult)), 0);
    }
    Vec3 filter;
    RayResult plain;
    tracereference::Trace(a, b, plain, false, false);
    ASSERT_EQ(TraceShadowRay(a, b, filter, *ray.work), plain.passSolid);
  }
  EXPECT_GT(ray.work->openLeafs.size(), 64u);
}

// Points that the facet's boundary test lets through, at its plane and up to a unit off it, lie
// inside FacetReach's box: beside sharp corners of slivers too, where the tolerance reaches far.
TEST(Trace, FacetReachHoldsEveryPointAHitMayLieAt) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f), unit(-1.0f, 1.0f);
  int tested = 0;
  for (int t = 0; t < 300; t++) {
    DrawVert v[3] = {};
    for (int k = 0; k < 3; k++) v[0].xyz[k] = coordinate(rng);
    for (int k = 0; k < 3; k++) v[1].xyz[k] = v[0].xyz[k] + 400 * unit(rng);
    // The third corner close to the first edge: two corners as sharp as half a degree.
    const float along = 0.5f + 0.5f * unit(rng), off = t % 3 == 0 ? 2.0f : 20.0f;
    for (int k = 0; k < 3; k++) v[2].xyz[k] = v[0].xyz[k] + along * (v[1].xyz[k] - v[0].xyz[k]) + off * unit(rng);
    TraceFacet facet;
    if (!BuildTriangleFacet(v[0], v[1], v[2], facet)) continue;
    float mins[3], maxs[3];
    FacetReach(facet, mins, maxs);
    for (int k = 0; k < 3; k++) {
      // Beside each corner, on the bisector of its outward boundaries, just inside the tolerance.
      const Vec3& n1 = facet.boundaries[(k + 2) % 3].normal;
      const Vec3& n2 = facet.boundaries[k].normal;
      const float c = DotProduct(n1, n2);
      if (1.0f + c < 1e-6f) continue;
      for (float lift : {-1.0f, 0.1f, 1.0f})
        for (float out : {0.0999f, 0.09f, 0.05f}) {
          Vec3 p = VectorMA(VectorMA(facet.points[k], out / (1.0f + c), VectorAdd(n1, n2)), lift, facet.plane.normal);
          bool inside = true;
          for (int b = 0; b < 3; b++)
            if (DotProduct(p, facet.boundaries[b].normal) > facet.boundaries[b].dist + TRACE_FACET_EPSILON)
              inside = false;
          if (!inside) continue;
          tested++;
          for (int a = 0; a < 3; a++) {
            ASSERT_GE(p[a], mins[a]) << "triangle " << t << " corner " << k;
            ASSERT_LE(p[a], maxs[a]) << "triangle " << t << " corner " << k;
          }
        }
    }
  }
  EXPECT_GT(tested, 1000);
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
