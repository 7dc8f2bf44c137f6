// Patch occluders. The BSP stage does not write patch surfaces yet, so the level holds one
// patch in a single open leaf, set up in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/light/lighttest.h"

namespace {

// A 3 x 3 control grid; raised lifts the middle row into an arch.
void PatchLevel(float raised) {
  ResetAllState();
  LevelShader& shader = AppendLevelRecord(level.shaders, level.numShaders);
  snprintf(shader.shader, sizeof(shader.shader), "textures/light/curve");
  AppendLevelRecord(level.planes, level.numPlanes) = LevelPlane{{0, 0, 1}, -1000};
  AppendLevelRecord(level.nodes, level.numNodes) = LevelNode{0, {-1, -2}, {-1000, -1000, -1000}, {1000, 1000, 1000}};
  AppendLevelRecord(level.leafs, level.numLeafs) =
      LevelLeaf{0, 0, {-1000, -1000, -1000}, {1000, 1000, 1000}, 0, 1, 0, 0};
  AppendLevelRecord(level.leafs, level.numLeafs) =
      LevelLeaf{-1, 0, {-1000, -1000, -1000}, {1000, 1000, 1000}, 0, 0, 0, 0};
  AppendLevelRecord(level.leafSurfaces, level.numLeafSurfaces) = 0;
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      IncDrawVerts();
      DrawVert& v = level.drawVerts[level.numDrawVerts - 1];
      v.xyz[0] = 64.0f * i;
      v.xyz[1] = 64.0f * j;
      v.xyz[2] = j == 1 ? raised : 0.0f;
      v.st[0] = 0.5f * i;
      v.st[1] = 0.5f * j;
    }
  }
  SetDrawSurfaces(1);
  level.drawSurfaces[0] = LevelSurface{0, -1, SURFACE_PATCH, 0, 9, 0, 0, -1, 0, 0, 0, 0, {0, 0, 0}, {}, 3, 3};
  AppendLevelRecord(level.models, level.numModels) = LevelModel{{0, 0, 0}, {128, 128, 64}, 0, 1, 0, 0};
  CheckLevelReferences("patch level");
  PrepareTracing();
}

TEST(PatchOccluders, ShadowOnlyWithPatchShadows) {
  struct Case {
    const char* name;
    float raised;
    int minFacets;
  };
  for (const Case& c : {Case{"flat", 0, 1}, Case{"arch", 64, 4}}) {
    SCOPED_TRACE(c.name);
    PatchLevel(c.raised);
    const OccluderSurface* o = SurfaceOccluder(0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->isPatch, 1);
    EXPECT_GE(o->numFacets, c.minFacets);
    RayResult r;
    std::unique_ptr<RayWork> work = NewRayWork();
    for (int shadows : {0, 1}) {
      work->patchShadows = shadows;
      // Down through the middle of the patch, from above its highest point.
      TraceRay({70, 60, 200}, {66, 62, -50}, r, false, *work);
      EXPECT_EQ(r.passSolid, shadows);
      EXPECT_EQ(r.filter[0], shadows ? 0.0f : 1.0f);
      if (shadows && c.raised == 0) {
        EXPECT_NEAR(r.hit[2], 0.1f, 0.01f);
      }
      // Beside it: never blocked.
      TraceRay({300, 60, 200}, {300, 62, -50}, r, false, *work);
      EXPECT_EQ(r.passSolid, 0);
    }
  }
}

}  // namespace
