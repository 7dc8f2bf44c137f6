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

bool FinishScheduledItem(ScheduleRun& run, int rank) {
  if (run.itemsLeft[static_cast<size_t>(rank)].fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
  VisPortal& p = RankedPortal(rank);
  p.status.store(STATUS_DONE, std::memory_order_release);
  p.status.notify_all();
  return true;
}

FlowItems ScheduleFlowItems() {
  VisData& d = visdata;
  const int ranks = static_cast<int>(d.sorted.size());
  FlowItems items;
  items.itemsOfRank.assign(static_cast<size_t>(ranks), 1);
  for (int k = 0; k < ranks; k++) {
    const VisPortal& p = RankedPortal(k);
    const int branches = d.leafs[static_cast<size_t>(p.leaf)].numportals;
    if (k < ranks - SPLIT_FLOW_RANKS || p.removed || branches < 2) {
      items.rank.push_back(k);
      items.branch.push_back(-1);
      continue;
    }
    items.itemsOfRank[static_cast<size_t>(k)] = branches;
    for (int b = 0; b < branches; b++) {
      items.rank.push_back(k);
      items.branch.push_back(b);
    }
  }
  return items;
}

ScheduleRun::ScheduleRun(const FlowItems& items) : itemsLeft(items.itemsOfRank.size()) {
  for (size_t k = 0; k < items.itemsOfRank.size(); k++) itemsLeft[k].store(items.itemsOfRank[k]);
}
