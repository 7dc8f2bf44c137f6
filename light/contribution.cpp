#include "light/contribution.h"

#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "compiler/geometry/vecmath.h"
#include "light/grid.h"
#include "light/trace.h"

namespace {

// A form factor sum beyond this (a little more than a full circle) is impossible.
constexpr float kFormFactorBound = 6.3f;
// Edges whose two directions are closer than this (the length of their cross product) add
// nothing.
constexpr float kFormFactorEdge = 0.0001f;
constexpr float kFullCircle = 6.283185314f;

// How far the boxes of the reach tests are grown: more than the rounding of any sample position
// and of the tests themselves, so a light is left out only where it provably adds nothing.
constexpr double kCullMargin = 2.0;

struct FormFactor {
  float value = 0;
  bool bad = false;  // the sum left the possible range; value is 0
  float total = 0;   // the sum at that point
  Vec3 corner = {};  // the corner it was at
};

FormFactor ComputeFormFactor(const Vec3& point, const Vec3& normal, const Winding* w) {
  Vec3 dirs[MAX_POINTS_ON_WINDING + 1];
  const int n = w->numPoints;
  for (int i = 0; i < n; i++) {
    dirs[i] = VectorSubtract(w->p[i], point);
    NormalizeVector(dirs[i]);
  }
  dirs[n] = dirs[0];
  FormFactor f;
  float total = 0.0f;
  for (int i = 0; i < n; i++) {
    float k = std::clamp(DotProduct(dirs[i], dirs[i + 1]), -1.0f, 1.0f);
    float angle = std::acos(k);
    Vec3 edge = CrossProduct(dirs[i], dirs[i + 1]);
    if (VectorLength(edge) < kFormFactorEdge) continue;
    NormalizeVector(edge);
    total += DotProduct(edge, normal) * angle;
    if (total > kFormFactorBound || total < -kFormFactorBound) {
      f.bad = true;
      f.total = total;
      f.corner = w->p[i];
      return f;
    }
  }
  f.value = total / kFullCircle;
  return f;
}

void WarnBadFormFactor(const FormFactor& f, const Vec3& point) {
  if (!WarnOnce(lightWarnings.formFactor)) return;
  Print("WARNING: bad PointToPolygonFormFactor: %f at %1.1f %1.1f %1.1f from %1.1f %1.1f %1.1f\n", f.total, f.corner[0],
        f.corner[1], f.corner[2], point[0], point[1], point[2]);
}

// A light with a reach that lies farther than it from the point.
bool OutOfReach(const Light& light, const Vec3& p) {
  if (light.reach <= 0.0f) return false;
  const Vec3 d = VectorSubtract(p, light.origin);
  return DotProduct(d, d) > light.reach * light.reach;
}

// Traces an occlusion ray to a light: false when the ray is blocked, else the filter.
bool LightVisible(const Vec3& from, const Vec3& to, Vec3& filter, RayWork& work) {
  return !TraceShadowRay(from, to, filter, work);
}

// The sample's contribution from a point or spot light before occlusion: 0 when it adds
// nothing (behind the light's cone), else the amount that MIN_LIGHT_CONTRIBUTION is compared with.
float PointLightAmount(const Light& light, const Vec3& position, const Vec3& normal) {
  Vec3 dir = VectorSubtract(light.origin, position);
  float dist = NormalizeVector(dir);
  if (dist < MIN_LIGHT_DISTANCE) dist = MIN_LIGHT_DISTANCE;
  const float photons = static_cast<float>(light.photons);
  if (light.type == LIGHT_POINT) {
    float dot = DotProduct(dir, normal);
    if (light.linear) {
      float add = photons * dot * LINEAR_SCALE - dist;
      return add < 0.0f ? 0.0f : add;
    }
    return photons / (dist * dist) * dot;
  }
  // A spot light.
  float edge;
  if (!InSpotCone(light, position, edge)) return 0.0f;
  float dot = DotProduct(dir, normal);
  return photons / (dist * dist) * dot * edge;
}

void AddAreaLightSample(const Light& light, const Vec3& position, const Vec3& normal, bool trace, Vec3& colour,
                        RayWork& work) {
  float angle = DotProduct(position, light.normal) - light.dist;
  if (!light.twoSided && angle < -1.0f) return;
  Vec3 point = position;
  if (angle > -AREA_LIGHT_PUSH && angle < AREA_LIGHT_PUSH)
    point = VectorMA(position, AREA_LIGHT_PUSH - angle, light.normal);
  // The form factor only gates the light and does not depend on the ray, so it comes first and
  // a light that adds nothing is never traced.
  FormFactor f;
  if (!SmallPatchFormFactor(light, light.exactWithin, point, normal, f.value))
    f = ComputeFormFactor(point, normal, light.winding.get());
  float factor = f.value;
  if (factor <= 0.0f && !f.bad && !light.twoSided) return;
  Vec3 filter = {1.0f, 1.0f, 1.0f};
  if (trace && !LightVisible(position, light.origin, filter, work)) return;
  if (f.bad) WarnBadFormFactor(f, point);
  if (factor <= 0.0f) {
    if (!light.twoSided) return;
    factor = -factor;
  }
  for (int c = 0; c < 3; c++) colour[c] += factor * light.emitColor[c] * filter[c];
}

// The distance from a point to a box (0 inside it).
double DistanceToBox(const Vec3& p, const double mins[3], const double maxs[3]) {
  double sum = 0;
  for (int i = 0; i < 3; i++) {
    double d = std::max({mins[i] - p[i], 0.0, p[i] - maxs[i]});
    sum += d * d;
  }
  return std::sqrt(sum);
}

// The largest value of p . normal - dist over the box.
double MaxPlaneDistance(const Vec3& normal, float dist, const double mins[3], const double maxs[3]) {
  double d = -dist;
  for (int i = 0; i < 3; i++) d += normal[i] * (normal[i] > 0 ? maxs[i] : mins[i]);
  return d;
}

// True when a computed contribution bounded by `bound` (exactly) cannot exceed the minimum once
// rounded; `scale` is the size of the terms it was made from.
bool AtMostMinimum(double bound, double scale) {
  return bound <= MIN_LIGHT_CONTRIBUTION - 1e-4 * (1.0 + std::fabs(scale));
}

// A point or spot light that adds at most the minimum at every point of the box, with or
// without the cosine of the sample's normal (never above 1), falling off linearly or with the
// square of the distance.
bool PointLightOutOfReach(const Light& light, bool linear, const double mins[3], const double maxs[3]) {
  double dist = std::max(DistanceToBox(light.origin, mins, maxs), static_cast<double>(MIN_LIGHT_DISTANCE));
  double photons = std::fabs(static_cast<double>(light.photons));
  if (linear) {
    double scaled = photons * LINEAR_SCALE;
    return AtMostMinimum(scaled - dist, scaled + dist);
  }
  return AtMostMinimum(photons / (dist * dist), 0.0);
}

bool UnitEnough(const Vec3& n) { return DotProduct(n, n) >= 0.25f; }

// A light with a reach that lies farther than it from every point of the box.
bool BoxOutOfReach(const Light& light, const double mins[3], const double maxs[3]) {
  return light.reach > 0.0f && DistanceToBox(light.origin, mins, maxs) > static_cast<double>(light.reach);
}

void GrowBox(const Vec3& mins, const Vec3& maxs, double gmins[3], double gmaxs[3]) {
  for (int i = 0; i < 3; i++) {
    gmins[i] = mins[i] - kCullMargin;
    gmaxs[i] = maxs[i] + kCullMargin;
  }
}

}  // namespace

float PointToPolygonFormFactor(const Vec3& point, const Vec3& normal, const Winding* w) {
  FormFactor f = ComputeFormFactor(point, normal, w);
  if (f.bad) WarnBadFormFactor(f, point);
  return f.value;
}

bool SmallPatchFormFactor(const Light& light, float exactWithin, const Vec3& point, const Vec3& normal, float& factor) {
  if (!(light.patchArea > 0.0f)) return false;
  Vec3 dir = VectorSubtract(light.patchCentre, point);
  const float d2 = DotProduct(dir, dir);
  if (d2 <= exactWithin * exactWithin) return false;
  dir = VectorScale(dir, 1.0f / std::sqrt(d2));
  const float cosReceiver = DotProduct(dir, normal), cosEmitter = -DotProduct(dir, light.normal);
  factor = cosReceiver <= 0.0f || cosEmitter <= 0.0f
               ? 0.0f
               : light.patchArea * cosReceiver * cosEmitter / (static_cast<float>(kPi) * d2);
  return true;
}

Vec3 SampleLight(const Vec3& position, const Vec3& normal, bool testOcclusion, bool forceSun, LightSpan lights,
                 RayWork& work) {
  Vec3 colour = lightWorld.ambientColor;
  const bool trace = testOcclusion && !lightSettings.notrace;
  for (const Light* lp : lights) {
    const Light& light = *lp;
    if (OutOfReach(light, position)) continue;
    if (DotProduct(light.origin, normal) - DotProduct(position, normal) < 0.0f) continue;
    if (light.type == LIGHT_AREA) {
      AddAreaLightSample(light, position, normal, trace, colour, work);
      continue;
    }
    float add = PointLightAmount(light, position, normal);
    if (!(add > MIN_LIGHT_CONTRIBUTION)) continue;
    Vec3 filter = {1.0f, 1.0f, 1.0f};
    if (trace && !LightVisible(position, light.origin, filter, work)) continue;
    for (int c = 0; c < 3; c++) colour[c] += add * light.color[c] * filter[c];
  }
  if (testOcclusion || forceSun) AddSunLight(position, normal, colour, work);
  return colour;
}

namespace {

// Whether the ray from the grid point to the light is blocked; a ray already known is not traced.
bool GridRayBlocked(const Vec3& position, const Light& light, RayWork& work, unsigned char* ray) {
  if (ray && *ray != GRID_RAY_UNKNOWN) return *ray == GRID_RAY_BLOCKED;
  Vec3 filter;
  const bool blocked = TraceShadowRay(position, light.origin, filter, work);
  if (ray) *ray = blocked ? GRID_RAY_BLOCKED : GRID_RAY_CLEAR;
  return blocked;
}

}  // namespace

bool GridPointLight(const Light& light, const Vec3& position, Vec3& colour, RayWork& work, unsigned char* ray) {
  colour = {0.0f, 0.0f, 0.0f};
  if (OutOfReach(light, position)) return false;
  if (light.type == LIGHT_AREA) {
    float d = DotProduct(position, light.normal) - light.dist;
    if (!light.twoSided && d < 1.0f) return false;
    Vec3 dir = VectorSubtract(light.origin, position);
    if (NormalizeVector(dir) == 0.0f) return false;
    // The grid point counts as a surface facing the light.
    FormFactor f;
    if (!SmallPatchFormFactor(light, light.gridExactWithin, position, dir, f.value))
      f = ComputeFormFactor(position, dir, light.winding.get());
    float factor = f.value;
    if (factor <= 0.0f && !f.bad && !light.twoSided) return false;
    if (GridRayBlocked(position, light, work, ray)) return false;
    if (f.bad) WarnBadFormFactor(f, position);
    if (factor <= 0.0f) {
      if (!light.twoSided) return false;
      factor = -factor;
    }
    colour = VectorScale(light.emitColor, factor);
    return true;
  }
  float dist = VectorLength(VectorSubtract(light.origin, position));
  if (dist < MIN_LIGHT_DISTANCE) dist = MIN_LIGHT_DISTANCE;
  const float photons = static_cast<float>(light.photons);
  float add;
  if (light.linear) {
    add = photons * LINEAR_SCALE - dist;
    if (add < 0.0f) add = 0.0f;
  } else {
    add = photons / (dist * dist);
  }
  if (!(add > MIN_LIGHT_CONTRIBUTION)) return false;
  if (GridRayBlocked(position, light, work, ray)) return false;
  colour = VectorScale(light.color, add);
  return true;
}

Vec3 ParallelLightAtPoint(const Vec3& position, const ParallelLight& light, RayWork& work) {
  const std::vector<SkyBrush>& sky = lightWorld.skyBrushes;
  if (sky.empty()) return {0.0f, 0.0f, 0.0f};
  Vec3 end = VectorMA(position, SUN_RAY_LENGTH, light.direction);
  RayResult r;
  TraceRay(position, end, r, true, work);
  for (const SkyBrush& b : sky) {
    const Vec3& h = r.hit;
    if (h[0] < b.mins[0] || h[1] < b.mins[1] || h[2] < b.mins[2] || h[0] > b.maxs[0] || h[1] > b.maxs[1] ||
        h[2] > b.maxs[2])
      continue;
    // Up to the sky surface (the ray stops short of it): what the surfaces between let through.
    RayResult through;
    TraceRay(position, r.hit, through, true, work);
    const Vec3& c = light.colour;
    return {through.filter[0] * c[0], through.filter[1] * c[1], through.filter[2] * c[2]};
  }
  return {0.0f, 0.0f, 0.0f};
}

void AddSunLight(const Vec3& position, const Vec3& normal, Vec3& colour, RayWork& work) {
  if (lightWorld.skyBrushes.empty()) return;
  for (const ParallelLight& light : lightWorld.parallelLights) {
    float angle = DotProduct(light.direction, normal);
    if (angle <= 0.0f) continue;
    Vec3 sun = ParallelLightAtPoint(position, light, work);
    for (int c = 0; c < 3; c++) colour[c] += angle * sun[c];
  }
}

std::vector<const Light*> LightsForSamples(LightSpan lights, const Vec3& mins, const Vec3& maxs, const Vec3* normal) {
  double gmins[3], gmaxs[3];
  GrowBox(mins, maxs, gmins, gmaxs);
  bool tangent = normal && UnitEnough(*normal);
  double lowest = 0;  // the smallest p . normal over the box
  if (tangent)
    for (int i = 0; i < 3; i++) lowest += (*normal)[i] * ((*normal)[i] > 0 ? gmins[i] : gmaxs[i]);
  std::vector<const Light*> out;
  out.reserve(lights.size());
  for (const Light* light : lights) {
    if (BoxOutOfReach(*light, gmins, gmaxs)) continue;
    if (tangent && static_cast<double>(DotProduct(light->origin, *normal)) < lowest) continue;
    if (light->type == LIGHT_AREA) {
      if (!light->twoSided && UnitEnough(light->normal) &&
          MaxPlaneDistance(light->normal, light->dist, gmins, gmaxs) < -1.0)
        continue;
    } else if (PointLightOutOfReach(*light, light->type == LIGHT_POINT && light->linear, gmins, gmaxs)) {
      continue;
    }
    out.push_back(light);
  }
  return out;
}

std::vector<const Light*> LightsForGridPoints(LightSpan lights, const Vec3& mins, const Vec3& maxs) {
  double gmins[3], gmaxs[3];
  GrowBox(mins, maxs, gmins, gmaxs);
  std::vector<const Light*> out;
  for (const Light* light : lights) {
    if (BoxOutOfReach(*light, gmins, gmaxs)) continue;
    if (light->type == LIGHT_AREA) {
      if (!light->twoSided && UnitEnough(light->normal) &&
          MaxPlaneDistance(light->normal, light->dist, gmins, gmaxs) < 1.0)
        continue;
    } else if (PointLightOutOfReach(*light, light->linear != 0, gmins, gmaxs)) {  // spots count as points
      continue;
    }
    out.push_back(light);
  }
  return out;
}
