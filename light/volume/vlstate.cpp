/*
 * Keeps the stage's settings, light table and counts behind global references.
 */
#include "light/volume/vlstate.h"

#include "common/state.h"

// Never destroyed: workers may read them while the process ends.
VolumeLightSettings& vlightSettings = *new VolumeLightSettings;
VolumeLightTable& vlightTable = *new VolumeLightTable;
VolumeLightStats& vlightStats = *new VolumeLightStats;

namespace {
const StateReset kVolumeLightStateReset(STATE_STAGE, ResetVolumeLightState);
}  // namespace

// The table owns the light; the pointer survives later additions.
VolumeLight* NewVolumeLight() {
  vlightTable.lights.push_back(std::make_unique<VolumeLight>());
  return vlightTable.lights.back().get();
}

// Frees every light, so pointers from NewVolumeLight end here, while the references stay valid.
void ResetVolumeLightState() {
  vlightSettings = VolumeLightSettings{};
  vlightTable = VolumeLightTable{};
  vlightStats = VolumeLightStats{};
}
