/*
 * Hands out the flows by sorted rank and tracks when each portal's set may be read.
 * ScheduleFlowItems cuts the ranks into items and a ScheduleRun counts what is left of each rank.
 * StartScheduledFlow and FinishScheduledItem go around one item, and the last finish of a rank
 * publishes the status that WaitForExactSet blocks on. Ranks are looked up through visdata.sorted,
 * so the portals must be sorted first.
 */
#include "vis/schedule.h"

#include <algorithm>
#include <chrono>

#include "common/state.h"
#include "vis/visstats.h"

namespace {

FlowSchedule g_schedule;

VisPortal& RankedPortal(int rank) {
  return visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(rank)])];
}

}  // namespace

FlowSchedule& flowSchedule = g_schedule;

void ResetFlowSchedule() { g_schedule = FlowSchedule{}; }

const StateReset kReset(STATE_STAGE, ResetFlowSchedule);

// With a window of 128, rank 300 gets limit 172 and rank 100 gets 0, so no rank lies below its
// limit. A negative window counts as 0, which keeps the limit from passing k.
int ExactRankLimit(int k) { return std::max(0, k - std::max(0, flowSchedule.window)); }

void WaitForExactSet(const VisPortal& p) {
  int status = p.status.load(std::memory_order_acquire);
  if (status == STATUS_DONE) return;
  const auto start = std::chrono::steady_clock::now();
  while (status != STATUS_DONE) {
    p.status.wait(status, std::memory_order_acquire);
    // The change that ends the wait can be the step to STATUS_WORKING, so the status is loaded and
    // tested again.
    status = p.status.load(std::memory_order_acquire);
  }
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  visstats.flowWaitNanoseconds.fetch_add(ns, std::memory_order_relaxed);
  visstats.flowWaits.fetch_add(1, std::memory_order_relaxed);
}

bool StartScheduledFlow(int rank) {
  VisPortal& p = RankedPortal(rank);
  if (p.removed) return false;
  // Each item of a split rank stores this again. That cannot undo STATUS_DONE, which needs the
  // last item to have finished.
  p.status.store(STATUS_WORKING, std::memory_order_relaxed);
  return true;
}

bool FinishScheduledItem(ScheduleRun& run, int rank) {
  // fetch_sub returns the count before the subtraction, so 1 marks the last item. The acquire and
  // release order lets that item see what the others wrote before it publishes the portal.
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
    // With 300 ranks, ranks 0 to 171 stay whole. A removed portal still gets one item, so its
    // count can reach zero too.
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
