// The patch mesh library: subdivision by error, straight-line removal, quads, the curve
// projection, normals, splitting along a plane, and calls from worker threads.
#include "compiler/mesh/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/state.h"
#include "common/threads.h"
#include "compiler/mesh/meshcurve.h"
#include "compiler/mesh/meshsplit.h"
#include "compiler/mesh/meshsubdivide.h"
#include "tests/support/testsupport.h"

namespace {

// A grid whose point (column i, row j) is at position(i, j).
template <typename F>
Mesh Grid(int width, int height, F position) {
  Mesh m;
  m.width = width;
  m.height = height;
  m.verts.resize(width * height);
  for (int j = 0; j < height; j++) {
    for (int i = 0; i < width; i++) {
      Vec3 p = position(i, j);
      DrawVert& v = m.at(i, j);
      for (int k = 0; k < 3; k++) v.xyz[k] = p[k];
      v.st[0] = static_cast<float>(i);
      v.st[1] = static_cast<float>(j);
    }
  }
  return m;
}

// A flat grid in z = 0 with the given spacing.
Mesh Flat(int width, int height, float spacing) {
  return Grid(width, height, [&](int i, int j) { return Vec3{i * spacing, j * spacing, 0}; });
}

Vec3 Normal(const DrawVert& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

std::vector<int> Columns(const MeshSourceTables& t, int n) {
  return std::vector<int>(t.meshSourceColumn, t.meshSourceColumn + n);
}

// A cylinder of radius 64 around the z axis: `columns` points on the circle (the last one
// back at the first), three rows up to z = 64.
Mesh Cylinder(int columns) {
  float step = 2.0f * static_cast<float>(M_PI) / (columns - 1);
  return Grid(columns, 3, [&](int i, int j) {
    float angle = i == columns - 1 ? 0.0f : step * i;  // the seam point exactly
    return Vec3{64.0f * std::cos(angle), 64.0f * std::sin(angle), 32.0f * j};
  });
}

TEST(MeshSubdivision, ByError) {
  struct Case {
    const char* name;
    Mesh in;
    float maxError, minLength;
    int width, height;
    std::vector<int> columns;
  };
  // Three control points on a line 50 apart need one split (25 apart, within 32).
  Mesh row = Grid(3, 1, [](int i, int) { return Vec3{50.0f * i, 0, 0}; });
  // A bump whose middle control point lies 20 above its flat corners bends by 10 along its
  // middle row; the rows, checked over the widened columns, bend by only 5.
  Mesh bump = Grid(3, 3, [](int i, int j) { return Vec3{16.0f * i, 16.0f * j, i == 1 && j == 1 ? 20.0f : 0}; });
  std::vector<Case> cases = {
      {"flat with exact midpoints", Flat(3, 3, 16), 8, 32, 3, 3, {0, 1, 2}},
      {"long straight row", row, 8, 32, 5, 1, {0, 0, 1, 1, 2}},
      {"bump", bump, 8, 32, 5, 3, {0, 0, 1, 1, 2}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSourceTables tables;
    Mesh out = SubdivideMeshByError(c.in, c.maxError, c.minLength, &tables);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(Columns(tables, c.width), c.columns);
  }
  // The long row's points are now evenly 25 apart.
  Mesh out = SubdivideMeshByError(row, 8, 32);
  for (int i = 0; i < out.width; i++) EXPECT_FLOAT_EQ(out.at(i, 0).xyz[0], 25.0f * i);
}

TEST(MeshSubdivision, NeverGrowsPast127PointsAndKeepsItsTables) {
  // The largest control grid with spans far above minLength: both directions stop at 127.
  Mesh big = Grid(31, 31, [](int i, int j) { return Vec3{100.0f * i, 100.0f * j, (i * j) % 7 * 50.0f}; });
  MeshSourceTables tables;
  Mesh out = SubdivideMeshByError(big, 0.01f, 1, &tables);
  EXPECT_EQ(out.width, 127);
  EXPECT_EQ(out.height, 127);
  // Sources never decrease and end at the last control column and row.
  for (int k = 1; k < 127; k++) {
    EXPECT_LE(tables.meshSourceColumn[k - 1], tables.meshSourceColumn[k]);
    EXPECT_LE(tables.meshSourceRow[k - 1], tables.meshSourceRow[k]);
  }
  EXPECT_EQ(tables.meshSourceColumn[126], 30);
  EXPECT_EQ(tables.meshSourceRow[126], 30);

  Mesh straight = RemoveStraightMeshLines(out, &tables);
  EXPECT_LE(straight.width, 127);
  std::vector<int> widths, heights;
  Mesh quads = SubdivideMeshQuads(straight, 1, 128, &widths, &heights, &tables);
  EXPECT_LE(quads.width, 128);
  EXPECT_LE(quads.height, 128);
  EXPECT_EQ(static_cast<int>(widths.size()), straight.width - 1);
}

TEST(MeshSubdivision, StraightLinesOfAFlatGridAreRemoved) {
  MeshSourceTables tables;
  Mesh fine = SubdivideMeshByError(Flat(5, 5, 16), 8, 32, &tables);
  Mesh out = RemoveStraightMeshLines(fine, &tables);
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(Columns(tables, 2), (std::vector<int>{0, 4}));
  EXPECT_EQ(tables.meshSourceRow[1], 4);
  EXPECT_FLOAT_EQ(out.at(1, 1).xyz[0], 64.0f);
  EXPECT_FLOAT_EQ(out.at(1, 1).xyz[1], 64.0f);
  // A bent line stays.
  Mesh bump = Grid(3, 1, [](int i, int) { return Vec3{16.0f * i, 0, i == 1 ? 1.0f : 0}; });
  EXPECT_EQ(RemoveStraightMeshLines(bump).width, 3);
}

TEST(MeshSubdivision, Quads) {
  struct Case {
    const char* name;
    float span, minLength;
    int maxSize;
    int width, tableEntry;
  };
  const Case cases[] = {
      {"two extra columns", 40, 16, 128, 4, 3},
      {"shorter than one piece", 10, 16, 128, 2, 1},
      {"held to maxSize", 1000, 1, 8, 8, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh two = Grid(2, 2, [&](int i, int j) { return Vec3{c.span * i, 0.5f * j, 0}; });
    std::vector<int> widths, heights;
    MeshSourceTables tables;
    SubdivideMeshByError(two, 8, 999, &tables);
    Mesh out = SubdivideMeshQuads(two, c.minLength, c.maxSize, &widths, &heights, &tables);
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(widths, std::vector<int>{c.tableEntry});
    EXPECT_EQ(heights, std::vector<int>{1});
    // Inserted columns are even blends and derive from the column left of them.
    for (int i = 0; i < out.width; i++) {
      EXPECT_NEAR(out.at(i, 0).xyz[0], c.span * i / (out.width - 1), 1e-3) << i;
      EXPECT_EQ(tables.meshSourceColumn[i], i == out.width - 1 ? 1 : 0) << i;
    }
  }
  RunResult r = RunInChild([](void*) { SubdivideMeshQuads(Flat(3, 3, 8), 16, 129); }, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("SubdivideMeshQuads: maxsize > MAX_EXPANDED_AXIS"), std::string::npos) << r.output;
}

TEST(MeshSubdivision, InputsLargerThanTheWorkingGridAreRefused) {
  RunResult r = RunInChild([](void*) { RemoveStraightMeshLines(Flat(129, 3, 8)); }, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("RemoveStraightMeshLines: a mesh of 129 x 3 points exceeds MAX_EXPANDED_AXIS"),
            std::string::npos)
      << r.output;
}

TEST(MeshCurve, ProjectionPutsControlPointsOnTheSurface) {
  Mesh bump = Grid(3, 3, [](int i, int j) { return Vec3{16.0f * i, 16.0f * j, i == 1 && j == 1 ? 16.0f : 0}; });
  Mesh original = bump;
  ProjectMeshOntoCurve(bump);
  // The middle of a biquadratic patch with only its centre control point raised.
  EXPECT_FLOAT_EQ(bump.at(1, 1).xyz[2], 4.0f);
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      if (i == 1 && j == 1) continue;
      EXPECT_FLOAT_EQ(bump.at(i, j).xyz[2], 0.0f);
      EXPECT_FLOAT_EQ(bump.at(i, j).xyz[0], original.at(i, j).xyz[0]);
    }
  }
  // A grid of even size keeps its last odd line (no neighbour after it).
  Mesh even = Grid(2, 2, [](int i, int j) { return Vec3{8.0f * i, 8.0f * j, 3.0f}; });
  ProjectMeshOntoCurve(even);
  EXPECT_FLOAT_EQ(even.at(1, 1).xyz[2], 3.0f);
}

TEST(MeshCurve, NormalsOfAFlatGridAndAcrossACylinderSeam) {
  Mesh flat = Flat(3, 3, 16);
  ComputeMeshNormals(flat);
  for (const DrawVert& v : flat.verts) {
    EXPECT_FLOAT_EQ(v.normal[0], 0.0f);
    EXPECT_FLOAT_EQ(v.normal[1], 0.0f);
    EXPECT_NEAR(v.normal[2], 1.0f, 1e-6);
  }
  // A closed cylinder: the seam columns see their neighbours on both sides of the seam and get
  // the same radial normal, as every other column.
  Mesh closed = Cylinder(9);
  ComputeMeshNormals(closed);
  for (int j = 0; j < closed.height; j++) {
    Vec3 first = Normal(closed.at(0, j)), last = Normal(closed.at(closed.width - 1, j));
    EXPECT_NEAR(DotProduct(first, last), 1.0f, 1e-5) << j;
    EXPECT_NEAR(std::fabs(first[0]), 1.0f, 1e-5) << j;  // radial at angle 0
    EXPECT_NEAR(first[2], 0.0f, 1e-5) << j;
  }
}

TEST(MeshCopies, SwapReverseMidpointAndBlend) {
  Mesh m = Grid(3, 2, [](int i, int j) { return Vec3{static_cast<float>(i), static_cast<float>(j), 0}; });
  Mesh swapped = SwapMeshAxes(m);
  ASSERT_EQ(swapped.width, 2);
  ASSERT_EQ(swapped.height, 3);
  EXPECT_FLOAT_EQ(swapped.at(1, 2).xyz[0], 2.0f);  // column 1 of row 2 = column 2 of row 1
  EXPECT_FLOAT_EQ(swapped.at(1, 2).xyz[1], 1.0f);
  ReverseMeshRows(m);
  EXPECT_FLOAT_EQ(m.at(0, 1).xyz[0], 2.0f);
  EXPECT_FLOAT_EQ(m.at(1, 1).xyz[0], 1.0f);

  DrawVert a = {}, b = {};
  a.color[0] = 255;
  b.color[0] = 254;
  a.color[1] = 10;
  b.color[1] = 13;
  a.normal[2] = 1;
  b.normal[0] = 1;
  b.xyz[0] = 10;
  DrawVert mid = MeshMidpoint(a, b);
  EXPECT_EQ(mid.color[0], 254);  // (255 + 254) >> 1
  EXPECT_EQ(mid.color[1], 11);
  EXPECT_FLOAT_EQ(mid.xyz[0], 5.0f);
  EXPECT_FLOAT_EQ(VectorLength(Normal(mid)), 0.0f);
  DrawVert blend = BlendDrawVerts(a, b, 0.5f);
  EXPECT_EQ(blend.color[1], 11);  // 11.5 truncated
  EXPECT_NEAR(VectorLength(Normal(blend)), 1.0f, 1e-6);

  Vec3 p = ProjectPointOnLine({5, 3, 0}, {0, 0, 0}, {10, 0, 0});
  EXPECT_FLOAT_EQ(p[0], 5.0f);
  EXPECT_FLOAT_EQ(p[1], 0.0f);
}

TEST(MeshSplit, AlongOneColumnOrRow) {
  Mesh patch = Flat(3, 3, 32);  // x and y from 0 to 64
  struct Case {
    const char* name;
    Vec3 normal;
    float dist;
    int frontWidth, backWidth;  // 0: none
  };
  const Case cases[] = {
      // Between the second and third columns: the back part of width 2 gets padded to 3.
      {"between columns 1 and 2", {-1, 0, 0}, -48, 3, 3},
      {"in front entirely", {1, 0, 0}, -10, 3, 0},
      {"behind entirely", {1, 0, 0}, 100, 0, 3},
      {"lying in the plane counts as behind", {0, 0, 1}, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshSplit split = SplitMeshAlongPlane(patch, c.normal, c.dist);
    EXPECT_EQ(split.front ? split.front->width : 0, c.frontWidth);
    EXPECT_EQ(split.back ? split.back->width : 0, c.backWidth);
    if (split.front && split.back) {
      // The crossing points lie on the plane and close both parts.
      EXPECT_FLOAT_EQ(split.front->at(2, 1).xyz[0], 48.0f);
      EXPECT_FLOAT_EQ(split.back->at(0, 1).xyz[0], 48.0f);
      EXPECT_FLOAT_EQ(split.back->at(1, 1).xyz[0], 48.0f);
    }
  }
  // Crossing the rows: the grid is turned and split the same way.
  MeshSplit turned = SplitMeshAlongPlane(patch, {0, 1, 0}, 16);
  ASSERT_TRUE(turned.front && turned.back);
  EXPECT_EQ(turned.front->height, 3);
  for (const DrawVert& v : turned.front->verts) EXPECT_GE(v.xyz[1], 16.0f - 1e-3f);
  for (const DrawVert& v : turned.back->verts) EXPECT_LE(v.xyz[1], 16.0f + 1e-3f);

  CaptureOutput out;
  Vec3 diagonal = {1, 1, 0};
  NormalizeVector(diagonal);
  MeshSplit whole = SplitMeshAlongPlane(patch, diagonal, 45);
  EXPECT_TRUE(whole.front && !whole.back);
  EXPECT_NE(out.text().find("multiple crossing points for patch -- can't clip\n"), std::string::npos) << out.text();
}

TEST(MeshSplit, BothPartsOfAWideGridAreChecked) {
  // 32 columns crossing between the first two: the first part is small, the second 32 + 1.
  RunResult r = RunInChild(
      [](void*) {
        Mesh wide = Flat(32, 3, 8);
        SplitMeshAlongPlane(wide, {-1, 0, 0}, -4);
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("MAX_PATCH_SIZE after split"), std::string::npos) << r.output;
  // The widest odd grid splits anywhere within the limit.
  for (float x : {4.0f, 120.0f, 236.0f}) {
    MeshSplit split = SplitMeshAlongPlane(Flat(31, 3, 8), {-1, 0, 0}, -x);
    ASSERT_TRUE(split.front && split.back) << x;
    EXPECT_LE(split.front->width, MAX_PATCH_SIZE);
    EXPECT_LE(split.back->width, MAX_PATCH_SIZE);
    EXPECT_EQ(split.front->width & 1, 1);
    EXPECT_EQ(split.back->width & 1, 1);
  }
}

// Worker threads subdividing their own meshes with their own tables get what one thread gets.
struct ThreadedSubdivision {
  std::vector<Mesh> inputs;
  std::vector<Mesh> outputs;
  std::vector<MeshSourceTables> tables;
};
void SubdivideItem(ThreadedSubdivision& work, int i) {
  MeshSourceTables& t = work.tables[i];
  Mesh m = SubdivideMeshByError(work.inputs[i], 8, 999, &t);
  ProjectMeshOntoCurve(m);
  ComputeMeshNormals(m);
  Mesh straight = RemoveStraightMeshLines(m, &t);
  work.outputs[i] = SubdivideMeshQuads(straight, 4 + i % 5, 128, nullptr, nullptr, &t);
}

TEST(MeshThreads, WorkersGetTheSameResultsAsOneThread) {
  ResetAllState();
  ThreadedSubdivision work;
  for (int i = 0; i < 64; i++) {
    work.inputs.push_back(Grid(3 + 2 * (i % 4), 5, [&](int c, int r) {
      return Vec3{20.0f * c, 20.0f * r, static_cast<float>((c * 7 + r * 3 + i) % 11) * 6};
    }));
  }
  auto run = [&](int threads) {
    settings.numthreads = threads;
    work.outputs.assign(work.inputs.size(), Mesh{});
    work.tables.assign(work.inputs.size(), MeshSourceTables{});
    RunWorkItems(static_cast<int>(work.inputs.size()), false, [&work](int i) { SubdivideItem(work, i); });
    return work;
  };
  ThreadedSubdivision one = run(1);
  ThreadedSubdivision many = run(8);
  for (size_t i = 0; i < work.inputs.size(); i++) {
    ASSERT_EQ(one.outputs[i].width, many.outputs[i].width) << i;
    ASSERT_EQ(one.outputs[i].height, many.outputs[i].height) << i;
    EXPECT_EQ(0, memcmp(one.outputs[i].verts.data(), many.outputs[i].verts.data(),
                        one.outputs[i].verts.size() * sizeof(DrawVert)))
        << i;
    EXPECT_EQ(0, memcmp(&one.tables[i], &many.tables[i], sizeof(MeshSourceTables))) << i;
  }
  ResetAllState();
}

}  // namespace
