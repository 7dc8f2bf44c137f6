// Counts of the visibility stage that exist to be reported: how long the flows waited for the
// batches they depend on. Reset with the rest of the process state and at the start of a stage.
#pragma once

#include <atomic>

struct VisStatistics {
  std::atomic<long long> flowWaitNanoseconds{0};  // summed over the threads
  std::atomic<int> flowWaits{0};                  // flows that found a batch they need unfinished
};

extern VisStatistics& visstats;

void ResetVisStatistics();
