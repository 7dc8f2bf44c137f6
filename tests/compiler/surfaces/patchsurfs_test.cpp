// Patch surfaces: one per patch, level-of-detail groups of touching patches, curve normals.
#include "compiler/surfaces/patchsurfs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"
#include "compiler/map/patch.h"
#include "compiler/mesh/meshsubdivide.h"
#include "tests/compiler/surfaces/fixtures.h"
#include "tests/support/testsupport.h"

namespace surfacetest {
namespace {

using PointFn = std::function<Vec3(int column, int row)>;

class PatchSurfaces : public SurfaceTest {
 protected:
  void SetUp() override {
    SurfaceTest::SetUp();
    curve = Shader("textures/base/curve");
  }
  void TearDown() override {
    for (Entity& e : testEntities) {
      ReleasePatchList(e.patches);
      e.patches = nullptr;
    }
    SurfaceTest::TearDown();
  }
  // Adds a patch of width x height points to the entity, at the head of its list as the map
  // reader does.
  MapPatch* AddPatch(Entity* e, int width, int height, const PointFn& point) {
    MapPatch* p = static_cast<MapPatch*>(calloc(1, sizeof(MapPatch)));
    p->mesh = NewMesh(width, height);
    for (int j = 0; j < height; j++) {
      for (int i = 0; i < width; i++) {
        Vec3 v = point(i, j);
        for (int k = 0; k < 3; k++) p->mesh->at(i, j).xyz[k] = v[k];
      }
    }
    p->shader = curve;
    p->next = e->patches;
    e->patches = p;
    return p;
  }
  // A flat 3 x 3 patch in z = height over the square from (x, y), `size` wide.
  MapPatch* Square(Entity* e, float x, float y, float size, float height = 0) {
    return AddPatch(e, 3, 3, [=](int i, int j) { return Vec3{x + size / 2 * i, y + size / 2 * j, height}; });
  }
  ShaderInfo* curve = nullptr;
};

TEST_F(PatchSurfaces, LevelOfDetailGroups) {
  struct Case {
    const char* name;
    std::vector<Vec3> corners;  // of 64-unit squares
    int groups;
  };
  const Case cases[] = {
      {"sharing an edge", {{0, 0, 0}, {64, 0, 0}}, 1},
      // Corners within 1 unit on every axis count as touching.
      {"corners nearly meet", {{0, 0, 0}, {64.9f, 64.9f, 0.9f}}, 1},
      {"one unit apart", {{0, 0, 0}, {65, 0, 0}}, 2},
      // A touches B and B touches C: one group although A and C are far apart.
      {"a chain", {{0, 0, 0}, {64, 0, 0}, {128, 0, 0}}, 1},
      {"two chains", {{0, 0, 0}, {500, 0, 0}, {64, 0, 0}, {436, 0, 0}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDrawSurfs();
    Entity* e = EntityWith({});
    for (const Vec3& corner : c.corners) Square(e, corner[0], corner[1], 64, corner[2]);
    CaptureOutput out;
    settings.verbose = true;
    PatchMapDrawSurfs(e);
    settings.verbose = false;
    EXPECT_NE(out.text().find(std::to_string(c.corners.size()) + " patches\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find(std::to_string(c.groups) + " patch LOD groups\n"), std::string::npos) << out.text();
    ASSERT_EQ(drawSurfTable.numMapDrawSurfs, static_cast<int>(c.corners.size()));
    // Surfaces of one group carry the same bounds, those of the whole group.
    for (int i = 0; i < drawSurfTable.numMapDrawSurfs; i++) {
      const DrawSurf& ds = drawSurfTable.mapDrawSurfs[i];
      EXPECT_TRUE(ds.isPatch);
      EXPECT_EQ(ds.numVerts, ds.patchWidth * ds.patchHeight);
      EXPECT_EQ(ds.lightmapNum, -1);
      EXPECT_EQ(ds.fogNum, -1);
      Vec3 mins = ds.lightmapVecs[0], maxs = ds.lightmapVecs[1];
      for (int k = 0; k < 3; k++) {
        EXPECT_LE(mins[k], ds.verts[0].xyz[k]);
        EXPECT_GE(maxs[k], ds.verts[ds.numVerts - 1].xyz[k]);
      }
    }
    if (c.groups == 1) {
      for (int i = 1; i < drawSurfTable.numMapDrawSurfs; i++) {
        for (int v = 0; v < 2; v++) {
          for (int k = 0; k < 3; k++)
            EXPECT_EQ(drawSurfTable.mapDrawSurfs[i].lightmapVecs[v][k],
                      drawSurfTable.mapDrawSurfs[0].lightmapVecs[v][k]);
        }
      }
    }
  }
}

TEST_F(PatchSurfaces, SurfacesFollowThePatchListAndKeepControlPositions) {
  Entity* e = EntityWith({});
  MapPatch* first = Square(e, 0, 0, 64);
  // A bump whose curve normals are not the flat ones.
  MapPatch* bump = AddPatch(e, 5, 3, [](int i, int j) {
    return Vec3{200.0f + 16 * i, 16.0f * j, (i == 1 || i == 3) && j == 1 ? 24.0f : 0.0f};
  });
  PatchMapDrawSurfs(e);
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 2);
  // The list runs from the last patch read: the bump's surface comes first.
  EXPECT_EQ(drawSurfTable.mapDrawSurfs[0].patch, bump);
  EXPECT_EQ(drawSurfTable.mapDrawSurfs[1].patch, first);
  EXPECT_EQ(drawSurfTable.mapDrawSurfs[0].shader, curve);
  EXPECT_EQ(drawSurfTable.mapDrawSurfs[0].patchWidth, 5);
  EXPECT_EQ(drawSurfTable.mapDrawSurfs[0].patchHeight, 3);
  EXPECT_TRUE(first->grouped && bump->grouped);
  const DrawVert& middle = drawSurfTable.mapDrawSurfs[0].verts[1 * 5 + 1];
  EXPECT_FLOAT_EQ(middle.xyz[2], 24.0f);  // the control point, not the curve point
  // The normal of the curve, written back into the patch's own grid too.
  EXPECT_NEAR(middle.normal[2], 1.0f, 1e-5);
  EXPECT_EQ(bump->mesh->at(1, 1).normal[2], middle.normal[2]);
  const DrawVert& slope = drawSurfTable.mapDrawSurfs[0].verts[1 * 5 + 0];
  EXPECT_GT(std::fabs(slope.normal[0]), 0.1f);
  for (int i = 0; i < 9; i++) EXPECT_NEAR(drawSurfTable.mapDrawSurfs[1].verts[i].normal[2], 1.0f, 1e-6);
}

TEST_F(PatchSurfaces, PatchesSharingAnEdgeSubdivideItAlike) {
  // Two arches side by side along y, sharing the column at y = 64.
  auto arch = [](float y0) {
    return [y0](int i, int j) { return Vec3{64.0f * i, y0 + 32.0f * j, i == 1 ? 96.0f : 0.0f}; };
  };
  Entity* e = EntityWith({});
  AddPatch(e, 3, 3, arch(0));
  AddPatch(e, 3, 3, arch(64));
  PatchMapDrawSurfs(e);
  ASSERT_EQ(drawSurfTable.numMapDrawSurfs, 2);
  Mesh meshes[2];
  for (int s = 0; s < 2; s++) {
    const DrawSurf& ds = drawSurfTable.mapDrawSurfs[s];
    meshes[s] = SubdivideMeshByError(MeshFromVerts(ds.patchWidth, ds.patchHeight, ds.verts), 8, 32);
  }
  ASSERT_EQ(meshes[0].width, meshes[1].width);
  // Surface 0 is the second patch (y from 64): its first row is surface 1's last.
  const Mesh &upper = meshes[0], &lower = meshes[1];
  for (int i = 0; i < upper.width; i++) {
    for (int k = 0; k < 3; k++) EXPECT_EQ(upper.at(i, 0).xyz[k], lower.at(i, lower.height - 1).xyz[k]) << i;
  }
}

}  // namespace
}  // namespace surfacetest
