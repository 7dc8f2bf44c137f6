/*
 * Keeps the lighting stage's global state in heap objects reached through references, and
 * registers one reset that returns their contents to the start. Lights are appended as they are
 * made and listed back to front, which puts the newest first.
 */
#include "light/lightstate.h"

#include "common/state.h"

LightSettings& lightSettings = *new LightSettings;
LightWorld& lightWorld = *new LightWorld;  // never destroyed: workers may read it while the process ends
LightStats& lightStats = *new LightStats;
LightWarnings& lightWarnings = *new LightWarnings;

namespace {
const StateReset kLightStateReset(STATE_STAGE, ResetLightState);
}  // namespace

Light* NewLight() {
  lightWorld.lights.push_back(std::make_unique<Light>());
  return lightWorld.lights.back().get();
}

int CountLights() { return static_cast<int>(lightWorld.lights.size()); }

std::vector<const Light*> LightsInListOrder() {
  std::vector<const Light*> out;
  out.reserve(lightWorld.lights.size());
  for (auto l = lightWorld.lights.rbegin(); l != lightWorld.lights.rend(); ++l) out.push_back(l->get());
  return out;
}

void ResetLightState() {
  lightSettings = LightSettings{};
  // Assigning a fresh world destroys the lights it owns, so pointers from NewLight or
  // LightsInListOrder dangle afterwards.
  lightWorld = LightWorld{};
  lightStats = LightStats{};
  lightWarnings.formFactor.store(false);
  lightWarnings.inputWarnings.clear();
}
