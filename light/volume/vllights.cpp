#include "light/volume/vllights.h"

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightinput.h"
#include "light/lightsources.h"
#include "light/lightstate.h"
#include "light/lightworld.h"
#include "light/skylights.h"
#include "light/volume/vlportals.h"
#include "light/volume/vlstate.h"

namespace {

constexpr float kSkyCutEpsilon = 0.1f;

constexpr int kSpawnLinear = 1;
constexpr int kSpawnNoFalloff = 2;
constexpr int kSpawnSharpAngle = 4;
constexpr int kSpawnSharperAngle = 8;

Vec3 ToVec3(const float* v) { return {v[0], v[1], v[2]}; }

Winding* HeapWinding(const FixedWinding& f) {
  Winding* w = AllocWinding(f.numPoints);
  w->numPoints = f.numPoints;
  for (int i = 0; i < f.numPoints; i++) w->p[i] = f.p[i];
  return w;
}

// The stage's rules: its own scales, photons as they come.
LightRules VolumeStageRules() { return {vlightSettings.scales, false}; }

// The falloff of an entity light, from its spawnflags and its attenuation keys.
void ReadAttenuation(const Entity* e, VolumeLight& light) {
  const int flags = TruncateToInt(LightKeyFloat(e, "spawnflags"));
  if (flags & kSpawnLinear) light.distanceAttenuation = VL_ATTEN_LINEAR;
  if (flags & kSpawnNoFalloff) light.distanceAttenuation = VL_ATTEN_NONE;
  if (flags & kSpawnSharpAngle) light.angleAttenuation = 1;
  if (flags & kSpawnSharperAngle) light.angleAttenuation = 2;
  light.distanceScale = LightKeyFloat(e, "atten_distscale");
  light.angleScale = LightKeyFloat(e, "atten_anglescale");
}

// Area lights of one face: the pieces of the light-emitting subdivision, each cut again while
// it has more points than a light polygon holds; only a piece cut neither way keeps its
// backsplash light.
void AddVolumeAreaLight(const ShaderInfo* si, Winding* w, const Vec3& normal, float size) {
  const LightRules rules = VolumeStageRules();
  SubdivideAreaLight(w, size, [&](Winding* piece, bool whole) {
    SplitToFixedWindings(piece, [&](const FixedWinding& polygon, bool unsplit) {
      const float area = FixedWindingArea(polygon);
      if (area <= 0.0f) return;
      VolumeLight& light = *NewVolumeLight();
      SetAreaLight(light, si, OwnedWinding(HeapWinding(polygon)), area, normal, rules);
      light.polygon = polygon;
      light.plane = {normal, light.dist};
      light.color = light.emitColor;
      if (whole && unsplit && HasBacksplashLight(si)) SetBacksplashLight(*NewVolumeLight(), light, si, rules);
    });
  });
}

// The face of a brush side: its plane's huge polygon, facing into the brush, cut by the other
// sides (a cut that leaves nothing in front keeps the polygon as it was).
Winding* SkySideFace(const LevelBrush& brush, int side) {
  const LevelPlane& lp = level.planes[level.brushSides[brush.firstSide + side].planeNum];
  Winding* base = BaseWindingForPlane(ToVec3(lp.normal), lp.dist);
  Winding* w = ReversedWinding(base);
  FreeWinding(base);
  for (int m = 0; m < brush.numSides; m++) {
    if (m == side) continue;
    const LevelPlane& cut = level.planes[level.brushSides[brush.firstSide + m].planeNum];
    Winding *front = nullptr, *back = nullptr;
    ClipWinding(w, VectorNegate(ToVec3(cut.normal)), -cut.dist, kSkyCutEpsilon, &front, &back);
    if (back) FreeWinding(back);
    if (front) {
      FreeWinding(w);
      w = front;
    }
  }
  return w;
}

// A side of a sky brush: its plane and its face, in the pieces a light polygon holds.
struct SkySide {
  TracePlane plane;
  std::vector<FixedWinding> polygons;
};

// The sides whose level shader is a sky, in brush and side order.
std::vector<SkySide> SkySides() {
  std::vector<SkySide> out;
  for (int b = 0; b < level.numBrushes; b++) {
    const LevelBrush& brush = level.brushes[b];
    for (int k = 0; k < brush.numSides; k++) {
      const LevelBrushSide& side = level.brushSides[brush.firstSide + k];
      if (!(level.shaders[side.shaderNum].surfaceFlags & SURF_SKY)) continue;
      const LevelPlane& lp = level.planes[side.planeNum];
      SkySide sky;
      sky.plane = {ToVec3(lp.normal), lp.dist};
      SplitToFixedWindings(SkySideFace(brush, k),
                           [&](const FixedWinding& polygon, bool) { sky.polygons.push_back(polygon); });
      out.push_back(std::move(sky));
    }
  }
  return out;
}

}  // namespace

void CreateEntityVolumeLights() {
  Print("Creating entity lights...\n");
  const LightRules rules = VolumeStageRules();
  const std::vector<const Entity*> entities = LightEntities();
  for (const Entity* e : entities) {
    VolumeLight& light = *NewVolumeLight();
    ReadAttenuation(e, light);
    ReadEntityLight(e, rules, light);
  }
  vlightStats.entityLights = static_cast<int>(entities.size());
  Print("%7i entity lights\n", vlightStats.entityLights);
}

void CreateSurfaceVolumeLights() {
  Print("Creating surface lights...\n");
  const LightRules rules = VolumeStageRules();
  SurfaceLightSink sink;
  sink.point = [&](const ShaderInfo* si, const Vec3& centre) {
    SetPointLight(*NewVolumeLight(), centre, si, static_cast<float>(si->value) * rules.scales.point, rules);
  };
  sink.area = AddVolumeAreaLight;
  vlightStats.lightSurfaces = ForEachSurfaceLight(sink);
  Print("%7i light emitting surfaces\n", vlightStats.lightSurfaces);
}

void CreateSkyVolumeLights() {
  Vec3 direction = DEFAULT_SUN_DIRECTION;
  NormalizeVector(direction);
  Vec3 colour = {0.0f, 0.0f, 0.0f};
  Print("Creating sky lights...\n");
  const ShaderInfo* sun = FirstSkyShader();
  if (sun) {
    colour = sun->sunLight;
    // A sky shader without zcomp_sun has no direction: its sky lights keep the default one
    // (and have no colour).
    if (VectorLength(sun->sunDirection) > 0.0f) direction = sun->sunDirection;
  }
  // The sun (or the directions of a soft sun), then the sky dome, as the lighting stage has them.
  std::vector<ParallelLight> parallel =
      sun ? SunLights(direction, colour, sun->sunDeviance, sun->sunSamples) : SunLights(direction, colour, 0.0f, 1);
  if (const ShaderInfo* sky = lightWorld.skyLightShader) {
    const std::vector<ParallelLight> dome = SkyDomeLights(SkyLightColour(*sky), sky->skyLightIterations);
    parallel.insert(parallel.end(), dome.begin(), dome.end());
  }

  const std::vector<SkySide> sides = SkySides();
  int count = 0;
  for (const ParallelLight& p : parallel) {
    const Vec3 travel = VectorNegate(p.direction);  // the way the light travels
    for (const SkySide& side : sides) {
      if (!(DotProduct(side.plane.normal, travel) > 0.0f)) continue;
      for (const FixedWinding& polygon : side.polygons) {
        VolumeLight* light = NewVolumeLight();
        light->type = LIGHT_SKY;
        light->color = p.colour;
        light->normal = travel;
        light->plane = side.plane;
        light->distanceAttenuation = VL_ATTEN_NONE;
        light->polygon = polygon;
        light->origin = FixedWindingCenter(polygon);
        count++;
      }
    }
  }
  vlightStats.skyLights = count;
  Print("%7i light emitting sky surfaces\n", count);
}

void ReportLightsInSolid() {
  for (const auto& light : vlightTable.lights) {
    if (light->type != LIGHT_POINT && light->type != LIGHT_SPOT) continue;
    if (LightClusterForPoint(light->origin) != -1) continue;
    const Vec3& o = light->origin;
    if (light->type == LIGHT_POINT) {
      Print("light in solid at %1.1f %1.1f %1.1f\n", o[0], o[1], o[2]);
    } else {
      Print("spot light in solid at %1.1f %1.1f %1.1f\n", o[0], o[1], o[2]);
    }
  }
}
