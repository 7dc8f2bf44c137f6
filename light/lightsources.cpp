#include "light/lightsources.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightinput.h"
#include "light/trace.h"

namespace {

constexpr float kSubdivideEpsilon = 0.1f;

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

// A polygon a light-emitting surface shines from, and the way it faces.
struct LightEmitter {
  OwnedWinding winding;
  Vec3 normal;
};

// The polygons a light-emitting surface shines from: its occluder facets, or for a surface
// without one (a "trans" shader without "alphashadow") the polygon of its vertices when it is a
// planar surface that fits in a winding, else the facets the tracer's rules make of it.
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
    out.push_back({OwnedWinding(w), {n[0], n[1], n[2]}});
    return out;
  } else {
    facets = SurfaceFacets(surfaceNum);
  }
  for (const TraceFacet& f : facets) {
    if (f.numBoundaries < 3) continue;
    out.push_back({OwnedWinding(WindingOfPoints(f.points, f.numBoundaries)), f.plane.normal});
  }
  return out;
}

// Hands each polygon of a light-emitting surface to `add` (which takes over the winding), and for
// a two-sided shader each again reversed, facing the other way, after all of the front ones.
void AddEmitterSides(const std::vector<LightEmitter>& emitters, bool twoSided,
                     const std::function<void(Winding*, const Vec3&)>& add) {
  for (int side = 0; side < (twoSided ? 2 : 1); side++) {
    for (const LightEmitter& e : emitters) {
      if (side == 0) {
        add(DuplicateWinding(e.winding.get()), e.normal);
      } else {
        add(ReversedWinding(e.winding.get()), VectorNegate(e.normal));
      }
    }
  }
}

// The point an autosprite surface shines from: the centre of its quad. False, after a warning
// naming the surface's place, when it has no corners or not four vertices to take it from.
bool AutospriteCenter(int surfaceNum, Vec3& centre) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  const OccluderSurface* o = SurfaceOccluder(surfaceNum);
  centre = {0.0f, 0.0f, 0.0f};
  if (o) {
    if (o->numFacets == 0) {
      // No corners to take a centre from: the surface is left out.
      Print("WARNING: surface at (%i %i %i) has autosprite shader but isn't a quad\n", TruncateToInt(o->origin[0]),
            TruncateToInt(o->origin[1]), TruncateToInt(o->origin[2]));
      return false;
    }
    const TraceFacet& f = o->facets[0];
    if (o->numFacets != 1 || f.numBoundaries != 4) {
      Print("WARNING: surface at (%i %i %i) has autosprite shader but isn't a quad\n", TruncateToInt(f.points[0][0]),
            TruncateToInt(f.points[0][1]), TruncateToInt(f.points[0][2]));
    }
    for (int i = 0; i < f.numBoundaries; i++) centre = VectorAdd(centre, f.points[i]);
    centre = VectorScale(centre, 1.0f / static_cast<float>(f.numBoundaries));
    return true;
  }
  if (s.numVerts != 4) {
    Vec3 p = s.numVerts > 0 ? VertexPosition(s, 0) : Vec3{0.0f, 0.0f, 0.0f};
    Print("WARNING: surface at (%i %i %i) has autosprite shader but %i verts\n", TruncateToInt(p[0]),
          TruncateToInt(p[1]), TruncateToInt(p[2]), s.numVerts);
    return false;
  }
  for (int i = 0; i < 4; i++) centre = VectorAdd(centre, VertexPosition(s, i));
  centre = VectorScale(centre, 0.25f);
  return true;
}

// At most how many area lights the surface's polygons make when subdivided to size: each axis of
// a polygon's bounds is halved while it is longer than size, and a piece is never longer than
// its share of the bounds.
double AreaLightsAtMost(const std::vector<LightEmitter>& emitters, int sides, float size) {
  double total = 0;
  for (const LightEmitter& e : emitters) {
    Vec3 mins, maxs;
    ComputeWindingBounds(e.winding.get(), mins, maxs);
    double pieces = sides;
    for (int axis = 0; axis < 3; axis++)
      for (double extent = maxs[axis] - mins[axis]; extent > size; extent *= 0.5) pieces *= 2;
    total += pieces;
  }
  return total;
}

// The subdivision size for one surface: size, or where that would make more than
// MAX_SURFACE_AREA_LIGHTS area lights the smallest double of it that does not (warned, naming
// the shader and the size used).
float CappedLightSubdivideSize(const ShaderInfo* si, int surfaceNum, const std::vector<LightEmitter>& emitters,
                               float size) {
  const int sides = si->twoSided ? 2 : 1;
  const double wanted = AreaLightsAtMost(emitters, sides, size);
  if (wanted <= MAX_SURFACE_AREA_LIGHTS) return size;
  float used = size;
  while (AreaLightsAtMost(emitters, sides, used) > MAX_SURFACE_AREA_LIGHTS) used *= 2.0f;
  Vec3 mins, maxs;
  ResetBounds(mins, maxs);
  for (const LightEmitter& e : emitters)
    for (int i = 0; i < e.winding->numPoints; i++) ExtendBounds(e.winding->p[i], mins, maxs);
  PrintLightWarning(FormatString(
      "WARNING: shader %s: zcomp_lightsubdivide %g would cut surface %i (%g x %g x %g units) into up to %.0f area "
      "lights, more than the %i a surface may make; it is subdivided at %g units\n",
      si->shader, size, surfaceNum, maxs[0] - mins[0], maxs[1] - mins[1], maxs[2] - mins[2], wanted,
      MAX_SURFACE_AREA_LIGHTS, used));
  return used;
}

// The size light-emitting faces of the shader are subdivided to: its zcomp_lightsubdivide, or
// the default for 0; a value below 0 is warned about once per shader in `warned`.
float LightSubdivideSize(const ShaderInfo* si, std::vector<const ShaderInfo*>& warned) {
  float size = si->lightSubdivide;
  if (size < 0.0f) {
    bool first = true;
    for (const ShaderInfo* w : warned) first = first && w != si;
    if (first) {
      warned.push_back(si);
      Print("WARNING: shader %s has zcomp_lightsubdivide %i below 0: its lights are subdivided at %i units\n",
            si->shader, TruncateToInt(size), static_cast<int>(DEFAULT_LIGHT_SUBDIVIDE));
    }
    size = 0.0f;
  }
  if (size == 0.0f) size = DEFAULT_LIGHT_SUBDIVIDE;
  return size;
}

Vec3 KeyVector(const Entity* e, const char* key) {
  float v[3];
  GetKeyVector(e, key, v);
  return {v[0], v[1], v[2]};
}

Vec3 KeyColour(const Entity* e) {
  const char* colour = GetKeyValue(e, "_color");
  if (!colour[0]) return {1.0f, 1.0f, 1.0f};
  Vec3 c = {0.0f, 0.0f, 0.0f};
  sscanf(colour, "%f %f %f", &c[0], &c[1], &c[2]);
  // A colour beyond the floats would make every light it is summed with not a number.
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) {
    WarnKeyNotFinite(e, "_color", "the light is white");
    return {1.0f, 1.0f, 1.0f};
  }
  NormalizeColor(c);
  return c;
}

// Aims the light at its target entity, which makes it a spot light; false after a warning when
// no entity has that targetname.
bool AimAtTarget(const Entity* e, const char* target, Light& light) {
  const Entity* t = LookupTargetEntity(target);
  if (!t) {
    Print("WARNING: light at (%i %i %i) has missing target\n", TruncateToInt(light.origin[0]),
          TruncateToInt(light.origin[1]), TruncateToInt(light.origin[2]));
    return false;
  }
  Vec3 aim;
  if (!LightKeyPosition(t, "origin", "the aim of the spot light at it", aim)) return false;
  light.normal = VectorSubtract(aim, light.origin);
  float dist = NormalizeVector(light.normal);
  float radius = LightKeyFloat(e, "radius");
  if (std::fabs(radius) > MAP_COORDINATE_LIMIT) {
    WarnKeyClamped(e, "radius", MAP_COORDINATE_LIMIT);
    radius = radius > 0.0f ? MAP_COORDINATE_LIMIT : -MAP_COORDINATE_LIMIT;
  }
  if (radius == 0.0f) radius = DEFAULT_SPOT_RADIUS;
  if (dist == 0.0f) dist = ZERO_SPOT_DISTANCE;
  light.radiusByDist = (radius + SPOT_RADIUS_PAD) / dist;
  light.type = LIGHT_SPOT;
  return true;
}

}  // namespace

float StoredPhotons(float photons, const LightRules& rules) {
  if (photons != photons) photons = 0.0f;
  if (std::fabs(photons) > PHOTONS_LIMIT) photons = photons < 0.0f ? -PHOTONS_LIMIT : PHOTONS_LIMIT;
  return rules.wholePhotons ? static_cast<float>(TruncateToInt(photons)) : photons;
}

bool PhotonsClamped(float photons, const LightRules& rules) {
  const float most = rules.wholePhotons ? 2147483648.0f : PHOTONS_LIMIT;
  return rules.wholePhotons ? !(std::fabs(photons) < most) : !(std::fabs(photons) <= most);
}

std::vector<const Entity*> LightEntities() {
  std::vector<const Entity*> out;
  for (int i = 0; i < entityTable.numEntities; i++) {
    const Entity* e = &entityTable.entities[i];
    if (strncmp(GetKeyValue(e, "classname"), "light", 5) != 0) continue;
    Vec3 origin;
    if (LightKeyPosition(e, "origin", "the light", origin)) out.push_back(e);
  }
  return out;
}

const Entity* LookupTargetEntity(const char* name) {
  for (int i = 0; i < entityTable.numEntities; i++)
    if (strcmp(GetKeyValue(&entityTable.entities[i], "targetname"), name) == 0) return &entityTable.entities[i];
  return nullptr;
}

void ReadEntityLight(const Entity* e, const LightRules& rules, Light& light) {
  light.type = LIGHT_POINT;
  light.linear = TruncateToInt(LightKeyFloat(e, "spawnflags")) & 1;
  light.origin = KeyVector(e, "origin");
  light.style = TruncateToInt(LightKeyFloat(e, "_style"));
  if (light.style == 0) light.style = TruncateToInt(LightKeyFloat(e, "style"));
  if (light.style < 0) light.style = 0;
  const char* key = "light";
  float intensity = LightKeyFloat(e, key);
  if (intensity == 0.0f) {
    key = "_light";
    intensity = LightKeyFloat(e, key);
  }
  if (intensity == 0.0f) intensity = static_cast<float>(DEFAULT_POINT_INTENSITY);
  light.color = KeyColour(e);
  const float photons = intensity * rules.scales.point;
  light.photons = StoredPhotons(photons, rules);
  if (PhotonsClamped(photons, rules)) WarnLightClamped(e, key, photons, light.photons);
  const char* target = GetKeyValue(e, "target");
  if (target[0]) AimAtTarget(e, target, light);
}

int ForEachSurfaceLight(const SurfaceLightSink& sink) {
  std::vector<const ShaderInfo*> warned;
  int count = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    const ShaderInfo* si = FindShaderInfo(level.shaders[s.shaderNum].shader);
    if (si->value == 0) continue;
    count++;
    float size = LightSubdivideSize(si, warned);
    if (si->autosprite) {
      Vec3 centre;
      if (AutospriteCenter(i, centre)) sink.point(si, centre);
      continue;
    }
    const std::vector<LightEmitter> emitters = SurfaceEmitters(i);
    size = CappedLightSubdivideSize(si, i, emitters, size);
    AddEmitterSides(emitters, si->twoSided, [&](Winding* w, const Vec3& normal) { sink.area(si, w, normal, size); });
  }
  return count;
}

void SubdivideLightWinding(Winding* w, float size, const std::function<void(Winding* piece, bool whole)>& emit) {
  Subdivide_r(w, size, true, emit);
}

void SubdivideAreaLight(Winding* w, float size, const std::function<void(Winding* piece, bool whole)>& emit) {
  SubdivideLightWinding(w, size, [&](Winding* piece, bool whole) {
    const float area = ComputeWindingArea(piece);
    if (area <= 0.0f || area > MAX_LIGHT_AREA) {
      FreeWinding(piece);
      return;
    }
    emit(piece, whole);
  });
}

void SetPointLight(Light& light, const Vec3& origin, const ShaderInfo* si, float photons, const LightRules& rules) {
  light.type = LIGHT_POINT;
  light.origin = origin;
  light.color = ShaderLightColor(*si);
  light.photons = StoredPhotons(photons, rules);
}

void SetAreaLight(Light& light, const ShaderInfo* si, OwnedWinding w, float area, const Vec3& normal,
                  const LightRules& rules) {
  const Vec3 centre = ComputeWindingCenter(w.get());
  light.type = LIGHT_AREA;
  light.winding = std::move(w);
  light.normal = normal;
  light.dist = DotProduct(normal, centre);
  light.origin = VectorAdd(centre, normal);
  const float value = static_cast<float>(si->value);
  light.photons = StoredPhotons(value * area * rules.scales.area, rules);
  light.color = ShaderLightColor(*si);
  light.emitColor = VectorScale(light.color, value * FORM_FACTOR_VALUE_SCALE * rules.scales.area);
  light.shader = si;
  light.twoSided = (si->contentFlags & CONTENTS_FOG) ? 1 : 0;
}

bool HasBacksplashLight(const ShaderInfo* si) { return si->backsplashFraction > 0.0f; }

void SetBacksplashLight(Light& splash, const Light& area, const ShaderInfo* si, const LightRules& rules) {
  SetPointLight(splash, VectorMA(area.origin, si->backsplashDistance, area.normal), si,
                area.photons * si->backsplashFraction, rules);
  splash.shader = si;
}
