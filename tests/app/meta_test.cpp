// Merged triangle surfaces through the binary (-meta, -patchmeta): coplanar faces of one shader
// become one surface with every face's area, a zcomp_nonplanar curved wall becomes one surface,
// merged surfaces meet without cracks, both lighting stages light them as they lit the faces,
// tessellated patches meet their neighbours point for point, the limits hold, and the output is
// the same at every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"
#include "tests/support/levelcheck.h"
#include "tests/support/mapsource.h"
#include "tests/support/testsupport.h"

namespace {

using mapsource::Box;
using mapsource::MapEntity;

// A brush standing on the convex footprint q (counter-clockwise seen from above) from z0 to z1.
std::string PrismText(const std::vector<std::array<double, 2>>& q, double z0, double z1, const std::string& texture) {
  // The sides go out in the order of q's edges, then the top, then the bottom. For the three
  // points of a side, (p2 - p0) x (p1 - p0) points out of the brush; swapping two points would
  // turn that side inwards.
  std::string out = "{\n";
  auto side = [&](const std::array<double, 3>& p0, const std::array<double, 3>& p1, const std::array<double, 3>& p2) {
    char line[512];
    // Both sides that meet at a corner print it with the same six decimals, so their planes agree
    // on it. The buffer holds 511 characters, and snprintf cuts off a longer line, its newline
    // included.
    snprintf(line, sizeof(line), "( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) %s 0 0 0 0.5 0.5\n", p0[0],
             p0[1], p0[2], p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], texture.c_str());
    out += line;
  };
  // Walks the footprint's edges a to b, the modulo closing the last corner back to the first. For
  // the edge (0, 0) to (1, 0) of a counter-clockwise footprint the side faces -y, away from the
  // inside; a clockwise q would give sides facing inwards.
  for (size_t k = 0; k < q.size(); k++) {
    const auto& a = q[k];
    const auto& b = q[(k + 1) % q.size()];
    side({b[0], b[1], z0}, {a[0], a[1], z0}, {a[0], a[1], z1});
  }
  // Three points only fix the plane, so these need not lie on the footprint; the sides cut the cap
  // to shape. The bottom uses the same points in reverse order to face down.
  side({64, 0, z1}, {0, 0, z1}, {0, 64, z1});
  side({0, 64, z0}, {0, 0, z0}, {64, 0, z0});
  return out + "}\n";
}

// A sealed 512 x 512 x 128 room whose floor is made of slabs, with a light.
std::vector<MapEntity> SlabRoom(int slabsPerSide, const std::string& floorTexture = "base/floor") {
  // The first of the room's brushes is dropped and the slabs take its place, so this relies on
  // Room putting its floor first.
  std::vector<Box> brushes = mapsource::Room({0, 0, 0}, {512, 512, 128});
  brushes.erase(brushes.begin());
  // With 4 slabs per side the size is 128, and the first row runs from x = -16 to 128, the last
  // from 384 to 528. The outer slabs reach 16 units past the room on each side to keep it sealed
  // under the walls, which leaves 512 x 512 of floor in view.
  const float size = 512.0f / static_cast<float>(slabsPerSide);
  for (int i = 0; i < slabsPerSide; i++)
    for (int j = 0; j < slabsPerSide; j++)
      brushes.push_back(
          {{size * i - (i == 0 ? 16 : 0), size * j - (j == 0 ? 16 : 0), -16},
           {size * (i + 1) + (i == slabsPerSide - 1 ? 16 : 0), size * (j + 1) + (j == slabsPerSide - 1 ? 16 : 0), 0},
           floorTexture});
  return {{{{"classname", "worldspawn"}}, brushes},
          mapsource::Light("256 256 96"),
          {{{"classname", "info_player_start"}, {"origin", "128 128 32"}}}};
}

// The room with a curved wall: a half ring of eight brushes around (0, 0) inside it.
std::vector<MapEntity> ApseRoom(const std::string& wallTexture) {
  std::vector<Box> brushes = mapsource::Room({-320, -320, 0}, {320, 320, 128});
  MapEntity world{{{"classname", "worldspawn"}}, brushes};
  const double inner = 200, outer = 216;
  // Each brush spans 22.5 degrees, so the eight cover the half circle with y >= 0. One brush's end
  // angle is computed exactly as the next one's start angle, which gives neighbours identical
  // corners and leaves no gap between them.
  for (int k = 0; k < 8; k++) {
    double a = kPi * k / 8, b = kPi * (k + 1) / 8;
    world.blocks.push_back(PrismText({{outer * std::cos(a), outer * std::sin(a)},
                                      {outer * std::cos(b), outer * std::sin(b)},
                                      {inner * std::cos(b), inner * std::sin(b)},
                                      {inner * std::cos(a), inner * std::sin(a)}},
                                     0, 128, wallTexture));
  }
  return {world,
          mapsource::Light("0 0 96"),
          mapsource::Light("0 -250 96"),
          {{{"classname", "info_player_start"}, {"origin", "0 -100 32"}}}};
}

using Point = std::array<float, 3>;

// The index counts from the surface's own firstVert, as the values in level.drawIndexes do. The
// position comes from the global level, so it belongs to whichever file was loaded last.
Point VertexAt(const LevelSurface& s, int index) {
  const float* x = level.drawVerts[s.firstVert + index].xyz;
  return {x[0], x[1], x[2]};
}

// Adds half the length of the cross product of two edges for each triangle. A 128 x 128 slab gives
// 2 x 8192 = 16384, and sixteen of them 262144. Winding does not matter, a degenerate triangle
// adds nothing, and overlapping triangles count twice, so a face merged in twice shows up as too
// much area.
double CoveredArea(const LevelSurface& s) {
  double area = 0;
  for (int k = 0; k + 2 < s.numIndexes; k += 3) {
    Point a = VertexAt(s, level.drawIndexes[s.firstIndex + k]),
          b = VertexAt(s, level.drawIndexes[s.firstIndex + k + 1]),
          c = VertexAt(s, level.drawIndexes[s.firstIndex + k + 2]);
    double u[3], v[3];
    for (int i = 0; i < 3; i++) u[i] = b[i] - a[i], v[i] = c[i] - a[i];
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    area += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  }
  return area;
}

// The name must match in full, with the "textures/" that the map sources leave out. The numbers
// returned index level.drawSurfaces and mean nothing once another level is loaded, so tests ask
// again after each compile.
std::vector<int> SurfacesWithShader(const std::string& shader) {
  std::vector<int> out;
  for (int i = 0; i < level.numDrawSurfaces; i++)
    if (shader == level.shaders[level.drawSurfaces[i].shaderNum].shader) out.push_back(i);
  return out;
}

double AreaOf(const std::vector<int>& surfaces) {
  double area = 0;
  for (int i : surfaces) area += CoveredArea(level.drawSurfaces[i]);
  return area;
}

// The colour of the lightmap texel a vertex's lightmap coordinates fall in.
std::array<int, 3> TexelAt(const DrawVert& v, int page) {
  // A coordinate of exactly 1.0 would give column LIGHTMAP_SIZE, one past the end, so both axes
  // are clamped to the page.
  int x = std::clamp(static_cast<int>(v.lightmap[0] * LIGHTMAP_SIZE), 0, LIGHTMAP_SIZE - 1);
  int y = std::clamp(static_cast<int>(v.lightmap[1] * LIGHTMAP_SIZE), 0, LIGHTMAP_SIZE - 1);
  // Pages lie one after another with three bytes per texel, so page and y together make one row
  // number. The cast comes first so that the whole product is computed in size_t.
  const unsigned char* p = &level.lightBytes[3 * ((static_cast<size_t>(page) * LIGHTMAP_SIZE + y) * LIGHTMAP_SIZE + x)];
  return {p[0], p[1], p[2]};
}

// The lightmap colour at every vertex of the shader's surfaces, by position.
std::map<Point, std::array<int, 3>> LightAtVertices(const std::string& shader) {
  // Positions are matched by exact float value. Where several vertices share a point, such as on
  // the edge between two faces, the last one visited gives the colour.
  std::map<Point, std::array<int, 3>> out;
  for (int i : SurfacesWithShader(shader)) {
    const LevelSurface& s = level.drawSurfaces[i];
    // A negative number means the surface has no lightmap page, and TexelAt would read before the
    // start of lightBytes.
    if (s.lightmapNum < 0) continue;
    for (int v = 0; v < s.numVerts; v++) out[VertexAt(s, v)] = TexelAt(level.drawVerts[s.firstVert + v], s.lightmapNum);
  }
  return out;
}

class MetaMaps : public ::testing::Test {
 protected:
  // shaderlist.txt names the script "test", which is what gets test.shader read. Only these two
  // textures have an entry there; base/floor and base/wall have none, and the tests use them for
  // comparison.
  void SetUp() override {
    WriteTextFile(game.gameDir() + "/scripts/shaderlist.txt", "test\n");
    WriteTextFile(game.gameDir() + "/scripts/test.shader",
                  "textures/base/curved\n{\n\tzcomp_nonplanar\n}\n"
                  "textures/base/projected\n{\n\tzcomp_tcgen ( 96 0 0 ) ( 0 80 0 )\n}\n");
  }
  std::string Map(const std::string& name) { return game.mapsDir() + "/" + name + ".map"; }
  std::string Bsp(const std::string& name) { return game.mapsDir() + "/" + name + ".bsp"; }
  void Write(const std::string& name, const std::vector<MapEntity>& ents) {
    WriteTextFile(Map(name), mapsource::MapText(ents));
  }
  // ASSERT_EQ needs a function that returns void. On a failure it leaves this helper only, and the
  // calling test carries on with the failure recorded.
  void Run(const std::vector<std::string>& args) {
    RunResult r = RunZcomp(args, game.mapsDir());
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
  // The options are taken by value so that the map's path can be added as the last argument.
  void Compile(const std::string& name, std::vector<std::string> options = {}) {
    options.push_back(Map(name));
    Run(options);
  }
  // Loads the level and expects it sound and crack-free.
  void LoadAndCheck(const std::string& name) {
    // This has to come first: CheckWatertight takes no path and looks at the level that
    // CheckLevelFile has loaded. Both return a list of problems, so an empty list is a pass.
    EXPECT_EQ(CheckLevelFile(Bsp(name)), std::vector<std::string>{}) << name;
    EXPECT_EQ(CheckWatertight(), std::vector<std::string>{}) << name;
  }
  GameTree game;
};

TEST_F(MetaMaps, CoplanarFloorSlabsBecomeOneSurfaceWithEveryFacesArea) {
  Write("slabs", SlabRoom(4));
  Compile("slabs");
  LoadAndCheck("slabs");
  // Taken now because the next LoadAndCheck replaces the global level.
  const int faces = level.numDrawSurfaces;
  std::vector<int> floor = SurfacesWithShader("textures/base/floor");
  ASSERT_EQ(floor.size(), 16u);
  const double area = AreaOf(floor);
  EXPECT_NEAR(area, 512.0 * 512.0, 1.0);

  Compile("slabs", {"-meta"});
  LoadAndCheck("slabs");
  floor = SurfacesWithShader("textures/base/floor");
  ASSERT_EQ(floor.size(), 1u);
  const LevelSurface& s = level.drawSurfaces[floor[0]];
  EXPECT_EQ(s.surfaceType, SURFACE_TRIANGLES);
  EXPECT_TRUE(IsMergedSurface(s));
  EXPECT_NEAR(CoveredArea(s), area, 1.0);
  // The slabs' corners, each written once; every triangle faces up as the faces did.
  EXPECT_EQ(s.numVerts, 25);
  // Two triangles for each of the 16 slabs, 96 indexes. The 25 vertices are the 5 x 5 grid of slab
  // corners; unshared corners would make 64.
  EXPECT_EQ(s.numIndexes, 16 * 2 * 3);
  for (int k = 0; k + 2 < s.numIndexes; k += 3) {
    Point a = VertexAt(s, level.drawIndexes[s.firstIndex + k]),
          b = VertexAt(s, level.drawIndexes[s.firstIndex + k + 1]),
          c = VertexAt(s, level.drawIndexes[s.firstIndex + k + 2]);
    // The z part of the cross product is negative when the triangle runs clockwise seen from
    // above, which is the winding of a face that looks up.
    EXPECT_LT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0.0f) << "triangle " << k / 3;
  }
  // One plane's faces keep the plane's projection: a 33 x 33 block of 16-unit luxels.
  EXPECT_EQ(s.lightmapWidth, 33);
  // 512 / 16 = 32 steps, and a luxel at both ends makes 33.
  EXPECT_EQ(s.lightmapHeight, 33);
  EXPECT_FLOAT_EQ(s.lightmapVecs[0][0], 16.0f);
  EXPECT_FLOAT_EQ(s.lightmapVecs[1][1], 16.0f);
  // Sixteen floor surfaces became one, which is 15 fewer. The exact count also shows that nothing
  // else in the room merged or went missing.
  EXPECT_EQ(level.numDrawSurfaces, faces - 15);
}

TEST_F(MetaMaps, CurvedWallOfANonplanarShaderBecomesOneSurface) {
  Write("apse", ApseRoom("base/curved"));
  Compile("apse");
  LoadAndCheck("apse");
  std::vector<int> wall = SurfacesWithShader("textures/base/curved");
  // Eight inner and eight outer faces of the ring; the two ends of the half ring may add more.
  ASSERT_GE(wall.size(), 16u);
  const double area = AreaOf(wall);

  Compile("apse", {"-meta"});
  LoadAndCheck("apse");
  wall = SurfacesWithShader("textures/base/curved");
  ASSERT_EQ(wall.size(), 1u);
  const LevelSurface& s = level.drawSurfaces[wall[0]];
  EXPECT_TRUE(IsMergedSurface(s));
  EXPECT_TRUE(HasChartLightmap(s)) << "the faces of many planes are laid out in charts";
  EXPECT_NEAR(CoveredArea(s), area, 1.0);
  // Each vertex carries its face's normal, so the segments' edges hold two vertices each.
  std::set<std::array<float, 3>> normals;
  for (int v = 0; v < s.numVerts; v++) {
    const float* n = level.drawVerts[s.firstVert + v].normal;
    normals.insert({n[0], n[1], n[2]});
  }
  // An inner face points opposite to the outer face behind it, so eight segments give 16 different
  // normals. Smoothed or shared normals would give another count.
  EXPECT_GE(normals.size(), 16u);

  // Without zcomp_nonplanar the segments stay apart: each plane is a surface of its own.
  Write("apse", ApseRoom("base/wall"));
  Compile("apse", {"-meta"});
  LoadAndCheck("apse");
  EXPECT_GE(SurfacesWithShader("textures/base/wall").size(), 16u);
}

TEST_F(MetaMaps, BothLightingStagesLightMergedSurfacesAsTheyLitTheFaces) {
  struct Case {
    const char* name;
    std::vector<MapEntity> map;
    const char* shader;
  };
  const Case cases[] = {{"slabs", SlabRoom(4), "textures/base/floor"},
                        {"apse", ApseRoom("base/curved"), "textures/base/curved"}};
  for (const Case& c : cases) {
    for (const char* stage : {"-light", "-vlight"}) {
      std::map<Point, std::array<int, 3>> light[2];
      // Round 0 lights the plain faces and round 1 the merged surface. The colours are copied out
      // in each round because the next one loads another level over this one.
      for (int meta = 0; meta < 2; meta++) {
        Write(c.name, c.map);
        if (meta)
          Compile(c.name, {"-meta"});
        else
          Compile(c.name);
        Run({stage, c.name});
        LoadAndCheck(c.name);
        light[meta] = LightAtVertices(c.shader);
      }
      ASSERT_FALSE(light[1].empty()) << c.name << " " << stage;
      int compared = 0, litFaces = 0, litBoth = 0;
      double difference = 0;
      // Only points found in both levels are compared, as merging may add or drop vertices.
      for (const auto& [position, colour] : light[1]) {
        auto face = light[0].find(position);
        if (face == light[0].end()) continue;
        compared++;
        const bool faceLit = face->second[0] + face->second[1] + face->second[2] > 0;
        litFaces += faceLit;
        // Counts points that are lit in both levels, so litBoth equals litFaces only if no lit
        // point went dark.
        litBoth += faceLit && colour[0] + colour[1] + colour[2] > 0;
        for (int k = 0; k < 3; k++) difference += std::abs(colour[k] - face->second[k]);
      }
      // With few or no common points, or with faces that were dark themselves, the checks below
      // would pass without proving anything.
      ASSERT_GT(compared, 8) << c.name << " " << stage;
      ASSERT_GT(litFaces, 8) << c.name << " " << stage;
      EXPECT_EQ(litBoth, litFaces) << c.name << " " << stage
                                   << ": the merged surface stays dark where the faces were lit";
      // The mean difference per colour channel on the 0 to 255 scale. With 25 common points there
      // are 75 channels, and their differences may add up to just under 300.
      EXPECT_LT(difference / (3.0 * compared), 4.0) << c.name << " " << stage;
    }
  }
}

TEST_F(MetaMaps, MergedSurfacesMeetWithoutCracks) {
  // Floor slabs of different lengths under a wall of 2-unit bricks: the long slab's edges meet the
  // short slabs' shared corner and the bricks' corners.
  std::vector<Box> brushes = mapsource::Room({0, 0, 0}, {256, 256, 128});
  brushes.erase(brushes.begin());
  brushes.push_back({{-16, -16, -16}, {272, 128, 0}, "base/floor"});
  brushes.push_back({{-16, 128, -16}, {128, 272, 0}, "base/floor"});
  brushes.push_back({{128, 128, -16}, {272, 272, 0}, "base/tile"});
  // The bricks stand side by side from x = 0 to 256. Alternating two shaders keeps neighbours from
  // merging with each other, so their borders stay borders between surfaces.
  for (int k = 0; k < 64; k++)
    brushes.push_back({{4.0f * k, 0, 0}, {4.0f * k + 4, 8, 128}, k % 2 ? "base/brick" : "base/curved"});
  Write("bricks", {{{{"classname", "worldspawn"}}, brushes},
                   mapsource::Light("128 128 64"),
                   {{{"classname", "info_player_start"}, {"origin", "128 160 32"}}}});
  Compile("bricks", {"-meta"});
  LoadAndCheck("bricks");
  int merged = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) merged += IsMergedSurface(level.drawSurfaces[i]);
  EXPECT_GE(merged, 3);
  // The check sees cracks where T-junctions are left.
  Compile("bricks", {"-meta", "-notjunc"});
  // Called only to load the level; its findings are ignored, since this compile leaves cracks on
  // purpose.
  CheckLevelFile(Bsp("bricks"));
  EXPECT_GT(CheckWatertight().size(), 10u);
}

TEST_F(MetaMaps, GeneratedMapsWithPatchesCompileSoundAndTheSameAtEveryThreadCount) {
  std::string command = "python3 " + SourcePath("tools/genmap") +
                        " --rooms 12 --ramps 2 --patches 2 --fog 4 --doors 2 --lamps -o " + Map("grid") +
                        " --scripts " + game.gameDir() + "/scripts >/dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << command;
  Compile("grid");
  // Loads the plain compile just to count its surfaces; soundness is expected of the merged levels
  // below.
  CheckLevelFile(Bsp("grid"));
  const int faces = level.numDrawSurfaces;
  std::vector<unsigned char> bytes;
  for (const char* threads : {"1", "4"}) {
    Compile("grid", {"-patchmeta", "-threads", threads});
    LoadAndCheck("grid");
    for (int i = 0; i < level.numDrawSurfaces; i++)
      EXPECT_NE(level.drawSurfaces[i].surfaceType, SURFACE_PATCH) << "surface " << i << " is still a patch";
    EXPECT_LT(level.numDrawSurfaces * 2, faces);
    // The one-thread run sets the reference and is then compared with itself; the four-thread run
    // is the one that can fail.
    if (bytes.empty()) bytes = ReadBinaryFile(Bsp("grid"));
    EXPECT_EQ(ReadBinaryFile(Bsp("grid")), bytes) << threads << " threads";
  }
  std::vector<unsigned char> lit[2];
  for (int t = 0; t < 2; t++) {
    // The lighting stage rewrites the .bsp, so the unlit bytes are put back first. Otherwise the
    // second run would start from the first one's result.
    WriteBinaryFile(Bsp("grid"), bytes);
    Run({"-light", "-threads", t ? "4" : "1", "grid"});
    lit[t] = ReadBinaryFile(Bsp("grid"));
  }
  EXPECT_EQ(lit[0], lit[1]) << "-light depends on the thread count";
  LoadAndCheck("grid");
}

// Two patches side by side share the border x = 128, which curves in z along y; the first bends
// far more across y, so it needs more steps along that border than the second would take alone.
TEST_F(MetaMaps, TessellatedPatchesMeetPointForPointAlongTheirSharedBorder) {
  std::vector<Box> brushes = mapsource::Room({-64, -64, 0}, {320, 320, 256});
  MapEntity world{{{"classname", "worldspawn"}}, brushes};
  // An arch along y: 64 at y = 0 and 256, and 64 + bend at y = 128. The x term adds zero, so the
  // height depends on y and bend alone.
  auto height = [](float x, float y, float bend) {
    return 64.0f + bend * std::sin(static_cast<float>(kPi) * y / 256.0f) + x * 0.0f;
  };
  world.blocks.push_back(mapsource::PatchText(3, 5, [&](int i, int j) {
    float x = 64.0f * i, y = 64.0f * j;
    // The column i = 2 is the shared border and takes the gentle bend of 32. The other two columns
    // bend by 120 and rise 60 more at odd j: at y = 64 they reach about 208.9, the border about
    // 86.6.
    return std::array<float, 3>{x, y, i == 2 ? height(x, y, 32) : height(x, y, 120) + (j % 2 ? 60.0f : 0.0f)};
  }));
  world.blocks.push_back(mapsource::PatchText(3, 5, [&](int i, int j) {
    float x = 128.0f + 64.0f * i, y = 64.0f * j;
    // The same curve in all three columns. At i = 0 this calls height with the values the first
    // patch used for i = 2, so the border's control points are equal to the last bit.
    return std::array<float, 3>{x, y, height(128, y, 32)};
  }));
  Write("patches",
        {world, mapsource::Light("128 128 200"), {{{"classname", "info_player_start"}, {"origin", "0 0 32"}}}});
  Compile("patches", {"-patchmeta"});
  LoadAndCheck("patches");
  std::vector<int> curve = SurfacesWithShader("textures/base/curve");
  ASSERT_EQ(curve.size(), 1u);
  const LevelSurface& s = level.drawSurfaces[curve[0]];
  ASSERT_TRUE(IsMergedSurface(s));
  // Both patches end up in one surface, so triangles are told apart by their lowest x: below 128
  // they come from the first patch, otherwise from the second. The border points each side uses go
  // into its own set.
  std::set<Point> border[2];
  for (int k = 0; k + 2 < s.numIndexes; k += 3) {
    Point c[3];
    float lowest = 1e9f;
    for (int i = 0; i < 3; i++) {
      c[i] = VertexAt(s, level.drawIndexes[s.firstIndex + k + i]);
      lowest = std::min(lowest, c[i][0]);
    }
    for (const Point& p : c)
      if (p[0] == 128.0f) border[lowest < 128.0f ? 0 : 1].insert(p);
  }
  // The border has five control points, so more than five shows that it was really subdivided.
  EXPECT_GT(border[0].size(), 5u);
  // Exact equality, with no tolerance: a point on one side alone would be a T-junction.
  EXPECT_EQ(border[0], border[1]);
}

TEST_F(MetaMaps, SurfacesKeepWithinTheVertexAndIndexLimits) {
  Write("slabs", SlabRoom(4));
  // 24 indexes are 8 triangles, or four slabs, and 9 vertices are the corners of a 2 x 2 block of
  // slabs. The floor needs 96 indexes, so it takes at least 96 / 24 = 4 surfaces.
  Compile("slabs", {"-meta", "-maxindexes", "24", "-maxverts", "9"});
  LoadAndCheck("slabs");
  std::vector<int> floor = SurfacesWithShader("textures/base/floor");
  EXPECT_GE(floor.size(), 4u);
  EXPECT_NEAR(AreaOf(floor), 512.0 * 512.0, 1.0);
  for (int i : floor) {
    EXPECT_LE(level.drawSurfaces[i].numIndexes, 24);
    EXPECT_LE(level.drawSurfaces[i].numVerts, 9);
  }

  struct Bad {
    std::vector<std::string> args;
    const char* named;
  };
  // In turn: a number below the range, a word, a number with trailing letters, and a number above
  // the range.
  const Bad bad[] = {{{"-meta", "-maxverts", "2"}, "-maxverts needs a whole number from 3 to 524288, not \"2\""},
                     {{"-meta", "-maxindexes", "many"}, "-maxindexes needs a whole number, not \"many\""},
                     {{"-meta", "-maxindexes", "12x"}, "-maxindexes needs a whole number, not \"12x\""},
                     {{"-meta", "-maxverts", "9999999"}, "-maxverts needs a whole number from 3 to 524288"}};
  for (const Bad& b : bad) {
    std::vector<std::string> args = b.args;
    args.push_back(Map("slabs"));
    // Calls RunZcomp directly, since Run would report the expected exit code 1 as a failure.
    RunResult r = RunZcomp(args, game.mapsDir());
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(b.named), std::string::npos) << r.output;
  }
}

TEST_F(MetaMaps, ProjectedTextureCoordinatesFollowTheShaderAxesWithMetaOnly) {
  Write("slabs", SlabRoom(2, "base/projected"));
  Compile("slabs");
  // Kept for the last check, which compiles again without -meta and expects the same bytes.
  const std::vector<unsigned char> plain = ReadBinaryFile(Bsp("slabs"));
  CheckLevelFile(Bsp("slabs"));
  // Projected coordinates: s = x / 96 and t = y / 80, moved by whole repeats.
  auto projected = [](const DrawVert& dv) {
    // Subtracts the projected coordinate and asks whether a whole number is left. At x = 256, x /
    // 96 is 2.6667; a stored s of 0.6667 leaves -2 and passes, while 0.5 leaves -2.1667 and fails.
    const float ds = dv.st[0] - dv.xyz[0] / 96.0f, dt = dv.st[1] - dv.xyz[1] / 80.0f;
    return std::fabs(ds - std::round(ds)) < 1e-4f && std::fabs(dt - std::round(dt)) < 1e-4f;
  };
  std::vector<int> floor = SurfacesWithShader("textures/base/projected");
  ASSERT_FALSE(floor.empty());
  int faceVerts = 0, faceProjected = 0;
  for (int i : floor) {
    const LevelSurface& s = level.drawSurfaces[i];
    for (int v = 0; v < s.numVerts; v++, faceVerts++) faceProjected += projected(level.drawVerts[s.firstVert + v]);
  }
  // One vertex off the projection is enough, as a corner such as (0, 0) can fit both mappings by
  // chance.
  EXPECT_LT(faceProjected, faceVerts) << "the faces keep their sides' texture vectors";

  Compile("slabs", {"-meta"});
  LoadAndCheck("slabs");
  floor = SurfacesWithShader("textures/base/projected");
  ASSERT_EQ(floor.size(), 1u);
  const LevelSurface& s = level.drawSurfaces[floor[0]];
  for (int v = 0; v < s.numVerts; v++) EXPECT_TRUE(projected(level.drawVerts[s.firstVert + v])) << v;
  // Without -meta the keyword changes nothing.
  Compile("slabs");
  EXPECT_EQ(ReadBinaryFile(Bsp("slabs")), plain);
}

}  // namespace
