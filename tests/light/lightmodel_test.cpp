// The light model both lighting stages share: from the same level both build the same lights,
// apart from what the stage's rules say (whole photons in the lighting stage, an area light's
// colour in the volume stage), and each light list owns its lights' windings.
#include <gtest/gtest.h>

#include <cmath>

#include "light/volume/vllights.h"
#include "light/volume/vlstate.h"
#include "tests/light/lighttest.h"

namespace {

using lighttest::Box;
using lighttest::Entity;
using lighttest::HollowRoom;
using lighttest::LightFixture;
using lighttest::World;

void ExpectSameVector(const Vec3& a, const Vec3& b) {
  for (int k = 0; k < 3; k++) EXPECT_EQ(a[k], b[k]) << k;
}

TEST(LightModel, BothStagesBuildTheSameLightsAndTheirListsOwnTheWindings) {
  LightFixture f;
  f.Shaders("textures/light/lamp\n{\nzcomp_surfacelight 999\nzcomp_lightsubdivide 128\n}\n");
  f.Build(World(HollowRoom(0, 0, 0, 512, 512, 256) + Box(32, 32, 0, 333, 131, 7, "light/lamp")) +
          Entity({{"classname", "light"}, {"origin", "100 200 150"}, {"light", "250.7"}, {"spawnflags", "1"}}) +
          Entity({{"classname", "light"}, {"origin", "300 300 200"}, {"target", "down"}, {"_color", "1 0.5 0"}}) +
          Entity({{"classname", "info_null"}, {"targetname", "down"}, {"origin", "300 300 0"}}));
  ASSERT_FALSE(HasFatalFailure());
  const long before = WindingsInUse();
  CaptureOutput out;
  // Each stage in its own order: the lighting stage's surface lights come first.
  CreateSurfaceLights();
  CreateLights();
  CreateEntityVolumeLights();
  CreateSurfaceVolumeLights();
  const std::vector<std::unique_ptr<Light>>& lights = lightWorld.lights;
  const std::vector<std::unique_ptr<VolumeLight>>& volume = vlightTable.lights;
  ASSERT_EQ(lights.size(), volume.size());
  const size_t entities = 2, surfaces = lights.size() - entities;
  int area = 0, splash = 0;
  for (size_t i = 0; i < lights.size(); i++) {
    const Light& l = *lights[i];
    const VolumeLight& v = *volume[i < surfaces ? entities + i : i - surfaces];
    SCOPED_TRACE(i);
    ASSERT_EQ(l.type, v.type);
    ExpectSameVector(l.origin, v.origin);
    ExpectSameVector(l.normal, v.normal);
    EXPECT_EQ(l.linear, v.linear);
    EXPECT_EQ(l.style, v.style);
    EXPECT_EQ(l.radiusByDist, v.radiusByDist);
    EXPECT_EQ(l.shader, v.shader);
    EXPECT_EQ(l.twoSided, v.twoSided);
    // Whole photons in the lighting stage, the float itself in the volume stage.
    EXPECT_EQ(l.photons, std::trunc(v.photons));
    if (l.type != LIGHT_AREA) {
      ExpectSameVector(l.color, v.color);
      splash += l.shader != nullptr;
      continue;
    }
    area++;
    ExpectSameVector(v.color, v.emitColor);
    ExpectSameVector(l.emitColor, v.emitColor);
    EXPECT_EQ(v.plane.dist, l.dist);
    ASSERT_EQ(l.winding->numPoints, v.polygon.numPoints);
    ASSERT_EQ(v.winding->numPoints, v.polygon.numPoints);
    for (int k = 0; k < v.polygon.numPoints; k++) {
      ExpectSameVector(l.winding->p[k], v.polygon.p[k]);
      ExpectSameVector(v.winding->p[k], v.polygon.p[k]);
    }
  }
  // The lamp's top and sides in pieces of 128 units at most, a backsplash light for each side
  // left whole; the fractional intensity is kept by the volume stage only.
  EXPECT_GE(area, 8);
  EXPECT_GT(splash, 0);
  EXPECT_EQ(lights[surfaces]->photons, std::trunc(250.7f * DEFAULT_POINT_SCALE));
  EXPECT_EQ(volume[0]->photons, 250.7f * DEFAULT_POINT_SCALE);
  EXPECT_EQ(volume[1]->type, LIGHT_SPOT);

  // Every winding the lights were built from is released but the one each area light owns,
  // and the lists release those.
  EXPECT_EQ(WindingsInUse() - before, 2 * area);
  ResetLightState();
  EXPECT_EQ(WindingsInUse() - before, area);
  ResetVolumeLightState();
  EXPECT_EQ(WindingsInUse(), before);
}

}  // namespace
