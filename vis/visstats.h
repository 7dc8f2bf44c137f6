// Counts of the visibility stage that exist to be reported: the time of its passes and how long
// the flows waited for the portals they depend on. Reset with the rest of the process state and
// at the start of a stage.
#pragma once

#include <atomic>

struct VisStatistics {
  double mightSeeSeconds = 0;  // might-see sets and the sort
  double passageSeconds = 0;
  double flowSeconds = 0;
  double rowSeconds = 0;
  std::atomic<long long> flowWaitNanoseconds{0};  // summed over the threads
  std::atomic<int> flowWaits{0};                  // times a flow found a set it needs unfinished
};

extern VisStatistics& visstats;

void ResetVisStatistics();
