// The reach of a light: the distance from its origin past which it adds less than a given step
// to any texel, vertex or grid point, whatever lies between. -fast gives every light the reach of
// FAST_STEP, and the passes then skip the points beyond it (light/contribution.h); bounced light
// always has a reach (light/bounce.h).
//
// The bounds, for a point at distance d from the light's origin:
//   point and spot light: photons / d^2 (the cosine and the cone only lower it), so the reach is
//     sqrt(photons / step); a linear light adds photons x 0.000125 - d, so its reach is
//     photons x 0.000125 - step;
//   area light: its form factor is at most area / (pi x r^2), r the distance from the point the
//     form factor is measured at to the polygon, which is at least d less the polygon's radius,
//     the unit the origin stands off the face and the 16 units a sample may be pushed; so the
//     reach is those added to sqrt(brightest channel of its emitted colour x area / (pi x step)).
// Every reach is then grown a little, so rounding never skips a point that the bound does not
// allow to skip.
#pragma once

#include <memory>
#include <vector>

#include "light/lightmodel.h"

// -fast: the most a light may leave out at a texel, vertex or grid point, on the 0..255 scale of
// the lightmap bytes: one step of a stored byte.
constexpr float FAST_STEP = 1.0f;

// The light's reach for the step (above 0).
float LightReach(const Light& light, float step);

// Gives every light of the list the reach of the step; a step of 0 takes the reaches away.
void SetLightReaches(const std::vector<std::unique_ptr<Light>>& lights, float step);
