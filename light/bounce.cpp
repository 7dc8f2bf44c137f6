#include "light/bounce.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/bouncelights.h"
#include "light/contribution.h"
#include "light/grid.h"
#include "light/handover.h"
#include "light/lightmaps.h"
#include "light/lightpasses.h"
#include "light/lightstate.h"
#include "light/passdata.h"
#include "light/texellight.h"
#include "light/trace.h"
#include "light/vertexlight.h"

namespace {

// A planar sample lies this far above its surface; patches no higher than this below it add
// nothing there.
constexpr float kSampleHeight = 1.0f;
constexpr float kCoplanarMargin = 0.5f;
// A one-sided patch adds nothing more than this far behind its plane.
constexpr float kFacingMargin = 1.0f;

// The texel columns (or rows) at which light is gathered: 0, every step-th, and the last.
std::vector<int> GatherLines(int count, int step) {
  std::vector<int> out;
  for (int i = 0; i < count; i += step) out.push_back(i);
  if (out.back() != count - 1) out.push_back(count - 1);
  return out;
}

// For texel i, the gathered line at or before it and the blend towards the next.
void Blend(const std::vector<int>& lines, int i, int& k, float& w) {
  k = static_cast<int>(std::upper_bound(lines.begin(), lines.end(), i) - lines.begin()) - 1;
  if (k >= static_cast<int>(lines.size()) - 1) {
    k = std::max(0, static_cast<int>(lines.size()) - 2);
    w = lines.size() > 1 ? 1.0f : 0.0f;
    return;
  }
  w = static_cast<float>(i - lines[k]) / static_cast<float>(lines[k + 1] - lines[k]);
}

// The bilinear blend at texel (i, j) of values gathered at the texels of lines xs x ys.
Vec3 BlendGathered(const std::vector<Vec3>& gathered, const std::vector<int>& xs, const std::vector<int>& ys, int i,
                   int j) {
  const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size());
  int a, b;
  float u, v;
  Blend(xs, i, a, u);
  Blend(ys, j, b, v);
  auto g = [&](int da, int db) {
    const int ia = std::min(a + da, nx - 1), ib = std::min(b + db, ny - 1);
    return gathered[static_cast<size_t>(ia) * ny + ib];
  };
  const Vec3 top = VectorMA(VectorScale(g(0, 0), 1.0f - u), u, g(1, 0));
  const Vec3 bottom = VectorMA(VectorScale(g(0, 1), 1.0f - u), u, g(1, 1));
  return VectorMA(VectorScale(top, 1.0f - v), v, bottom);
}

// The patches of the pass that may add light at points inside the box, over a flat surface with
// that plane (normal, dist) when given: those whose reach meets the box, less those that face
// away from all of it and those that lie in the surface's plane or behind it (their form factor
// there is never above 0).
std::vector<int> PatchesFor(const BounceLights& b, const Vec3& mins, const Vec3& maxs, const Vec3* normal, float dist) {
  std::vector<int> near = BounceLightsNear(b, mins, maxs);
  near.erase(std::remove_if(near.begin(), near.end(),
                            [&](int k) {
                              const Light& l = *b.lights[static_cast<size_t>(k)];
                              float facing = -l.dist;  // the largest p . normal - dist over the box
                              for (int i = 0; i < 3; i++) facing += l.normal[i] * (l.normal[i] > 0 ? maxs[i] : mins[i]);
                              if (facing < -kFacingMargin) return true;
                              if (!normal || b.merged[static_cast<size_t>(k)]) return false;
                              const Winding* w = l.winding.get();
                              for (int i = 0; i < w->numPoints; i++)
                                if (DotProduct(w->p[i], *normal) > dist + kCoplanarMargin) return false;
                              return true;
                            }),
             near.end());
  return near;
}

// The patches as lights, for the vertex and grid passes.
std::vector<const Light*> AsLights(const BounceLights& b, const std::vector<int>& patches) {
  std::vector<const Light*> out;
  out.reserve(patches.size());
  for (int k : patches) out.push_back(b.lights[static_cast<size_t>(k)].get());
  return out;
}

// The form factor of patch k at the point (with the normal): exact nearer than
// BOUNCE_EXACT_RADII of its radii from its centre, farther that of a small patch; a merged
// patch's always that of a small patch.
float PatchFormFactor(const BounceLights& b, int k, const Vec3& point, const Vec3& normal) {
  const Light& l = *b.lights[static_cast<size_t>(k)];
  float factor;
  if (SmallPatchFormFactor(l, l.exactWithin, point, normal, factor)) return factor;
  return PointToPolygonFormFactor(point, normal, l.winding.get());
}

// What the patches add at a sample: each patch within its reach, in front of the sample's plane
// and not behind its own, its form factor (from a point pushed off its plane as an area light's
// is) times its colour, traced to one unit in front of it.
Vec3 GatherPatches(const BounceLights& b, const std::vector<int>& patches, const Vec3& position, const Vec3& normal,
                   RayWork& work) {
  Vec3 sum = {0.0f, 0.0f, 0.0f};
  for (int k : patches) {
    const Light& l = *b.lights[static_cast<size_t>(k)];
    const Vec3 off = VectorSubtract(position, l.origin);
    if (DotProduct(off, off) > l.reach * l.reach) continue;
    if (DotProduct(l.origin, normal) - DotProduct(position, normal) < 0.0f) continue;
    const float angle = DotProduct(position, l.normal) - l.dist;
    if (angle < -1.0f) continue;
    Vec3 point = position;
    if (angle > -AREA_LIGHT_PUSH && angle < AREA_LIGHT_PUSH)
      point = VectorMA(position, AREA_LIGHT_PUSH - angle, l.normal);
    const float factor = PatchFormFactor(b, k, point, normal);
    if (!(factor > 0.0f)) continue;
    Vec3 filter = {1.0f, 1.0f, 1.0f};
    if (!lightSettings.notrace && TraceShadowRay(position, l.origin, filter, work)) continue;
    for (int c = 0; c < 3; c++) sum[c] += factor * l.emitColor[c] * filter[c];
  }
  return sum;
}

// A block on one plane with a lightmap frame: every texel's sample shares the normal.
bool IsFlat(const LevelSurface& s) { return s.surfaceType != SURFACE_PATCH && !HasChartLightmap(s); }

Vec3 PlaneNormal(const LevelSurface& s) { return {s.lightmapVecs[2][0], s.lightmapVecs[2][1], s.lightmapVecs[2][2]}; }

// One surface's lightmap in a pass: gathers, fills, blends, adds and stores.
void BounceBlock(int surfaceNum, const BounceLights& patches, RayWork& work) {
  TexelLight& t = texelLight.surfaces[static_cast<size_t>(surfaceNum)];
  if (t.direct.empty()) return;
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const ShaderInfo* si = lightPasses.surfaceShaders[surfaceNum];
  work.patchShadows = (si->patchShadows || lightSettings.patchShadows) ? 1 : 0;
  const std::vector<TexelSample> samples = TexelSamples(surfaceNum);
  auto at = [&t](int i, int j) { return static_cast<size_t>(i) * t.height + j; };

  // Texels of a block of charts may lie side by side in the block and far apart in the world: each
  // gathers its own.
  const bool charts = HasChartLightmap(s);
  const int step = charts ? 1 : std::max(1, static_cast<int>(std::lround(BOUNCE_SPACING / SurfaceSampleSize(si))));
  const std::vector<int> xs = GatherLines(t.width, step), ys = GatherLines(t.height, step);
  const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size());
  Vec3 mins, maxs;
  ResetBounds(mins, maxs);
  for (int x : xs)
    for (int y : ys) ExtendBounds(samples[at(x, y)].position, mins, maxs);
  const Vec3 normal = PlaneNormal(s);
  const float dist = DotProduct(samples[0].position, normal) - kSampleHeight;
  const std::vector<int> cut =
      PatchesFor(patches, mins, maxs, IsFlat(s) && SharesPlaneNormal(surfaceNum) ? &normal : nullptr, dist);
  // The patches far from the whole block add light that changes slowly along it: they are
  // gathered at every BOUNCE_FAR_STEPS-th gathered line only and blended between.
  std::vector<int> near, far;
  for (int k : cut)
    (charts || DistanceToBox(patches.centres[static_cast<size_t>(k)], mins, maxs) < BOUNCE_FAR_DISTANCE ? near : far)
        .push_back(k);
  std::vector<int> chartOf;
  if (charts)
    for (const TexelSample& sample : samples) chartOf.push_back(sample.chart);
  auto gather = [&](const std::vector<int>& lines, const std::vector<int>& rows, const std::vector<int>& list,
                    std::vector<Vec3>& out, std::vector<unsigned char>& solid) {
    const int w = static_cast<int>(lines.size()), h = static_cast<int>(rows.size());
    out.assign(static_cast<size_t>(w) * h, Vec3{0.0f, 0.0f, 0.0f});
    solid.assign(out.size(), 0);
    for (int a = 0; a < w; a++) {
      for (int b = 0; b < h; b++) {
        const TexelSample& sample = samples[at(lines[a], rows[b])];
        const size_t k = static_cast<size_t>(a) * h + b;
        solid[k] = sample.inSolid;
        if (!sample.inSolid) out[k] = GatherPatches(patches, list, sample.position, sample.normal, work);
      }
    }
  };
  std::vector<Vec3> gathered, farGathered;
  std::vector<unsigned char> inSolid, farInSolid;
  gather(xs, ys, near, gathered, inSolid);
  std::vector<int> farXs, farYs;
  if (!far.empty()) {
    farXs = GatherLines(t.width, step * BOUNCE_FAR_STEPS);
    farYs = GatherLines(t.height, step * BOUNCE_FAR_STEPS);
    gather(farXs, farYs, far, farGathered, farInSolid);
    FillFromNeighbours(farGathered, farInSolid, static_cast<int>(farXs.size()), static_cast<int>(farYs.size()),
                       nullptr);
    for (int a = 0; a < nx; a++)
      for (int b = 0; b < ny; b++) {
        const size_t k = static_cast<size_t>(a) * ny + b;
        if (!inSolid[k]) gathered[k] = VectorAdd(gathered[k], BlendGathered(farGathered, farXs, farYs, xs[a], ys[b]));
      }
  }
  FillFromNeighbours(gathered, inSolid, nx, ny, charts ? &chartOf : nullptr);

  std::vector<Vec3> added(t.direct.size());
  for (int i = 0; i < t.width; i++)
    for (int j = 0; j < t.height; j++) added[at(i, j)] = BlendGathered(gathered, xs, ys, i, j);
  // Where the light at the corners of a square between gathered lines differs by more than
  // BOUNCE_REFINE_STEP, it changes faster than a blend follows: the square gathers at its middle
  // lines too and each of its four quarters is blended from its own corners, and so on down to
  // single texels (the far patches still blended from their own lines).
  std::vector<unsigned char> exact(t.direct.size(), 0);
  for (int a = 0; a < nx; a++)
    for (int b = 0; b < ny; b++)
      if (!inSolid[static_cast<size_t>(a) * ny + b]) exact[at(xs[a], ys[b])] = 1;
  auto gatherAt = [&](int i, int j) {
    const TexelSample& sample = samples[at(i, j)];
    if (exact[at(i, j)] || sample.inSolid) return;
    Vec3 v = GatherPatches(patches, near, sample.position, sample.normal, work);
    if (!far.empty()) v = VectorAdd(v, BlendGathered(farGathered, farXs, farYs, i, j));
    added[at(i, j)] = v;
    exact[at(i, j)] = 1;
  };
  std::function<void(int, int, int, int)> refine = [&](int i0, int i1, int j0, int j1) {
    if (i1 - i0 < 2 && j1 - j0 < 2) return;
    const Vec3 c[4] = {added[at(i0, j0)], added[at(i1, j0)], added[at(i0, j1)], added[at(i1, j1)]};
    float spread = 0.0f;
    for (int ch = 0; ch < 3; ch++) {
      const float lo = std::min({c[0][ch], c[1][ch], c[2][ch], c[3][ch]});
      const float hi = std::max({c[0][ch], c[1][ch], c[2][ch], c[3][ch]});
      spread = std::max(spread, hi - lo);
    }
    if (!(spread > BOUNCE_REFINE_STEP)) return;
    const int im = (i0 + i1) / 2, jm = (j0 + j1) / 2;
    const std::vector<int> is = im > i0 ? std::vector<int>{i0, im, i1} : std::vector<int>{i0, i1};
    const std::vector<int> js = jm > j0 ? std::vector<int>{j0, jm, j1} : std::vector<int>{j0, j1};
    for (int i : is)
      for (int j : js) gatherAt(i, j);
    // Each quarter blended from its corners, the texels gathered keeping their own light.
    for (size_t a = 0; a + 1 < is.size(); a++) {
      for (size_t b = 0; b + 1 < js.size(); b++) {
        const int qi0 = is[a], qi1 = is[a + 1], qj0 = js[b], qj1 = js[b + 1];
        const Vec3 q00 = added[at(qi0, qj0)], q10 = added[at(qi1, qj0)], q01 = added[at(qi0, qj1)],
                   q11 = added[at(qi1, qj1)];
        for (int i = qi0; i <= qi1; i++) {
          for (int j = qj0; j <= qj1; j++) {
            if (exact[at(i, j)]) continue;
            const float u = static_cast<float>(i - qi0) / static_cast<float>(qi1 - qi0);
            const float v = static_cast<float>(j - qj0) / static_cast<float>(qj1 - qj0);
            const Vec3 top = VectorMA(VectorScale(q00, 1.0f - u), u, q10);
            const Vec3 bottom = VectorMA(VectorScale(q01, 1.0f - u), u, q11);
            added[at(i, j)] = VectorMA(VectorScale(top, 1.0f - v), v, bottom);
          }
        }
      }
    }
    for (size_t a = 0; a + 1 < is.size(); a++)
      for (size_t b = 0; b + 1 < js.size(); b++) refine(is[a], is[a + 1], js[b], js[b + 1]);
  };
  for (int a = 0; a + 1 < nx; a++)
    for (int b = 0; b + 1 < ny; b++) refine(xs[a], xs[a + 1], ys[b], ys[b + 1]);

  if (t.bounced.empty()) t.bounced.assign(t.direct.size(), Vec3{0.0f, 0.0f, 0.0f});
  t.lastBounce = added;
  for (size_t k = 0; k < added.size(); k++) t.bounced[k] = VectorAdd(t.bounced[k], added[k]);
  StoreBlockLight(surfaceNum, TexelLightToStore(t));
}

// The lights and the patches of every pass so far that may reach the surface's vertices.
std::vector<const Light*> VertexLights(int surfaceNum, const BounceLights& b) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  std::vector<const Light*> lights = SurfaceVertexLights(surfaceNum);
  if (s.numVerts == 0) return lights;
  Vec3 mins, maxs;
  ResetBounds(mins, maxs);
  for (int i = 0; i < s.numVerts; i++) {
    const float* p = level.drawVerts[s.firstVert + i].xyz;
    ExtendBounds({p[0], p[1], p[2]}, mins, maxs);
  }
  // Vertices lit at their own normals, or smoothed ones, share no plane.
  const bool flat = SharesPlaneNormal(surfaceNum);
  const Vec3 normal = PlaneNormal(s);
  const float* v0 = level.drawVerts[s.firstVert].xyz;
  const float dist = DotProduct({v0[0], v0[1], v0[2]}, normal);
  std::vector<const Light*> more = AsLights(b, PatchesFor(b, mins, maxs, flat ? &normal : nullptr, dist));
  lights.insert(lights.end(), more.begin(), more.end());
  return lights;
}

// The bounced light so far at each vertex of a surface whose texels keep their light: on a flat
// surface the bilinear blend of the texels around the vertex's place in the block, on a curved
// patch or a block of charts that of the texel whose centre lies nearest.
std::vector<Vec3> VertexBounce(int surfaceNum) {
  const TexelLight& t = texelLight.surfaces[static_cast<size_t>(surfaceNum)];
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  std::vector<Vec3> out(static_cast<size_t>(s.numVerts), Vec3{0.0f, 0.0f, 0.0f});
  if (t.bounced.empty()) return out;
  auto position = [&](int v) {
    const float* p = level.drawVerts[s.firstVert + v].xyz;
    return Vec3{p[0], p[1], p[2]};
  };
  if (!IsFlat(s)) {
    const std::vector<TexelSample> samples = TexelSamples(surfaceNum);
    const Vec3 offset = static_cast<size_t>(surfaceNum) < lightWorld.surfaceOrigin.size()
                            ? lightWorld.surfaceOrigin[surfaceNum]
                            : Vec3{0.0f, 0.0f, 0.0f};
    for (int v = 0; v < s.numVerts; v++) {
      const Vec3 p = VectorAdd(position(v), offset);
      size_t best = 0;
      float bestDistance = -1.0f;
      for (size_t k = 0; k < samples.size(); k++) {
        const Vec3 d = VectorSubtract(samples[k].centre, p);
        const float distance = DotProduct(d, d);
        if (bestDistance < 0.0f || distance < bestDistance) {
          best = k;
          bestDistance = distance;
        }
      }
      out[static_cast<size_t>(v)] = t.bounced[best];
    }
    return out;
  }
  // The vertex's texel coordinates on the lightmap frame (texel centres at whole numbers).
  const Vec3 origin = {s.lightmapOrigin[0], s.lightmapOrigin[1], s.lightmapOrigin[2]};
  const Vec3 a = {s.lightmapVecs[0][0], s.lightmapVecs[0][1], s.lightmapVecs[0][2]};
  const Vec3 b = {s.lightmapVecs[1][0], s.lightmapVecs[1][1], s.lightmapVecs[1][2]};
  const float aa = DotProduct(a, a), ab = DotProduct(a, b), bb = DotProduct(b, b);
  const float det = aa * bb - ab * ab;
  if (!(std::fabs(det) > 0.0f)) return out;
  for (int v = 0; v < s.numVerts; v++) {
    const Vec3 d = VectorSubtract(position(v), origin);
    const float da = DotProduct(d, a), db = DotProduct(d, b);
    const float x = std::clamp((da * bb - db * ab) / det, 0.0f, static_cast<float>(t.width - 1));
    const float y = std::clamp((db * aa - da * ab) / det, 0.0f, static_cast<float>(t.height - 1));
    const int i = std::min(static_cast<int>(x), std::max(t.width - 2, 0));
    const int j = std::min(static_cast<int>(y), std::max(t.height - 2, 0));
    const int i1 = std::min(i + 1, t.width - 1), j1 = std::min(j + 1, t.height - 1);
    const float u = x - static_cast<float>(i), w = y - static_cast<float>(j);
    auto at = [&](int si, int sj) { return t.bounced[static_cast<size_t>(si) * t.height + sj]; };
    const Vec3 top = VectorMA(VectorScale(at(i, j), 1.0f - u), u, at(i1, j));
    const Vec3 bottom = VectorMA(VectorScale(at(i, j1), 1.0f - u), u, at(i1, j1));
    out[static_cast<size_t>(v)] = VectorMA(VectorScale(top, 1.0f - w), w, bottom);
  }
  return out;
}

// The vertex light of a surface in a pass: the lights, and the bounced light so far, from its
// texels when they keep their light, else from the patches of every pass.
void BounceVertices(int surfaceNum, const BounceLights& all, RayWork& work) {
  if (!texelLight.surfaces[static_cast<size_t>(surfaceNum)].direct.empty()) {
    const std::vector<Vec3> added = VertexBounce(surfaceNum);
    SurfaceVertexLight(surfaceNum, SurfaceVertexLights(surfaceNum), work, &added);
    return;
  }
  SurfaceVertexLight(surfaceNum, VertexLights(surfaceNum, all), work);
}

// Each block of grid points gets the lights it had and the patches of every pass so far.
void SetGridPatches(const std::vector<std::vector<const Light*>>& direct, const BounceLights& b) {
  std::vector<std::vector<const Light*>>& blocks = lightPasses.gridBlockLights;
  RunWorkItems(static_cast<int>(blocks.size()), false, [&](int block) {
    Vec3 mins, maxs;
    GridBlockBox(block, mins, maxs);
    std::vector<const Light*> lights = direct[static_cast<size_t>(block)];
    std::vector<const Light*> more =
        LightsForGridPoints(AsLights(b, BounceLightsNear(b, mins, maxs, BOUNCE_GRID_REACH)), mins, maxs);
    lights.insert(lights.end(), more.begin(), more.end());
    blocks[static_cast<size_t>(block)] = std::move(lights);
  });
}

void WriteLevel(const std::string& levelPath) {
  Print("writing %s\n", levelPath.c_str());
  WriteBSPFile(levelPath, true);
}

}  // namespace

BouncePasses StartBouncePasses() { return {lightPasses.gridBlockLights, {}}; }

void RunBouncePass(BouncePasses& run, int pass) {
  Print("--- Bounce %i ---\n", pass);
  const BounceLights patches = MakeBounceLights(BOUNCE_LAST);
  // The light grid and the models are lit again from all the light the surfaces re-emit.
  const BounceLights all = pass == 1 ? BounceLights{} : MakeBounceLights(BOUNCE_ALL);
  const BounceLights& allPatches = pass == 1 ? patches : all;
  Print("%5i bounce patches\n", patches.numPatches);
  const std::string name = "Bounce " + std::to_string(pass);
  RunSurfaceLightItems(
      name.c_str(), [&patches](int surfaceNum, RayWork& work) { BounceBlock(surfaceNum, patches, work); }, true, true);
  const std::string vertexName = name + " vertex light";
  RunSurfaceLightItems(
      vertexName.c_str(),
      [&allPatches](int surfaceNum, RayWork& work) { BounceVertices(surfaceNum, allPatches, work); }, false);
  if (!sharedLightSettings.nogrid) {
    SetGridPatches(run.directGrid, allPatches);
    StartGridShadowPass(run.gridShadows);
    const std::string gridName = name + " grid";
    RunGridPoints(gridName.c_str(), &run.gridShadows);
    // The patches go with the pass: the grid's lists are the lights' alone again.
    lightPasses.gridBlockLights = run.directGrid;
  }
}

void RunBouncePasses(const std::string& levelPath) {
  WriteLevel(levelPath);
  BouncePasses run = StartBouncePasses();
  for (int pass = 1; pass <= lightSettings.bounce; pass++) {
    RunBouncePass(run, pass);
    WriteLevel(levelPath);
  }
}
