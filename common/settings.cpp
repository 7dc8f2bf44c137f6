#include "common/settings.h"

#include "common/state.h"

ProcessSettings& settings = *new ProcessSettings;  // never destroyed: workers may print while the process ends

void ResetProcessSettings() { settings = ProcessSettings{}; }

namespace {
const StateReset kReset(STATE_COMMON, ResetProcessSettings);
}  // namespace
