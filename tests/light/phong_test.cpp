// Phong shading (zcomp_shadeangle) through the binary: a column of twelve faces lit from one
// side shows steps between its faces in its lightmap, and none with a shade angle.
#include "light/phong.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "light/chartlightmap.h"
#include "tests/light/lighttest.h"
#include "tests/support/mapsource.h"

namespace {

using lighttest::Entity;
using lighttest::HasBlock;
using lighttest::HollowRoom;
using lighttest::LightFixture;
using lighttest::LightLevel;
using lighttest::Texel;
using lighttest::TexelPoint;
using lighttest::World;

constexpr int kFaces = 12;
constexpr float kRadius = 256, kCentreX = 512, kCentreY = 512, kTop = 128;

// A brush of kFaces upright faces around the centre (a column standing on the floor).
std::string Column(const std::string& texture) {
  std::string text = "{\n";
  const std::string rest = texture + " 0 0 0 0.5 0.5";
  for (int k = 0; k < kFaces; k++) {
    const double a = 2 * M_PI * k / kFaces;
    const double n[2] = {std::cos(a), std::sin(a)};
    const double p[3] = {kCentreX + kRadius * n[0], kCentreY + kRadius * n[1], 0};
    // (p + 64u) (p) (p + 64v) with u the tangent, v up: u x v is the outward normal.
    char line[256];
    snprintf(line, sizeof(line), "( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) ", p[0] - 64 * n[1],
             p[1] + 64 * n[0], p[2], p[0], p[1], p[2], p[0], p[1], p[2] + 64);
    text += line + rest + "\n";
  }
  text += mapsource::AxialSide(2, 1, kTop, rest) + "\n" + mapsource::AxialSide(2, -1, 0, rest) + "\n";
  return text + "}\n";
}

// The steepest change of light between neighbouring texels around the column (the difference
// over the angle between them, per radian).
struct Steps {
  double acrossFaces = 0;  // of two texels on two faces
  double withinFaces = 0;  // of two on one face
  int texels = 0;
};

// A texel of the column's lit side at half its height: its angle around the column, its face and
// its red value.
struct Sample {
  double angle;
  int face;
  int red;
};

// Keeps the texel at p of a face whose normal is at faceAngle when it lies half way up the column
// on the lit side, over the face itself (not over the block beyond its edges).
void KeepTexel(std::vector<Sample>& ring, const Vec3& p, double faceAngle, int red) {
  if (std::fabs(faceAngle) > 1.2 || std::fabs(p[2] - kTop / 2) > 8) return;
  const double angle = std::atan2(p[1] - kCentreY, p[0] - kCentreX);
  if (std::fabs(std::remainder(angle - faceAngle, 2 * M_PI)) > M_PI / kFaces) return;
  ring.push_back({angle, static_cast<int>(std::lround(faceAngle / (2 * M_PI / kFaces))), red});
}

Vec3 VertexAt(const LevelSurface& s, int v) {
  const float* p = level.drawVerts[s.firstVert + v].xyz;
  return {p[0], p[1], p[2]};
}

// Walks the column's texels at half its height around the lit side (faces with a frame, or the
// charts of a merged surface), in the order of their angle, and finds the steepest changes
// between neighbours.
Steps ColumnSteps() {
  std::vector<Sample> ring;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (!HasBlock(s)) continue;
    if (HasChartLightmap(s)) {
      const std::vector<TexelFrame> frames = ChartTexelFrames(s);
      for (int a = 0; a < s.lightmapWidth; a++) {
        for (int b = 0; b < s.lightmapHeight; b++) {
          const TexelFrame& t = frames[static_cast<size_t>(a) * s.lightmapHeight + b];
          if (!t.onSurface) continue;
          const Vec3 n = CrossProduct(VectorSubtract(VertexAt(s, t.corners[2]), VertexAt(s, t.corners[0])),
                                      VectorSubtract(VertexAt(s, t.corners[1]), VertexAt(s, t.corners[0])));
          if (std::fabs(n[2]) > 0.01f * VectorLength(n)) continue;  // the top
          KeepTexel(ring, t.position, std::atan2(n[1], n[0]), Texel(s, a, b)[0]);
        }
      }
      continue;
    }
    if (std::fabs(s.lightmapVecs[2][2]) > 0.01f) continue;
    const double faceAngle = std::atan2(s.lightmapVecs[2][1], s.lightmapVecs[2][0]);
    for (int a = 0; a < s.lightmapWidth; a++)
      for (int b = 0; b < s.lightmapHeight; b++) KeepTexel(ring, TexelPoint(s, a, b), faceAngle, Texel(s, a, b)[0]);
  }
  std::sort(ring.begin(), ring.end(), [](const Sample& x, const Sample& y) { return x.angle < y.angle; });
  Steps steps;
  steps.texels = static_cast<int>(ring.size());
  for (size_t k = 1; k < ring.size(); k++) {
    const double slope = std::abs(ring[k].red - ring[k - 1].red) / (ring[k].angle - ring[k - 1].angle);
    double& largest = ring[k].face == ring[k - 1].face ? steps.withinFaces : steps.acrossFaces;
    largest = std::max(largest, slope);
  }
  return steps;
}

// The column's faces as they are, and merged into one surface by -meta (zcomp_nonplanar), whose
// lightmap is laid out in charts.
TEST(Phong, AColumnOfFacesIsLitWithoutStepsBetweenThem) {
  for (const bool meta : {false, true}) {
    SCOPED_TRACE(meta ? "-meta" : "faces");
    Steps steps[2];
    const std::string keys = meta ? "zcomp_nonplanar\n" : "";
    const std::string shaders[2] = {"textures/light/column\n{\n" + keys + "}\n",
                                    "textures/light/column\n{\n" + keys + "zcomp_shadeangle 45\n}\n"};
    for (int k = 0; k < 2; k++) {
      LightFixture f;
      f.Shaders(shaders[k]);
      f.Compile(World(HollowRoom(0, 0, 0, 1536, 1024, 192) + Column("light/column")) +
                    Entity({{"classname", "light"}, {"origin", "1450 512 64"}, {"light", "12000"}}),
                "level", meta ? std::vector<std::string>{"-meta"} : std::vector<std::string>{});
      ASSERT_FALSE(HasFatalFailure());
      LightLevel(f, {});
      ASSERT_FALSE(HasFatalFailure());
      steps[k] = ColumnSteps();
      if (meta) {
        int charts = 0;
        for (int i = 0; i < level.numDrawSurfaces; i++) charts += HasChartLightmap(level.drawSurfaces[i]);
        EXPECT_GT(charts, 0);
      }
      EXPECT_GT(steps[k].texels, 25);
    }
    // Faces 30 degrees apart: without smoothing the light jumps at every edge, far more steeply
    // than from one texel to the next on a face; smoothed, an edge is no steeper than the faces.
    EXPECT_GT(steps[0].acrossFaces, 3 * steps[0].withinFaces);
    EXPECT_LE(steps[1].acrossFaces, 1.2 * steps[1].withinFaces);
    EXPECT_LT(steps[1].acrossFaces, steps[0].acrossFaces / 2);
  }
}

// The smoothed normals of a vertex: the faces of its shader meeting there within the angle, each
// plane once; a face beyond the angle (the column's top) keeps its own normal.
TEST(Phong, VertexNormalsMeanTheFacesWithinTheAngle) {
  LightFixture f;
  f.Shaders("textures/light/column\n{\nzcomp_shadeangle 45\n}\n");
  f.Compile(World(HollowRoom(0, 0, 0, 1024, 1024, 192) + Column("light/column")) +
            Entity({{"classname", "light"}, {"origin", "980 512 64"}}));
  ASSERT_FALSE(HasFatalFailure());
  f.Load();
  std::vector<const ShaderInfo*> shaders(level.numDrawSurfaces);
  for (int i = 0; i < level.numDrawSurfaces; i++)
    shaders[i] = FindShaderInfo(level.shaders[level.drawSurfaces[i].shaderNum].shader);
  const std::vector<std::vector<Vec3>> normals = SmoothVertexNormals(shaders);
  int sides = 0, tops = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (shaders[i]->shadeAngle == 0.0f || s.numVerts == 0) {
      EXPECT_TRUE(normals[i].empty());
      continue;
    }
    ASSERT_EQ(static_cast<int>(normals[i].size()), s.numVerts);
    const Vec3 plane = {s.lightmapVecs[2][0], s.lightmapVecs[2][1], s.lightmapVecs[2][2]};
    for (int v = 0; v < s.numVerts; v++) {
      const Vec3& n = normals[i][v];
      EXPECT_NEAR(VectorLength(n), 1.0f, 1e-5f);
      if (plane[2] > 0.99f) {
        tops++;
        EXPECT_EQ(n[2], 1.0f);  // exactly its own
        continue;
      }
      // An upright face's corner lies on an edge between two faces: the normal halfway.
      sides++;
      EXPECT_NEAR(n[2], 0.0f, 1e-6f);
      EXPECT_NEAR(DotProduct(n, plane), std::cos(M_PI / kFaces), 1e-4);
    }
  }
  EXPECT_GE(sides, 4 * kFaces);
  EXPECT_GT(tops, 0);
}

}  // namespace
