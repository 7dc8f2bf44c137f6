#include "light/reach.h"

#include <algorithm>
#include <cmath>

#include "compiler/geometry/vecmath.h"
#include "light/contribution.h"

namespace {

// Every reach is grown by this fraction and this many units.
constexpr double kReachGrowth = 1e-3;
constexpr double kReachPad = 1.0;
// How far an area light's origin stands off its face, and the farthest a sample's form-factor
// point is pushed in front of the light's plane (AREA_LIGHT_PUSH less an angle above
// -AREA_LIGHT_PUSH).
constexpr double kAreaOriginOffset = 1.0;
constexpr double kAreaPush = 2.0 * AREA_LIGHT_PUSH;

float Grown(double reach) { return static_cast<float>(std::max(reach, 0.0) * (1.0 + kReachGrowth) + kReachPad); }

double AreaLightReach(const Light& light, double step) {
  const Winding* w = light.winding.get();
  if (!w || w->numPoints < 3) return 0.0;
  const Vec3 centre = VectorSubtract(light.origin, light.normal);
  double radius = 0.0;
  for (int i = 0; i < w->numPoints; i++)
    radius = std::max(radius, static_cast<double>(VectorLength(VectorSubtract(w->p[i], centre))));
  const double brightest = std::max({light.emitColor[0], light.emitColor[1], light.emitColor[2], 0.0f});
  const double area = std::fabs(static_cast<double>(ComputeWindingArea(w)));
  return kAreaOriginOffset + radius + kAreaPush + std::sqrt(brightest * area / (kPi * step));
}

}  // namespace

float LightReach(const Light& light, float step) {
  const double s = step;
  const double photons = std::fabs(static_cast<double>(light.photons));
  switch (light.type) {
    case LIGHT_AREA:
      return Grown(AreaLightReach(light, s));
    case LIGHT_POINT:
      if (light.linear) return Grown(photons * LINEAR_SCALE - s);
      return Grown(std::sqrt(photons / s));
    case LIGHT_SPOT:
      return Grown(std::sqrt(photons / s));
    default:
      return 0.0f;  // a kind of light the lighting stage does not make: no reach
  }
}

void SetLightReaches(const std::vector<std::unique_ptr<Light>>& lights, float step) {
  for (const std::unique_ptr<Light>& light : lights) light->reach = step > 0.0f ? LightReach(*light, step) : 0.0f;
}
