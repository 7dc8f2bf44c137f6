#include "light/lightstate.h"

#include <climits>

#include "common/state.h"

LightSettings& lightSettings = *new LightSettings;
LightWorld& lightWorld = *new LightWorld;  // never destroyed: workers may read it while the process ends
LightStats& lightStats = *new LightStats;
LightWarnings& lightWarnings = *new LightWarnings;

namespace {
const StateReset kLightStateReset(STATE_STAGE, ResetLightState);
}  // namespace

int TruncateToInt(float value) {
  if (value != value) return 0;
  if (value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

Light* NewLight() {
  Light* light = new Light;
  light->next = lightWorld.lights;
  lightWorld.lights = light;
  return light;
}

int CountLights() {
  int count = 0;
  for (const Light* l = lightWorld.lights; l; l = l->next) count++;
  return count;
}

void ResetLightState() {
  for (Light* l = lightWorld.lights; l;) {
    Light* next = l->next;
    if (l->winding) FreeWinding(l->winding);
    delete l;
    l = next;
  }
  lightSettings = LightSettings{};
  lightWorld = LightWorld{};
  lightStats = LightStats{};
  lightWarnings.formFactor.store(false);
}
