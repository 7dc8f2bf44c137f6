#include "vis/schedule.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "common/state.h"
#include "common/threads.h"
#include "vis/visdata.h"
#include "vis/visstats.h"

namespace {

// The run in progress.
struct ScheduleRun {
  std::atomic<int> leadingDone{0};  // every rank below this is known to be done
  void (*flow)(int) = nullptr;
};

struct ScheduleState {
  FlowSchedule schedule;
  ScheduleRun run;
};

ScheduleState g_state;

// Blocks until every portal of rank below limit is done.
void WaitForRanks(int limit) {
  VisData& d = visdata;
  ScheduleRun& r = g_state.run;
  int k = r.leadingDone.load(std::memory_order_acquire);
  if (k >= limit) return;
  std::chrono::steady_clock::time_point start;
  bool waited = false;
  for (; k < limit; k++) {
    const VisPortal& p = d.portals[static_cast<size_t>(d.sorted[static_cast<size_t>(k)])];
    int status = p.status.load(std::memory_order_acquire);
    if (status == STATUS_DONE) continue;
    if (!waited) {
      waited = true;
      start = std::chrono::steady_clock::now();
    }
    while (status != STATUS_DONE) {
      p.status.wait(status, std::memory_order_acquire);
      status = p.status.load(std::memory_order_acquire);
    }
  }
  int known = r.leadingDone.load(std::memory_order_relaxed);
  while (known < limit && !r.leadingDone.compare_exchange_weak(known, limit, std::memory_order_release)) {
  }
  if (waited) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    visstats.flowWaitNanoseconds.fetch_add(ns, std::memory_order_relaxed);
    visstats.flowWaits.fetch_add(1, std::memory_order_relaxed);
  }
}

void RunScheduledItem(int rank) {
  WaitForRanks(ExactRankLimit(rank));
  VisPortal& p = visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(rank)])];
  if (!p.removed) {
    p.status.store(STATUS_WORKING, std::memory_order_relaxed);
    g_state.run.flow(rank);
  }
  p.status.store(STATUS_DONE, std::memory_order_release);
  p.status.notify_all();
}

}  // namespace

FlowSchedule& flowSchedule = g_state.schedule;

void ResetFlowSchedule() {
  g_state.schedule = FlowSchedule{};
  g_state.run.leadingDone.store(0);
  g_state.run.flow = nullptr;
}

const StateReset kReset(STATE_STAGE, ResetFlowSchedule);

int ExactRankLimit(int k) { return std::max(0, k - std::max(0, flowSchedule.window)); }

void RunScheduledFlows(void (*flow)(int rank)) {
  ScheduleRun& r = g_state.run;
  r.leadingDone.store(0);
  r.flow = flow;
  RunWorkItems(static_cast<int>(visdata.sorted.size()), true, RunScheduledItem);
  r.flow = nullptr;
}
