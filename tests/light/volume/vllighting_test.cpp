// The volume lights and the light one pixel receives: lights from entities and sky sides, the
// attenuations, the translucent filter, the open area of pixels and their filling, and the
// light of a facet kept inside its surface's block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/entities.h"
#include "light/volume/vlvolumes.h"
#include "tests/light/volume/vltest.h"

namespace {

using vltest::Box;
using vltest::Entity;
using vltest::HollowRoom;
using vltest::VolumeFixture;
using vltest::World;

void AddEntity(const std::vector<std::pair<std::string, std::string>>& keys) {
  ::Entity* e = AllocEntity();
  for (const auto& [k, v] : keys) PutKeyValue(e, k.c_str(), v.c_str());
}

TEST(VolumeLights, EntityLightsTakeTheirFalloffFromTheSpawnflags) {
  ResetAllState();
  struct Case {
    const char* spawnflags;
    int distance, angle;
  };
  const Case cases[] = {{"0", VL_ATTEN_INVERSE_SQUARE, 0},
                        {"1", VL_ATTEN_LINEAR, 0},
                        {"2", VL_ATTEN_NONE, 0},
                        {"3", VL_ATTEN_NONE, 0},
                        {"4", 0, 1},
                        {"8", 0, 2},
                        {"12", 0, 2},
                        {"5.9", VL_ATTEN_LINEAR, 1}};
  AddEntity({{"classname", "worldspawn"}});
  for (const Case& c : cases) AddEntity({{"classname", "light"}, {"spawnflags", c.spawnflags}, {"origin", "1 2 3"}});
  AddEntity({{"classname", "lightJunior"},
             {"light", "250.5"},
             {"atten_distscale", "2"},
             {"atten_anglescale", "0.5"},
             {"_color", "2 1 0"},
             {"target", "nowhere"}});
  AddEntity({{"classname", "light"}, {"origin", "0 0 100"}, {"target", "below"}, {"radius", "32"}});
  AddEntity({{"classname", "info_null"}, {"targetname", "below"}, {"origin", "0 0 0"}});
  vlightSettings.scales.point *= 2;
  CaptureOutput out;
  CreateEntityVolumeLights();
  EXPECT_NE(out.text().find("     10 entity lights\n"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("WARNING: light at (0 0 0) has missing target\n"), std::string::npos) << out.text();
  ASSERT_EQ(vlightTable.lights.size(), 10u);
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].spawnflags);
    const VolumeLight& l = *vlightTable.lights[i];
    EXPECT_EQ(l.distanceAttenuation, cases[i].distance);
    EXPECT_EQ(l.angleAttenuation, cases[i].angle);
    EXPECT_EQ(l.type, LIGHT_POINT);
    EXPECT_EQ(l.photons, 300.0f * 15000.0f);
  }
  const VolumeLight& junior = *vlightTable.lights[8];
  EXPECT_EQ(junior.photons, 250.5f * 15000.0f);  // not truncated
  EXPECT_EQ(junior.distanceScale, 2.0f);
  EXPECT_EQ(junior.angleScale, 0.5f);
  EXPECT_EQ(junior.color[0], 1.0f);
  EXPECT_EQ(junior.color[1], 0.5f);
  EXPECT_EQ(junior.type, LIGHT_POINT);
  const VolumeLight& spot = *vlightTable.lights[9];
  EXPECT_EQ(spot.type, LIGHT_SPOT);
  EXPECT_EQ(spot.normal[2], -1.0f);
  EXPECT_EQ(spot.radiusByDist, 48.0f / 100.0f);
}

VolumeLight PointLight(const Vec3& origin, float light) {
  VolumeLight l;
  l.type = LIGHT_POINT;
  l.origin = origin;
  l.color = {1, 1, 1};
  l.photons = light * DEFAULT_POINT_SCALE;
  return l;
}

TEST(VolumeLights, PixelValueByFalloffAndAngle) {
  ResetAllState();
  const Vec3 origin = {0, 0, 0}, up = {0, 0, 1};
  // At 60 degrees from the normal, 100 units away.
  const Vec3 slanted = {100.0f * std::sqrt(0.75f), 0.0f, 50.0f};
  struct Case {
    const char* name;
    VolumeLight light;
    bool lit;
    float value;
  };
  std::vector<Case> cases;
  cases.push_back({"inverse square", PointLight({0, 0, 100}, 300), true, 225.0f});
  cases.push_back({"closer than 16 counts as 16", PointLight({0, 0, 10}, 300), true, 2250000.0f / 256.0f});
  VolumeLight far = PointLight({0, 0, 100}, 1);
  cases.push_back({"below the least light", std::move(far), false, 0});
  VolumeLight scaled = PointLight({0, 0, 100}, 300);
  scaled.distanceScale = 2;
  cases.push_back({"atten_distscale 2 halves it", std::move(scaled), true, 112.5f});
  cases.push_back({"plain cosine at 60 degrees", PointLight(slanted, 300), true, 112.5f});
  VolumeLight sharp = PointLight(slanted, 300);
  sharp.angleAttenuation = 1;
  cases.push_back({"angle attenuation 1 makes 0.5 into 0.75", std::move(sharp), true, 225.0f * 0.75f});
  VolumeLight sharper = PointLight(slanted, 300);
  sharper.angleAttenuation = 2;
  cases.push_back({"angle attenuation 2 makes 0.5 into 0.875", std::move(sharper), true, 225.0f * 0.875f});
  VolumeLight wide = PointLight(slanted, 300);
  wide.angleScale = 0.5f;
  cases.push_back({"atten_anglescale 0.5 doubles the cosine", std::move(wide), true, 225.0f});
  VolumeLight linear = PointLight({0, 0, 100}, 300);
  linear.distanceAttenuation = VL_ATTEN_LINEAR;
  cases.push_back({"linear", std::move(linear), true, 2250000.0f * 0.000125f - 100.0f});
  VolumeLight none = PointLight(slanted, 300);
  none.distanceAttenuation = VL_ATTEN_NONE;
  cases.push_back({"no falloff: the cosine, however small", std::move(none), true, 0.5f});
  VolumeLight spot = PointLight({0, 0, 100}, 300);
  spot.type = LIGHT_SPOT;
  spot.normal = {0, 0, -1};
  spot.radiusByDist = 0.5f;
  spot.distanceAttenuation = VL_ATTEN_NONE;
  cases.push_back({"spot without falloff inside its cone", std::move(spot), true, 1.0f});
  VolumeLight behind = PointLight({0, 0, -100}, 300);
  cases.push_back({"behind the surface", std::move(behind), false, 0});
  VolumeLight sky;
  sky.type = LIGHT_SKY;
  sky.normal = {0, 0, -1};
  sky.color = {50, 50, 50};
  sky.plane = {{0, 0, -1}, -256};
  sky.polygon.numPoints = 3;
  sky.polygon.p[0] = {-64, -64, 256};
  sky.polygon.p[1] = {64, -64, 256};
  sky.polygon.p[2] = {64, 64, 256};
  sky.distanceAttenuation = VL_ATTEN_NONE;
  cases.push_back({"sunlight straight down", std::move(sky), true, 1.0f});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float value = -1;
    Vec3 from;
    EXPECT_EQ(VolumePixelValue(c.light, origin, up, value, from), c.lit);
    if (c.lit) {
      EXPECT_NEAR(value, c.value, c.value * 1e-5f);
    }
    if (c.light.type == LIGHT_SKY) {
      EXPECT_EQ(from[2], 256.0f);
    }
  }
}

// A translucent facet at z = 50 (texture repeating every 64 units) between the light and the
// point; its shader's image is 2 x 2 texels.
struct FilterFixture {
  LightVolume volume;
  ShaderInfo* si = nullptr;
  explicit FilterFixture(const unsigned char (&texels)[4][4]) {
    ResetAllState();
    si = NewShaderInfo();
    si->surfaceFlags = SURF_ALPHASHADOW;
    si->width = si->height = 2;
    si->pixels.assign(&texels[0][0], &texels[0][0] + 16);
    auto rec = std::make_unique<VolumeSurface>();
    rec->shader = si;
    VolumeFacet f;
    f.plane = {{0, 0, 1}, 50};
    f.numPoints = 3;
    f.textureMatrix[0][0] = 1.0f / 64;
    f.textureMatrix[1][1] = 1.0f / 64;
    rec->facets.push_back(f);
    rec->numFacets = 1;
    volumeSurfaces.surfaces.push_back(std::move(rec));
    volume.numTranslucent = 1;
    volume.translucentSurfaces[0] = 0;
    volume.translucentFacets[0] = 0;
  }
  Vec3 Filter(const Vec3& from, const Vec3& to) const { return VolumeTranslucentFilter(volume, from, to); }
};

TEST(VolumeLights, TranslucentFilterByAlphaTestOrByColour) {
  // Red half transparent at texel (0, 0), opaque black at (1, 0), clear at (0, 1), opaque
  // white at (1, 1).
  const unsigned char texels[4][4] = {{255, 0, 0, 128}, {0, 0, 0, 255}, {9, 9, 9, 0}, {255, 255, 255, 255}};
  FilterFixture f(texels);
  // Through texel (0, 0): with colour shading every texel of the image counts (5 x 5 around it,
  // inside the image: all four).
  Vec3 colour = f.Filter({16, 16, 100}, {16, 16, 0});
  const float red = 127.0f / 255.0f;
  EXPECT_NEAR(colour[0], (red + 0 + 1 + 0) / 4, 1e-5f);
  EXPECT_NEAR(colour[1], (0 + 0 + 1 + 0) / 4.0f, 1e-5f);
  // The alpha test: alpha 128 blocks, alpha 0 passes.
  vlightSettings.nocolorshading = true;
  EXPECT_EQ(f.Filter({16, 16, 100}, {16, 16, 0})[0], 0.0f);
  EXPECT_EQ(f.Filter({16, 48, 100}, {16, 48, 0})[0], 1.0f);
  // Negative texture coordinates count as 0: texel (0, 0) again.
  EXPECT_EQ(f.Filter({-40, -40, 100}, {-40, -40, 0})[0], 0.0f);
  // Without alpha shading nothing filters.
  vlightSettings.noalphashading = true;
  EXPECT_EQ(f.Filter({16, 16, 100}, {16, 16, 0})[0], 1.0f);
  vlightSettings.noalphashading = false;
  // A segment along the facet's plane crosses it nowhere: the facet filters nothing (and no
  // division by zero reaches a texel index).
  Vec3 along = f.Filter({0, 0, 50}, {100, 0, 50});
  EXPECT_EQ(along[0], 1.0f);
  EXPECT_EQ(along[2], 1.0f);
}

TEST(VolumeLights, TexelIndicesStayInsideTheImageForAnyMapping) {
  const unsigned char texels[4][4] = {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
  for (float scale : {1e30f, -1e30f, INFINITY, NAN}) {
    SCOPED_TRACE(scale);
    FilterFixture f(texels);
    auto& facet = volumeSurfaces.surfaces[0]->facets[0];
    facet.textureMatrix[0][0] = scale;
    facet.textureMatrix[1][3] = scale;
    for (bool alphaTest : {false, true}) {
      vlightSettings.nocolorshading = alphaTest;
      Vec3 filter = f.Filter({3, 5, 100}, {3, 5, 0});
      EXPECT_EQ(filter[0], 0.0f);  // every texel is opaque
    }
  }
}

// A detail box on the floor: the floor pixels under it are not open and take the light of the
// nearest open pixel of their row; an open pixel's area is the whole texel.
TEST(VolumePixels, PixelsUnderSolidAreClosedAndFilledFromTheirRow) {
  VolumeFixture f;
  f.Shaders("textures/light/crate\n{\nsurfaceparm detail\n}\n");
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128) + Box(96, 96, 0, 160, 160, 48, "light/crate")) +
                   Entity({{"classname", "light"}, {"origin", "40 128 100"}, {"light", "2000"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.LoadForVolumes();
  std::vector<int> floors = vltest::FlatSurfacesAt(0, 1);
  ASSERT_FALSE(floors.empty());
  auto area = [&](float x, float y) -> float {
    for (int i : floors) {
      const LevelSurface& s = level.drawSurfaces[i];
      for (int a = 0; a < s.lightmapWidth; a++)
        for (int b = 0; b < s.lightmapHeight; b++) {
          Vec3 p = vltest::TexelPoint(s, a, b);
          if (p[0] == x && p[1] == y)
            return volumeSurfaces.pixelAreas[PixelIndex(s.lightmapNum, s.lightmapX + a, s.lightmapY + b)];
        }
    }
    return -1;
  };
  EXPECT_FLOAT_EQ(area(48, 48), 256.0f);
  EXPECT_FLOAT_EQ(area(128, 128), 0.0f);
  EXPECT_FLOAT_EQ(area(112, 128), 0.0f);
  EXPECT_FLOAT_EQ(area(96, 128), 128.0f);  // half under the box
  EXPECT_FLOAT_EQ(area(0, 48), 128.0f);    // half under the wall

  f.VLight();
  f.LoadResult();
  const int edge = vltest::FloorLight(0, 96, 128);
  EXPECT_GT(edge, 0);
  EXPECT_EQ(vltest::FloorLight(0, 112, 128), edge);
  EXPECT_EQ(vltest::FloorLight(0, 128, 128), edge);  // as near to 96 as to 160: the first
}

// A light just above the middle of the floor: the floor darkens towards the walls, which are
// brightly lit where they meet it. Seams are stitched only between surfaces that continue each
// other in one plane, so the floor's row along a wall keeps its own light.
TEST(VolumePixels, TheFloorAlongAWallIsNotStitchedToTheWall) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
                   Entity({{"classname", "light"}, {"origin", "128 128 8"}, {"light", "600"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.VLight();
  f.LoadResult();
  const int alongWall = vltest::FloorLight(0, 128, 0);
  ASSERT_GE(alongWall, 0);
  EXPECT_LE(alongWall, vltest::FloorLight(0, 128, 16));
  EXPECT_LE(vltest::FloorLight(0, 128, 16), vltest::FloorLight(0, 128, 48));
  EXPECT_LE(vltest::FloorLight(0, 0, 128), vltest::FloorLight(0, 16, 128));
}

// The light of a facet lands inside its surface's block even when the facet's points map
// outside it (a block narrower than the facet): the light floats outside every block stay 0.
TEST(VolumePixels, CoverageStaysInsideTheSurfacesBlock) {
  VolumeFixture f;
  f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128)) +
                   Entity({{"classname", "light"}, {"origin", "128 128 64"}, {"light", "2000"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.Load();
  CountLightmaps();
  ReadVolumePortals(f.Portals(), f.Level());
  SetSurfaceOrigins();
  std::vector<int> floors = vltest::FlatSurfacesAt(0, 1);
  ASSERT_FALSE(floors.empty());
  // Narrow every floor block to four columns.
  for (int i : floors) level.drawSurfaces[i].lightmapWidth = 4;
  BuildVolumeSurfaces();
  ComputeVisiblePixelAreas();
  vlightTable.lightFloats.assign(level.numLightBytes, 0.0f);
  CreateEntityVolumeLights();
  CaptureOutput out;
  settings.numthreads = 2;
  CastAllLightVolumes();
  EXPECT_NE(out.text().find("VL_LightSurfaceWithVolume: x outside lightmap\n"), std::string::npos);
  std::vector<unsigned char> inBlock(level.numLightBytes / 3, 0);
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!vltest::HasBlock(s)) continue;
    for (int b = 0; b < s.lightmapHeight; b++)
      for (int a = 0; a < s.lightmapWidth; a++)
        inBlock[PixelIndex(s.lightmapNum, s.lightmapX + a, s.lightmapY + b)] = 1;
  }
  int lit = 0;
  for (size_t p = 0; p < inBlock.size(); p++) {
    if (inBlock[p]) {
      lit += vlightTable.lightFloats[3 * p] > 0;
      continue;
    }
    for (int c = 0; c < 3; c++) ASSERT_EQ(vlightTable.lightFloats[3 * p + c], 0.0f) << p;
  }
  EXPECT_GT(lit, 50);
}

// Sky sides: a side becomes a light when it faces the way sunlight travels (the underside of a
// sky brush under a high sun, not its top); a sky shader without a sun gives lights of no
// colour.
TEST(VolumeLights, SkySidesFacingTheSunBecomeSkyLights) {
  for (bool sun : {true, false}) {
    SCOPED_TRACE(sun);
    VolumeFixture f;
    f.Shaders(std::string("textures/light/sky\n{\nsurfaceparm sky\nsurfaceparm nolightmap\n") +
              (sun ? "zcomp_sun 1 1 1 100 0 70\n" : "") + "}\n");
    f.CompileWithVis(World(HollowRoom(0, 0, 0, 256, 256, 128, "light/wall", "light/sky")) +
                     Entity({{"classname", "info_null"}, {"origin", "128 128 64"}}));
    ASSERT_FALSE(HasFatalFailure());
    f.LoadForVolumes();
    CaptureOutput out;
    CreateSkyVolumeLights();
    // Sunlight travels down and towards -x (and straight down without a sun of its own: the
    // default direction has a sideways part too).
    int bottom = 0;
    for (const auto& l : vlightTable.lights) {
      EXPECT_EQ(l->type, LIGHT_SKY);
      EXPECT_GT(DotProduct(l->plane.normal, l->normal), 0.0f);
      EXPECT_NE(l->plane.normal[2], 1.0f);
      bottom += l->plane.normal[2] == -1.0f;
      EXPECT_EQ(l->color[0] > 0.0f, sun);
      EXPECT_GE(l->polygon.numPoints, 3);
    }
    EXPECT_EQ(bottom, 1);
  }
}

}  // namespace
