#include "compiler/levelpicture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "common/canvas.h"
#include "common/console.h"
#include "common/leaknote.h"
#include "common/levelfile.h"
#include "common/png.h"
#include "compiler/picturemarks.h"
#include "compiler/shaders/shaders.h"

namespace {

constexpr Rgb kBackground = {24, 26, 32};
constexpr int kMargin = 24;
constexpr int kBarStrip = 28;  // below the level, for the scale bar
// Below this share of a triangle's normal pointing up or down, it is a wall.
constexpr float kWallSlope = 0.05f;
constexpr float kWallShade = 0.3f;

struct Colour {
  float r, g, b;
};

// One corner of a triangle as the picture needs it.
struct Corner {
  float x, y, z;
  float lightmap[2];
  float light[3];  // vertex light, 0-1
  float normal[3];
};

struct Triangle {
  Corner v[3];
  int surface;
};

// The mean colour of each level shader's image, 0-1 (white for a shader without an image).
std::vector<Colour> ShaderColours() {
  std::vector<Colour> colours;
  for (int i = 0; i < level.numShaders; i++) {
    ShaderInfo* si = FindShaderInfo(level.shaders[i].shader);
    if (si->width == 0) LoadShaderImage(si);
    double sum[3] = {0, 0, 0};
    const size_t pixels = si->pixels.size() / 4;
    for (size_t p = 0; p < pixels; p++)
      for (int k = 0; k < 3; k++) sum[k] += si->pixels[4 * p + k];
    const double n = pixels ? 255.0 * static_cast<double>(pixels) : 1.0;
    colours.push_back({static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)});
  }
  return colours;
}

Corner CornerOf(const DrawVert& v) {
  Corner c{};
  c.x = v.xyz[0];
  c.y = v.xyz[1];
  c.z = v.xyz[2];
  for (int k = 0; k < 2; k++) c.lightmap[k] = v.lightmap[k];
  for (int k = 0; k < 3; k++) {
    c.light[k] = v.color[k] / 255.0f;
    c.normal[k] = v.normal[k];
  }
  return c;
}

// The triangles of every surface of every model: the index lists, or the control grid of a patch
// written without them. Flares have no area.
std::vector<Triangle> LevelTriangles() {
  std::vector<Triangle> out;
  for (int s = 0; s < level.numDrawSurfaces; s++) {
    const LevelSurface& surface = level.drawSurfaces[s];
    if (surface.surfaceType == SURFACE_FLARE || surface.surfaceType == SURFACE_BAD) continue;
    const DrawVert* verts = &level.drawVerts[surface.firstVert];
    auto add = [&](int a, int b, int c) {
      out.push_back({{CornerOf(verts[a]), CornerOf(verts[b]), CornerOf(verts[c])}, s});
    };
    if (surface.numIndexes >= 3) {
      const int32_t* idx = &level.drawIndexes[surface.firstIndex];
      for (int i = 0; i + 2 < surface.numIndexes; i += 3) add(idx[i], idx[i + 1], idx[i + 2]);
    } else if (surface.surfaceType == SURFACE_PATCH && surface.patchWidth * surface.patchHeight <= surface.numVerts) {
      const int w = surface.patchWidth;
      for (int r = 0; r + 1 < surface.patchHeight; r++) {
        for (int col = 0; col + 1 < w; col++) {
          add(r * w + col, (r + 1) * w + col, r * w + col + 1);
          add(r * w + col + 1, (r + 1) * w + col, (r + 1) * w + col + 1);
        }
      }
    }
  }
  return out;
}

// The upward share of the triangle's facing: its vertex normals, or its corners' winding when the
// normals say nothing.
float Upward(const Triangle& t) {
  float n[3] = {0, 0, 0};
  for (const Corner& c : t.v)
    for (int k = 0; k < 3; k++) n[k] += c.normal[k];
  float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 1e-3f) return n[2] / length;
  const float ax = t.v[1].x - t.v[0].x, ay = t.v[1].y - t.v[0].y, az = t.v[1].z - t.v[0].z;
  const float bx = t.v[2].x - t.v[0].x, by = t.v[2].y - t.v[0].y, bz = t.v[2].z - t.v[0].z;
  const float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
  length = std::sqrt(cx * cx + cy * cy + cz * cz);
  return length > 0 ? std::fabs(cz) / length : 0;
}

// One texel of a lightmap page, 0-1.
Colour Texel(int page, int x, int y) {
  x = std::clamp(x, 0, LIGHTMAP_SIZE - 1);
  y = std::clamp(y, 0, LIGHTMAP_SIZE - 1);
  const unsigned char* t = &level.lightBytes[static_cast<size_t>(page) * LIGHTMAP_PAGE_BYTES +
                                             3 * (static_cast<size_t>(y) * LIGHTMAP_SIZE + x)];
  return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f};
}

// The light falling on a point of the surface: its lightmap, filtered between the four nearest
// texels, or its vertex light; white on a level that has not been lit.
Colour LightAt(const Triangle& t, const float w[3]) {
  if (level.numLightBytes == 0) return {1, 1, 1};
  const LevelSurface& surface = level.drawSurfaces[t.surface];
  const int pages = level.numLightBytes / LIGHTMAP_PAGE_BYTES;
  Colour c{0, 0, 0};
  if (surface.lightmapNum >= 0 && surface.lightmapNum < pages) {
    float s = 0, u = 0;
    for (int k = 0; k < 3; k++) {
      s += w[k] * t.v[k].lightmap[0];
      u += w[k] * t.v[k].lightmap[1];
    }
    // Texel centres lie at (i + 0.5) / LIGHTMAP_SIZE.
    const float fx = s * LIGHTMAP_SIZE - 0.5f, fy = u * LIGHTMAP_SIZE - 0.5f;
    const int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
    const float ax = fx - x, ay = fy - y;
    const Colour t00 = Texel(surface.lightmapNum, x, y), t10 = Texel(surface.lightmapNum, x + 1, y);
    const Colour t01 = Texel(surface.lightmapNum, x, y + 1), t11 = Texel(surface.lightmapNum, x + 1, y + 1);
    auto mix = [&](float a, float b, float cc, float d) {
      return (a * (1 - ax) + b * ax) * (1 - ay) + (cc * (1 - ax) + d * ax) * ay;
    };
    return {mix(t00.r, t10.r, t01.r, t11.r), mix(t00.g, t10.g, t01.g, t11.g), mix(t00.b, t10.b, t01.b, t11.b)};
  }
  for (int k = 0; k < 3; k++) {
    c.r += w[k] * t.v[k].light[0];
    c.g += w[k] * t.v[k].light[1];
    c.b += w[k] * t.v[k].light[2];
  }
  return c;
}

// How much the light is raised so that the brightest lit places (all but the brightest 2% of the
// texels) show at full brightness: a dimly lit level still shows its light and shadow.
float LightExposure() {
  if (level.numLightBytes == 0) return 1;
  std::vector<int> counts(256, 0);
  for (int i = 0; i + 2 < level.numLightBytes; i += 3)
    counts[std::max({level.lightBytes[i], level.lightBytes[i + 1], level.lightBytes[i + 2]})]++;
  const int texels = level.numLightBytes / 3;
  int seen = 0, bright = 255;
  // Black texels are the unused room of the pages.
  const int used = texels - counts[0];
  while (bright > 1 && (seen + counts[bright]) * 50 < used) seen += counts[bright--];
  return 255.0f / static_cast<float>(bright);
}

Rgb ToRgb(const Colour& c, float shade) {
  auto channel = [shade](float v) {
    return static_cast<unsigned char>(std::clamp(v * shade * 255.0f + 0.5f, 0.0f, 255.0f));
  };
  return {channel(c.r), channel(c.g), channel(c.b)};
}

// The texture's colour in the light: a quarter of it shows even in the dark, so that every surface
// can be made out.
Colour Lit(const Colour& texture, const Colour& light, float exposure) {
  auto channel = [exposure](float t, float l) { return t * (0.25f + 0.75f * std::min(1.0f, l * exposure)); };
  return {channel(texture.r, light.r), channel(texture.g, light.g), channel(texture.b, light.b)};
}

struct TopView {
  Canvas canvas;
  TopViewFrame frame;
  float exposure = 1;          // LightExposure
  std::vector<float> ceiling;  // per pixel: the highest surface facing down, -infinity for none
  std::vector<float> top;      // per pixel: the height of the surface drawn there
};

void ProjectCorners(const TopViewFrame& frame, const Triangle& t, float x[3], float y[3]) {
  for (int k = 0; k < 3; k++) {
    x[k] = frame.PixelX(t.v[k].x);
    y[k] = frame.PixelY(t.v[k].y);
  }
}

float HeightAt(const Triangle& t, const float w[3]) { return w[0] * t.v[0].z + w[1] * t.v[1].z + w[2] * t.v[2].z; }

void DrawCeiling(TopView& view, const Triangle& t) {
  float x[3], y[3];
  ProjectCorners(view.frame, t, x, y);
  VisitTrianglePixels(view.canvas.width, view.canvas.height, x, y, [&](int px, int py, const float w[3]) {
    float& c = view.ceiling[static_cast<size_t>(py) * view.canvas.width + px];
    c = std::max(c, HeightAt(t, w));
  });
}

// A surface facing up is drawn where it is the highest one under the pixel's ceiling (anywhere,
// where nothing faces down above it).
void DrawFloor(TopView& view, const Triangle& t, const Colour& texture, float upward) {
  float x[3], y[3];
  ProjectCorners(view.frame, t, x, y);
  const float shade = 0.45f + 0.55f * upward;
  VisitTrianglePixels(view.canvas.width, view.canvas.height, x, y, [&](int px, int py, const float w[3]) {
    const size_t p = static_cast<size_t>(py) * view.canvas.width + px;
    const float z = HeightAt(t, w);
    if (z > view.ceiling[p] - 0.5f && view.ceiling[p] != -std::numeric_limits<float>::infinity()) return;
    if (z <= view.top[p]) return;
    view.top[p] = z;
    PutPixel(view.canvas, px, py, ToRgb(Lit(texture, LightAt(t, w), view.exposure), shade));
  });
}

void DrawWall(TopView& view, const Triangle& t, const Colour& texture) {
  const float centre[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
  const Rgb colour = ToRgb(Lit(texture, LightAt(t, centre), view.exposure), kWallShade);
  float x[3], y[3];
  ProjectCorners(view.frame, t, x, y);
  for (int k = 0; k < 3; k++) DrawLine(view.canvas, x[k], y[k], x[(k + 1) % 3], y[(k + 1) % 3], 1.5f, colour);
}

// The frame that fits the world model's bounds (and the leak line) into size pixels.
TopViewFrame FitFrame(int size, const std::vector<std::vector<float>>& leak, int& width, int& height) {
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (level.numModels > 0) {
    minX = level.models[0].mins[0];
    minY = level.models[0].mins[1];
    maxX = level.models[0].maxs[0];
    maxY = level.models[0].maxs[1];
  }
  for (const std::vector<float>& p : leak) {
    minX = std::min(minX, p[0]);
    maxX = std::max(maxX, p[0]);
    minY = std::min(minY, p[1]);
    maxY = std::max(maxY, p[1]);
  }
  const float extent = std::max({maxX - minX, maxY - minY, 1.0f});
  TopViewFrame frame;
  frame.minX = minX;
  frame.maxY = maxY;
  frame.margin = kMargin;
  frame.pixelsPerUnit = static_cast<float>(size - 2 * kMargin) / extent;
  width = std::max(2 * kMargin + static_cast<int>(std::lround((maxX - minX) * frame.pixelsPerUnit)), 160);
  height = 2 * kMargin + static_cast<int>(std::lround((maxY - minY) * frame.pixelsPerUnit)) + kBarStrip;
  return frame;
}

}  // namespace

PictureSummary WriteLevelPicture(const std::string& outPath, const std::string& levelPath, int size) {
  const std::vector<std::vector<float>> leak = ReadLeakLine(LeakFilePath(levelPath));
  PictureSummary summary;
  TopView view;
  view.frame = FitFrame(size, leak, summary.width, summary.height);
  view.canvas = NewCanvas(summary.width, summary.height, kBackground);
  const size_t pixels = static_cast<size_t>(summary.width) * summary.height;
  view.ceiling.assign(pixels, -std::numeric_limits<float>::infinity());
  view.top.assign(pixels, -std::numeric_limits<float>::infinity());

  view.exposure = LightExposure();
  const std::vector<Colour> colours = ShaderColours();
  const std::vector<Triangle> triangles = LevelTriangles();
  auto texture = [&](const Triangle& t) {
    const int shader = level.drawSurfaces[t.surface].shaderNum;
    return shader >= 0 && shader < static_cast<int>(colours.size()) ? colours[shader] : Colour{0.7f, 0.7f, 0.7f};
  };
  std::vector<float> upward;
  for (const Triangle& t : triangles) upward.push_back(Upward(t));
  // Ceilings first, then what stands under them, then the walls over both.
  for (size_t i = 0; i < triangles.size(); i++)
    if (upward[i] < -kWallSlope) DrawCeiling(view, triangles[i]);
  for (size_t i = 0; i < triangles.size(); i++)
    if (upward[i] > kWallSlope) DrawFloor(view, triangles[i], texture(triangles[i]), upward[i]);
  for (size_t i = 0; i < triangles.size(); i++)
    if (std::fabs(upward[i]) <= kWallSlope) DrawWall(view, triangles[i], texture(triangles[i]));

  const MarkCounts marks = DrawEntityMarks(view.canvas, view.frame);
  DrawLeakLine(view.canvas, view.frame, leak);
  summary.scaleBarUnits = DrawScaleBar(view.canvas, view.frame);
  summary.unitsPerPixel = 1.0f / view.frame.pixelsPerUnit;
  summary.leakPoints = static_cast<int>(leak.size());
  summary.spawns = marks.spawns;
  summary.lights = marks.lights;

  const std::filesystem::path parent = std::filesystem::path(outPath).parent_path();
  std::error_code error;
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  if (error) FatalError("Cannot make the directory of the picture %s: %s", outPath.c_str(), error.message().c_str());
  WritePng(outPath, summary.width, summary.height, view.canvas.rgb.data());
  return summary;
}
