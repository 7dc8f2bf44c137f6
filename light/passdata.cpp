#include "light/passdata.h"

#include "common/state.h"

LightPassData& lightPasses = *new LightPassData;  // never destroyed: workers may read it while the process ends
LightPassStats& lightPassStats = *new LightPassStats;

namespace {
const StateReset kLightPassesReset(STATE_STAGE, ResetLightPasses);
}  // namespace

void ResetLightPasses() {
  lightPasses = LightPassData{};
  lightPassStats.visibleSamples.store(0);
  lightPassStats.occludedSamples.store(0);
}
