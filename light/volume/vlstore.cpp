#include "light/volume/vlstore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/console.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
#include "light/passdata.h"
#include "light/vertexlight.h"
#include "light/volume/vlstate.h"
#include "light/volume/vlsurfaces.h"

namespace {

// A pixel counts as visible when more of it than this times the sample size is open.
constexpr float kVisibleAreaFactor = 0.1f;
// A stitched pixel with at least this open area keeps part of its own light.
constexpr float kStitchOwnArea = 0.01f;
constexpr float kStitchOther = 0.7f;
constexpr float kStitchOwn = 0.3f;
// Edge end points are matched on a grid of this many steps per unit, then compared exactly.
constexpr float kEdgeGrid = 8.0f;
// Surfaces that continue each other: their facets' planes agree this closely.
constexpr float kSamePlaneCosine = 0.999f;
constexpr float kSamePlaneDistance = 0.1f;

bool SamePlane(const VolumeFacet& a, const VolumeFacet& b) {
  return DotProduct(a.plane.normal, b.plane.normal) >= kSamePlaneCosine &&
         std::fabs(a.plane.dist - b.plane.dist) <= kSamePlaneDistance;
}

bool HasVolumeBlock(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  return volumeSurfaces.surfaces[surfaceNum] && s.lightmapNum >= 0 && !IsTriangleSoup(s) && s.lightmapWidth > 0 &&
         s.lightmapHeight > 0;
}

float* PixelColour(const LevelSurface& s, int k, int j) {
  return &vlightTable.lightFloats[3 * PixelIndex(s.lightmapNum, s.lightmapX + k, s.lightmapY + j)];
}

void CopyColour(float* to, const float* from) {
  for (int i = 0; i < 3; i++) to[i] = from[i];
}

// Fills the invisible pixels of one line (count pixels, the i-th at pixel(i)) from the visible
// ones: each gap from both ends, half from each, the ends from the nearest. Marks every pixel
// of a line that had a visible one as filled.
template <typename Pixel>
void FillLine(int count, std::vector<unsigned char>& valid, size_t first, size_t stride, const Pixel& pixel) {
  int last = -1;
  for (int i = 0; i < count; i++) {
    if (!valid[first + i * stride]) continue;
    if (last < 0) {
      for (int g = 0; g < i; g++) CopyColour(pixel(g), pixel(i));
    } else {
      for (int g = last + 1; g < i; g++) CopyColour(pixel(g), pixel(g - last <= i - g ? last : i));
    }
    last = i;
  }
  if (last < 0) return;
  for (int g = last + 1; g < count; g++) CopyColour(pixel(g), pixel(last));
  for (int i = 0; i < count; i++) valid[first + i * stride] = 1;
}

void FillSurface(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const bool patch = s.surfaceType == SURFACE_PATCH;
  const int w = s.lightmapWidth, h = s.lightmapHeight;
  const float threshold = kVisibleAreaFactor * static_cast<float>(sharedLightSettings.sampleSize);
  std::vector<unsigned char> valid(static_cast<size_t>(w) * h, 0);
  for (int j = 0; j < h; j++) {
    for (int k = 0; k < w; k++) {
      if (patch && (k == w - 1 || j == h - 1)) continue;
      valid[static_cast<size_t>(j) * w + k] =
          volumeSurfaces.pixelAreas[PixelIndex(s.lightmapNum, s.lightmapX + k, s.lightmapY + j)] > threshold;
    }
  }
  // A chart lightmap fills each run of one chart's pixels on its own; off the surface nothing.
  const std::vector<TexelFrame>& texels = volumeSurfaces.surfaces[surfaceNum]->texels;
  auto chart = [&](int k, int j) { return texels.empty() ? 0 : texels[static_cast<size_t>(k) * h + j].chart; };
  for (int j = 0; j < h; j++) {
    for (int k = 0; k < w;) {
      int end = k + 1;
      while (end < w && chart(end, j) == chart(k, j)) end++;
      if (chart(k, j) >= 0)
        FillLine(end - k, valid, static_cast<size_t>(j) * w + k, 1, [&, k](int i) { return PixelColour(s, k + i, j); });
      k = end;
    }
  }
  for (int k = 0; k < w; k++) {
    for (int j = 0; j < h;) {
      int end = j + 1;
      while (end < h && chart(k, end) == chart(k, j)) end++;
      if (chart(k, j) >= 0)
        FillLine(end - j, valid, static_cast<size_t>(j) * w + k, w, [&, j](int i) { return PixelColour(s, k, j + i); });
      j = end;
    }
  }
  if (patch) {
    if (w >= 2)
      for (int j = 0; j < h; j++) CopyColour(PixelColour(s, w - 1, j), PixelColour(s, w - 2, j));
    if (h >= 2)
      for (int k = 0; k < w; k++) CopyColour(PixelColour(s, k, h - 1), PixelColour(s, k, h - 2));
  }
}

// The block column and row (continuous) of a point on a facet.
void BlockCoordinates(const VolumeFacet& f, const Vec3& p, float out[2]) {
  const Vec3 d = VectorSubtract(p, f.lightmapOrigin);
  for (int i = 0; i < 2; i++) {
    const float* row = f.lightmapMatrix[i];
    out[i] = d[0] * row[0] + d[1] * row[1] + d[2] * row[2] + 0.5f;
  }
}

int ClampPixel(float coordinate, int size) {
  if (!(coordinate >= 0.0f)) return 0;  // NaN too
  if (coordinate >= static_cast<float>(size)) return size - 1;
  return static_cast<int>(coordinate);
}

using EdgeKey = std::array<long long, 6>;

long long GridStep(float v) { return static_cast<long long>(std::floor(v * kEdgeGrid + 0.5f)); }

EdgeKey KeyOf(const Vec3& a, const Vec3& b) {
  EdgeKey ka = {GridStep(a[0]), GridStep(a[1]), GridStep(a[2]), 0, 0, 0};
  EdgeKey kb = {GridStep(b[0]), GridStep(b[1]), GridStep(b[2]), 0, 0, 0};
  bool swap = std::lexicographical_compare(kb.begin(), kb.begin() + 3, ka.begin(), ka.begin() + 3);
  const EdgeKey& lo = swap ? kb : ka;
  const EdgeKey& hi = swap ? ka : kb;
  return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

struct EdgeEntry {
  EdgeKey key;
  int surface, facet, edge;
  bool operator<(const EdgeEntry& o) const {
    if (key != o.key) return key < o.key;
    if (surface != o.surface) return surface < o.surface;
    if (facet != o.facet) return facet < o.facet;
    return edge < o.edge;
  }
};

// True when the point takes the same pixel of the block by both facets' mappings.
bool SameBlockPlace(const VolumeFacet& f, const VolumeFacet& of, const Vec3& p) {
  float a[2], b[2];
  BlockCoordinates(f, p, a);
  BlockCoordinates(of, p, b);
  return std::fabs(a[0] - b[0]) < 0.01f && std::fabs(a[1] - b[1]) < 0.01f;
}

void StitchEdge(int surfaceNum, const VolumeFacet& f, const Vec3& a, const Vec3& b, int otherSurface,
                const VolumeFacet& of) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const LevelSurface& os = level.drawSurfaces[otherSurface];
  float ca[2], cb[2];
  BlockCoordinates(f, a, ca);
  BlockCoordinates(f, b, cb);
  // The edge runs along a row (axis 0 varies) or a column.
  const int axis = std::floor(ca[1]) == std::floor(cb[1]) ? 0 : 1;
  const int size[2] = {s.lightmapWidth, s.lightmapHeight};
  const int fixed = ClampPixel(ca[1 - axis], size[1 - axis]);
  const int from = ClampPixel(std::min(ca[axis], cb[axis]), size[axis]);
  const int to = ClampPixel(std::max(ca[axis], cb[axis]), size[axis]);
  const float span = cb[axis] - ca[axis];
  for (int i = from; i <= to; i++) {
    float t = span != 0.0f ? (static_cast<float>(i) + 0.5f - ca[axis]) / span : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const Vec3 p = VectorMA(a, t, VectorSubtract(b, a));
    float oc[2];
    BlockCoordinates(of, p, oc);
    const float* other = PixelColour(os, ClampPixel(oc[0], os.lightmapWidth), ClampPixel(oc[1], os.lightmapHeight));
    const int k = axis == 0 ? i : fixed, j = axis == 0 ? fixed : i;
    float* own = PixelColour(s, k, j);
    const float area = volumeSurfaces.pixelAreas[PixelIndex(s.lightmapNum, s.lightmapX + k, s.lightmapY + j)];
    for (int c = 0; c < 3; c++)
      own[c] = area >= kStitchOwnArea ? kStitchOther * other[c] + kStitchOwn * own[c] : other[c];
  }
}

void StitchSurfaces() {
  std::vector<EdgeEntry> edges;
  for (int s = 0; s < level.numDrawSurfaces; s++) {
    if (!HasVolumeBlock(s) || level.drawSurfaces[s].surfaceType == SURFACE_PATCH) continue;
    const VolumeSurface& rec = *volumeSurfaces.surfaces[s];
    for (int fi = 0; fi < rec.numFacets; fi++) {
      const VolumeFacet& f = rec.facets[fi];
      for (int e = 0; e < f.numPoints; e++)
        edges.push_back({KeyOf(f.points[e], f.points[(e + 1) % f.numPoints]), s, fi, e});
    }
  }
  std::sort(edges.begin(), edges.end());
  for (int s = 0; s < level.numDrawSurfaces; s++) {
    if (!HasVolumeBlock(s) || level.drawSurfaces[s].surfaceType == SURFACE_PATCH) continue;
    const VolumeSurface& rec = *volumeSurfaces.surfaces[s];
    for (const VolumeFacet& f : rec.facets) {
      for (int e = 0; e < f.numPoints; e++) {
        const Vec3& a = f.points[e];
        const Vec3& b = f.points[(e + 1) % f.numPoints];
        float ca[2], cb[2];
        BlockCoordinates(f, a, ca);
        BlockCoordinates(f, b, cb);
        if (std::floor(ca[0]) != std::floor(cb[0]) && std::floor(ca[1]) != std::floor(cb[1])) continue;
        EdgeEntry probe = {KeyOf(a, b), -1, 0, 0};
        for (auto it = std::lower_bound(edges.begin(), edges.end(), probe); it != edges.end() && it->key == probe.key;
             ++it) {
          const VolumeFacet& of = volumeSurfaces.surfaces[it->surface]->facets[it->facet];
          // Within one surface only an edge between two charts is a seam.
          if (it->surface == s && SameBlockPlace(f, of, a)) continue;
          const Vec3& oa = of.points[it->edge];
          const Vec3& ob = of.points[(it->edge + 1) % of.numPoints];
          if (!(VectorsEqual(oa, a) && VectorsEqual(ob, b)) && !(VectorsEqual(oa, b) && VectorsEqual(ob, a))) continue;
          // Across a corner the other surface's light is not this one's: only a surface that
          // continues this one in its plane closes a seam.
          if (!SamePlane(f, of)) continue;
          StitchEdge(s, f, a, b, it->surface, of);
          break;
        }
      }
    }
  }
}

}  // namespace

void FillAndStitchLightmaps() {
  for (int s = 0; s < level.numDrawSurfaces; s++)
    if (HasVolumeBlock(s)) FillSurface(s);
  StitchSurfaces();
}

void StoreVolumeLightmaps() {
  Print("storing lightmaps...\n");
  FillAndStitchLightmaps();
  const Vec3& ambient = vlightTable.ambientColor;
  for (int n = 0; n < level.numDrawSurfaces; n++) {
    if (!HasVolumeBlock(n)) continue;
    const LevelSurface& s = level.drawSurfaces[n];
    const float brightness = lightPasses.surfaceShaders[n]->lightmapBrightness;
    for (int j = 0; j < s.lightmapHeight; j++) {
      for (int k = 0; k < s.lightmapWidth; k++) {
        const size_t pixel = PixelIndex(s.lightmapNum, s.lightmapX + k, s.lightmapY + j);
        const float* f = &vlightTable.lightFloats[3 * pixel];
        Vec3 colour = {f[0] + ambient[0], f[1] + ambient[1], f[2] + ambient[2]};
        if (brightness != 1.0f) colour = VectorScale(colour, brightness);
        ApplyMinimumLight(colour, lightWorld.minLight);
        StoreColorBytes(colour, &level.lightBytes[3 * pixel]);
      }
    }
  }
}
