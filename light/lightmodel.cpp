/*
 * Holds the settings object both lighting stages read, tests points against a spot light's cone
 * and clamps float-to-int conversions.
 */
#include "light/lightmodel.h"

#include <climits>

#include "common/state.h"

SharedLightSettings& sharedLightSettings = *new SharedLightSettings;  // never destroyed: workers read it

namespace {
const StateReset kSharedLightSettingsReset(STATE_STAGE, ResetSharedLightSettings);
}  // namespace

bool InSpotCone(const Light& light, const Vec3& position, float& edge) {
  const float along = DotProduct(VectorSubtract(position, light.origin), light.normal);
  if (along < 0.0f) return false;
  const float radius = along * light.radiusByDist;
  const Vec3 foot = VectorMA(light.origin, along, light.normal);
  const float off = VectorLength(VectorSubtract(position, foot));
  if (off >= radius) return false;
  // With radius 100, a point 60 units off the axis gets 1, and one 84 off gets (100 - 84) / 32 =
  // 0.5.
  edge = radius - SPOT_EDGE_WIDTH >= off ? 1.0f : (radius - off) / SPOT_EDGE_WIDTH;
  return true;
}

int TruncateToInt(float value) {
  // Only NaN differs from itself; it must go first because the range tests below are false for it.
  if (value != value) return 0;
  if (value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

void ResetSharedLightSettings() { sharedLightSettings = SharedLightSettings{}; }
