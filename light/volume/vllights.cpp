#include "light/volume/vllights.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightsources.h"
#include "light/lightstate.h"
#include "light/volume/vlportals.h"
#include "light/volume/vlstate.h"

namespace {

constexpr float kMaxLightArea = 20000000.0f;
constexpr float kDefaultSpotRadius = 64.0f;
constexpr float kSpotRadiusPad = 16.0f;
constexpr float kZeroSpotDistance = 64.0f;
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

void AddPointLight(const Vec3& origin, const ShaderInfo* si, float photons) {
  VolumeLight* light = NewVolumeLight();
  light->type = VL_LIGHT_POINT;
  light->origin = origin;
  light->color = si->color;
  light->photons = photons;
  light->shader = si;
}

// Area lights of one face: the pieces of the light-emitting subdivision, each cut again while
// it has more points than a light polygon holds.
void AddVolumeAreaLight(const ShaderInfo* si, Winding* w, const Vec3& normal, float size, bool allowBackSplash) {
  SubdivideLightWinding(w, size, [&](Winding* piece, bool whole) {
    float area = ComputeWindingArea(piece);
    if (area <= 0.0f || area > kMaxLightArea) {
      FreeWinding(piece);
      return;
    }
    SplitToFixedWindings(piece, [&](const FixedWinding& polygon, bool unsplit) {
      const float pieceArea = FixedWindingArea(polygon);
      if (pieceArea <= 0.0f) return;
      const Vec3 centre = FixedWindingCenter(polygon);
      VolumeLight* light = NewVolumeLight();
      light->type = VL_LIGHT_AREA;
      light->polygon = polygon;
      light->formWinding = HeapWinding(polygon);
      light->origin = VectorAdd(centre, normal);
      light->plane = {normal, DotProduct(normal, centre)};
      light->normal = normal;
      const float value = static_cast<float>(si->value);
      light->photons = value * pieceArea * vlightSettings.areaScale;
      light->emitColor = VectorScale(si->color, value * VL_FORM_FACTOR_VALUE_SCALE * vlightSettings.areaScale);
      light->color = light->emitColor;
      light->shader = si;
      light->twoSided = (si->contentFlags & CONTENTS_FOG) ? 1 : 0;
      if (allowBackSplash && whole && unsplit && si->backsplashFraction > 0.0f)
        AddPointLight(VectorMA(light->origin, si->backsplashDistance, normal), si,
                      light->photons * si->backsplashFraction);
    });
  });
}

}  // namespace

void CreateEntityVolumeLights() {
  Print("Creating entity lights...\n");
  int count = 0;
  for (int i = 0; i < entityTable.numEntities; i++) {
    const Entity* e = &entityTable.entities[i];
    if (strncmp(GetKeyValue(e, "classname"), "light", 5) != 0) continue;
    VolumeLight* light = NewVolumeLight();
    count++;
    const int flags = TruncateToInt(GetKeyFloat(e, "spawnflags"));
    if (flags & kSpawnLinear) light->distanceAttenuation = VL_ATTEN_LINEAR;
    if (flags & kSpawnNoFalloff) light->distanceAttenuation = VL_ATTEN_NONE;
    if (flags & kSpawnSharpAngle) light->angleAttenuation = 1;
    if (flags & kSpawnSharperAngle) light->angleAttenuation = 2;
    light->distanceScale = GetKeyFloat(e, "atten_distscale");
    light->angleScale = GetKeyFloat(e, "atten_anglescale");

    const EntityLightKeys keys = ReadEntityLightKeys(e);
    light->origin = keys.origin;
    light->style = keys.style;
    light->color = keys.color;
    light->photons = keys.intensity * vlightSettings.pointScale;
    light->type = VL_LIGHT_POINT;

    const char* target = GetKeyValue(e, "target");
    if (!target[0]) continue;
    const Entity* t = LookupTargetEntity(target);
    if (!t) {
      Print("WARNING: light at (%i %i %i) has missing target\n", TruncateToInt(light->origin[0]),
            TruncateToInt(light->origin[1]), TruncateToInt(light->origin[2]));
      continue;
    }
    float to[3];
    GetKeyVector(t, "origin", to);
    light->normal = VectorSubtract(ToVec3(to), light->origin);
    float dist = NormalizeVector(light->normal);
    float radius = GetKeyFloat(e, "radius");
    if (radius == 0.0f) radius = kDefaultSpotRadius;
    if (dist == 0.0f) dist = kZeroSpotDistance;
    light->radiusByDist = (radius + kSpotRadiusPad) / dist;
    light->type = VL_LIGHT_SPOT;
  }
  vlightStats.entityLights = count;
  Print("%7i entity lights\n", count);
}

void CreateSurfaceVolumeLights() {
  Print("Creating surface lights...\n");
  std::vector<const ShaderInfo*> warned;
  int count = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    const ShaderInfo* si = FindShaderInfo(level.shaders[s.shaderNum].shader);
    if (si->value == 0) continue;
    count++;
    const float size = LightSubdivideSize(si, warned);
    if (si->autosprite) {
      Vec3 centre;
      if (AutospriteCenter(i, centre))
        AddPointLight(centre, si, static_cast<float>(si->value) * vlightSettings.pointScale);
      continue;
    }
    AddEmitterSides(i, si->twoSided,
                    [&](Winding* w, const Vec3& normal) { AddVolumeAreaLight(si, w, normal, size, true); });
  }
  vlightStats.lightSurfaces = count;
  Print("%7i light emitting surfaces\n", count);
}

void CreateSkyVolumeLights() {
  Vec3 direction = {0.45f, 0.3f, 0.9f};
  NormalizeVector(direction);
  Vec3 colour = {0.0f, 0.0f, 0.0f};
  Print("Creating sky lights...\n");
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const ShaderInfo* si = FindShaderInfo(level.shaders[level.drawSurfaces[i].shaderNum].shader);
    if (si->surfaceFlags & SURF_SKY) {
      colour = si->sunLight;
      // A sky shader without zcomp_sun has no direction: its sky lights keep the default one
      // (and have no colour).
      if (VectorLength(si->sunDirection) > 0.0f) direction = si->sunDirection;
      break;
    }
  }
  direction = VectorNegate(direction);  // the way sunlight travels

  int count = 0;
  for (int b = 0; b < level.numBrushes; b++) {
    const LevelBrush& brush = level.brushes[b];
    for (int k = 0; k < brush.numSides; k++) {
      const LevelBrushSide& side = level.brushSides[brush.firstSide + k];
      if (!(level.shaders[side.shaderNum].surfaceFlags & SURF_SKY)) continue;
      const LevelPlane& lp = level.planes[side.planeNum];
      const Vec3 normal = ToVec3(lp.normal);
      if (!(DotProduct(normal, direction) > 0.0f)) continue;
      // The side's face: its plane's huge polygon, facing into the brush, cut by the other sides.
      Winding* base = BaseWindingForPlane(normal, lp.dist);
      Winding* w = ReversedWinding(base);
      FreeWinding(base);
      for (int m = 0; m < brush.numSides; m++) {
        if (m == k) continue;
        const LevelPlane& cut = level.planes[level.brushSides[brush.firstSide + m].planeNum];
        Winding *front = nullptr, *back = nullptr;
        ClipWinding(w, VectorNegate(ToVec3(cut.normal)), -cut.dist, kSkyCutEpsilon, &front, &back);
        if (back) FreeWinding(back);
        if (front) {
          FreeWinding(w);
          w = front;
        }
      }
      SplitToFixedWindings(w, [&](const FixedWinding& polygon, bool) {
        VolumeLight* light = NewVolumeLight();
        light->type = VL_LIGHT_SKY;
        light->color = colour;
        light->normal = direction;
        light->plane = {normal, lp.dist};
        light->distanceAttenuation = VL_ATTEN_NONE;
        light->polygon = polygon;
        light->origin = FixedWindingCenter(polygon);
        count++;
      });
    }
  }
  vlightStats.skyLights = count;
  Print("%7i light emitting sky surfaces\n", count);
}

void ReportLightsInSolid() {
  for (const auto& light : vlightTable.lights) {
    if (light->type != VL_LIGHT_POINT && light->type != VL_LIGHT_SPOT) continue;
    if (LightClusterForPoint(light->origin) != -1) continue;
    const Vec3& o = light->origin;
    if (light->type == VL_LIGHT_POINT) {
      Print("light in solid at %1.1f %1.1f %1.1f\n", o[0], o[1], o[2]);
    } else {
      Print("spot light in solid at %1.1f %1.1f %1.1f\n", o[0], o[1], o[2]);
    }
  }
}
