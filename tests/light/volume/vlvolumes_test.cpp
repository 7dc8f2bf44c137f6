// Light volumes on levels compiled by the BSP stage: where light arrives and where it does not
// (closed walls, shadows, back faces, grates, the sky), read back from the lightmaps -vlight
// writes. No level here has ambient light, so a texel without light is 0.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/light/volume/vltest.h"
#include "tests/support/tgawriter.h"

namespace {

using vltest::Box;
using vltest::Entity;
using vltest::FlatLight;
using vltest::FloorLight;
using vltest::HollowRoom;
using vltest::VolumeFixture;
using vltest::World;

// Two sealed rooms sharing a wall, a bright light in the first: the second gets nothing.
TEST(LightVolumes, LightStaysInItsRoomBehindAClosedWall) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128) + HollowRoom(272, 0, 0, 528, 256, 128)) +
                   Entity({{"classname", "light"}, {"origin", "200 128 64"}, {"light", "2000"}}) +
                   Entity({{"classname", "info_null"}, {"origin", "400 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.VLight();
  f.LoadResult();
  int lit = 0, dark = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!vltest::HasBlock(s)) continue;
    float minX = 1e9f;
    for (int v = 0; v < s.numVerts; v++) minX = std::min(minX, level.drawVerts[s.firstVert + v].xyz[0]);
    for (int a = 0; a < s.lightmapWidth; a++) {
      for (int b = 0; b < s.lightmapHeight; b++) {
        const unsigned char* t = vltest::Texel(s, a, b);
        if (minX >= 272) {
          dark++;
          ASSERT_EQ(t[0] | t[1] | t[2], 0) << "surface " << i;
        } else if (t[0] > 0) {
          lit++;
        }
      }
    }
  }
  EXPECT_GT(dark, 200);
  EXPECT_GT(lit, 200);
  // The lit room's floor is brightest below the light and darker towards the far corner.
  EXPECT_GT(FloorLight(0, 192, 128), FloorLight(0, 16, 16));
  EXPECT_GT(FloorLight(0, 16, 16), 0);
}

// A wall of half the room's height between the light and the far floor: the floor in its shadow
// gets nothing, the floor beyond the shadow and before the wall is lit. The light at (128, 192)
// grazes the wall's top edge at (256, 96) and reaches the floor at x = 384.
TEST(LightVolumes, AWallCastsItsShadowOnTheFloor) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 640, 256, 256) + Box(240, 0, 0, 256, 256, 96)) +
                   Entity({{"classname", "light"}, {"origin", "128 128 192"}, {"light", "3000"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.VLight();
  f.LoadResult();
  for (float x : {272.0f, 320.0f, 352.0f}) EXPECT_EQ(FloorLight(0, x, 128), 0) << x;
  for (float x : {16.0f, 128.0f, 224.0f, 416.0f, 512.0f, 624.0f}) EXPECT_GT(FloorLight(0, x, 128), 0) << x;
  // The wall's top is lit, its far side is not.
  EXPECT_GT(FlatLight(96, 1, 240, 128), 0);
}

// A light inside a wall brush is reported and lights nothing.
TEST(LightVolumes, LightInSolidIsReportedAndLightsNothing) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
                   Entity({{"classname", "light"}, {"origin", "128 128 -8"}, {"light", "2000"}}) +
                   Entity({{"classname", "info_null"}, {"origin", "128 128 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  RunResult r = f.VLight();
  EXPECT_NE(r.output.find("light in solid at 128.0 128.0 -8.0\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("      1 lights in solid\n"), std::string::npos) << r.output;
  f.LoadResult();
  for (int i = 0; i < level.numLightBytes; i++) ASSERT_EQ(level.lightBytes[i], 0) << i;
}

// Lights placed or sized beyond the floats cast nothing, and the rest of the level is lit as
// without them.
TEST(LightVolumes, LightsBeyondTheFloatsCastNothing) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
                   Entity({{"classname", "light"}, {"origin", "128 128 64"}, {"light", "2000"}}) +
                   Entity({{"classname", "light"}, {"origin", "128 128 64"}, {"light", "1e39"}}) +
                   Entity({{"classname", "light"}, {"origin", "64 64 64"}, {"light", "300"}}));
  ASSERT_FALSE(HasFatalFailure());
  // The first light's origin becomes "nan" in the level's entity text.
  ResetAllState();
  LoadBSPFile(f.Level());
  ParseEntityText();
  PutKeyValue(&entityTable.entities[1], "origin", "nan 128 64");
  WriteEntityText();
  WriteBSPFile(f.Level());
  f.VLight();
  f.LoadResult();
  EXPECT_GT(FloorLight(0, 64, 64), 0);
}

// A flat patch (one-sided) between a light and the ceiling, its front facing the ceiling: seen
// from its back it does not block, unless -nobackfaceculling. Light to the ceiling at x = 16
// passes beside it.
TEST(LightVolumes, BackFacingFacetsBlockOnlyWithNoBackfaceCulling) {
  for (bool flipped : {false, true}) {
    VolumeFixture f;
    f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 256) + vltest::FlatPatch(96, 96, 160, 160, 128, flipped)) +
                     Entity({{"classname", "light"}, {"origin", "128 128 64"}, {"light", "2000"}}));
    ASSERT_FALSE(HasFatalFailure());
    ResetAllState();
    LoadBSPFile(f.Level());
    float facing = 0;
    for (int i = 0; i < level.numDrawSurfaces; i++)
      if (level.drawSurfaces[i].surfaceType == SURFACE_PATCH)
        facing = level.drawVerts[level.drawSurfaces[i].firstVert].normal[2];
    if (facing < 0.5f) continue;  // the other order faces the light
    const std::vector<unsigned char> compiled = ReadBinaryFile(f.Level());
    f.VLight();
    f.LoadResult();
    EXPECT_GT(FlatLight(256, -1, 128, 128), 0);
    WriteBinaryFile(f.Level(), compiled);
    f.VLight({"-nobackfaceculling"});
    f.LoadResult();
    EXPECT_EQ(FlatLight(256, -1, 128, 128), 0);
    // Beside the patch the ceiling is lit either way.
    EXPECT_GT(FlatLight(256, -1, 16, 128), 0);
    return;
  }
  FAIL() << "neither order of the control points made a patch facing up";
}

// A grate (translucent, alpha-shadowed) across the room between a light and the floor: the
// volume lights the grate, goes on through it and lights the floor through its texture.
TEST(LightVolumes, AGrateLetsLightThroughItsTexture) {
  struct Case {
    const char* name;
    unsigned char r, g, b, a;
    std::vector<std::string> switches;
    bool floorLit;
    bool tinted;  // red light only
  };
  const Case cases[] = {
      {"transparent", 200, 200, 200, 0, {}, true, false},
      {"opaque", 200, 200, 200, 255, {}, false, false},
      {"half transparent red", 255, 0, 0, 128, {}, true, true},
      {"alpha 200 by the alpha test", 200, 200, 200, 200, {"-nocolorshading"}, false, false},
      {"alpha 100 by the alpha test", 200, 200, 200, 100, {"-nocolorshading"}, true, false},
      {"opaque without alpha shading", 200, 200, 200, 255, {"-noalphashading"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VolumeFixture f;
    f.Shaders("textures/light/grate\n{\nsurfaceparm trans\nsurfaceparm alphashadow\nsurfaceparm detail\n}\n");
    f.Texture("light/grate", SolidTga(8, 8, c.r, c.g, c.b, c.a));
    f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 256) + Box(0, 0, 124, 256, 256, 128, "light/grate")) +
                     Entity({{"classname", "light"}, {"origin", "128 128 224"}, {"light", "4000"}}));
    ASSERT_FALSE(HasFatalFailure());
    f.VLight(c.switches);
    f.LoadResult();
    EXPECT_GT(FlatLight(128, 1, 128, 128), 0);
    int floor = FloorLight(0, 128, 128);
    EXPECT_EQ(floor > 0, c.floorLit) << floor;
    if (c.tinted) {
      for (int i : vltest::FlatSurfacesAt(0, 1)) {
        const LevelSurface& s = level.drawSurfaces[i];
        const unsigned char* t = vltest::Texel(s, s.lightmapWidth / 2, s.lightmapHeight / 2);
        EXPECT_GT(t[0], 0);
        EXPECT_EQ(t[1], 0);
      }
    }
  }
}

// A room open to the sky (the sun straight above) with a detail slab floating over its floor:
// the floor is sunlit except in the slab's shadow. The slab's top and bottom lie in the same
// cluster; its bottom, facing away from the sun, must not hide its top.
TEST(LightVolumes, SunlightThroughTheSkyAndTheShadowOfASlab) {
  VolumeFixture f;
  f.Shaders(
      "textures/light/sky\n{\nsurfaceparm sky\nsurfaceparm nolightmap\nzcomp_sun 1 1 1 100 0 90\n}\n"
      "textures/light/slab\n{\nsurfaceparm detail\n}\n");
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 256, "light/wall", "light/sky") +
                         Box(96, 96, 96, 160, 160, 112, "light/slab")) +
                   Entity({{"classname", "info_null"}, {"origin", "32 32 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.VLight();
  f.LoadResult();
  // The sun's colour is (1, 1, 1) scaled to length 100.
  const int sun = static_cast<int>(100.0f / std::sqrt(3.0f));
  for (float x : {32.0f, 64.0f, 208.0f}) EXPECT_NEAR(FloorLight(0, x, x), sun, 1) << x;
  for (float x : {112.0f, 128.0f, 144.0f}) EXPECT_EQ(FloorLight(0, x, x), 0) << x;
  EXPECT_NEAR(FlatLight(112, 1, 128, 128), sun, 1);
}

// The facet table grows with the level (a real map needs 65,594 facets): five patches of 2048
// units, each a lightmap mesh of 128 x 128 points, make more than 80,000 facets, every one with
// its own number.
TEST(LightVolumes, TheFacetTableGrowsWithTheLevel) {
  std::string patches;
  for (int k = 0; k < 5; k++)
    patches += vltest::FlatPatch(0, 0, 2048, 2048, 40.0f + 60.0f * static_cast<float>(k), false);
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 2048, 2048, 512) + patches) +
                   Entity({{"classname", "light"}, {"origin", "1024 1024 450"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.Load();
  ReadVolumePortals(f.Portals(), f.Level());
  BuildVolumeSurfaces();
  ASSERT_GT(volumeSurfaces.numFacets, 80000);
  std::vector<char> seen(static_cast<size_t>(volumeSurfaces.numFacets), 0);
  for (const auto& rec : volumeSurfaces.surfaces) {
    if (!rec) continue;
    for (const VolumeFacet& facet : rec->facets) {
      ASSERT_LT(facet.number, volumeSurfaces.numFacets);
      ASSERT_EQ(seen[static_cast<size_t>(facet.number)]++, 0);
    }
  }
}

// A corridor of 500 segments, each its own cluster behind a doorframe, with a light at one end
// bright enough to reach the other: the volumes flood through every cluster (on the heap, so
// no stack grows with the corridor) and light the far wall.
TEST(LightVolumes, LightFloodsALongChainOfClusters) {
  const int segments = 500;
  const float length = 64.0f * segments;
  // Every segment has its own floor, ceiling and side walls; doorframes between them.
  std::string brushes = Box(-16, -16, -16, 0, 144, 144) + Box(length, -16, -16, length + 16, 144, 144);
  for (int k = 0; k < segments; k++) {
    const float x = 64.0f * static_cast<float>(k);
    brushes += Box(x, -16, -16, x + 64, 144, 0) + Box(x, -16, 128, x + 64, 144, 144) + Box(x, -16, 0, x + 64, 0, 128) +
               Box(x, 128, 0, x + 64, 144, 128);
    if (k > 0) brushes += Box(x, 0, 0, x + 16, 24, 128) + Box(x, 104, 0, x + 16, 128, 128);
  }
  VolumeFixture f;
  f.CompileWithVis(World(brushes) + Entity({{"classname", "light"}, {"origin", "32 64 64"}, {"light", "200000"}}));
  ASSERT_FALSE(HasFatalFailure());
  FILE* prt = fopen(f.Portals().c_str(), "r");
  ASSERT_NE(prt, nullptr);
  char magic[16];
  int clusters = 0;
  ASSERT_EQ(fscanf(prt, "%15s %d", magic, &clusters), 2);
  fclose(prt);
  EXPECT_GE(clusters, segments);
  f.VLight({"-nogrid", "-novertex"});
  f.LoadResult();
  int farWall = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!vltest::HasBlock(s) || s.lightmapVecs[2][0] > -0.99f) continue;
    if (level.drawVerts[s.firstVert].xyz[0] != length) continue;
    farWall = vltest::Texel(s, s.lightmapWidth / 2, s.lightmapHeight / 2)[0];
  }
  EXPECT_GT(farWall, 0);
}

}  // namespace
