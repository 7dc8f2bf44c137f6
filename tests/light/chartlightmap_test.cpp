// Where the texels of a chart-laid lightmap lie: each on its own chart's triangles, two charts
// side by side in the block kept apart, and texels no triangle is drawn with left off the surface.
#include "light/chartlightmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/levelfile.h"

namespace {

// A floor quad (z = 0, 64 x 32) and a wall quad (x = 0, 32 wide in y, 48 high) of one merged
// surface, 16-unit luxels: the floor's 5 x 3 chart at the block's corner, the wall's 3 x 4 chart
// right of it, in a block of 8 x 5 at (10, 20) of page 0.
LevelSurface FloorAndWall() {
  ResetLevelData();
  const int blockX = 10, blockY = 20;
  struct Corner {
    float x, y, z, u, v;
  };
  const Corner floor[4] = {{0, 0, 0, 0, 0}, {64, 0, 0, 4, 0}, {64, 32, 0, 4, 2}, {0, 32, 0, 0, 2}};
  const Corner wall[4] = {{0, 0, 0, 5, 0}, {0, 0, 48, 5, 3}, {0, 32, 48, 7, 3}, {0, 32, 0, 7, 0}};
  auto add = [&](const Corner& c, float nx, float nz) {
    IncDrawVerts();
    DrawVert& v = level.drawVerts[level.numDrawVerts - 1];
    v.xyz[0] = c.x;
    v.xyz[1] = c.y;
    v.xyz[2] = c.z;
    v.normal[0] = nx;
    v.normal[2] = nz;
    v.lightmap[0] = (c.u + blockX + 0.5f) / LIGHTMAP_SIZE;
    v.lightmap[1] = (c.v + blockY + 0.5f) / LIGHTMAP_SIZE;
  };
  for (const Corner& c : floor) add(c, 0, 1);
  for (const Corner& c : wall) add(c, 1, 0);
  for (int index : {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6})
    AppendLevelRecord(level.drawIndexes, level.numDrawIndexes) = index;
  LevelSurface s = {};
  s.surfaceType = SURFACE_TRIANGLES;
  s.numVerts = 8;
  s.numIndexes = 12;
  s.lightmapNum = 0;
  s.lightmapX = blockX;
  s.lightmapY = blockY;
  s.lightmapWidth = 8;
  s.lightmapHeight = 5;
  s.lightmapVecs[2][2] = 1;  // merged, without a frame
  return s;
}

TEST(ChartTexelFrames, EachTexelLiesOnItsOwnChartsPlane) {
  const LevelSurface s = FloorAndWall();
  ASSERT_TRUE(HasChartLightmap(s));
  const std::vector<TexelFrame> frames = ChartTexelFrames(s);
  ASSERT_EQ(frames.size(), 40u);
  auto at = [&](int x, int y) { return frames[static_cast<size_t>(x) * s.lightmapHeight + y]; };
  const int floorChart = at(0, 0).chart, wallChart = at(5, 0).chart;
  EXPECT_NE(floorChart, wallChart);
  for (int x = 0; x < 8; x++) {
    for (int y = 0; y < 5; y++) {
      const TexelFrame f = at(x, y);
      const bool onFloor = x < 5 && y < 3, onWall = x >= 5 && y < 4;
      if (!onFloor && !onWall) continue;
      ASSERT_TRUE(f.onSurface) << x << " " << y;
      if (onFloor) {
        EXPECT_EQ(f.chart, floorChart) << x << " " << y;
        EXPECT_NEAR(f.position[0], 16.0f * x, 1e-3f);
        EXPECT_NEAR(f.position[1], 16.0f * y, 1e-3f);
        EXPECT_NEAR(f.position[2], 0.0f, 1e-3f);
        EXPECT_NEAR(f.normal[2], 1.0f, 1e-6f);
        EXPECT_NEAR(f.sStep[0], 16.0f, 1e-3f);
        EXPECT_NEAR(f.tStep[1], 16.0f, 1e-3f);
      } else {
        // The texel beside the floor's last column is still the wall's.
        EXPECT_EQ(f.chart, wallChart) << x << " " << y;
        EXPECT_NEAR(f.position[0], 0.0f, 1e-3f);
        EXPECT_NEAR(f.position[1], 16.0f * (x - 5), 1e-3f);
        EXPECT_NEAR(f.position[2], 16.0f * y, 1e-3f);
        EXPECT_NEAR(f.normal[0], 1.0f, 1e-6f);
      }
    }
  }
  // Two luxels below the floor's chart no triangle reaches.
  EXPECT_FALSE(at(0, 4).onSurface);
  EXPECT_EQ(at(0, 4).chart, -1);
}

TEST(ChartTexelFrames, CoordinatesOutsideTheBlockReachNoTexel) {
  LevelSurface s = FloorAndWall();
  for (int i = 0; i < level.numDrawVerts; i++) level.drawVerts[i].lightmap[0] = 5.0f;  // far right of the page
  for (const TexelFrame& f : ChartTexelFrames(s)) EXPECT_FALSE(f.onSurface);
  s.lightmapWidth = s.lightmapHeight = 0;
  EXPECT_TRUE(ChartTexelFrames(s).empty());
}

}  // namespace
