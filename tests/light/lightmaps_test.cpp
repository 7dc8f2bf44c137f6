// The -extra sample mesh of a patch: its columns doubled between the luxels of the lightmap mesh.
#include "light/lightmaps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DoubleMeshColumns, QuarterAndThreeQuarterPointsBetweenNeighbours) {
  // Two rows of three points along x at 0, 16, 48; the normals turn from +z to +x.
  Mesh in;
  in.width = 3;
  in.height = 2;
  in.verts.resize(6);
  const float xs[3] = {0, 16, 48};
  const float normals[3][3] = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
  for (int j = 0; j < 2; j++) {
    for (int i = 0; i < 3; i++) {
      DrawVert& v = in.at(i, j);
      v.xyz[0] = xs[i];
      v.xyz[1] = 10.0f * j;
      for (int k = 0; k < 3; k++) v.normal[k] = normals[i][k];
    }
  }
  Mesh out = DoubleMeshColumns(in);
  ASSERT_EQ(out.width, 6);
  ASSERT_EQ(out.height, 2);
  const float expected[6] = {0, 4, 12, 24, 40, 48};
  for (int j = 0; j < 2; j++) {
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(out.at(i, j).xyz[0], expected[i]) << i;
      EXPECT_EQ(out.at(i, j).xyz[1], 10.0f * j);
    }
  }
  // Between a +z and a +x normal, a quarter of the way: renormalised (0.25, 0, 0.75).
  const DrawVert& q = out.at(3, 0);
  float length = std::sqrt(0.25f * 0.25f + 0.75f * 0.75f);
  EXPECT_NEAR(q.normal[0], 0.25f / length, 1e-6);
  EXPECT_NEAR(q.normal[2], 0.75f / length, 1e-6);
  EXPECT_EQ(out.at(5, 1).normal[0], 1.0f);
}

}  // namespace
