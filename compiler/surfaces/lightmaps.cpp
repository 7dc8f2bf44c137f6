/*
 * Gives each lit surface a rectangle of luxels in a lightmap page and turns its vertices into
 * coordinates in that page. AllocateLightmaps groups a model's surfaces by shader and hands each
 * lit one to the flat, patch or chart routine. That routine has PlaceLightmapBlock find the spot
 * first and only then writes vertex coordinates, since these need the block's position. The
 * skylines in lightmapPages are shared state: they carry over from one model to the next until
 * ResetLightmapAllocation.
 */
#include "compiler/surfaces/lightmaps.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/state.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/patch.h"
#include "compiler/mesh/meshsubdivide.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"

LightmapPages& lightmapPages = *new LightmapPages;
LightmapStatistics& lightmapStats = *new LightmapStatistics;

void ResetLightmapAllocation() {
  // numPages returns to 1, not 0: page 0 counts as open before any block is placed.
  lightmapPages = LightmapPages{};
  lightmapStats = LightmapStatistics{};
}

namespace {

const StateReset kReset(STATE_SURFACES, ResetLightmapAllocation);

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

[[noreturn]] void AllocationFailed(const DrawSurf* ds, int w, int h) {
  if (ds->brush) {
    FatalError("Entity %i, brush %i: Lightmap allocation failed", ds->brush->entityNumber, ds->brush->brushNumber);
  }
  if (ds->patch) {
    FatalError("Entity %i, patch %i: Lightmap allocation failed (a block of %i x %i luxels)", ds->patch->entityNumber,
               ds->patch->patchNumber, w, h);
  }
  FatalError("Lightmap allocation failed (a block of %i x %i luxels)", w, h);
}

}  // namespace

// Both branches give at least 1, which the flat routine needs because it divides by the result.
int SurfaceSampleSize(const ShaderInfo* shader, int stageSampleSize) {
  if (shader && shader->lightmapSampleSize >= 1) return shader->lightmapSampleSize;
  return std::max(stageSampleSize, 1);
}

namespace {

// Skyline packing in a page of these column heights.
bool AllocInPage(int* heights, int w, int h, int* x, int* y) {
  // A spot counts only when its row is strictly lower than best, so the leftmost of equal rows
  // wins and a full column is never used. With heights 3, 3, 0, 0 and w = 2, column 0 gives row 3,
  // column 1 is dropped at once and column 2 wins with row 0.
  int best = LIGHTMAP_SIZE, bestX = -1;
  for (int i = 0; i + w <= LIGHTMAP_SIZE; i++) {
    int row = 0, j = 0;
    for (; j < w; j++) {
      int height = heights[i + j];
      if (height >= best) break;
      row = std::max(row, height);
    }
    if (j == w) {
      bestX = i;
      best = row;
    }
  }
  if (bestX < 0 || best + h > LIGHTMAP_SIZE) return false;
  // The whole span rises to the block's end, giving up free rows between a lower column and the
  // block. Heights change only here, after the last test, so a failed try leaves the page as it
  // was.
  for (int j = 0; j < w; j++) heights[bestX + j] = best + h;
  *x = bestX;
  *y = best;
  return true;
}

}  // namespace

bool AllocLightmapBlock(int w, int h, int* x, int* y) { return AllocInPage(lightmapPages.fillHeights, w, h, x, y); }

void OpenLightmapPage() {
  std::array<int, LIGHTMAP_SIZE> heights;
  std::copy(std::begin(lightmapPages.fillHeights), std::end(lightmapPages.fillHeights), heights.begin());
  // The skyline is saved at index numPages - 1, the number the page had, so an index into
  // earlierPages is also a page number.
  lightmapPages.earlierPages.push_back(heights);
  std::fill(std::begin(lightmapPages.fillHeights), std::end(lightmapPages.fillHeights), 0);
  lightmapPages.numPages++;
}

void PlaceLightmapBlock(DrawSurf* ds, int w, int h) {
  int x = 0, y = 0;
  // A size that passes this test fits an empty page, so opening one new page below is enough.
  if (w < 1 || h < 1 || w > LIGHTMAP_SIZE || h > LIGHTMAP_SIZE) AllocationFailed(ds, w, h);
  int page = -1;
  for (size_t p = 0; ds->isMerged && page < 0 && p < lightmapPages.earlierPages.size(); p++)
    if (AllocInPage(lightmapPages.earlierPages[p].data(), w, h, &x, &y)) page = static_cast<int>(p);
  if (page < 0 && !AllocLightmapBlock(w, h, &x, &y)) {
    OpenLightmapPage();
    if (!AllocLightmapBlock(w, h, &x, &y)) AllocationFailed(ds, w, h);
  }
  ds->lightmapNum = page >= 0 ? page : lightmapPages.numPages - 1;
  ds->lightmapX = x;
  ds->lightmapY = y;
  ds->lightmapWidth = w;
  ds->lightmapHeight = h;
  lightmapStats.exactTexels += w * h;
}

void AllocateFlatLightmap(DrawSurf* ds, int sampleSize) {
  const Plane& plane = planeTable.mapPlanes[ds->side->planeNum];
  const Vec3& n = plane.normal;
  float ss = static_cast<float>(sampleSize);
  Vec3 mins, maxs, size;
  ResetBounds(mins, maxs);
  for (int i = 0; i < ds->numVerts; i++) ExtendBounds(Position(ds->verts[i]), mins, maxs);
  for (int k = 0; k < 3; k++) {
    // Bounds grow outward to multiples of the sample size, and the + 1 gives both end lines a
    // luxel. With ss = 16, a span from 10 to 50 becomes 0 to 64 and needs 64 / 16 + 1 = 5 luxels.
    mins[k] = ss * std::floor(mins[k] / ss);
    maxs[k] = ss * std::ceil(maxs[k] / ss);
    size[k] = (maxs[k] - mins[k]) / ss + 1;
  }

  // The block lies in the axial plane the surface faces most.
  float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  int axis;
  float w, h;
  Vec3 s = {0, 0, 0}, t = {0, 0, 0};
  if (ax >= ay && ax >= az) {
    axis = 0;
    w = size[1];
    h = size[2];
    s[1] = t[2] = 1.0f / ss;
  } else if (ay >= ax && ay >= az) {
    axis = 1;
    w = size[0];
    h = size[2];
    s[0] = t[2] = 1.0f / ss;
  } else {
    axis = 2;
    w = size[0];
    h = size[1];
    s[0] = t[1] = 1.0f / ss;
  }
  // The largest component is 0 only when the whole normal is, and the projections below divide by
  // it.
  if (n[axis] == 0) FatalError("Chose a 0 valued axis");
  // Bounds inside the world keep these within int range; a large face is stretched into one
  // full-size block.
  int width = static_cast<int>(w), height = static_cast<int>(h);
  if (width > LIGHTMAP_SIZE) {
    // Shrinking s by the same ratio keeps the coordinates inside the block. At twice LIGHTMAP_SIZE
    // each luxel spans two sample sizes, and the world step derived from s below doubles with it.
    s = VectorScale(s, static_cast<float>(LIGHTMAP_SIZE) / static_cast<float>(width));
    width = LIGHTMAP_SIZE;
  }
  if (height > LIGHTMAP_SIZE) {
    t = VectorScale(t, static_cast<float>(LIGHTMAP_SIZE) / static_cast<float>(height));
    height = LIGHTMAP_SIZE;
  }
  PlaceLightmapBlock(ds, width, height);

  for (int i = 0; i < ds->numVerts; i++) {
    // Offsets start at the snapped corner; the 0.5 aims at the luxel's centre.
    Vec3 d = VectorSubtract(Position(ds->verts[i]), mins);
    ds->verts[i].lightmap[0] = (DotProduct(d, s) + static_cast<float>(ds->lightmapX) + 0.5f) / LIGHTMAP_SIZE;
    ds->verts[i].lightmap[1] = (DotProduct(d, t) + static_cast<float>(ds->lightmapY) + 0.5f) / LIGHTMAP_SIZE;
  }

  // The world frame: the block's corner projected onto the plane along the axis, and world
  // units per luxel along s and t, within the plane.
  float k = (DotProduct(mins, n) - plane.dist) / n[axis];
  ds->lightmapOrigin = mins;
  // Moving along the axis alone keeps the corner's s and t, and the moved point satisfies dot(p,
  // n) = dist.
  ds->lightmapOrigin[axis] -= k;
  Vec3* steps[2] = {&s, &t};
  for (int i = 0; i < 2; i++) {
    Vec3 v = *steps[i];
    // Dividing by the squared length inverts the scale: 1/16 luxel per unit becomes 16 units per
    // luxel. The next line then tilts the step until it is perpendicular to n, leaving its s and t
    // parts alone.
    v = VectorScale(v, 1.0f / DotProduct(v, v));
    v[axis] -= DotProduct(v, n) / n[axis];
    ds->lightmapVecs[i] = v;
  }
  ds->lightmapVecs[2] = n;
}

void AllocatePatchLightmap(DrawSurf* ds, int sampleSize) {
  int width = ds->patchWidth, height = ds->patchHeight;
  MeshSourceTables source;
  // Each vertex of the subdivided mesh stands for one luxel, so the mesh's width and height are
  // the block's size.
  Mesh luxels = PatchLightmapMesh(MeshFromVerts(width, height, ds->verts), static_cast<float>(sampleSize), &source);
  int w = luxels.width, h = luxels.height;
  PlaceLightmapBlock(ds, w, h);

  // Every control point takes the luxel of the first subdivided column and row made from it.
  auto luxelOf = [](const int* sources, int count, int control) {
    // Relies on ascending sources: with 0, 0, 1, 1, 2, control 1 gets luxel 2. When no entry
    // reaches the control, the last luxel is used.
    for (int k = 0; k < count; k++) {
      if (sources[k] >= control) return k;
    }
    return count - 1;
  };
  for (int j = 0; j < height; j++) {
    int row = luxelOf(source.meshSourceRow, h, j);
    for (int i = 0; i < width; i++) {
      int column = luxelOf(source.meshSourceColumn, w, i);
      DrawVert& v = ds->verts[j * width + i];
      v.lightmap[0] = (static_cast<float>(ds->lightmapX + column) + 0.5f) / LIGHTMAP_SIZE;
      v.lightmap[1] = (static_cast<float>(ds->lightmapY + row) + 0.5f) / LIGHTMAP_SIZE;
    }
  }
}

// Converts the coordinates in place, from luxels within the block to fractions of the page, so it
// must run only once per surface. The block size has to be set beforehand.
void AllocateChartLightmap(DrawSurf* ds) {
  PlaceLightmapBlock(ds, ds->lightmapWidth, ds->lightmapHeight);
  for (int i = 0; i < ds->numVerts; i++) {
    DrawVert& v = ds->verts[i];
    v.lightmap[0] = (v.lightmap[0] + static_cast<float>(ds->lightmapX) + 0.5f) / LIGHTMAP_SIZE;
    v.lightmap[1] = (v.lightmap[1] + static_cast<float>(ds->lightmapY) + 0.5f) / LIGHTMAP_SIZE;
  }
  // The texels lie on the triangles: no frame.
  ds->lightmapOrigin = {0, 0, 0};
  ds->lightmapVecs[0] = ds->lightmapVecs[1] = {0, 0, 0};
}

namespace {

// A shader's surfaces in the order their blocks are placed: the chain's, except that merged
// surfaces (the chain's newest) go tallest first, which packs their large blocks into fewer pages.
std::vector<DrawSurf*> AllocationOrder(DrawSurf* chain) {
  std::vector<DrawSurf*> order;
  for (DrawSurf* ds = chain; ds; ds = ds->nextWithShader) order.push_back(ds);
  // The iterator marks the end of the merged surfaces, the only part sorted below. Both steps are
  // stable, so ties and the other surfaces keep their chain order.
  auto merged = std::stable_partition(order.begin(), order.end(), [](const DrawSurf* ds) { return ds->isMerged; });
  std::stable_sort(order.begin(), merged, [](const DrawSurf* a, const DrawSurf* b) {
    if (a->lightmapHeight != b->lightmapHeight) return a->lightmapHeight > b->lightmapHeight;
    return a->lightmapWidth > b->lightmapWidth;
  });
  return order;
}

}  // namespace

// Takes everything from firstDrawSurf to the end of the table, so it has to run before a later
// entity adds surfaces. Shaders are walked through the vector because the map's iteration order is
// unspecified and the page layout depends on the order of placing.
void AllocateLightmaps(Entity* ent, int sampleSize) {
  PrintMessage(MSG_VERBOSE, "--- AllocateLightmaps ---\n");
  // The model's shaders in order of first appearance, each with its chain of surfaces (the
  // last one made first).
  std::vector<DrawSurf*> chains;
  std::vector<const ShaderInfo*> shaders;
  std::unordered_map<const ShaderInfo*, size_t> shaderIndex;
  for (int i = ent->firstDrawSurf; i < drawSurfTable.numMapDrawSurfs; i++) {
    DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    if (ds->numVerts == 0 || ds->isModel) continue;
    // Set before the shader flags are looked at, so a flat surface has its normal even when it
    // gets no block.
    if (!ds->isPatch && ds->side) ds->lightmapVecs[2] = planeTable.mapPlanes[ds->side->planeNum].normal;
    auto found = shaderIndex.find(ds->shader);
    if (found == shaderIndex.end()) {
      if (shaders.size() == MAX_MAP_SHADERS) {
        LimitExceeded({"MAX_MAP_SHADERS", "MAX_MAP_SHADERS", static_cast<long long>(shaders.size()) + 1,
                       MAX_MAP_SHADERS, "shaders", EntityPlace(ent)});
      }
      shaderIndex.emplace(ds->shader, shaders.size());
      shaders.push_back(ds->shader);
      chains.push_back(nullptr);
      found = shaderIndex.find(ds->shader);
    }
    ds->nextWithShader = chains[found->second];
    chains[found->second] = ds;
  }
  PrintMessage(MSG_VERBOSE, "%5i unique shaders\n", static_cast<int>(shaders.size()));

  for (size_t n = 0; n < shaders.size(); n++) {
    const ShaderInfo* shader = shaders[n];
    // Surfaces with a null shader share one chain and count as having no flags.
    int flags = shader ? shader->surfaceFlags : 0;
    for (DrawSurf* ds : AllocationOrder(chains[n])) {
      // The order of tests matters: shader flags override the geometry, and a patch is caught
      // before its side is looked at.
      if (flags & SURF_NOLIGHTMAP) {
        ds->lightmapNum = LIGHTMAP_NONE;
      } else if (flags & SURF_POINTLIGHT) {
        ds->lightmapNum = LIGHTMAP_BY_VERTEX;
      } else if (ds->isPatch) {
        AllocatePatchLightmap(ds, SurfaceSampleSize(shader, sampleSize));
      } else if (ds->side) {
        AllocateFlatLightmap(ds, SurfaceSampleSize(shader, sampleSize));
      } else if (ds->isMerged) {
        AllocateChartLightmap(ds);
      } else {
        ds->lightmapNum = LIGHTMAP_NONE;  // no plane to lay a block on
      }
    }
  }
  PrintMessage(MSG_VERBOSE, "%7i exact lightmap texels\n", lightmapStats.exactTexels);
  PrintMessage(MSG_VERBOSE, "%7i block lightmap texels\n", lightmapPages.numPages * LIGHTMAP_SIZE * LIGHTMAP_SIZE);
  // The level is still written (its lightmap lump stays empty until it is lit), but the lighting
  // stages would stop on it: say so now, while the map can still be changed.
  const long long pageBytes = static_cast<long long>(LIGHTMAP_SIZE) * LIGHTMAP_SIZE * 3;
  // The flag sits in lightmapPages, so the warning appears once across all models until a reset.
  if (!lightmapPages.warnedTooMany && lightmapPages.numPages * pageBytes > MAX_MAP_LIGHTING) {
    lightmapPages.warnedTooMany = true;
    Print(
        "WARNING: %i lightmap pages and counting: the lighting stages can store %lld at most "
        "(MAX_MAP_LIGHTING); raise the sample size (-samplesize, or zcomp_lightmapsamplesize in the shaders "
        "of the largest surfaces)\n",
        lightmapPages.numPages, MAX_MAP_LIGHTING / pageBytes);
  }
}
