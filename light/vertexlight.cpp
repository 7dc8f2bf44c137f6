/*
 * Lights the vertices of level surfaces and stores the result as colour bytes in level.drawVerts.
 * The two pass items split the surfaces between them by IsTriangleSoup, gather the lights for a
 * surface's bounds and hand them to VertexLightSurface, which samples each vertex.
 * SurfaceVertexLight makes the same choices for either kind, but with lights and optional extra
 * light from its caller. The shaders, smoothed normals and lights in lightPasses must be filled in
 * beforehand.
 */
#include "light/vertexlight.h"

#include <cmath>

#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightworld.h"
#include "light/passdata.h"
#include "light/trace.h"

namespace {

bool UsesVertexNormals(const LevelSurface& s) { return s.patchWidth != 0 || s.surfaceType == SURFACE_TRIANGLES; }

// The surface's smoothed vertex normals; empty when it has none.
const std::vector<Vec3>& SmoothNormals(int surfaceNum) { return lightPasses.smoothNormals[surfaceNum]; }

Vec3 PlaneNormal(const LevelSurface& s) { return {s.lightmapVecs[2][0], s.lightmapVecs[2][1], s.lightmapVecs[2][2]}; }

}  // namespace

// Scales all channels by the largest when that exceeds 255, which keeps the hue: (510, 255, 0)
// becomes (255, 127, 0), as the cast drops the fraction of 127.5.
void StoreColorBytes(const Vec3& colour, unsigned char bytes[3]) {
  float largest = colour[0];
  if (colour[1] > largest) largest = colour[1];
  if (colour[2] > largest) largest = colour[2];
  for (int i = 0; i < 3; i++) {
    // In doubles, so the largest channel comes out at 255 exactly.
    double v = colour[i];
    // Handled apart because infinity divided by infinity would be NaN and turn the brightest
    // channels black.
    if (std::isinf(largest) && largest > 0.0f) {
      v = std::isinf(v) && v > 0.0 ? 255.0 : 0.0;  // saturated: the infinite channels are full
    } else if (largest > 255.0f) {
      v = v * 255.0 / largest;
    }
    if (!(v > 0.0)) v = 0.0;  // negative light (and NaN) stores as black
    // Reached when red is NaN: largest then stays NaN, nothing is scaled, and the cast still needs
    // a value in range.
    if (v > 255.0) v = 255.0;
    bytes[i] = static_cast<unsigned char>(v);
  }
}

std::vector<const Light*> SurfaceVertexLights(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  Vec3 mins, maxs;
  ResetBounds(mins, maxs);
  for (int i = 0; i < s.numVerts; i++) {
    const float* p = level.drawVerts[s.firstVert + i].xyz;
    ExtendBounds({p[0], p[1], p[2]}, mins, maxs);
  }
  if (s.numVerts == 0) return {};
  Vec3 normal = PlaneNormal(s);
  return LightsForSamples(lightPasses.lights, mins, maxs, SharesPlaneNormal(surfaceNum) ? &normal : nullptr);
}

// Must agree with the normal chosen in VertexLightSurface, or lights would be selected for a
// normal the samples don't use.
bool SharesPlaneNormal(int surfaceNum) {
  return !UsesVertexNormals(level.drawSurfaces[surfaceNum]) && SmoothNormals(surfaceNum).empty();
}

// A negative scale leaves the colour unscaled. When given, added needs an entry for each vertex of
// the surface.
void VertexLightSurface(int surfaceNum, bool testOcclusion, bool forceSun, float scale, LightSpan lights, RayWork& work,
                        const std::vector<Vec3>* added) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const Vec3 planeNormal = PlaneNormal(s);
  const bool own = UsesVertexNormals(s);
  const std::vector<Vec3>& smooth = SmoothNormals(surfaceNum);
  for (int i = 0; i < s.numVerts; i++) {
    DrawVert& v = level.drawVerts[s.firstVert + i];
    Vec3 normal = own ? Vec3{v.normal[0], v.normal[1], v.normal[2]} : planeNormal;
    // A smoothed normal overrides both other choices; an empty list leaves them standing.
    if (i < static_cast<int>(smooth.size())) normal = smooth[i];
    Vec3 colour = SampleLight({v.xyz[0], v.xyz[1], v.xyz[2]}, normal, testOcclusion, forceSun, lights, work);
    // Added before scaling, so the shader's scale applies to it too, while the minimum comes last
    // and is not scaled.
    if (added) colour = VectorAdd(colour, (*added)[i]);
    if (scale >= 0.0f) colour = VectorScale(colour, scale);
    ApplyMinimumLight(colour, lightWorld.minVertexLight);
    StoreColorBytes(colour, v.color);
  }
}

void VertexPassItem(int surfaceNum, RayWork& work) {
  work.patchShadows = lightSettings.patchShadows ? 1 : 0;
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (IsTriangleSoup(s) || sharedLightSettings.novertex || s.lightmapNum == -1) return;
  const ShaderInfo* si = lightPasses.surfaceShaders[surfaceNum];
  std::vector<const Light*> lights = SurfaceVertexLights(surfaceNum);
  VertexLightSurface(surfaceNum, si->vertexShadows, si->forceSunLight, si->vertexScale, lights, work);
}

// Unlike VertexPassItem, this ignores novertex and the lightmap number, and occlusion is tested
// unless the shader turns it off.
void TriangleSoupPassItem(int surfaceNum, RayWork& work) {
  work.patchShadows = lightSettings.patchShadows ? 1 : 0;
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (!IsTriangleSoup(s)) return;
  const ShaderInfo* si = lightPasses.surfaceShaders[surfaceNum];
  std::vector<const Light*> lights = SurfaceVertexLights(surfaceNum);
  VertexLightSurface(surfaceNum, !si->noVertexShadows, si->forceSunLight, 1.0f, lights, work);
}

void SurfaceVertexLight(int surfaceNum, LightSpan lights, RayWork& work, const std::vector<Vec3>* added) {
  work.patchShadows = lightSettings.patchShadows ? 1 : 0;
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const ShaderInfo* si = lightPasses.surfaceShaders[surfaceNum];
  if (IsTriangleSoup(s)) {
    VertexLightSurface(surfaceNum, !si->noVertexShadows, si->forceSunLight, 1.0f, lights, work, added);
  } else if (s.lightmapNum != -1 && !sharedLightSettings.novertex) {
    VertexLightSurface(surfaceNum, si->vertexShadows, si->forceSunLight, si->vertexScale, lights, work, added);
  }
}
