#include "vis/schedule.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "common/state.h"
#include "common/threads.h"
#include "vis/visdata.h"
#include "vis/visstats.h"

namespace {

// The batches of the run in progress: how many flows of each have finished.
struct ScheduleRun {
  int ranks = 0;
  int batch = 1;
  int batches = 0;
  std::unique_ptr<std::atomic<int>[]> finished;
  void (*flow)(int) = nullptr;
};

struct ScheduleState {
  FlowSchedule schedule;
  ScheduleRun run;
};

ScheduleState g_state;

int BatchSize(const ScheduleRun& r, int b) { return std::min(r.batch, r.ranks - b * r.batch); }

// Blocks until every flow of batches 0 .. count - 1 has finished.
void WaitForBatches(int count) {
  ScheduleRun& r = g_state.run;
  std::chrono::steady_clock::time_point start;
  bool waited = false;
  for (int b = 0; b < count; b++) {
    std::atomic<int>& finished = r.finished[static_cast<size_t>(b)];
    int size = BatchSize(r, b);
    int value = finished.load(std::memory_order_acquire);
    if (value == size) continue;
    if (!waited) {
      waited = true;
      start = std::chrono::steady_clock::now();
    }
    while (value != size) {
      finished.wait(value, std::memory_order_acquire);
      value = finished.load(std::memory_order_acquire);
    }
  }
  if (waited) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    visstats.flowWaitNanoseconds.fetch_add(ns, std::memory_order_relaxed);
    visstats.flowWaits.fetch_add(1, std::memory_order_relaxed);
  }
}

// Work item i: the flows of a batch are handed out from the largest might-see set down, which
// in the sorted list is from the end of the batch back to its start.
void RunScheduledItem(int item) {
  ScheduleRun& r = g_state.run;
  int b = item / r.batch;
  int start = b * r.batch;
  int rank = start + BatchSize(r, b) - 1 - (item - start);
  WaitForBatches(b);
  VisPortal& p = visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(rank)])];
  if (!p.removed) {
    p.status.store(STATUS_WORKING, std::memory_order_relaxed);
    r.flow(rank);
  }
  p.status.store(STATUS_DONE, std::memory_order_release);
  std::atomic<int>& finished = r.finished[static_cast<size_t>(b)];
  if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == BatchSize(r, b)) finished.notify_all();
}

}  // namespace

FlowSchedule& flowSchedule = g_state.schedule;

void ResetFlowSchedule() {
  g_state.schedule = FlowSchedule{};
  g_state.run = ScheduleRun{};
}

const StateReset kReset(STATE_STAGE, ResetFlowSchedule);

int ExactRankLimit(int k) {
  int batch = std::max(1, flowSchedule.batch);
  return k / batch * batch;
}

void RunScheduledFlows(void (*flow)(int rank)) {
  ScheduleRun& r = g_state.run;
  r.ranks = static_cast<int>(visdata.sorted.size());
  r.batch = std::max(1, flowSchedule.batch);
  r.batches = (r.ranks + r.batch - 1) / r.batch;
  r.finished = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(r.batches));
  r.flow = flow;
  RunWorkItems(r.ranks, true, RunScheduledItem);
  r = ScheduleRun{};
}
