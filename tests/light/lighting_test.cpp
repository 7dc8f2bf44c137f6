// The lighting stage on levels compiled by the BSP stage: what ends up in the lightmaps, the
// vertex colours and the light grid, read back from the level file it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "light/grid.h"
#include "light/lightpasses.h"
#include "tests/light/lighttest.h"
#include "tests/support/pngread.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::GridPoint;
using lighttest::HasBlock;
using lighttest::HollowRoom;
using lighttest::IsFloor;
using lighttest::LightFixture;
using lighttest::LightLevel;
using lighttest::Texel;
using lighttest::TexelPoint;
using lighttest::World;

// Every vertex of the surface lies inside the box.
bool SurfaceInside(const LevelSurface& s, const Vec3& mins, const Vec3& maxs) {
  // The bounds are inclusive, so a vertex lying exactly on a face of the box still counts as
  // inside. One vertex beyond them is enough to refuse the surface.
  for (int v = 0; v < s.numVerts; v++) {
    const float* p = level.drawVerts[s.firstVert + v].xyz;
    for (int k = 0; k < 3; k++)
      if (p[k] < mins[k] || p[k] > maxs[k]) return false;
  }
  // A surface without vertices passes the loop untested, so it is reported as not inside.
  return s.numVerts > 0;
}

// HasBlock adds 0 or 1 per surface. The count lets a test insist that there are blocks to look at
// before it loops over them and skips the rest.
int CountBlocks() {
  int n = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) n += HasBlock(level.drawSurfaces[i]);
  return n;
}

// The room is closed and has no light entity, so the ambient term is the only source. That makes
// exact byte comparisons possible for lightmaps, vertex colours and grid points alike.
TEST(Lightmaps, SealedRoomWithoutLightsIsExactlyTheAmbient) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128), {{"_color", "1 0.5 0.25"}, {"ambient", "40"}}) +
            Entity({{"classname", "info_player_start"}, {"origin", "128 128 32"}}));
  // A fatal failure inside a helper function only leaves that helper, so the test has to ask for
  // it here before it uses the level.
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {});
  // Without this the loop below could skip every surface and pass having compared nothing.
  ASSERT_GT(CountBlocks(), 5);
  // The world's colour times its ambient value: 40 x (1, 0.5, 0.25) = (40, 20, 10).
  const unsigned char ambient[3] = {40, 20, 10};
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s)) continue;
    for (int a = 0; a < s.lightmapWidth; a++)
      for (int b = 0; b < s.lightmapHeight; b++) ASSERT_EQ(0, memcmp(Texel(s, a, b), ambient, 3)) << i << " " << a;
    // Three bytes are compared, so the vertex alpha plays no part.
    for (int v = 0; v < s.numVerts; v++) EXPECT_EQ(0, memcmp(level.drawVerts[s.firstVert + v].color, ambient, 3));
  }
  // Every grid point holds the ambient and no directed light; without any light the direction
  // is straight down.
  const unsigned char point[8] = {40, 20, 10, 0, 0, 0, 128, 0};
  // Counts the grid points really compared. A first byte of 0 can stand for solid here because an
  // open point has the ambient red of 40 in it; with a black ambient the two could not be told
  // apart.
  int open = 0;
  for (int g = 0; g < level.numGridPoints; g++) {
    const unsigned char* p = &level.gridData[g * 8];
    if (p[0] == 0) continue;  // stuck in solid
    open++;
    EXPECT_EQ(0, memcmp(p, point, 8)) << g;
  }
  EXPECT_GT(open, 10);
}

// Two sealed rooms sharing one wall, a bright light in the first: the second gets nothing,
// neither in its lightmaps nor at its grid points. (The vertices of lightmapped surfaces are lit
// without shadows unless their shader asks for them.)
TEST(Lightmaps, LightStaysInItsRoomBehindAClosedWall) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128) + HollowRoom(272, 0, 0, 528, 256, 128)) +
            Entity({{"classname", "light"}, {"origin", "200 128 64"}, {"light", "2000"}}) +
            Entity({{"classname", "info_null"}, {"origin", "400 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {});
  // The boxes reach one unit past each room, so surfaces lying on the room's faces are inside
  // despite rounding. The wall runs from x 256 to 272 and the boxes end at 257 and 271, so they do
  // not overlap and no surface can be both lit and dark.
  const Vec3 lit0 = {-1, -1, -1}, lit1 = {257, 257, 129};
  const Vec3 dark0 = {271, -1, -1}, dark1 = {529, 257, 129};
  int litTexels = 0, darkSurfaces = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s)) continue;
    bool dark = SurfaceInside(s, dark0, dark1);
    bool lit = SurfaceInside(s, lit0, lit1);
    darkSurfaces += dark;
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        const unsigned char* t = Texel(s, a, b);
        if (dark) {
          // The OR of the three channels is 0 only if each of them is 0, so a single lit channel
          // fails the test.
          ASSERT_EQ(t[0] | t[1] | t[2], 0) << "surface " << i;
        }
        if (lit && t[0] > 0) litTexels++;
      }
    }
  }
  // Both counts are needed: a run that lit nothing at all would satisfy the darkness checks, and
  // so would a level whose second room had no surfaces.
  EXPECT_GE(darkSurfaces, 5);
  EXPECT_GT(litTexels, 500);
  int darkPoints = 0, litPoints = 0;
  for (int g = 0; g < level.numGridPoints; g++) {
    int dims[3];
    Vec3 mins;
    Vec3 p = GridPoint(g, dims, mins);
    const unsigned char* bytes = &level.gridData[g * 8];
    // The second room starts at x 272, so this keeps 28 units away from the shared wall. Bytes 0
    // to 5 are the ambient and directed colours. The last two bytes hold a direction and are not
    // compared, as a point without light still gets one.
    if (p[0] > 300) {
      darkPoints++;
      EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3] | bytes[4] | bytes[5], 0) << g;
    }
    // Byte 3 is the red of the directed light, which shows that the lamp itself reached the point.
    // The range stays clear of the first room's walls.
    if (p[0] > 20 && p[0] < 240) litPoints += bytes[3] > 0;
  }
  EXPECT_GT(darkPoints, 5);
  EXPECT_GT(litPoints, 5);
}

// A sky room beside a roofed one, the sun straight down: the floor under the sky gets the sun's
// colour, the floor under the roof nothing.
TEST(Lightmaps, SunLightsTheFloorUnderAnOpenSkyAndNotUnderARoof) {
  LightFixture f;
  // The last two numbers of zcomp_sun are angles in degrees, the heading and then the height above
  // the horizon. A height of 90 puts the sun straight overhead, where the heading makes no
  // difference.
  f.Shaders("textures/light/sky\n{\nsurfaceparm sky\nzcomp_sun 1 1 1 100 0 90\n}\n");
  f.Compile(
      World(HollowRoom(0, 0, 0, 256, 256, 128, "light/wall", "light/sky") + HollowRoom(272, 0, 0, 528, 256, 128)) +
      Entity({{"classname", "info_null"}, {"origin", "128 128 64"}}) +
      Entity({{"classname", "info_null"}, {"origin", "400 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {});
  // The sun's colour is (1, 1, 1) scaled to length 100.
  const int sun = static_cast<int>(100.0f / std::sqrt(3.0f));
  int open = 0, roofed = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s) || !IsFloor(s, 0)) continue;
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        Vec3 p = TexelPoint(s, a, b);
        const unsigned char* t = Texel(s, a, b);
        // The texels within 8 units of the walls are left out, so the exact comparison below
        // applies to open floor only.
        if (p[0] > 8 && p[0] < 248 && p[1] > 8 && p[1] < 248) {
          open++;
          // 100 / sqrt(3) is 57.7, which the cast cuts to 57. The value can be exact because
          // sunlight does not weaken with distance and meets this floor head on, so no angle
          // reduces it.
          EXPECT_EQ(t[0], sun) << p[0] << " " << p[1];
          EXPECT_EQ(t[2], sun);
        }
        // (Hits within a unit of the sky brush beside count as sky, so keep off the wall.)
        if (p[0] > 280 && p[0] < 528 && p[1] > 0 && p[1] < 256) {
          roofed++;
          EXPECT_EQ(t[0] | t[1] | t[2], 0) << p[0] << " " << p[1];
        }
      }
    }
  }
  // These two counts keep the test from passing when the position filters match no texels.
  EXPECT_GT(open, 100);
  EXPECT_GT(roofed, 100);
}

// A spot light aimed straight down at the floor: light inside its cone, none outside it, none on
// the walls or the ceiling.
TEST(Lightmaps, SpotLightLightsInsideItsConeOnly) {
  LightFixture f;
  f.Compile(
      World(HollowRoom(0, 0, 0, 512, 512, 256)) +
      Entity(
          {{"classname", "light"}, {"origin", "256 256 200"}, {"light", "2000"}, {"target", "aim"}, {"radius", "64"}}) +
      Entity({{"classname", "info_null"}, {"targetname", "aim"}, {"origin", "256 256 0"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {});
  // At the floor the cone's radius is 199 x (64 + 16) / 200; full light to 32 units inside it.
  const float radius = 199.0f * 80.0f / 200.0f;
  int inside = 0, outside = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s)) continue;
    bool floor = IsFloor(s, 0);
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        Vec3 p = TexelPoint(s, a, b);
        // The light hangs directly above its target, so the cone's axis is the vertical line
        // through (256, 256) and the distance from it needs only x and y.
        float off = std::hypot(p[0] - 256.0f, p[1] - 256.0f);
        const unsigned char* t = Texel(s, a, b);
        // The radius works out at 79.6. Floor texels less than 46.6 units from the axis must be
        // bright, and those beyond 81.6 must be black. The ring between them, where the light
        // fades out, is not checked; surfaces other than the floor must be black throughout.
        if (floor && off < radius - 33) {
          inside++;
          EXPECT_GT(t[0], 20) << off;
        } else if (!floor || off > radius + 2) {
          outside++;
          EXPECT_EQ(t[0] | t[1] | t[2], 0) << "surface " << i << " off the axis by " << off;
        }
      }
    }
  }
  EXPECT_GT(inside, 10);
  EXPECT_GT(outside, 1000);
}

// The solid block reaches from the floor to the ceiling, so a point's x and y alone decide whether
// it is buried in it. The lamp stands in the open space around the block.
TEST(LightGrid, PointsInsideSolidAreAllZero) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 512, 512, 256) + Box(128, 128, 0, 384, 384, 256)) +
            Entity({{"classname", "light"}, {"origin", "64 64 128"}, {"light", "1000"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {});
  int solid = 0, lit = 0;
  for (int g = 0; g < level.numGridPoints; g++) {
    int dims[3];
    Vec3 mins;
    Vec3 p = GridPoint(g, dims, mins);
    const unsigned char* bytes = &level.gridData[g * 8];
    // More than the largest nudge (18) inside the block, the floor, the ceiling or the walls.
    auto deep = [](float v, float a, float b) { return v > a + 19 && v < b - 19; };
    bool inBlock = deep(p[0], 128, 384) && deep(p[1], 128, 384);
    // The room spans 0 to 512 in x and y, so more than 19 units outside that, below -19 or above
    // 531, is beyond the reach of a nudge of 18 back into the room.
    bool inWall = p[0] < -19 || p[1] < -19 || p[0] > 531 || p[1] > 531;
    if (inBlock || inWall) {
      solid++;
      // The direction bytes must be zero too, unlike those of an open point in darkness, whose
      // direction is straight down.
      for (int k = 0; k < 8; k++) EXPECT_EQ(bytes[k], 0) << "point " << g << " byte " << k;
    } else if (bytes[0] | bytes[3]) {
      // Points close to a surface may have been nudged into the open or not, so they are merely
      // counted when lit and never required to be.
      lit++;
    }
  }
  EXPECT_GE(solid, 9);
  EXPECT_GT(lit, 20);
}

// The same level is lit with and without -border. Block edges must turn red, the inside of the
// blocks must keep its light, and the space between blocks must stay black.
TEST(Lightmaps, BorderPaintsExactlyTheBlockEdges) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128) + Box(96, 96, 0, 160, 160, 48)) +
            Entity({{"classname", "light"}, {"origin", "64 64 96"}, {"light", "600"}}));
  ASSERT_FALSE(HasFatalFailure());
  // Lighting writes its result into the level file, so the copy has to be taken while the level is
  // still unlit.
  std::filesystem::copy_file(f.Level(), f.Level("border"));
  LightLevel(f, {});
  // This has to be a copy, since the next LightLevel call replaces what the global level holds.
  std::vector<unsigned char> plain = level.lightBytes;
  LightLevel(f, {"-border"}, "border");
  ASSERT_EQ(level.lightBytes.size(), plain.size());

  // Read the pages back from the images -info writes, and check them against the level.
  const std::string dir = f.tree.root / "pages";
  RunResult info = RunZcomp({"-info", "-lightmaps", dir, f.Level("border")});
  ASSERT_EQ(info.exitCode, 0) << info.output;
  // The lightmap data is a run of whole pages, one image per page, numbered from 000.
  const int pages = level.numLightBytes / LIGHTMAP_PAGE_BYTES;
  std::vector<unsigned char> fromImages;
  for (int page = 0; page < pages; page++) {
    char name[64];
    snprintf(name, sizeof(name), "/border_lightmap_%03d.png", page);
    PngImage image = DecodePng(ReadBinaryFile(dir + name));
    ASSERT_EQ(image.error, "") << name;
    ASSERT_EQ(image.width, LIGHTMAP_SIZE);
    ASSERT_EQ(image.height, LIGHTMAP_SIZE);
    fromImages.insert(fromImages.end(), image.rgb.begin(), image.rgb.end());
  }
  // Once the images are known to equal the level's bytes, one texel index serves for the images,
  // the level and the plain run. The loops below depend on that.
  ASSERT_TRUE(fromImages == level.lightBytes);

  // One flag per texel of three bytes, set for texels that belong to some surface's block. The
  // last loop uses it to find the unused ones.
  std::vector<char> inBlock(plain.size() / 3, 0);
  int edges = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s)) continue;
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        // Texel points into level.lightBytes, so the difference is a byte offset and a third of it
        // is the texel's index across the pages. Byte offset 300, for example, is texel 100.
        size_t texel = (Texel(s, a, b) - level.lightBytes.data()) / 3;
        inBlock[texel] = 1;
        const unsigned char* t = &fromImages[texel * 3];
        // In a block only one or two texels wide every texel is an edge, and the whole block is
        // expected to be red.
        bool edge = a == 0 || b == 0 || a == s.lightmapWidth - 1 || b == s.lightmapHeight - 1;
        if (edge) {
          edges++;
          EXPECT_TRUE(t[0] == 255 && t[1] == 0 && t[2] == 0) << "surface " << i << " " << a << " " << b;
        } else {
          EXPECT_EQ(0, memcmp(t, &plain[texel * 3], 3)) << "surface " << i << " " << a << " " << b;
        }
      }
    }
  }
  EXPECT_GT(edges, 100);
  // Texels outside the blocks must be black in both runs, which shows that the border is painted
  // inside a block and does not spill over its edge.
  for (size_t texel = 0; texel < inBlock.size(); texel++) {
    if (inBlock[texel]) continue;
    EXPECT_EQ(fromImages[texel * 3] | fromImages[texel * 3 + 1] | fromImages[texel * 3 + 2], 0) << texel;
    EXPECT_EQ(plain[texel * 3] | plain[texel * 3 + 1] | plain[texel * 3 + 2], 0) << texel;
  }
}

// A curved patch (an arch over the floor).
std::string Arch(float x0, float y0, float x1, float y1, float height, const std::string& texture) {
  // Writes a patch of 3 x 3 control points. x runs from x0 to x1 over the rows, y from y0 to y1
  // within a row, and only the middle row is raised. For Arch(40, 40, 200, 200, 64) the rows stand
  // at x 40, 120 and 200, with the middle one at z 64. The curve is pulled towards that row
  // without touching it and peaks at half the height, 32.
  std::string out = "{\npatchDef2\n{\ntextures/" + texture + "\n( 3 3 0 0 0 )\n(\n";
  for (int i = 0; i < 3; i++) {
    out += "( ";
    for (int j = 0; j < 3; j++) {
      char text[128];
      snprintf(text, sizeof(text), "( %g %g %g %g %g ) ", x0 + (x1 - x0) * i / 2, y0 + (y1 - y0) * j / 2,
               i == 1 ? height : 0.0f, i * 0.5, j * 0.5);
      out += text;
    }
    out += ")\n";
  }
  return out + ")\n}\n}\n";
}

// Every kind of light, a sky, a patch and a brush model, lit on one thread and on four: the
// level files are byte for byte the same.
TEST(LightStageThreads, OneAndFourThreadsWriteTheSameLevel) {
  LightFixture f;
  f.Shaders(
      "textures/light/lamp\n{\nzcomp_surfacelight 400\ncull none\n}\n"
      "textures/light/sky\n{\nsurfaceparm sky\nzcomp_sun 1 0.9 0.7 80 30 50\n}\n");
  f.Compile(World(HollowRoom(0, 0, 0, 512, 256, 192) + HollowRoom(528, 0, 0, 784, 256, 256, "light/wall", "light/sky") +
                      Box(512, 96, 0, 528, 160, 96, "light/wall") + Box(200, 100, 176, 260, 140, 192, "light/lamp") +
                      Box(600, 100, 0, 650, 150, 120) + Arch(300, 40, 420, 200, 80, "light/curve"),
                  {{"_color", "0.2 0.3 0.4"}, {"ambient", "10"}}) +
            Entity({{"classname", "light"}, {"origin", "100 128 100"}, {"light", "400"}, {"_color", "1 0.5 0.2"}}) +
            Entity({{"classname", "light"}, {"origin", "450 60 150"}, {"spawnflags", "1"}, {"light", "900"}}) +
            Entity({{"classname", "light"}, {"origin", "350 200 180"}, {"target", "aim"}, {"light", "800"}}) +
            Entity({{"classname", "info_null"}, {"targetname", "aim"}, {"origin", "360 120 0"}}) +
            Entity({{"classname", "info_null"}, {"origin", "700 50 64"}}) +
            Entity({{"classname", "func_door"}, {"origin", "40 40 8"}}, Box(20, 200, 0, 60, 240, 60, "light/wall")));
  ASSERT_FALSE(HasFatalFailure());
  // Kept in memory because each run below needs the same unlit start, and because the last check
  // compares the lit files against it.
  const std::vector<unsigned char> unlit = ReadBinaryFile(f.Level());
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{}, std::vector<std::string>{"-extrawide", "-patchshadows"}}) {
    std::vector<std::vector<unsigned char>> results;
    for (const char* threads : {"1", "4"}) {
      std::string name = std::string("t") + threads;
      // The names t1 and t4 are used again for the second set of switches. Without this write,
      // those runs would start from a level that is already lit.
      WriteBinaryFile(f.Level(name), unlit);
      std::vector<std::string> args = switches;
      args.insert(args.end(), {"-threads", threads});
      LightLevel(f, args, name);
      // After a failure there may be fewer than two results, and the comparison below would read
      // past the end of the vector.
      if (HasFatalFailure()) return;
      results.push_back(ReadBinaryFile(f.Level(name)));
    }
    EXPECT_TRUE(results[0] == results[1]) << "the level depends on the thread count";
    // Two runs that changed nothing would also agree, so the result must differ from the unlit
    // level.
    EXPECT_FALSE(results[0] == unlit);
  }
}

// The sample counts are taken from the stage's printed output. A sample is either visible or
// occluded and -extra may shift that split, so the sums are compared: 5000 samples without the
// switch would have to become exactly 20000 with it.
TEST(LightStageSamples, ExtraTakesFourSamplesPerTexel) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
            Entity({{"classname", "light"}, {"origin", "64 64 96"}, {"light", "600"}}));
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::copy_file(f.Level(), f.Level("extra"));
  std::vector<RunResult> runs = RunZcompAll({{"-light", f.Level()}, {"-light", "-extra", f.Level("extra")}});
  auto samples = [](const std::string& output) {
    long visible = 0, occluded = 0;
    size_t v = output.find(" visible samples"), o = output.find(" occluded samples");
    if (v == std::string::npos || o == std::string::npos) return -1L;
    // Steps back from the label to the start of its line, where the number stands. If the label is
    // on the very first line, rfind returns npos and adding 1 wraps around to 0, the start of the
    // text.
    size_t vs = output.rfind('\n', v) + 1, os = output.rfind('\n', o) + 1;
    visible = atol(output.substr(vs, v - vs).c_str());
    occluded = atol(output.substr(os, o - os).c_str());
    return visible + occluded;
  };
  long plain = samples(runs[0].output), extra = samples(runs[1].output);
  // A missing label makes the lambda return -1, which fails here instead of slipping through as -1
  // against -4.
  EXPECT_GT(plain, 1000) << runs[0].output;
  EXPECT_EQ(extra, 4 * plain) << runs[1].output;
}

TEST(LightStageSamples, NoVertexKeepsTheVertexColoursOfTheLevel) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
            Entity({{"classname", "light"}, {"origin", "64 64 96"}, {"light", "600"}}));
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::copy_file(f.Level(), f.Level("novertex"));
  // The colours from the BSP stage must be read before any lighting run, as they are what
  // -novertex has to preserve.
  ResetAllState();
  LoadBSPFile(f.Level());
  std::vector<DrawVert> before(level.drawVerts.begin(), level.drawVerts.begin() + level.numDrawVerts);
  LightLevel(f, {"-novertex"}, "novertex");
  std::vector<unsigned char> lightmaps = level.lightBytes;
  ASSERT_EQ(level.numDrawVerts, static_cast<int>(before.size()));
  // Compares whole vertices, not just their colours, so -novertex may not alter positions or other
  // fields either.
  EXPECT_EQ(0, memcmp(level.drawVerts.data(), before.data(), before.size() * sizeof(DrawVert)));
  // This run without the switch shows that the stage would have changed the colours, so the
  // comparison above means something. Both files come from one compile, so vertex v is the same
  // vertex in each.
  LightLevel(f, {});
  int changed = 0;
  for (int v = 0; v < level.numDrawVerts; v++) {
    changed += memcmp(level.drawVerts[v].color, before[v].color, 3) != 0;
    EXPECT_EQ(level.drawVerts[v].color[3], before[v].color[3]);  // alpha is never written
  }
  EXPECT_GT(changed, 10);
  EXPECT_TRUE(lightmaps == level.lightBytes);  // vertex light does not touch the lightmaps
}

// The patch must receive light at the sample size it was compiled for. The copy is then lit at
// another size, where the stage must stop.
TEST(LightStagePatches, PatchIsLitAndAForeignSampleSizeIsFatal) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128) + Arch(40, 40, 200, 200, 64, "light/curve")) +
            Entity({{"classname", "light"}, {"origin", "128 128 100"}, {"light", "600"}}));
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::copy_file(f.Level(), f.Level("foreign"));
  LightLevel(f, {});
  int patches = 0, litTexels = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.surfaceType != SURFACE_PATCH || !HasBlock(s)) continue;
    patches++;
    for (int a = 0; a < s.lightmapWidth; a++)
      for (int b = 0; b < s.lightmapHeight; b++) litTexels += Texel(s, a, b)[0] > 10;
  }
  EXPECT_EQ(patches, 1);
  EXPECT_GT(litTexels, 20);

  // The BSP stage fixed the size of the patch's lightmap block in the level file. A different
  // sample size gives the patch another number of texels, which no longer fits that block.
  RunResult r = RunZcomp({"-light", "-samplesize", "8", f.Level("foreign")});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("Mesh lightmap miscount"), std::string::npos) << r.output;
}

// Broken level files are refused by the lighting stage before any light is traced.
TEST(LightStageLevels, PatchWhoseVertexCountIsNotItsGridIsRejected) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128) + Arch(40, 40, 200, 200, 64, "light/curve")) +
            Entity({{"classname", "light"}, {"origin", "128 128 100"}}));
  ASSERT_FALSE(HasFatalFailure());
  ResetAllState();
  LoadBSPFile(f.Level());
  int patch = -1;
  // The level contains a single arch, so the search ends with its one patch surface. The index is
  // needed again for the expected message.
  for (int i = 0; i < level.numDrawSurfaces; i++)
    if (level.drawSurfaces[i].surfaceType == SURFACE_PATCH) patch = i;
  ASSERT_GE(patch, 0);
  // Only the vertex count changes and the patch's grid dimensions stay, so the two contradict each
  // other by one vertex.
  level.drawSurfaces[patch].numVerts--;
  WriteBSPFile(f.Level());
  RunResult r = RunZcomp({"-light", f.Level()});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("surface " + std::to_string(patch) + " is a patch of"), std::string::npos) << r.output;
}

TEST(LightGridSetup, GridSizesThatAreNotThreeNumbersAboveZeroAreFatal) {
  LightFixture f;
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128)) + Entity({{"classname", "light"}, {"origin", "64 64 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<unsigned char> level0 = ReadBinaryFile(f.Level());
  // Each text breaks the rule in its own way: a zero, a negative number, a number missing, no
  // number at all, something left over after three good numbers, a value that compares above
  // nothing, and commas where spaces belong.
  const char* bad[] = {"0 64 128", "64 -64 128", "64 64", "big", "64 64 128 x", "nan 64 64", "64,64,128"};
  std::vector<std::vector<std::string>> commands;
  for (size_t i = 0; i < std::size(bad); i++) {
    // The same level with another world entity.
    ResetAllState();
    // Loaded afresh for each text, because the level in memory still carries the key inserted in
    // the round before.
    LoadBSPFile(f.Level());
    std::string text(level.entData.data());
    // The world entity comes first in the entity text and its opening brace has the first line to
    // itself, so text put after the first newline becomes a key of the world.
    text.insert(text.find('\n') + 1, std::string("\"gridsize\" \"") + bad[i] + "\"\n");
    level.entData.assign(text.begin(), text.end());
    // Building the string from a char pointer dropped the terminating zero. It is put back here,
    // and the size set next includes it.
    level.entData.push_back(0);
    level.entDataSize = static_cast<int>(level.entData.size());
    std::string name = "bad" + std::to_string(i);
    WriteBSPFile(f.Level(name));
    commands.push_back({"-light", f.Level(name)});
  }
  std::vector<RunResult> runs = RunZcompAll(commands);
  for (size_t i = 0; i < std::size(bad); i++) {
    SCOPED_TRACE(bad[i]);
    EXPECT_EQ(runs[i].exitCode, 1) << runs[i].output;
    EXPECT_NE(runs[i].output.find(std::string("world entity key \"gridsize\" is \"") + bad[i] +
                                  "\": it must be three numbers above 0"),
              std::string::npos)
        << runs[i].output;
  }
}

// SetupLightGrid is called directly on a sample level with chosen bounds and grid size. Refusals
// are recognised by exit code 1 and the message.
TEST(LightGridSetup, EmptyBoundsAndTooManyPointsAreFatalBeforeAllocating) {
  struct Case {
    const char* name;
    Vec3 mins, maxs, size;
    const char* message;  // empty: accepted
  };
  // Along an axis the points are the multiples of the grid size within the bounds. From 0 to
  // 1048574 in steps of 1 that makes 1048575, exactly the limit. The case beyond 32 bits has
  // 262145 points per axis, whose product would wrap to 786433 in 32 bits and look acceptable, so
  // it proves that the count is made in a wider type.
  static const Case cases[] = {
      {"bounds x -100..300", {-100, 0, 0}, {300, 10, 10}, {64, 64, 128}, ""},
      {"empty bounds",
       {10, 0, 0},
       {-10, 10, 10},
       {64, 64, 128},
       "the world model's bounds (10 0 0) to (-10 10 10) are empty"},
      {"reset bounds", {99999, 99999, 99999}, {-99999, -99999, -99999}, {64, 64, 128}, "are empty"},
      {"largest grid", {0, 0, 0}, {1048574, 0, 0}, {1, 1, 1}, ""},
      {"one point too many", {0, 0, 0}, {1048575, 0, 0}, {1, 1, 1}, "= 1048576 grid points, more than 1048575"},
      {"beyond 32 bits", {-65536, -65536, -65536}, {65536, 65536, 65536}, {0.5f, 0.5f, 0.5f}, "MAX_MAP_LIGHTGRID"},
      {"zero grid size", {0, 0, 0}, {64, 64, 64}, {0, 64, 128}, "grid size (0 64 128) must be above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal ends the process, so each case runs in a child and the test judges it by exit code
    // and output.
    RunResult r = RunInChild(
        [](void* p) {
          // The callback captures nothing and gets its case through the void pointer. The const
          // removed for the call is restored here.
          const Case& c = *static_cast<const Case*>(p);
          // The sample level supplies the world model whose bounds are overwritten next.
          FillSampleLevel();
          for (int k = 0; k < 3; k++) {
            level.models[0].mins[k] = c.mins[k];
            level.models[0].maxs[k] = c.maxs[k];
          }
          lightWorld.gridSize = c.size;
          SetupLightGrid();
          // The multiples of 64 between -100 and 300 are -64, 0, 64, 128, 192 and 256, so six
          // points along x and one each along y and z. Exit code 3 carries a wrong count to the
          // parent, which expects 0, and cannot be mistaken for the 1 of a refusal.
          if (std::string(c.name) == "bounds x -100..300" && level.numGridPoints != 6) _exit(3);
        },
        const_cast<Case*>(&c));
    if (c.message[0] == 0) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
  }
}

// What the volume lighting stage takes from this stage: its grid and vertex passes give what the
// lighting stage gives (the level has no ambient light, which that stage leaves out).
TEST(SecondaryPasses, GridAndVertexLightAsTheLightingStageGivesThem) {
  LightFixture f;
  f.Shaders("textures/light/lamp\n{\nzcomp_surfacelight 800\n}\n");
  f.Compile(World(HollowRoom(0, 0, 0, 256, 256, 128) + Box(100, 100, 112, 140, 140, 128, "light/lamp")) +
            Entity({{"classname", "light"}, {"origin", "64 64 96"}, {"light", "600"}}));
  ASSERT_FALSE(HasFatalFailure());
  LightLevel(f, {});
  // Copies of the reference result, needed because the level is loaded again and cleared before
  // the second computation.
  const std::vector<unsigned char> grid = level.gridData;
  const std::vector<DrawVert> verts(level.drawVerts.begin(), level.drawVerts.begin() + level.numDrawVerts);

  f.Load();
  // The grid and the vertex colours are emptied first, so values left from the earlier run cannot
  // make the comparison succeed. Alpha is kept, because the passes do not write it and the
  // comparison at the end covers whole vertices.
  SetGridPoints(0);
  for (int v = 0; v < level.numDrawVerts; v++) memset(level.drawVerts[v].color, 0, 3);
  {
    // Captures what the passes print, so that their headings can be checked. Each heading shows
    // that its pass ran.
    CaptureOutput quiet;
    RunSecondaryLightPasses();
    EXPECT_NE(quiet.text().find("--- TraceGrid ---\n"), std::string::npos);
    EXPECT_NE(quiet.text().find("--- Vertex Lighting ---\n"), std::string::npos);
    EXPECT_NE(quiet.text().find("--- Model Lighting ---\n"), std::string::npos);
  }
  EXPECT_TRUE(level.gridData == grid);
  ASSERT_EQ(level.numDrawVerts, static_cast<int>(verts.size()));
  EXPECT_EQ(0, memcmp(level.drawVerts.data(), verts.data(), verts.size() * sizeof(DrawVert)));
}

}  // namespace
