#include "light/lightmaps.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/levelfile.h"
#include "compiler/mesh/meshsubdivide.h"
#include "compiler/shaders/shaders.h"
#include "light/chartlightmap.h"
#include "light/contribution.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
#include "light/passdata.h"
#include "light/phong.h"
#include "light/texellight.h"
#include "light/trace.h"
#include "light/vertexlight.h"

namespace {

// What LightSamples counted on this thread since TakeThreadSampleCounts last took it.
thread_local SampleCounts t_sampleCounts;

// Offsets, in sixteenths of a sample step, tried in this order to move a sample out of solid.
constexpr int kJitter[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
constexpr float kJitterScale = 1.0f / 16.0f;
// Samples lie this far above the surface.
constexpr float kSampleLift = 1.0f;
// A merged surface's samples are lit in tiles of this many on a side, each with its own lights.
constexpr int kLightTile = 8;

// Where one sample lies and how it is nudged.
struct SampleFrame {
  Vec3 position;
  Vec3 normal;
  Vec3 sStep, tStep;
  bool onSurface = true;  // false: no triangle is drawn with it (chart lightmaps), so it is not lit
};

// The samples of a surface's block: width x height of them, indexed [s][t] (s * height + t).
struct SampleGrid {
  int width = 0, height = 0;
  bool curved = false;  // a patch's: the frames' steps are a unit basis, not the texel's axes
  std::vector<SampleFrame> frames;
  std::vector<Vec3> colour;
  std::vector<unsigned char> occluded;
  // Chart lightmaps: the chart of each sample; only samples of one chart share their light.
  std::vector<int> chart;
  int at(int s, int t) const { return s * height + t; }
  bool SameChart(int a, int b) const { return chart.empty() || chart[a] == chart[b]; }
};

Vec3 ToVec3(const float* v) { return {v[0], v[1], v[2]}; }

// The patch's lightmap mesh, one point per texel, as lightmap allocation made it; doubled both
// ways for -extra's samples.
Mesh PatchSampleMesh(int surfaceNum, const LevelSurface& s, int sampleSize, bool doubled) {
  Mesh control = MeshFromVerts(s.patchWidth, s.patchHeight, &level.drawVerts[s.firstVert]);
  Mesh mesh = PatchLightmapMesh(control, static_cast<float>(sampleSize));
  if (mesh.width != s.lightmapWidth || mesh.height != s.lightmapHeight)
    FatalError(
        "Mesh lightmap miscount: %s: surface %i, a patch of %i x %i control points, has a lightmap block of %i x %i, "
        "but sample size %i makes %i x %i (light with the sample size the level was compiled with)",
        lightWorld.levelPath.c_str(), surfaceNum, s.patchWidth, s.patchHeight, s.lightmapWidth, s.lightmapHeight,
        sampleSize, mesh.width, mesh.height);
  if (doubled) {
    mesh = SwapMeshAxes(DoubleMeshColumns(mesh));
    mesh = SwapMeshAxes(DoubleMeshColumns(mesh));
  }
  return mesh;
}

// A chart lightmap's samples: on each texel's triangle one unit above it, with -extra four per
// texel a quarter texel off its centre, as a planar block's are; with smoothed normals for a
// shader with a shade angle.
void PlaceChartSamples(int surfaceNum, const LevelSurface& s, const Vec3& offset, bool extra, SampleGrid& g) {
  const std::vector<TexelFrame> texels = ChartTexelFrames(s);
  const std::vector<Vec3>& smooth = lightPasses.smoothNormals[surfaceNum];
  const int factor = extra ? 2 : 1;
  g.chart.assign(g.frames.size(), -1);
  for (int i = 0; i < g.width; i++) {
    for (int j = 0; j < g.height; j++) {
      const TexelFrame& t = texels[static_cast<size_t>(i / factor) * s.lightmapHeight + j / factor];
      g.chart[g.at(i, j)] = t.chart;
      SampleFrame& f = g.frames[g.at(i, j)];
      f.onSurface = t.onSurface;
      f.normal = t.normal;
      f.sStep = VectorScale(t.sStep, 1.0f / static_cast<float>(factor));
      f.tStep = VectorScale(t.tStep, 1.0f / static_cast<float>(factor));
      f.position = VectorMA(t.position, kSampleLift, t.normal);
      if (factor == 2) {
        const float ds = i % 2 ? 0.25f : -0.25f, dt = j % 2 ? 0.25f : -0.25f;
        f.position = VectorMA(VectorMA(f.position, ds, t.sStep), dt, t.tStep);
      }
      f.position = VectorAdd(f.position, offset);
      // Phong shading: the smoothed normals of the texel's triangle, blended as its own are.
      if (!smooth.empty() && t.onSurface) f.normal = BlendedNormal(surfaceNum, smooth, t.corners, t.weights);
    }
  }
}

// The samples of the block: one per texel, or with extra (-extra) four.
void PlaceSamples(int surfaceNum, const LevelSurface& s, int sampleSize, bool extra, SampleGrid& g) {
  const int factor = extra ? 2 : 1;
  g.width = s.lightmapWidth * factor;
  g.height = s.lightmapHeight * factor;
  g.frames.resize(static_cast<size_t>(g.width) * g.height);
  const Vec3 offset = static_cast<size_t>(surfaceNum) < lightWorld.surfaceOrigin.size()
                          ? lightWorld.surfaceOrigin[surfaceNum]
                          : Vec3{0.0f, 0.0f, 0.0f};
  if (s.surfaceType == SURFACE_PATCH) {
    g.curved = true;
    Mesh mesh = PatchSampleMesh(surfaceNum, s, sampleSize, extra);
    for (int i = 0; i < g.width; i++) {
      for (int j = 0; j < g.height; j++) {
        const DrawVert& v = mesh.at(i, j);
        SampleFrame& f = g.frames[g.at(i, j)];
        f.normal = ToVec3(v.normal);
        f.position = VectorMA(ToVec3(v.xyz), kSampleLift, f.normal);
        BuildNormalBasis(f.normal, f.sStep, f.tStep);
        f.position = VectorAdd(f.position, offset);
      }
    }
    return;
  }
  if (HasChartLightmap(s)) {
    PlaceChartSamples(surfaceNum, s, offset, extra, g);
    return;
  }
  const Vec3 normal = ToVec3(s.lightmapVecs[2]);
  Vec3 base = ToVec3(s.lightmapOrigin);
  Vec3 sStep = ToVec3(s.lightmapVecs[0]);
  Vec3 tStep = ToVec3(s.lightmapVecs[1]);
  if (extra) {
    sStep = VectorScale(sStep, 0.5f);
    tStep = VectorScale(tStep, 0.5f);
    base = VectorMA(VectorMA(base, -0.5f, sStep), -0.5f, tStep);
  }
  const Vec3 lifted = VectorAdd(base, VectorScale(normal, kSampleLift));
  const std::vector<Vec3>& smooth = lightPasses.smoothNormals[surfaceNum];
  for (int i = 0; i < g.width; i++) {
    for (int j = 0; j < g.height; j++) {
      SampleFrame& f = g.frames[g.at(i, j)];
      f.normal = normal;
      f.sStep = sStep;
      f.tStep = tStep;
      f.position = VectorMA(VectorMA(lifted, static_cast<float>(i), sStep), static_cast<float>(j), tStep);
      // Phong shading: the normal of the smoothed surface under the sample, which stays where
      // the face's own plane puts it.
      if (!smooth.empty()) f.normal = SmoothNormalAt(surfaceNum, smooth, VectorMA(f.position, -kSampleLift, normal));
      f.position = VectorAdd(f.position, offset);
    }
  }
}

Vec3 JitteredPosition(const SampleFrame& f, int k) {
  return VectorMA(VectorMA(f.position, static_cast<float>(kJitter[k][0]) * kJitterScale, f.sStep),
                  static_cast<float>(kJitter[k][1]) * kJitterScale, f.tStep);
}

// Grows the box by a sample position with its jitter.
void ExtendSampleBounds(const SampleFrame& f, Vec3& mins, Vec3& maxs) {
  Vec3 reach;
  for (int i = 0; i < 3; i++) reach[i] = (std::fabs(f.sStep[i]) + std::fabs(f.tStep[i])) * kJitterScale;
  ExtendBounds(VectorSubtract(f.position, reach), mins, maxs);
  ExtendBounds(VectorAdd(f.position, reach), mins, maxs);
}

// The box every sample position (with its jitter) and every vertex lies in.
void SurfaceBounds(const LevelSurface& s, const SampleGrid& g, Vec3& mins, Vec3& maxs) {
  ResetBounds(mins, maxs);
  for (int i = 0; i < s.numVerts; i++) ExtendBounds(ToVec3(level.drawVerts[s.firstVert + i].xyz), mins, maxs);
  for (const SampleFrame& f : g.frames)
    if (f.onSurface) ExtendSampleBounds(f, mins, maxs);
}

// The first of the sample's jittered positions that lies outside solid (with -notrace the
// first); false when all of them lie in solid, or the sample lies on no triangle.
bool PositionOutOfSolid(const SampleFrame& f, Vec3& p) {
  for (int k = 0; k < 9 && f.onSurface; k++) {
    p = JitteredPosition(f, k);
    if (lightSettings.notrace || !PointInSolidLeaf(p)) return true;
  }
  return false;
}

// One of the N x N samples of -super in texel (i, j) of a grid of one sample per texel: on the
// texel's plane, u and v texels along its axes from its centre. A patch's texel axes are the
// steps to its neighbours in the mesh (half the way between the two beside it, at an edge the
// way to the one there); its jitter keeps the unit basis.
SampleFrame SubSampleFrame(const SampleGrid& g, int i, int j, float u, float v) {
  SampleFrame f = g.frames[g.at(i, j)];
  Vec3 sAxis = f.sStep, tAxis = f.tStep;
  if (g.curved) {
    auto step = [&](int i0, int j0, int i1, int j1) {
      const int n = (i1 - i0) + (j1 - j0);
      if (n == 0) return Vec3{0.0f, 0.0f, 0.0f};
      return VectorScale(VectorSubtract(g.frames[g.at(i1, j1)].position, g.frames[g.at(i0, j0)].position),
                         1.0f / static_cast<float>(n));
    };
    sAxis = step(std::max(i - 1, 0), j, std::min(i + 1, g.width - 1), j);
    tAxis = step(i, std::max(j - 1, 0), i, std::min(j + 1, g.height - 1));
  }
  f.position = VectorMA(VectorMA(f.position, u, sAxis), v, tAxis);
  if (!g.curved) {
    const float n = static_cast<float>(lightSettings.superSamples);
    f.sStep = VectorScale(f.sStep, 1.0f / n);
    f.tStep = VectorScale(f.tStep, 1.0f / n);
  }
  return f;
}

// -super: the mean light of the texel's N x N samples that lie outside solid (each nudged out
// of it as a texel's sample is); false when every one lies in solid.
bool LightSuperSamples(const SampleGrid& g, int i, int j, LightSpan lights, RayWork& work, Vec3& colour,
                       long long& visible, long long& occluded) {
  const int n = lightSettings.superSamples;
  Vec3 sum = {0.0f, 0.0f, 0.0f};
  int count = 0;
  for (int a = 0; a < n; a++) {
    for (int b = 0; b < n; b++) {
      const SampleFrame f = SubSampleFrame(g, i, j, SuperSampleOffset(a, n), SuperSampleOffset(b, n));
      Vec3 p;
      if (!PositionOutOfSolid(f, p)) {
        occluded++;
        continue;
      }
      visible++;
      sum = VectorAdd(sum, SampleLight(p, f.normal, true, false, lights, work));
      count++;
    }
  }
  if (count == 0) return false;
  colour = VectorScale(sum, 1.0f / static_cast<float>(count));
  return true;
}

// Lights every sample that is (or can be nudged) outside solid; marks the others occluded.
// The samples of columns i0 .. i1 - 1 and rows j0 .. j1 - 1 (g.colour and g.occluded sized).
void LightSampleRange(SampleGrid& g, LightSpan lights, RayWork& work, int i0, int i1, int j0, int j1) {
  long long visible = 0, occluded = 0;
  for (int i = i0; i < i1; i++) {
    for (int j = j0; j < j1; j++) {
      const SampleFrame& f = g.frames[g.at(i, j)];
      if (lightSettings.superSamples > 1) {
        if (!LightSuperSamples(g, i, j, lights, work, g.colour[g.at(i, j)], visible, occluded))
          g.occluded[g.at(i, j)] = 1;
        continue;
      }
      Vec3 p;
      const bool found = PositionOutOfSolid(f, p);
      if (!found) {
        g.occluded[g.at(i, j)] = 1;
        occluded++;
        continue;
      }
      visible++;
      g.colour[g.at(i, j)] = SampleLight(p, f.normal, true, false, lights, work);
    }
  }
  lightPassStats.visibleSamples += visible;
  lightPassStats.occludedSamples += occluded;
  t_sampleCounts.visible += visible;
  t_sampleCounts.occluded += occluded;
}

void LightSamples(SampleGrid& g, LightSpan lights, RayWork& work) {
  g.colour.assign(g.frames.size(), Vec3{0.0f, 0.0f, 0.0f});
  g.occluded.assign(g.frames.size(), 0);
  LightSampleRange(g, lights, work, 0, g.width, 0, g.height);
}

// A merged surface spans many rooms, each with its own lights: its samples are lit tile by tile,
// each tile with the lights that may reach it (the ones the whole surface's list has, less those
// that provably add nothing there, so the light is the same).
void LightSampleTiles(SampleGrid& g, const std::vector<const Light*>& surfaceLights, const Vec3* planeNormal,
                      RayWork& work) {
  g.colour.assign(g.frames.size(), Vec3{0.0f, 0.0f, 0.0f});
  g.occluded.assign(g.frames.size(), 0);
  for (int i0 = 0; i0 < g.width; i0 += kLightTile) {
    for (int j0 = 0; j0 < g.height; j0 += kLightTile) {
      const int i1 = std::min(i0 + kLightTile, g.width), j1 = std::min(j0 + kLightTile, g.height);
      Vec3 mins, maxs;
      ResetBounds(mins, maxs);
      bool shared = true;  // one normal for the whole tile
      const Vec3* normal = nullptr;
      for (int i = i0; i < i1; i++) {
        for (int j = j0; j < j1; j++) {
          const SampleFrame& f = g.frames[g.at(i, j)];
          if (!f.onSurface) continue;
          ExtendSampleBounds(f, mins, maxs);
          if (!normal) normal = &f.normal;
          shared = shared && f.normal[0] == (*normal)[0] && f.normal[1] == (*normal)[1] && f.normal[2] == (*normal)[2];
        }
      }
      if (!normal) {
        LightSampleRange(g, {}, work, i0, i1, j0, j1);
        continue;
      }
      const Vec3* facing = planeNormal ? planeNormal : (shared ? normal : nullptr);
      std::vector<const Light*> lights = LightsForSamples(surfaceLights, mins, maxs, facing);
      LightSampleRange(g, lights, work, i0, i1, j0, j1);
    }
  }
}

void DumpOcclusion(const SampleGrid& g) {
  std::string text = "\n";
  for (int j = 0; j < g.height; j++) {
    for (int i = 0; i < g.width; i++) text += std::to_string(g.occluded[g.at(i, j)]);
    text += "\n";
  }
  Print("%s", text.c_str());
}

// Every sample left in solid takes the mean of its lit neighbours (of its chart); filled samples
// feed none.
void FillOccluded(SampleGrid& g) {
  for (int i = 0; i < g.width; i++) {
    for (int j = 0; j < g.height; j++) {
      if (!g.occluded[g.at(i, j)]) continue;
      Vec3 sum = {0.0f, 0.0f, 0.0f};
      int count = 0;
      for (int a = i - 1; a <= i + 1; a++) {
        for (int b = j - 1; b <= j + 1; b++) {
          if (a < 0 || b < 0 || a >= g.width || b >= g.height || g.occluded[g.at(a, b)]) continue;
          if (!g.SameChart(g.at(a, b), g.at(i, j))) continue;
          sum = VectorAdd(sum, g.colour[g.at(a, b)]);
          count++;
        }
      }
      if (!count) continue;
      for (int c = 0; c < 3; c++) g.colour[g.at(i, j)][c] = sum[c] / static_cast<float>(count);
    }
  }
}

// The -extra filter: each texel the mean of its 2 x 2 samples (with -extrawide also of the
// samples beside them inside the block and its chart), written in place at the texel's own
// [s][t], where the texels after it may read it.
void FilterSuperSamples(SampleGrid& g, int width, int height) {
  auto add = [&](int s0, int t0, Vec3& sum, int& count) {
    for (int a = s0; a < s0 + 2; a++)
      for (int b = t0; b < t0 + 2; b++) sum = VectorAdd(sum, g.colour[g.at(a, b)]);
    count += 4;
  };
  for (int s = 0; s < width; s++) {
    for (int t = 0; t < height; t++) {
      Vec3 sum = {0.0f, 0.0f, 0.0f};
      int count = 0;
      add(2 * s, 2 * t, sum, count);
      if (lightSettings.extraWide) {
        const int own = g.at(2 * s, 2 * t);
        if (s > 0 && g.SameChart(g.at(2 * s - 2, 2 * t), own)) add(2 * s - 2, 2 * t, sum, count);
        if (s < width - 1 && g.SameChart(g.at(2 * s + 2, 2 * t), own)) add(2 * s + 2, 2 * t, sum, count);
        if (t > 0 && g.SameChart(g.at(2 * s, 2 * t - 2), own)) add(2 * s, 2 * t - 2, sum, count);
        if (t < height - 1 && g.SameChart(g.at(2 * s, 2 * t + 2), own)) add(2 * s, 2 * t + 2, sum, count);
      }
      for (int c = 0; c < 3; c++) g.colour[g.at(s, t)][c] = sum[c] / static_cast<float>(count);
    }
  }
}

// The shader's lightmap brightness, then the world's minimum light, on every texel of the block.
void FinishTexels(SampleGrid& g, int width, int height, float brightness) {
  for (int s = 0; s < width; s++) {
    for (int t = 0; t < height; t++) {
      Vec3& c = g.colour[g.at(s, t)];
      if (brightness != 1.0f) c = VectorScale(c, brightness);
      ApplyMinimumLight(c, lightWorld.minLight);
    }
  }
}

void PaintBorder(SampleGrid& g, int width, int height) {
  const Vec3 red = {255.0f, 0.0f, 0.0f};
  for (int s = 0; s < width; s++) {
    g.colour[g.at(s, 0)] = red;
    g.colour[g.at(s, height - 1)] = red;
  }
  for (int t = 0; t < height; t++) {
    g.colour[g.at(0, t)] = red;
    g.colour[g.at(width - 1, t)] = red;
  }
}

void StoreBlock(const LevelSurface& s, const SampleGrid& g) {
  for (int i = 0; i < s.lightmapWidth; i++) {
    for (int j = 0; j < s.lightmapHeight; j++) {
      size_t offset = 3 * ((static_cast<size_t>(s.lightmapNum) * LIGHTMAP_SIZE + s.lightmapY + j) * LIGHTMAP_SIZE +
                           s.lightmapX + i);
      StoreColorBytes(g.colour[g.at(i, j)], &level.lightBytes[offset]);
    }
  }
}

// The texels of the block (the first width x height samples once -extra's filter has run), [s *
// height + t].
std::vector<Vec3> BlockTexels(const SampleGrid& g, int width, int height) {
  std::vector<Vec3> texels(static_cast<size_t>(width) * height);
  for (int s = 0; s < width; s++)
    for (int t = 0; t < height; t++) texels[static_cast<size_t>(s) * height + t] = g.colour[g.at(s, t)];
  return texels;
}

void SetBlockTexels(SampleGrid& g, int width, int height, const std::vector<Vec3>& texels) {
  for (int s = 0; s < width; s++)
    for (int t = 0; t < height; t++) g.colour[g.at(s, t)] = texels[static_cast<size_t>(s) * height + t];
}

}  // namespace

int SurfaceSampleSize(const ShaderInfo* si) {
  return si->lightmapSampleSize >= 1 ? si->lightmapSampleSize : sharedLightSettings.sampleSize;
}

float SuperSampleOffset(int k, int n) { return (static_cast<float>(k) + 0.5f) / static_cast<float>(n) - 0.5f; }

std::vector<TexelSample> TexelSamples(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  SampleGrid g;
  PlaceSamples(surfaceNum, s, SurfaceSampleSize(lightPasses.surfaceShaders[surfaceNum]), false, g);
  std::vector<TexelSample> out(g.frames.size());
  for (size_t k = 0; k < g.frames.size(); k++) {
    const SampleFrame& f = g.frames[k];
    TexelSample& t = out[k];
    t.centre = VectorMA(f.position, -kSampleLift, f.normal);
    t.normal = f.normal;
    t.sStep = f.sStep;
    t.tStep = f.tStep;
    t.chart = g.chart.empty() ? -1 : g.chart[k];
    t.inSolid = !PositionOutOfSolid(f, t.position);
  }
  return out;
}

void FillFromNeighbours(std::vector<Vec3>& values, const std::vector<unsigned char>& inSolid, int width, int height,
                        const std::vector<int>* charts) {
  SampleGrid g;
  g.width = width;
  g.height = height;
  g.colour = std::move(values);
  g.occluded = inSolid;
  if (charts) g.chart = *charts;
  FillOccluded(g);
  values = std::move(g.colour);
}

void StoreBlockLight(int surfaceNum, const std::vector<Vec3>& texels) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  SampleGrid g;
  g.width = s.lightmapWidth;
  g.height = s.lightmapHeight;
  g.colour = texels;
  FinishTexels(g, s.lightmapWidth, s.lightmapHeight, lightPasses.surfaceShaders[surfaceNum]->lightmapBrightness);
  if (lightSettings.border) PaintBorder(g, s.lightmapWidth, s.lightmapHeight);
  StoreBlock(s, g);
}

SampleCounts TakeThreadSampleCounts() {
  SampleCounts counts = t_sampleCounts;
  t_sampleCounts = SampleCounts{};
  return counts;
}

Mesh DoubleMeshColumns(const Mesh& in) {
  Mesh out;
  out.width = in.width * 2;
  out.height = in.height;
  out.verts.assign(static_cast<size_t>(out.width) * out.height, DrawVert{});
  for (int row = 0; row < in.height; row++) {
    out.at(0, row) = in.at(0, row);
    out.at(out.width - 1, row) = in.at(in.width - 1, row);
    for (int j = 1; j <= out.width - 3; j += 2) {
      const DrawVert& a = in.at((j - 1) / 2, row);
      const DrawVert& b = in.at((j + 1) / 2, row);
      const float weights[2][2] = {{0.75f, 0.25f}, {0.25f, 0.75f}};
      for (int k = 0; k < 2; k++) {
        DrawVert& v = out.at(j + k, row);
        Vec3 normal;
        for (int c = 0; c < 3; c++) {
          v.xyz[c] = weights[k][0] * a.xyz[c] + weights[k][1] * b.xyz[c];
          normal[c] = weights[k][0] * a.normal[c] + weights[k][1] * b.normal[c];
        }
        NormalizeVector(normal);
        for (int c = 0; c < 3; c++) v.normal[c] = normal[c];
      }
    }
  }
  return out;
}

void TraceLtm(int surfaceNum, RayWork& work) {
  work.patchShadows = lightSettings.patchShadows ? 1 : 0;
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const ShaderInfo* si = lightPasses.surfaceShaders[surfaceNum];
  if (IsTriangleSoup(s)) {
    std::vector<const Light*> lights = SurfaceVertexLights(surfaceNum);
    VertexLightSurface(surfaceNum, !si->noVertexShadows, si->forceSunLight, 1.0f, lights, work);
    return;
  }
  if (s.lightmapNum == -1) return;

  const int sampleSize = SurfaceSampleSize(si);
  SampleGrid g;
  if (s.lightmapNum >= 0 && s.lightmapWidth > 0 && s.lightmapHeight > 0)
    PlaceSamples(surfaceNum, s, sampleSize, lightSettings.extra, g);
  // One list of lights for the vertices and the samples.
  Vec3 mins, maxs;
  SurfaceBounds(s, g, mins, maxs);
  const Vec3 planeNormal = ToVec3(s.lightmapVecs[2]);
  // Every sample faces the plane's way, unless the surface is curved, laid out in charts or smoothed.
  const bool flat = s.patchWidth == 0 && !HasChartLightmap(s) && lightPasses.smoothNormals[surfaceNum].empty();
  const Vec3* facing = flat ? &planeNormal : nullptr;
  std::vector<const Light*> lights;
  if (s.numVerts > 0 || !g.frames.empty()) lights = LightsForSamples(lightPasses.lights, mins, maxs, facing);

  if (!sharedLightSettings.novertex)
    VertexLightSurface(surfaceNum, si->vertexShadows, si->forceSunLight, si->vertexScale, lights, work);
  if (s.lightmapNum < 0 || g.frames.empty()) return;

  work.patchShadows = (si->patchShadows || lightSettings.patchShadows) ? 1 : 0;
  if (IsMergedSurface(s))
    LightSampleTiles(g, lights, facing, work);
  else
    LightSamples(g, lights, work);
  if (lightSettings.dump) DumpOcclusion(g);
  FillOccluded(g);
  if (lightSettings.extra) FilterSuperSamples(g, s.lightmapWidth, s.lightmapHeight);
  if (FinishesTexelLight()) {
    std::vector<Vec3> texels = BlockTexels(g, s.lightmapWidth, s.lightmapHeight);
    FinishDirectLight(surfaceNum, texels, work);
    SetBlockTexels(g, s.lightmapWidth, s.lightmapHeight, texels);
  }
  FinishTexels(g, s.lightmapWidth, s.lightmapHeight, si->lightmapBrightness);
  if (lightSettings.border) PaintBorder(g, s.lightmapWidth, s.lightmapHeight);
  StoreBlock(s, g);
}
