// Light entities and light-emitting surfaces.
#include "light/lightsources.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"
#include "light/trace.h"

namespace {

constexpr float kMaxLightArea = 20000000.0f;
constexpr float kSubdivideEpsilon = 0.1f;
constexpr float kDefaultSpotRadius = 64.0f;
constexpr float kSpotRadiusPad = 16.0f;
constexpr float kZeroSpotDistance = 64.0f;

int Truncated(float v) { return TruncateToInt(v); }

void Subdivide_r(Winding* w, float size, bool whole, const std::function<void(Winding*, bool)>& emit) {
  Vec3 mins, maxs;
  ComputeWindingBounds(w, mins, maxs);
  for (int axis = 0; axis < 3; axis++) {
    if (!(maxs[axis] - mins[axis] > size)) continue;
    Vec3 normal = {0.0f, 0.0f, 0.0f};
    normal[axis] = 1.0f;
    float dist = (mins[axis] + maxs[axis]) * 0.5f;
    Winding *front = nullptr, *back = nullptr;
    ClipWinding(w, normal, dist, kSubdivideEpsilon, &front, &back);
    if (front && back) {
      FreeWinding(w);
      Subdivide_r(front, size, false, emit);
      Subdivide_r(back, size, false, emit);
      return;
    }
    // Every point lies within the cut's tolerance: the piece would be the winding itself.
    if (front) FreeWinding(front);
    if (back) FreeWinding(back);
  }
  emit(w, whole);
}

Winding* WindingOfPoints(const Vec3* points, int count) {
  Winding* w = AllocWinding(count);
  w->numPoints = count;
  for (int i = 0; i < count; i++) w->p[i] = points[i];
  return w;
}

Vec3 VertexPosition(const LevelSurface& s, int i) {
  const float* p = level.drawVerts[s.firstVert + i].xyz;
  return {p[0], p[1], p[2]};
}

void AddPointLightAt(const Vec3& origin, const ShaderInfo* si) {
  Light* light = NewLight();
  light->type = LIGHT_POINT;
  light->origin = origin;
  light->color = si->color;
  light->photons = Truncated(static_cast<float>(si->value) * lightSettings.pointScale);
  lightStats.pointLights++;
}

}  // namespace

void AddEmitterSides(int surfaceNum, bool twoSided, const std::function<void(Winding*, const Vec3&)>& add) {
  std::vector<LightEmitter> emitters = SurfaceEmitters(surfaceNum);
  for (int side = 0; side < (twoSided ? 2 : 1); side++) {
    for (const LightEmitter& e : emitters) {
      Winding* w = DuplicateWinding(e.winding);
      Vec3 normal = e.normal;
      if (side == 1) {
        Winding* reversed = ReversedWinding(w);
        FreeWinding(w);
        w = reversed;
        normal = VectorNegate(normal);
      }
      add(w, normal);
    }
  }
  for (const LightEmitter& e : emitters) FreeWinding(e.winding);
}

bool AutospriteCenter(int surfaceNum, Vec3& centre) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const OccluderSurface* o = SurfaceOccluder(surfaceNum);
  centre = {0.0f, 0.0f, 0.0f};
  if (o) {
    if (o->numFacets == 0) {
      // No corners to take a centre from: the surface is left out.
      Print("WARNING: surface at (%i %i %i) has autosprite shader but isn't a quad\n", Truncated(o->origin[0]),
            Truncated(o->origin[1]), Truncated(o->origin[2]));
      return false;
    }
    const TraceFacet& f = o->facets[0];
    if (o->numFacets != 1 || f.numBoundaries != 4) {
      Print("WARNING: surface at (%i %i %i) has autosprite shader but isn't a quad\n", Truncated(f.points[0][0]),
            Truncated(f.points[0][1]), Truncated(f.points[0][2]));
    }
    for (int i = 0; i < f.numBoundaries; i++) centre = VectorAdd(centre, f.points[i]);
    centre = VectorScale(centre, 1.0f / static_cast<float>(f.numBoundaries));
    return true;
  }
  if (s.numVerts != 4) {
    Vec3 p = s.numVerts > 0 ? VertexPosition(s, 0) : Vec3{0.0f, 0.0f, 0.0f};
    Print("WARNING: surface at (%i %i %i) has autosprite shader but %i verts\n", Truncated(p[0]), Truncated(p[1]),
          Truncated(p[2]), s.numVerts);
    return false;
  }
  for (int i = 0; i < 4; i++) centre = VectorAdd(centre, VertexPosition(s, i));
  centre = VectorScale(centre, 0.25f);
  return true;
}

float LightSubdivideSize(const ShaderInfo* si, std::vector<const ShaderInfo*>& warned) {
  float size = si->lightSubdivide;
  if (size < 0.0f) {
    bool first = true;
    for (const ShaderInfo* w : warned) first = first && w != si;
    if (first) {
      warned.push_back(si);
      Print("WARNING: shader %s has zcomp_lightsubdivide %i below 0: its lights are subdivided at %i units\n",
            si->shader, Truncated(size), static_cast<int>(DEFAULT_LIGHT_SUBDIVIDE));
    }
    size = 0.0f;
  }
  if (size == 0.0f) size = DEFAULT_LIGHT_SUBDIVIDE;
  return size;
}

std::vector<LightEmitter> SurfaceEmitters(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  std::vector<LightEmitter> out;
  const OccluderSurface* o = SurfaceOccluder(surfaceNum);
  std::vector<TraceFacet> facets;
  if (o) {
    facets = o->facets;
  } else if (s.surfaceType == SURFACE_PLANAR && s.numVerts >= 3 && s.numVerts < MAX_POINTS_ON_WINDING) {
    Winding* w = AllocWinding(s.numVerts);
    w->numPoints = s.numVerts;
    for (int i = 0; i < s.numVerts; i++) w->p[i] = VertexPosition(s, i);
    const float* n = s.lightmapVecs[2];
    out.push_back({w, {n[0], n[1], n[2]}});
    return out;
  } else {
    facets = SurfaceFacets(surfaceNum);
  }
  for (const TraceFacet& f : facets) {
    if (f.numBoundaries < 3) continue;
    out.push_back({WindingOfPoints(f.points, f.numBoundaries), f.plane.normal});
  }
  return out;
}

void SubdivideLightWinding(Winding* w, float size, const std::function<void(Winding* piece, bool whole)>& emit) {
  Subdivide_r(w, size, true, emit);
}

void AddAreaLight(const ShaderInfo* si, Winding* w, const Vec3& normal, float size, bool allowBackSplash) {
  SubdivideLightWinding(w, size, [&](Winding* piece, bool whole) {
    float area = ComputeWindingArea(piece);
    if (area <= 0.0f || area > kMaxLightArea) {
      FreeWinding(piece);
      return;
    }
    lightStats.areaLights++;
    Light* light = NewLight();
    light->type = LIGHT_AREA;
    light->origin = ComputeWindingCenter(piece);
    light->winding = piece;
    light->normal = normal;
    light->dist = DotProduct(normal, light->origin);
    light->origin = VectorAdd(light->origin, normal);
    float value = static_cast<float>(si->value);
    light->photons = Truncated(value * area * lightSettings.areaScale);
    light->color = si->color;
    light->emitColor = VectorScale(si->color, value * FORM_FACTOR_VALUE_SCALE * lightSettings.areaScale);
    light->shader = si;
    light->twoSided = (si->contentFlags & CONTENTS_FOG) ? 1 : 0;

    if (allowBackSplash && whole && si->backsplashFraction > 0.0f) {
      Light* splash = NewLight();
      splash->type = LIGHT_POINT;
      splash->origin = VectorMA(light->origin, si->backsplashDistance, normal);
      splash->color = si->color;
      splash->photons = Truncated(static_cast<float>(light->photons) * si->backsplashFraction);
      splash->shader = si;
    }
  });
}

const Entity* LookupTargetEntity(const char* name) {
  for (int i = 0; i < entityTable.numEntities; i++)
    if (strcmp(GetKeyValue(&entityTable.entities[i], "targetname"), name) == 0) return &entityTable.entities[i];
  return nullptr;
}

EntityLightKeys ReadEntityLightKeys(const Entity* e) {
  EntityLightKeys keys;
  float origin[3];
  GetKeyVector(e, "origin", origin);
  keys.origin = {origin[0], origin[1], origin[2]};
  keys.style = Truncated(GetKeyFloat(e, "_style"));
  if (keys.style == 0) keys.style = Truncated(GetKeyFloat(e, "style"));
  if (keys.style < 0) keys.style = 0;

  keys.intensity = GetKeyFloat(e, "light");
  if (keys.intensity == 0.0f) keys.intensity = GetKeyFloat(e, "_light");
  if (keys.intensity == 0.0f) keys.intensity = static_cast<float>(DEFAULT_POINT_INTENSITY);

  const char* colour = GetKeyValue(e, "_color");
  if (colour[0]) {
    Vec3 c = {0.0f, 0.0f, 0.0f};
    sscanf(colour, "%f %f %f", &c[0], &c[1], &c[2]);
    NormalizeColor(c);
    keys.color = c;
  } else {
    keys.color = {1.0f, 1.0f, 1.0f};
  }
  return keys;
}

void CreateLights() {
  for (int i = 0; i < entityTable.numEntities; i++) {
    const Entity* e = &entityTable.entities[i];
    if (strncmp(GetKeyValue(e, "classname"), "light", 5) != 0) continue;
    lightStats.pointLights++;
    Light* light = NewLight();
    light->type = LIGHT_POINT;
    light->linear = Truncated(GetKeyFloat(e, "spawnflags")) & 1;
    const EntityLightKeys keys = ReadEntityLightKeys(e);
    light->origin = keys.origin;
    light->style = keys.style;
    light->color = keys.color;
    light->photons = Truncated(keys.intensity * lightSettings.pointScale);

    const char* target = GetKeyValue(e, "target");
    if (!target[0]) continue;
    const Entity* t = LookupTargetEntity(target);
    if (!t) {
      Print("WARNING: light at (%i %i %i) has missing target\n", Truncated(light->origin[0]),
            Truncated(light->origin[1]), Truncated(light->origin[2]));
      continue;
    }
    float to[3];
    GetKeyVector(t, "origin", to);
    light->normal = VectorSubtract({to[0], to[1], to[2]}, light->origin);
    float dist = NormalizeVector(light->normal);
    float radius = GetKeyFloat(e, "radius");
    if (radius == 0.0f) radius = kDefaultSpotRadius;
    if (dist == 0.0f) dist = kZeroSpotDistance;
    light->radiusByDist = (radius + kSpotRadiusPad) / dist;
    light->type = LIGHT_SPOT;
  }
}

void CreateSurfaceLights() {
  PrintMessage(MSG_VERBOSE, "--- CreateSurfaceLights ---\n");
  std::vector<const ShaderInfo*> warned;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    const ShaderInfo* si = FindShaderInfo(level.shaders[s.shaderNum].shader);
    if (si->value == 0) continue;
    lightStats.lightSurfaces++;

    float size = LightSubdivideSize(si, warned);
    if (si->autosprite) {
      Vec3 centre;
      if (AutospriteCenter(i, centre)) AddPointLightAt(centre, si);
      continue;
    }
    AddEmitterSides(i, si->twoSided, [&](Winding* w, const Vec3& normal) { AddAreaLight(si, w, normal, size, true); });
  }
  Print("%5i light emitting surfaces\n", lightStats.lightSurfaces);
}
