#include "compiler/surfaces/patchmeta.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "compiler/mesh/mesh.h"
#include "compiler/mesh/meshcurve.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/lightmaps.h"

namespace {

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

// A patch of whole quadratic spans whose control points are all numbers.
bool Tessellable(const DrawSurf* ds) {
  int w = ds->patchWidth, h = ds->patchHeight;
  if (!ds->isPatch || ds->numVerts <= 0 || w < 3 || h < 3 || w % 2 == 0 || h % 2 == 0 || w * h != ds->numVerts)
    return false;
  for (int i = 0; i < ds->numVerts; i++)
    for (float x : ds->verts[i].xyz)
      if (!std::isfinite(x)) return false;
  return true;
}

// One patch's spans: its column spans first, then its row spans, as variables of the set below.
struct PatchSpans {
  int surface;
  int firstVariable;
  int columnSpans, rowSpans;
};

// Variables that must take the same steps, joined where patches share a border curve.
struct StepSets {
  std::vector<int> parent;
  std::vector<int> steps;  // the most any member needs, kept at each root
  int Find(int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  }
  void Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    parent[b] = a;
    steps[a] = std::max(steps[a], steps[b]);
  }
};

// A border curve by its three control points, first the end that sorts lower.
using CurveKey = std::array<float, 9>;
CurveKey KeyOfCurve(const DrawVert& a, const DrawVert& b, const DrawVert& c) {
  const DrawVert* first = &a;
  const DrawVert* last = &c;
  if (std::lexicographical_compare(c.xyz, c.xyz + 3, a.xyz, a.xyz + 3)) std::swap(first, last);
  CurveKey key;
  for (int k = 0; k < 3; k++) {
    key[k] = first->xyz[k];
    key[3 + k] = b.xyz[k];
    key[6 + k] = last->xyz[k];
  }
  return key;
}

float SecondDifference(const DrawVert& a, const DrawVert& b, const DrawVert& c) {
  Vec3 d = VectorAdd(VectorSubtract(Position(a), VectorScale(Position(b), 2.0f)), Position(c));
  return VectorLength(d);
}

// The quadratic through three control points at parameter t, the end points weighed first so that
// the same curve walked the other way gives the same bits.
float Quadratic(float a, float b, float c, float t) {
  float s = 1.0f - t;
  return (s * s * a + t * t * c) + 2.0f * s * t * b;
}

DrawVert EvaluateCurve(const DrawVert& a, const DrawVert& b, const DrawVert& c, float t) {
  DrawVert v = {};
  for (int k = 0; k < 3; k++) v.xyz[k] = Quadratic(a.xyz[k], b.xyz[k], c.xyz[k], t);
  for (int k = 0; k < 2; k++) v.st[k] = Quadratic(a.st[k], b.st[k], c.st[k], t);
  return v;
}

// The parameters along a row of spans: span k cut into steps[k] equal steps.
std::vector<std::pair<int, float>> SpanParameters(const std::vector<int>& steps) {
  std::vector<std::pair<int, float>> params;
  for (size_t k = 0; k < steps.size(); k++) {
    for (int i = 0; i < steps[k]; i++)
      params.push_back({static_cast<int>(k), static_cast<float>(i) / static_cast<float>(steps[k])});
  }
  params.push_back({static_cast<int>(steps.size()) - 1, 1.0f});
  return params;
}

// The tessellated grid: every column of the control grid is first evaluated along its rows'
// spans, then every point along the column's span.
Mesh TessellatedGrid(const DrawSurf* ds, const std::vector<int>& columnSteps, const std::vector<int>& rowSteps) {
  Mesh control = MeshFromVerts(ds->patchWidth, ds->patchHeight, ds->verts);
  std::vector<std::pair<int, float>> us = SpanParameters(columnSteps), vs = SpanParameters(rowSteps);
  Mesh out;
  out.width = static_cast<int>(us.size());
  out.height = static_cast<int>(vs.size());
  out.verts.resize(static_cast<size_t>(out.width) * out.height);
  for (int i = 0; i < out.width; i++) {
    // The curve along u through each control row, at this column.
    std::vector<DrawVert> column(control.height);
    const int c = 2 * us[i].first;
    for (int r = 0; r < control.height; r++)
      column[r] = EvaluateCurve(control.at(c, r), control.at(c + 1, r), control.at(c + 2, r), us[i].second);
    for (int j = 0; j < out.height; j++) {
      const int r = 2 * vs[j].first;
      out.at(i, j) = EvaluateCurve(column[r], column[r + 1], column[r + 2], vs[j].second);
    }
  }
  return out;
}

// Where each column and row of the grid lies in luxels: the longest step of a column (row) apart
// from the one before, at most LIGHTMAP_SIZE - 1 in all.
std::vector<float> LuxelPositions(const Mesh& m, bool columns, float sampleSize) {
  int count = columns ? m.width : m.height, across = columns ? m.height : m.width;
  std::vector<float> at(count, 0.0f);
  for (int i = 1; i < count; i++) {
    float longest = 0.0f;
    for (int j = 0; j < across; j++) {
      const DrawVert& a = columns ? m.at(i - 1, j) : m.at(j, i - 1);
      const DrawVert& b = columns ? m.at(i, j) : m.at(j, i);
      longest = std::max(longest, VectorLength(VectorSubtract(Position(b), Position(a))));
    }
    at[i] = at[i - 1] + longest / sampleSize;
  }
  const float most = static_cast<float>(LIGHTMAP_SIZE - 1);
  if (at.back() > most) {
    const float scale = most / at.back();
    for (float& x : at) x *= scale;
  }
  return at;
}

void ReplaceByMesh(DrawSurf* ds, const Mesh& grid, int sampleSize) {
  Mesh m = grid;
  ComputeMeshNormals(m);
  std::vector<float> us = LuxelPositions(m, true, static_cast<float>(sampleSize));
  std::vector<float> vs = LuxelPositions(m, false, static_cast<float>(sampleSize));
  for (int j = 0; j < m.height; j++) {
    for (int i = 0; i < m.width; i++) {
      DrawVert& v = m.at(i, j);
      v.lightmap[0] = us[i];
      v.lightmap[1] = vs[j];
      for (unsigned char& c : v.color) c = 255;
    }
  }
  // Front faces wind as brush faces do: clockwise seen from the side their normals face.
  std::vector<int> indexes;
  double facing = 0.0;
  for (int j = 0; j + 1 < m.height; j++) {
    for (int i = 0; i + 1 < m.width; i++) {
      int a = j * m.width + i, b = a + 1, c = a + m.width, d = c + 1;
      indexes.insert(indexes.end(), {a, b, c, b, d, c});
      Vec3 pa = Position(m.verts[a]);
      Vec3 cross = CrossProduct(VectorSubtract(Position(m.verts[b]), pa), VectorSubtract(Position(m.verts[c]), pa));
      Vec3 n = {m.verts[a].normal[0], m.verts[a].normal[1], m.verts[a].normal[2]};
      facing += DotProduct(cross, n);
    }
  }
  if (facing > 0.0) {
    for (size_t t = 0; t < indexes.size(); t += 3) std::swap(indexes[t + 1], indexes[t + 2]);
  }

  AllocDrawSurfVerts(ds, static_cast<int>(m.verts.size()));
  std::copy(m.verts.begin(), m.verts.end(), ds->verts);
  delete[] ds->indexes;
  ds->numIndexes = static_cast<int>(indexes.size());
  ds->indexes = new int[indexes.size()];
  std::copy(indexes.begin(), indexes.end(), ds->indexes);
  delete[] ds->trianglePlanes;
  ds->trianglePlanes = new int[indexes.size() / 3];
  std::fill(ds->trianglePlanes, ds->trianglePlanes + indexes.size() / 3, -1);
  ds->isPatch = false;
  ds->isMesh = true;
  ds->patchWidth = ds->patchHeight = 0;
  ds->lightmapVecs[0] = ds->lightmapVecs[1] = {0, 0, 0};  // the level of detail group's bounds
  ds->lightmapWidth = static_cast<int>(std::ceil(us.back())) + 1;
  ds->lightmapHeight = static_cast<int>(std::ceil(vs.back())) + 1;
}

}  // namespace

int PatchSpanSteps(float secondDifference) {
  // A chord of a span of parameter length h strays at most |second difference| h^2 / 4.
  int steps = 1;
  while (steps < PATCH_META_MOST_STEPS &&
         secondDifference > 4.0f * PATCH_META_CHORD_ERROR * static_cast<float>(steps * steps))
    steps *= 2;
  return steps;
}

void TessellatePatches(Entity* ent, int sampleSize, int maxVerts, int maxIndexes) {
  PrintMessage(MSG_VERBOSE, "----- TessellatePatches -----\n");
  std::vector<PatchSpans> patches;
  StepSets sets;
  for (int i = ent->firstDrawSurf; i < drawSurfTable.numMapDrawSurfs; i++) {
    DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    if (!Tessellable(ds)) continue;
    PatchSpans p = {i, static_cast<int>(sets.steps.size()), (ds->patchWidth - 1) / 2, (ds->patchHeight - 1) / 2};
    Mesh control = MeshFromVerts(ds->patchWidth, ds->patchHeight, ds->verts);
    for (int c = 0; c < p.columnSpans; c++) {
      float most = 0.0f;
      for (int r = 0; r < control.height; r++)
        most =
            std::max(most, SecondDifference(control.at(2 * c, r), control.at(2 * c + 1, r), control.at(2 * c + 2, r)));
      sets.steps.push_back(PatchSpanSteps(most));
    }
    for (int r = 0; r < p.rowSpans; r++) {
      float most = 0.0f;
      for (int c = 0; c < control.width; c++)
        most =
            std::max(most, SecondDifference(control.at(c, 2 * r), control.at(c, 2 * r + 1), control.at(c, 2 * r + 2)));
      sets.steps.push_back(PatchSpanSteps(most));
    }
    patches.push_back(p);
  }
  sets.parent.resize(sets.steps.size());
  std::iota(sets.parent.begin(), sets.parent.end(), 0);

  // Spans along a patch's border: the same curve in two places takes the same steps.
  std::map<CurveKey, int> borders;
  auto border = [&](const CurveKey& key, int variable) {
    auto found = borders.emplace(key, variable);
    if (!found.second) sets.Join(found.first->second, variable);
  };
  for (const PatchSpans& p : patches) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[p.surface];
    Mesh control = MeshFromVerts(ds->patchWidth, ds->patchHeight, ds->verts);
    for (int c = 0; c < p.columnSpans; c++) {
      for (int r : {0, control.height - 1})
        border(KeyOfCurve(control.at(2 * c, r), control.at(2 * c + 1, r), control.at(2 * c + 2, r)),
               p.firstVariable + c);
    }
    for (int r = 0; r < p.rowSpans; r++) {
      for (int c : {0, control.width - 1})
        border(KeyOfCurve(control.at(c, 2 * r), control.at(c, 2 * r + 1), control.at(c, 2 * r + 2)),
               p.firstVariable + p.columnSpans + r);
    }
  }

  int meshes = 0, kept = 0;
  for (const PatchSpans& p : patches) {
    DrawSurf* ds = &drawSurfTable.mapDrawSurfs[p.surface];
    std::vector<int> columnSteps, rowSteps;
    long long columns = 1, rows = 1;
    for (int c = 0; c < p.columnSpans; c++) {
      columnSteps.push_back(sets.steps[sets.Find(p.firstVariable + c)]);
      columns += columnSteps.back();
    }
    for (int r = 0; r < p.rowSpans; r++) {
      rowSteps.push_back(sets.steps[sets.Find(p.firstVariable + p.columnSpans + r)]);
      rows += rowSteps.back();
    }
    if (columns * rows > maxVerts || 6 * (columns - 1) * (rows - 1) > maxIndexes) {
      kept++;
      continue;
    }
    ReplaceByMesh(ds, TessellatedGrid(ds, columnSteps, rowSteps), SurfaceSampleSize(ds->shader, sampleSize));
    meshes++;
  }
  PrintMessage(MSG_VERBOSE, "%5i patches tessellated\n", meshes);
  if (kept) PrintMessage(MSG_VERBOSE, "%5i patches kept: too many vertices for one surface\n", kept);
}
