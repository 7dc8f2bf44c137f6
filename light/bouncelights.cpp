#include "light/bouncelights.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "common/levelfile.h"
#include "common/threads.h"
#include "compiler/geometry/winding.h"
#include "compiler/shaders/shaders.h"
#include "light/lightmaps.h"
#include "light/lightstate.h"
#include "light/passdata.h"
#include "light/reach.h"
#include "light/texellight.h"
#include "light/trace.h"

namespace {

// The grid of the patches' reach: cells of at least this many units, and at most this many cells
// along an axis.
constexpr float kMinCellSize = 512.0f;
constexpr int kMaxCellsPerAxis = 128;
constexpr float kIndexMargin = 64.0f;
// Polygons smaller than this (square units) re-emit nothing worth a patch.
constexpr float kMinPatchArea = 0.5f;
// The brightest channel a re-emitted texel keeps, as a stored one does.
constexpr float kStoredBrightest = 255.0f;

float Brightest(const Vec3& c) { return std::max({c[0], c[1], c[2]}); }

// Brought down to its brightest channel at most 255, keeping its hue; negative channels 0.
Vec3 AsStored(Vec3 c) {
  for (int i = 0; i < 3; i++) c[i] = std::max(c[i], 0.0f);
  const float brightest = Brightest(c);
  if (brightest > kStoredBrightest) c = VectorScale(c, kStoredBrightest / brightest);
  return c;
}

Vec3 Reemitted(const TexelLight& t, size_t k, BounceEmission emission) {
  if (emission == BOUNCE_LAST && !t.lastBounce.empty()) return AsStored(t.lastBounce[k]);
  Vec3 got = VectorSubtract(t.direct[k], lightWorld.ambientColor);
  if (emission == BOUNCE_ALL && !t.bounced.empty()) got = VectorAdd(got, t.bounced[k]);
  return AsStored(got);
}

// The normal of a polygon by the sum of its edges' cross products: its way round, at any shape.
Vec3 PolygonNormal(const Vec3* p, int n) {
  Vec3 sum = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < n; i++) sum = VectorAdd(sum, CrossProduct(p[i], p[(i + 1) % n]));
  return sum;
}

Winding* PolygonWinding(std::initializer_list<Vec3> points) {
  Winding* w = AllocWinding(static_cast<int>(points.size()));
  w->numPoints = 0;
  for (const Vec3& p : points) w->p[w->numPoints++] = p;
  return w;
}

// The polygon turned, if need be, to go round `facing` the way a light's winding must.
Winding* Facing(Winding* w, const Vec3& facing) {
  if (DotProduct(PolygonNormal(w->p, w->numPoints), facing) >= 0.0f) return w;
  Winding* r = ReversedWinding(w);
  FreeWinding(w);
  return r;
}

// A patch light of the polygon (owned) with its front's normal and colour.
std::unique_ptr<Light> PatchLight(const ShaderInfo* si, Winding* w, const Vec3& normal, const Vec3& colour) {
  auto light = std::make_unique<Light>();
  light->type = LIGHT_AREA;
  light->shader = si;
  const Vec3 centre = ComputeWindingCenter(w);
  light->normal = normal;
  light->dist = DotProduct(normal, centre);
  light->origin = VectorAdd(centre, normal);
  light->emitColor = colour;
  light->color = colour;
  NormalizeColor(light->color);
  light->winding = OwnedWinding(w);
  light->reach = LightReach(*light, BouncePatchStep());
  return light;
}

// The cells' polygons of a flat surface: texel squares on its lightmap frame, cut to each facet.
void FlatCellPolygons(int surfaceNum, const std::vector<TraceFacet>& facets, int i0, int i1, int j0, int j1,
                      const std::function<void(Winding*, const Vec3&)>& emit) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const Vec3 origin = {s.lightmapOrigin[0], s.lightmapOrigin[1], s.lightmapOrigin[2]};
  const Vec3 sAxis = {s.lightmapVecs[0][0], s.lightmapVecs[0][1], s.lightmapVecs[0][2]};
  const Vec3 tAxis = {s.lightmapVecs[1][0], s.lightmapVecs[1][1], s.lightmapVecs[1][2]};
  auto corner = [&](int i, int j) {
    return VectorMA(VectorMA(origin, static_cast<float>(i) - 0.5f, sAxis), static_cast<float>(j) - 0.5f, tAxis);
  };
  const Vec3 offset = static_cast<size_t>(surfaceNum) < lightWorld.surfaceOrigin.size()
                          ? lightWorld.surfaceOrigin[surfaceNum]
                          : Vec3{0.0f, 0.0f, 0.0f};
  for (const TraceFacet& f : facets) {
    if (f.numBoundaries < 3) continue;
    const Vec3& n = f.plane.normal;
    // The cell's square dropped onto the facet's plane, then cut by its edges' planes.
    Winding* w = PolygonWinding({corner(i0, j0), corner(i1, j0), corner(i1, j1), corner(i0, j1)});
    for (int k = 0; k < w->numPoints; k++) w->p[k] = VectorMA(w->p[k], f.plane.dist - DotProduct(w->p[k], n), n);
    for (int b = 0; b < f.numBoundaries && w; b++)
      ClipWindingInPlace(w, VectorNegate(f.boundaries[b].normal), -f.boundaries[b].dist, 0.0f);
    if (!w) continue;
    if (w->numPoints < 3 || ComputeWindingArea(w) < kMinPatchArea) {
      FreeWinding(w);
      continue;
    }
    for (int k = 0; k < w->numPoints; k++) w->p[k] = VectorAdd(w->p[k], offset);
    emit(Facing(w, PolygonNormal(f.points, f.numBoundaries)), n);
  }
}

// The cell's two triangles on a curved patch, between the texel centres at its corners.
void CurvedCellPolygons(const std::vector<TexelSample>& samples, int height, int i0, int i1, int j0, int j1,
                        const std::function<void(Winding*, const Vec3&)>& emit) {
  auto at = [&](int i, int j) -> const TexelSample& { return samples[static_cast<size_t>(i) * height + j]; };
  const TexelSample* c[4] = {&at(i0, j0), &at(i1, j0), &at(i1, j1), &at(i0, j1)};
  Vec3 facing = {0.0f, 0.0f, 0.0f};
  for (const TexelSample* t : c) facing = VectorAdd(facing, t->normal);
  for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
    Winding* w = PolygonWinding({c[tri[0]]->centre, c[tri[1]]->centre, c[tri[2]]->centre});
    if (ComputeWindingArea(w) < kMinPatchArea) {
      FreeWinding(w);
      continue;
    }
    w = Facing(w, facing);
    Vec3 normal = PolygonNormal(w->p, w->numPoints);
    NormalizeVector(normal);
    emit(w, normal);
  }
}

// A block of charts' cell: for each chart with texels in it, the parallelogram those texels span
// on the chart's plane (in the frame of the first of them) and the mean light they re-emit.
void ChartCellPatches(const TexelLight& t, const std::vector<TexelSample>& samples, BounceEmission emission, int i0,
                      int i1, int j0, int j1,
                      const std::function<void(Winding*, const Vec3& normal, const Vec3& reemitted)>& emit) {
  std::vector<int> done;
  for (int i = i0; i < i1; i++) {
    for (int j = j0; j < j1; j++) {
      const TexelSample& first = samples[static_cast<size_t>(i) * t.height + j];
      if (first.inSolid || std::find(done.begin(), done.end(), first.chart) != done.end()) continue;
      done.push_back(first.chart);
      int lo[2] = {i, j}, hi[2] = {i, j};
      Vec3 sum = {0.0f, 0.0f, 0.0f};
      int count = 0;
      for (int a = i0; a < i1; a++) {
        for (int b = j0; b < j1; b++) {
          const size_t k = static_cast<size_t>(a) * t.height + b;
          if (samples[k].inSolid || samples[k].chart != first.chart) continue;
          lo[0] = std::min(lo[0], a), hi[0] = std::max(hi[0], a);
          lo[1] = std::min(lo[1], b), hi[1] = std::max(hi[1], b);
          sum = VectorAdd(sum, Reemitted(t, k, emission));
          count++;
        }
      }
      auto corner = [&](float x, float y) {
        return VectorMA(VectorMA(first.centre, x - static_cast<float>(i), first.sStep), y - static_cast<float>(j),
                        first.tStep);
      };
      const float x0 = lo[0] - 0.5f, x1 = hi[0] + 0.5f, y0 = lo[1] - 0.5f, y1 = hi[1] + 0.5f;
      Winding* w = PolygonWinding({corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)});
      if (ComputeWindingArea(w) < kMinPatchArea) {
        FreeWinding(w);
        continue;
      }
      w = Facing(w, first.normal);
      Vec3 normal = PolygonNormal(w->p, w->numPoints);
      NormalizeVector(normal);
      emit(w, normal, VectorScale(sum, 1.0f / static_cast<float>(count)));
    }
  }
}

std::vector<std::unique_ptr<Light>> SurfacePatches(int surfaceNum, BounceEmission emission) {
  std::vector<std::unique_ptr<Light>> out;
  const TexelLight& t = texelLight.surfaces[static_cast<size_t>(surfaceNum)];
  if (t.direct.empty()) return out;
  const ShaderInfo* si = lightPasses.surfaceShaders[surfaceNum];
  const Vec3 reflectance = BounceReflectance(si);
  if (!(Brightest(reflectance) > 0.0f)) return out;
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const bool curved = s.surfaceType == SURFACE_PATCH;
  const bool charts = HasChartLightmap(s);
  const std::vector<TexelSample> samples = TexelSamples(surfaceNum);
  const std::vector<TraceFacet> facets = curved || charts ? std::vector<TraceFacet>{} : SurfaceFacets(surfaceNum);
  const int n = std::max(1, static_cast<int>(std::lround(BOUNCE_PATCH_SIZE / SurfaceSampleSize(si))));
  // A curved patch's cells lie between texel centres, a flat surface's around them.
  const int last = curved ? 1 : 0;
  for (int i0 = 0; i0 < t.width - last; i0 += n) {
    for (int j0 = 0; j0 < t.height - last; j0 += n) {
      const int i1 = std::min(i0 + n, t.width - last), j1 = std::min(j0 + n, t.height - last);
      if (charts) {
        ChartCellPatches(t, samples, emission, i0, i1, j0, j1,
                         [&](Winding* w, const Vec3& normal, const Vec3& reemitted) {
                           Vec3 colour = reemitted;
                           for (int c = 0; c < 3; c++) colour[c] *= reflectance[c];
                           if (Brightest(colour) >= BouncePatchStep())
                             out.push_back(PatchLight(si, w, normal, colour));
                           else
                             FreeWinding(w);
                         });
        continue;
      }
      Vec3 sum = {0.0f, 0.0f, 0.0f};
      int count = 0;
      for (int i = i0; i < i1 + last; i++) {
        for (int j = j0; j < j1 + last; j++) {
          const size_t k = static_cast<size_t>(i) * t.height + j;
          if (samples[k].inSolid) continue;
          sum = VectorAdd(sum, Reemitted(t, k, emission));
          count++;
        }
      }
      if (count == 0) continue;
      Vec3 colour = VectorScale(sum, 1.0f / static_cast<float>(count));
      for (int c = 0; c < 3; c++) colour[c] *= reflectance[c];
      // A form factor is at most 1: a patch this dim adds less than the step everywhere.
      if (!(Brightest(colour) >= BouncePatchStep())) continue;
      auto emit = [&](Winding* w, const Vec3& normal) { out.push_back(PatchLight(si, w, normal, colour)); };
      if (curved)
        CurvedCellPolygons(samples, t.height, i0, i1, j0, j1, emit);
      else
        FlatCellPolygons(surfaceNum, facets, i0, i1, j0, j1, emit);
    }
  }
  return out;
}

int CellIndex(const BounceLights& b, int x, int y, int z) { return x + b.dims[0] * (y + b.dims[1] * z); }

// The cells a box meets, as ranges per axis (empty when it misses the grid).
bool CellRange(const BounceLights& b, const Vec3& mins, const Vec3& maxs, int lo[3], int hi[3]) {
  for (int i = 0; i < 3; i++) {
    lo[i] = std::max(0, static_cast<int>(std::floor((mins[i] - b.mins[i]) / b.cellSize)));
    hi[i] = std::min(b.dims[i] - 1, static_cast<int>(std::floor((maxs[i] - b.mins[i]) / b.cellSize)));
    if (lo[i] > hi[i]) return false;
  }
  return true;
}

void ReachBox(const Vec3& origin, float reach, Vec3& mins, Vec3& maxs) {
  for (int i = 0; i < 3; i++) {
    mins[i] = origin[i] - reach;
    maxs[i] = origin[i] + reach;
  }
}

void BuildIndex(BounceLights& b) {
  b.cellStart.assign(1, 0);
  b.cellLights.clear();
  if (b.lights.empty()) return;
  // Every point a pass asks about lies in a model or by a surface: the grid spans the models'
  // bounds and the patches (with a margin), however far a patch reaches beyond them.
  Vec3 mins, maxs;
  ResetBounds(mins, maxs);
  for (int m = 0; m < level.numModels; m++) {
    const LevelModel& model = level.models[m];
    ExtendBounds({model.mins[0], model.mins[1], model.mins[2]}, mins, maxs);
    ExtendBounds({model.maxs[0], model.maxs[1], model.maxs[2]}, mins, maxs);
  }
  for (const Vec3& c : b.centres) ExtendBounds(c, mins, maxs);
  for (int i = 0; i < 3; i++) {
    mins[i] -= kIndexMargin;
    maxs[i] += kIndexMargin;
  }
  float extent = 0.0f;
  for (int i = 0; i < 3; i++) extent = std::max(extent, maxs[i] - mins[i]);
  b.cellSize = std::max(kMinCellSize, extent / static_cast<float>(kMaxCellsPerAxis));
  b.mins = mins;
  for (int i = 0; i < 3; i++)
    b.dims[i] = std::max(1, static_cast<int>(std::ceil((maxs[i] - mins[i]) / b.cellSize)) + 1);
  const int cells = b.dims[0] * b.dims[1] * b.dims[2];
  std::vector<int> counts(static_cast<size_t>(cells) + 1, 0);
  auto forCells = [&](int k, auto visit) {
    Vec3 a, z;
    ReachBox(b.lights[static_cast<size_t>(k)]->origin, b.treeReaches[static_cast<size_t>(k)], a, z);
    int from[3], to[3];
    if (!CellRange(b, a, z, from, to)) return;
    for (int x = from[0]; x <= to[0]; x++)
      for (int y = from[1]; y <= to[1]; y++)
        for (int w = from[2]; w <= to[2]; w++) visit(CellIndex(b, x, y, w));
  };
  for (int k : b.roots) forCells(k, [&](int c) { counts[static_cast<size_t>(c) + 1]++; });
  for (int c = 0; c < cells; c++) counts[static_cast<size_t>(c) + 1] += counts[static_cast<size_t>(c)];
  b.cellStart = counts;
  b.cellLights.assign(static_cast<size_t>(counts.back()), 0);
  for (int k : b.roots) forCells(k, [&](int c) { b.cellLights[static_cast<size_t>(counts[c]++)] = k; });
}

// The record of patch k: its centre, area, radius and reaches.
void AddPatchRecord(BounceLights& b, const Vec3& centre, float area, float radius, bool merged) {
  Light& l = *b.lights[b.centres.size()];
  l.patchArea = area;
  l.patchCentre = centre;
  l.exactWithin = merged ? 0.0f : radius * BOUNCE_EXACT_RADII;
  l.gridExactWithin = merged ? 0.0f : radius * BOUNCE_GRID_EXACT_RADII;
  b.centres.push_back(centre);
  b.areas.push_back(area);
  b.radii.push_back(radius);
  b.merged.push_back(merged ? 1 : 0);
  b.patchReaches.push_back(l.reach);
  b.gridReaches.push_back(LightReach(l, BOUNCE_GRID_STEP));
}

// A square of the area on the plane through the centre, facing the normal: what stands for a
// merged patch's polygon where an exact form factor is asked for.
Winding* SquareOnPlane(const Vec3& centre, const Vec3& normal, float area) {
  // The world axis the normal is least along, crossed with it.
  int least = 0;
  for (int i = 1; i < 3; i++)
    if (std::fabs(normal[i]) < std::fabs(normal[least])) least = i;
  Vec3 axis = {0.0f, 0.0f, 0.0f};
  axis[least] = 1.0f;
  Vec3 u = CrossProduct(normal, axis);
  NormalizeVector(u);
  const Vec3 v = CrossProduct(normal, u);
  const float h = 0.5f * std::sqrt(area);
  auto corner = [&](float a, float c) { return VectorMA(VectorMA(centre, a * h, u), c * h, v); };
  return Facing(PolygonWinding({corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)}), normal);
}

// The centre of a group of patches (by area) and the one whose centre lies nearest it.
int NearestToCentre(const BounceLights& b, const std::vector<int>& group) {
  float area = 0.0f;
  Vec3 centre = {0.0f, 0.0f, 0.0f};
  for (int k : group) {
    area += b.areas[static_cast<size_t>(k)];
    centre = VectorMA(centre, b.areas[static_cast<size_t>(k)], b.centres[static_cast<size_t>(k)]);
  }
  centre = VectorScale(centre, 1.0f / area);
  int nearest = group[0];
  float nearestDistance = -1.0f;
  for (int k : group) {
    const float d = VectorLength(VectorSubtract(b.centres[static_cast<size_t>(k)], centre));
    if (nearestDistance < 0.0f || d < nearestDistance) {
      nearest = k;
      nearestDistance = d;
    }
  }
  return nearest;
}

// The merged patch of patches on one plane, shining from the origin of `from` (one of them).
void MergeGroup(BounceLights& b, const std::vector<int>& group, int from) {
  float area = 0.0f;
  Vec3 centre = {0.0f, 0.0f, 0.0f}, flux = {0.0f, 0.0f, 0.0f};
  for (int k : group) {
    const size_t i = static_cast<size_t>(k);
    area += b.areas[i];
    centre = VectorMA(centre, b.areas[i], b.centres[i]);
    flux = VectorMA(flux, b.areas[i], b.lights[i]->emitColor);
  }
  centre = VectorScale(centre, 1.0f / area);
  float radius = 0.0f;
  for (int k : group) {
    const size_t i = static_cast<size_t>(k);
    radius = std::max(radius, VectorLength(VectorSubtract(b.centres[i], centre)) + b.radii[i]);
  }
  const Light& first = *b.lights[static_cast<size_t>(group[0])];
  auto light = std::make_unique<Light>();
  light->type = LIGHT_AREA;
  light->shader = first.shader;
  light->normal = first.normal;
  light->dist = DotProduct(first.normal, centre);
  light->origin = b.lights[static_cast<size_t>(from)]->origin;
  light->emitColor = VectorScale(flux, 1.0f / area);
  light->color = light->emitColor;
  NormalizeColor(light->color);
  light->winding = OwnedWinding(SquareOnPlane(centre, first.normal, area));
  light->reach = LightReach(*light, BouncePatchStep());
  b.lights.push_back(std::move(light));
  AddPatchRecord(b, centre, area, radius, true);
}

// Splits patches on one plane into the groups that merge: the one whose centre lies nearest the
// centre of those left, with every one left whose origin its origin sees, while two or more are
// left; each group's first is that nearest one; a group of one stays alone. Reads b only.
std::vector<std::vector<int>> SplitOnPlane(const BounceLights& b, std::vector<int> left, RayWork& work) {
  std::vector<std::vector<int>> out;
  while (left.size() > 1) {
    const int from = NearestToCentre(b, left);
    const Vec3 origin = b.lights[static_cast<size_t>(from)]->origin;
    std::vector<int> group = {from}, rest;
    for (int k : left) {
      if (k == from) continue;
      Vec3 filter;
      if (!TraceShadowRay(origin, b.lights[static_cast<size_t>(k)]->origin, filter, work))
        group.push_back(k);
      else
        rest.push_back(k);
    }
    out.push_back(std::move(group));
    left = std::move(rest);
  }
  if (!left.empty()) out.push_back(left);
  return out;
}

void MergePatches(BounceLights& b, std::vector<int>& parent) {
  std::vector<int> current(b.lights.size());
  for (size_t k = 0; k < current.size(); k++) current[k] = static_cast<int>(k);
  for (int levelNum = 0; levelNum < BOUNCE_MERGE_LEVELS; levelNum++) {
    const float size = BOUNCE_MERGE_CELL * static_cast<float>(1 << levelNum);
    // The cube and the plane of each, to within a thousandth of the normal and an eighth of a
    // unit; by key, then by index.
    using Key = std::array<long, 7>;
    std::vector<Key> keys;
    keys.reserve(current.size());
    for (int k : current) {
      const size_t i = static_cast<size_t>(k);
      const Light& l = *b.lights[i];
      Key key;
      for (int a = 0; a < 3; a++) key[a] = std::lround(std::floor(b.centres[i][a] / size));
      for (int a = 0; a < 3; a++) key[3 + a] = std::lround(l.normal[a] * 1024.0f);
      key[6] = std::lround(l.dist * 8.0f);
      keys.push_back(key);
    }
    std::vector<int> order(current.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = static_cast<int>(k);
    std::sort(order.begin(), order.end(), [&](int x, int y) {
      return keys[static_cast<size_t>(x)] != keys[static_cast<size_t>(y)]
                 ? keys[static_cast<size_t>(x)] < keys[static_cast<size_t>(y)]
                 : x < y;
    });
    std::vector<std::vector<int>> groups;
    for (size_t k = 0; k < order.size(); k++) {
      const size_t at = static_cast<size_t>(order[k]);
      if (k == 0 || keys[at] != keys[static_cast<size_t>(order[k - 1])]) groups.emplace_back();
      groups.back().push_back(current[at]);
    }
    // The groups split on the workers (their shadow rays), merged here in order.
    std::vector<std::vector<std::vector<int>>> splits(groups.size());
    RunWorkItems(
        static_cast<int>(groups.size()), false, [] { return NewRayWork(); },
        [&](int g, std::unique_ptr<RayWork>& work) {
          splits[static_cast<size_t>(g)] = SplitOnPlane(b, groups[static_cast<size_t>(g)], *work);
        });
    std::vector<int> next;
    for (const std::vector<std::vector<int>>& split : splits) {
      for (const std::vector<int>& group : split) {
        if (group.size() < 2) {
          next.push_back(group[0]);
          continue;
        }
        MergeGroup(b, group, group[0]);
        const int merged = static_cast<int>(b.lights.size()) - 1;
        parent.resize(b.lights.size(), -1);
        for (int k : group) parent[static_cast<size_t>(k)] = merged;
        next.push_back(merged);
      }
    }
    std::sort(next.begin(), next.end());
    current = std::move(next);
  }
  parent.resize(b.lights.size(), -1);
}

}  // namespace

float DistanceToBox(const Vec3& p, const Vec3& mins, const Vec3& maxs) {
  float sum = 0.0f;
  for (int i = 0; i < 3; i++) {
    const float d = std::max({mins[i] - p[i], 0.0f, p[i] - maxs[i]});
    sum += d * d;
  }
  return std::sqrt(sum);
}

float BouncePatchStep() { return lightSettings.fast ? FAST_STEP : BOUNCE_STEP; }

Vec3 BounceReflectance(const ShaderInfo* si) {
  const float scale = si->bounceScale * lightSettings.bounceScale / 255.0f;
  return VectorScale(si->averageColor, scale);
}

BounceLights MakeBounceLights(BounceEmission emission) {
  BounceLights b;
  using Patches = std::vector<std::unique_ptr<Light>>;
  RunWorkItemsInOrder(
      level.numDrawSurfaces, false, [] { return 0; },
      [emission](int surfaceNum, int&) { return SurfacePatches(surfaceNum, emission); },
      [&b](int, Patches&& patches) {
        for (std::unique_ptr<Light>& l : patches) b.lights.push_back(std::move(l));
      });
  b.numPatches = static_cast<int>(b.lights.size());
  for (const std::unique_ptr<Light>& l : b.lights) {
    const Winding* w = l->winding.get();
    const Vec3 centre = VectorSubtract(l->origin, l->normal);
    float radius = 0.0f;
    for (int i = 0; i < w->numPoints; i++) radius = std::max(radius, VectorLength(VectorSubtract(w->p[i], centre)));
    AddPatchRecord(b, centre, ComputeWindingArea(w), radius, false);
  }
  std::vector<int> parent(b.lights.size(), -1);
  MergePatches(b, parent);
  // The patches each merged one holds, in the order they were made (each before the one holding
  // it), and the reach of each one's tree; a merged patch reaches no farther than one it holds.
  const size_t count = b.lights.size();
  b.childStart.assign(count + 1, 0);
  for (int p : parent)
    if (p >= 0) b.childStart[static_cast<size_t>(p) + 1]++;
  for (size_t k = 0; k < count; k++) b.childStart[k + 1] += b.childStart[k];
  b.children.assign(static_cast<size_t>(b.childStart[count]), 0);
  std::vector<int> next(b.childStart.begin(), b.childStart.end() - 1);
  for (size_t k = 0; k < count; k++) {
    if (parent[k] >= 0)
      b.children[static_cast<size_t>(next[static_cast<size_t>(parent[k])]++)] = static_cast<int>(k);
    else
      b.roots.push_back(static_cast<int>(k));
  }
  b.treeReaches.resize(count);
  b.treeGridReaches.resize(count);
  for (size_t k = 0; k < count; k++) {
    float reach = b.merged[k] ? 0.0f : b.patchReaches[k], gridReach = b.merged[k] ? 0.0f : b.gridReaches[k];
    for (int c = b.childStart[k]; c < b.childStart[k + 1]; c++) {
      const size_t child = static_cast<size_t>(b.children[static_cast<size_t>(c)]);
      const float apart = VectorLength(VectorSubtract(b.lights[child]->origin, b.lights[k]->origin));
      reach = std::max(reach, apart + b.treeReaches[child]);
      gridReach = std::max(gridReach, apart + b.treeGridReaches[child]);
    }
    b.treeReaches[k] = reach;
    b.treeGridReaches[k] = gridReach;
    if (b.merged[k]) {
      b.patchReaches[k] = std::min(b.patchReaches[k], reach);
      b.gridReaches[k] = std::min(b.gridReaches[k], gridReach);
      b.lights[k]->reach = b.patchReaches[k];
    }
  }
  BuildIndex(b);
  return b;
}

std::vector<int> BounceLightsNear(const BounceLights& b, const Vec3& mins, const Vec3& maxs, BounceReach reach) {
  int lo[3], hi[3];
  if (b.lights.empty() || !CellRange(b, mins, maxs, lo, hi)) return {};
  std::vector<int> found;
  for (int x = lo[0]; x <= hi[0]; x++)
    for (int y = lo[1]; y <= hi[1]; y++)
      for (int z = lo[2]; z <= hi[2]; z++) {
        const int c = CellIndex(b, x, y, z);
        found.insert(found.end(), b.cellLights.begin() + b.cellStart[c], b.cellLights.begin() + b.cellStart[c + 1]);
      }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  const std::vector<float>& own = reach == BOUNCE_GRID_REACH ? b.gridReaches : b.patchReaches;
  const std::vector<float>& tree = reach == BOUNCE_GRID_REACH ? b.treeGridReaches : b.treeReaches;
  std::vector<int> out;
  std::function<void(int)> visit = [&](int k) {
    const size_t i = static_cast<size_t>(k);
    const float apart = DistanceToBox(b.lights[i]->origin, mins, maxs);
    if (apart > tree[i]) return;
    const bool leaf = b.childStart[i] == b.childStart[i + 1];
    if (leaf ||
        (reach == BOUNCE_PATCH_REACH && DistanceToBox(b.centres[i], mins, maxs) >= BOUNCE_MERGE_RADII * b.radii[i])) {
      if (apart <= own[i]) out.push_back(k);
    } else {
      for (int c = b.childStart[i]; c < b.childStart[i + 1]; c++) visit(b.children[static_cast<size_t>(c)]);
    }
  };
  for (int k : found) visit(k);
  return out;
}
