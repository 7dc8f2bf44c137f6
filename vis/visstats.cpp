/*
 * Holds the one set of stage counters and hands their reset function to the process-state reset.
 */
#include "vis/visstats.h"

#include "common/state.h"

namespace {
VisStatistics g_visstats;
}

VisStatistics& visstats = g_visstats;

void ResetVisStatistics() {
  // Atomic members make the struct non-assignable, so any added field needs its own clearing here.
  visstats.mightSeeSeconds = visstats.passageSeconds = visstats.flowSeconds = visstats.rowSeconds = 0;
  visstats.flowWaitNanoseconds.store(0);
  visstats.flowWaits.store(0);
}

const StateReset kReset(STATE_STAGE, ResetVisStatistics);
