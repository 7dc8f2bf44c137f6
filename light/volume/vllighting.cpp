// The pixel lighting step: the lightmap pixels of a facet that a volume ended on, and the light
// each of them receives from the volume's light.
#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/contribution.h"
#include "light/volume/vlstate.h"
#include "light/volume/vlsurfaces.h"
#include "light/volume/vlvolumes.h"

namespace {

constexpr float kCutEpsilon = 0.01f;
// Coverage points one facet may project to (a facet of four corners cut by a volume's sides).
constexpr int kMaxCoverPoints = 64;
// A segment whose ends lie this close to a facet's plane in the same way runs along it.
constexpr float kParallelEpsilon = 1e-4f;
constexpr int kShadeRadius = 2;  // the 5 x 5 texels around the crossing
// The most light one volume adds to a pixel: far more than saturates it, and sums of many such
// stay inside the floats (a light very close with a tiny "atten_distscale" would overflow them).
constexpr float kMaxPixelValue = 1e30f;

Vec3 ToVec3(const float* v) { return {v[0], v[1], v[2]}; }

float SharpenedCosine(const VolumeLight& light, float cosA) {
  if (cosA > 0.0f) {
    const float a = 1.0f - cosA;
    if (light.angleAttenuation == 1) cosA = 1.0f - a * a;
    if (light.angleAttenuation == 2) cosA = 1.0f - a * a * a;
  }
  if (light.angleScale > 0.0f) {
    cosA /= light.angleScale;
    if (cosA > 1.0f) cosA = 1.0f;
  }
  return cosA;
}

int TexelIndex(float coordinate, int size) {
  if (!(coordinate >= 0.0f)) coordinate = 0.0f;  // negative (and NaN) coordinates become 0
  float fraction = coordinate - std::floor(coordinate);
  int texel = static_cast<int>(static_cast<float>(size) * fraction);
  if (texel < 0) return 0;
  return texel < size ? texel : size - 1;
}

// Marks every pixel of the block the segment passes through (continuous block coordinates).
void MarkEdge(VolumeCaster& c, int width, int height, float x0, float y0, float x1, float y1) {
  auto mark = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    c.edgeMarks[static_cast<size_t>(y) * width + x] = 1;
    if (x < c.rowFirst[y]) c.rowFirst[y] = x;
    if (x > c.rowLast[y]) c.rowLast[y] = x;
  };
  int ix = static_cast<int>(std::floor(x0)), iy = static_cast<int>(std::floor(y0));
  const int ex = static_cast<int>(std::floor(x1)), ey = static_cast<int>(std::floor(y1));
  mark(ix, iy);
  mark(ex, ey);
  const float dx = x1 - x0, dy = y1 - y0;
  const int stepX = dx > 0.0f ? 1 : -1, stepY = dy > 0.0f ? 1 : -1;
  const float inf = 1e30f;
  float tMaxX = dx != 0.0f ? (static_cast<float>(stepX > 0 ? ix + 1 : ix) - x0) / dx : inf;
  float tMaxY = dy != 0.0f ? (static_cast<float>(stepY > 0 ? iy + 1 : iy) - y0) / dy : inf;
  const float tDeltaX = dx != 0.0f ? static_cast<float>(stepX) / dx : inf;
  const float tDeltaY = dy != 0.0f ? static_cast<float>(stepY) / dy : inf;
  for (int steps = std::abs(ex - ix) + std::abs(ey - iy); steps > 0; steps--) {
    if (tMaxX < tMaxY) {
      if (tMaxX > 1.0f) break;
      ix += stepX;
      tMaxX += tDeltaX;
    } else {
      if (tMaxY > 1.0f) break;
      iy += stepY;
      tMaxY += tDeltaY;
    }
    mark(ix, iy);
  }
}

}  // namespace

// The light reaching a point with that normal before the volume's edges and filters: false
// when it gets none. from is where the light comes from (for filtering).
bool VolumePixelValue(const VolumeLight& light, const Vec3& position, const Vec3& normal, float& value, Vec3& from) {
  if (light.type == LIGHT_AREA) {
    from = light.origin;
    value = PointToPolygonFormFactor(position, normal, light.winding.get());
    if (value <= 0.0f) {
      if (!light.twoSided) return false;
      value = -value;
    }
    return value > 0.0f;
  }
  if (light.type == LIGHT_SKY) {
    // Up against the sunlight to the sky side's plane.
    const float d = DotProduct(VectorSubtract(position, light.polygon.p[0]), light.plane.normal);
    const float along = DotProduct(light.normal, light.plane.normal);
    from = along != 0.0f ? VectorMA(position, -d / along, light.normal) : position;
  } else {
    from = light.origin;
  }
  Vec3 dir = VectorSubtract(from, position);
  float dist = NormalizeVector(dir);
  if (dist < MIN_LIGHT_DISTANCE) dist = MIN_LIGHT_DISTANCE;
  float cosA = DotProduct(normal, dir);
  if (cosA > 1.0f) cosA = 1.0f;
  cosA = SharpenedCosine(light, cosA);
  float edge = 1.0f;
  if (light.type == LIGHT_SPOT && !InSpotCone(light, position, edge)) return false;
  const float scale = light.distanceScale > 0.0f ? light.distanceScale : 1.0f;
  switch (light.distanceAttenuation) {
    case VL_ATTEN_NONE:
      value = cosA * edge;
      // Without falloff the light is at most 1: any of it counts.
      return value > 0.0f;
    case VL_ATTEN_LINEAR:
      value = light.photons * cosA * LINEAR_SCALE * edge - dist * scale;
      if (value < 0.0f) value = 0.0f;
      break;
    default:
      value = light.photons / (dist * dist * scale) * cosA * edge;
      break;
  }
  if (value > kMaxPixelValue) value = kMaxPixelValue;
  return value > 1.0f;
}

// How much of the light passes the translucent facets the volume went through on its way from
// `from` to the point.
Vec3 VolumeTranslucentFilter(const LightVolume& v, const Vec3& from, const Vec3& position) {
  Vec3 filter = {1.0f, 1.0f, 1.0f};
  if (vlightSettings.noalphashading) return filter;
  for (int i = 0; i < v.numTranslucent; i++) {
    const VolumeSurface& rec = *volumeSurfaces.surfaces[v.translucentSurfaces[i]];
    const ShaderInfo* si = rec.shader;
    if (!(si->surfaceFlags & SURF_ALPHASHADOW) || si->width <= 0 || si->height <= 0 ||
        si->pixels.size() < static_cast<size_t>(si->width) * si->height * 4)
      continue;
    const VolumeFacet& f = rec.facets[v.translucentFacets[i]];
    const float d1 = PlaneDistance(f.plane, from), d2 = PlaneDistance(f.plane, position);
    // A segment along the facet's plane crosses it nowhere: the facet filters nothing.
    if (std::fabs(d1 - d2) < kParallelEpsilon) continue;
    const Vec3 cross = VectorMA(from, d1 / (d1 - d2), VectorSubtract(position, from));
    const float(*m)[4] = f.textureMatrix;
    const float s = m[0][0] * cross[0] + m[0][1] * cross[1] + m[0][2] * cross[2] + m[0][3];
    const float t = m[1][0] * cross[0] + m[1][1] * cross[1] + m[1][2] * cross[2] + m[1][3];
    const int x = TexelIndex(s, si->width), y = TexelIndex(t, si->height);
    auto texel = [&](int tx, int ty) { return si->pixels.data() + (static_cast<size_t>(ty) * si->width + tx) * 4; };
    if (vlightSettings.nocolorshading) {
      const float factor = texel(x, y)[3] < 128 ? 0.0f : 255.0f;
      filter = VectorScale(filter, (255.0f - factor) / 255.0f);
      continue;
    }
    Vec3 sum = {0.0f, 0.0f, 0.0f};
    int count = 0;
    for (int ty = y - kShadeRadius; ty <= y + kShadeRadius; ty++) {
      for (int tx = x - kShadeRadius; tx <= x + kShadeRadius; tx++) {
        if (tx < 0 || ty < 0 || tx >= si->width || ty >= si->height) continue;
        const uint8_t* p = texel(tx, ty);
        const float largest = static_cast<float>(std::max(p[0], std::max(p[1], p[2])));
        Vec3 colour = {1.0f, 1.0f, 1.0f};  // black or fully transparent: white
        if (largest > 0.0f && p[3] != 0)
          colour = {static_cast<float>(p[0]) / largest, static_cast<float>(p[1]) / largest,
                    static_cast<float>(p[2]) / largest};
        sum = VectorMA(sum, (255.0f - static_cast<float>(p[3])) / 255.0f, colour);
        count++;
      }
    }
    if (count == 0) continue;
    for (int c = 0; c < 3; c++) filter[c] *= sum[c] / static_cast<float>(count);
  }
  return filter;
}

namespace {

// The part of a facet inside a volume's side planes, and the side planes that cut it (the
// others leave every part of it whole).
struct FacetInVolume {
  FixedWinding w;
  int cutting[MAX_POINTS_ON_FIXED_WINDING];
  int numCutting = 0;
};

// Cuts the facet by the volume's side planes that reach into it; false when nothing of it is
// left inside.
bool CutFacetByVolume(const VolumeFacet& f, const LightVolume& v, FacetInVolume& out) {
  out.w.numPoints = f.numPoints;
  for (int k = 0; k < f.numPoints; k++) out.w.p[k] = f.points[k];
  for (int i = 0; i < v.numPoints; i++) {
    bool reaches = false;
    for (int k = 0; k < f.numPoints && !reaches; k++) reaches = PlaneDistance(v.planes[i], f.points[k]) < 0.0f;
    if (!reaches) continue;
    out.cutting[out.numCutting++] = i;
    int side = VL_ChopWinding(out.w, v.planes[i], kCutEpsilon);
    if (side == VL_BACK || side == VL_ON) return false;
  }
  return true;
}

// The rows of the block a facet covers, firstRow..lastRow; per row the caster's first and last
// covered column, with the pixels the facet's edges pass through marked.
struct CoveredRows {
  int first = 0;
  int last = -1;
};

// A patch facet covers the one pixel of its mesh quad. False, after a message, for a facet
// outside the mesh.
bool CoverPatchFacet(const VolumeSurface& rec, const VolumeFacet& f, int width, VolumeCaster& c, CoveredRows& rows) {
  if (f.x < 0 || f.x >= rec.mesh.width - 1) {
    Print("VL_LightSurfaceWithVolume: x outside mesh\n");
    return false;
  }
  if (f.y < 0 || f.y >= rec.mesh.height - 1) {
    Print("VL_LightSurfaceWithVolume: y outside mesh\n");
    return false;
  }
  rows.first = rows.last = f.y;
  c.rowFirst[f.y] = c.rowLast[f.y] = f.x;
  c.edgeMarks[static_cast<size_t>(f.y) * width + f.x] = 1;
  return true;
}

// A planar facet's part w covers the pixels between its edges, which are drawn into the block
// (its points kept within the block, with a message for each one outside). False, after a
// message, for a part with more points than a facet's coverage holds.
bool CoverPlanarFacet(const FixedWinding& w, const VolumeFacet& f, int width, int height, VolumeCaster& c,
                      CoveredRows& rows) {
  if (w.numPoints > kMaxCoverPoints) {
    Print("coords overflow\n");
    return false;
  }
  float coords[MAX_POINTS_ON_FIXED_WINDING][2];
  const float limit[2] = {static_cast<float>(width) - 0.5f, static_cast<float>(height) - 0.5f};
  for (int k = 0; k < w.numPoints; k++) {
    const Vec3 d = VectorSubtract(w.p[k], f.lightmapOrigin);
    for (int i = 0; i < 2; i++) {
      const float* row = f.lightmapMatrix[i];
      float x = d[0] * row[0] + d[1] * row[1] + d[2] * row[2] + 0.5f;  // within the block
      if (!(x >= 0.0f && x < limit[i] + 0.5f))
        Print(i == 0 ? "VL_LightSurfaceWithVolume: x outside lightmap\n"
                     : "VL_LightSurfaceWithVolume: y outside lightmap\n");
      if (!(x >= 0.0f)) x = 0.0f;
      if (x > limit[i]) x = limit[i];
      coords[k][i] = x;
    }
  }
  for (int j = 0; j < height; j++) {
    c.rowFirst[j] = width;
    c.rowLast[j] = -1;
  }
  for (int k = 0; k < w.numPoints; k++) {
    const int n = (k + 1) % w.numPoints;
    MarkEdge(c, width, height, coords[k][0], coords[k][1], coords[n][0], coords[n][1]);
  }
  rows.first = height;
  for (int j = 0; j < height; j++) {
    if (c.rowLast[j] < 0) continue;
    if (j < rows.first) rows.first = j;
    rows.last = j;
  }
  return true;
}

// The share of an edge pixel's open area that lies inside the facet and the volume; false when
// none of it does (or the pixel has no open area).
bool EdgePixelShare(int surfaceNum, int k, int j, const VolumeFacet& f, const LightVolume& v, const FacetInVolume& cut,
                    float& share) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const float visible = volumeSurfaces.pixelAreas[PixelIndex(s.lightmapNum, s.lightmapX + k, s.lightmapY + j)];
  if (!(visible > 0.0f)) return false;
  FixedWinding quad;
  if (!PixelQuad(surfaceNum, k, j, quad) || !ClipQuadToFacet(f, quad)) return false;
  const Vec3 centre = FixedWindingCenter(quad);
  float radius = 0.0f;
  for (int q = 0; q < quad.numPoints; q++) radius = std::max(radius, VectorLength(VectorSubtract(quad.p[q], centre)));
  for (int i = 0; i < cut.numCutting; i++) {
    const TracePlane& plane = v.planes[cut.cutting[i]];
    const float d = PlaneDistance(plane, centre);
    if (d > radius) continue;
    if (d < -radius) return false;
    int side = VL_ChopWinding(quad, plane, 0.0f);
    if (side == VL_BACK || side == VL_ON) return false;
  }
  share = FixedWindingArea(quad) / visible;
  return true;
}

// Where a pixel of the block samples the surface: a patch's mesh vertex, a chart lightmap's
// texel on its triangle, or the point of the surface's lightmap frame on the facet's plane.
// False for a texel of a chart lightmap that lies on none of its triangles.
bool PixelSample(const LevelSurface& s, const VolumeSurface& rec, const VolumeFacet& f, int k, int j, Vec3& position,
                 Vec3& normal) {
  if (rec.isPatch) {
    const DrawVert& p = rec.mesh.at(k, j);
    position = ToVec3(p.xyz);
    normal = ToVec3(p.normal);
    return true;
  }
  if (!rec.texels.empty()) {
    const TexelFrame& t = rec.texels[static_cast<size_t>(k) * s.lightmapHeight + j];
    position = t.position;
    normal = t.normal;
    return t.onSurface;
  }
  const Vec3 sStep = ToVec3(s.lightmapVecs[0]);
  const Vec3 tStep = ToVec3(s.lightmapVecs[1]);
  position = VectorMA(VectorMA(ToVec3(s.lightmapOrigin), static_cast<float>(k), sStep), static_cast<float>(j), tStep);
  normal = f.plane.normal;
  return true;
}

}  // namespace

void VL_LightSurfaceWithVolume(int surfaceNum, int facetIndex, const VolumeLight& light, const LightVolume& v,
                               VolumeCaster& c) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const VolumeSurface& rec = *volumeSurfaces.surfaces[surfaceNum];
  if (IsTriangleSoup(s) || s.lightmapNum < 0 || s.lightmapWidth <= 0 || s.lightmapHeight <= 0) return;
  if (rec.traceLight || (vlightSettings.defaulttracelight && !rec.vlight)) return;
  const VolumeFacet& f = rec.facets[facetIndex];
  FacetInVolume cut;
  if (!CutFacetByVolume(f, v, cut)) return;

  const int width = s.lightmapWidth, height = s.lightmapHeight;
  float* block = c.Block(surfaceNum);
  c.contribution->litCounts[c.blockOf[surfaceNum]]++;
  CoveredRows rows;
  const bool covered =
      rec.isPatch ? CoverPatchFacet(rec, f, width, c, rows) : CoverPlanarFacet(cut.w, f, width, height, c, rows);
  if (!covered) return;

  for (int j = rows.first; j <= rows.last; j++) {
    if (c.rowLast[j] < 0) continue;
    for (int k = c.rowFirst[j]; k <= c.rowLast[j]; k++) {
      unsigned char& marked = c.edgeMarks[static_cast<size_t>(j) * width + k];
      const bool edge = marked != 0;
      marked = 0;
      Vec3 position, normal;
      if (!PixelSample(s, rec, f, k, j, position, normal)) continue;
      float value;
      Vec3 from;
      if (!VolumePixelValue(light, position, normal, value, from)) continue;
      if (edge) {
        float share;
        if (!EdgePixelShare(surfaceNum, k, j, f, v, cut, share)) continue;
        value *= share;
      }
      const Vec3 filter = v.numTranslucent ? VolumeTranslucentFilter(v, from, position) : Vec3{1.0f, 1.0f, 1.0f};
      float* texel = block + 3 * (static_cast<size_t>(j) * width + k);
      for (int i = 0; i < 3; i++) texel[i] += value * light.color[i] * filter[i];
    }
  }
}
