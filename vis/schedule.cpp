#include "vis/schedule.h"

#include <algorithm>
#include <chrono>

#include "common/state.h"
#include "vis/visstats.h"

namespace {

FlowSchedule g_schedule;

// Blocks until every portal of rank below limit is done.
void WaitForRanks(ScheduleRun& run, int limit) {
  VisData& d = visdata;
  int k = run.leadingDone.load(std::memory_order_acquire);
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
  int known = run.leadingDone.load(std::memory_order_relaxed);
  while (known < limit && !run.leadingDone.compare_exchange_weak(known, limit, std::memory_order_release)) {
  }
  if (waited) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    visstats.flowWaitNanoseconds.fetch_add(ns, std::memory_order_relaxed);
    visstats.flowWaits.fetch_add(1, std::memory_order_relaxed);
  }
}

VisPortal& RankedPortal(int rank) {
  return visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(rank)])];
}

}  // namespace

FlowSchedule& flowSchedule = g_schedule;

void ResetFlowSchedule() { g_schedule = FlowSchedule{}; }

const StateReset kReset(STATE_STAGE, ResetFlowSchedule);

int ExactRankLimit(int k) { return std::max(0, k - std::max(0, flowSchedule.window)); }

bool StartScheduledFlow(ScheduleRun& run, int rank) {
  WaitForRanks(run, ExactRankLimit(rank));
  VisPortal& p = RankedPortal(rank);
  if (p.removed) return false;
  p.status.store(STATUS_WORKING, std::memory_order_relaxed);
  return true;
}

void FinishScheduledFlow(int rank) {
  VisPortal& p = RankedPortal(rank);
  p.status.store(STATUS_DONE, std::memory_order_release);
  p.status.notify_all();
}
