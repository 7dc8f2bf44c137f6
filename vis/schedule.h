// The schedule of the exact flows. Flows run in sorted rank order. The flow of rank k uses the
// exact (can-see) set of every portal of rank below k - window, and the might-see set of every
// other portal. Which set a flow uses therefore depends on the ranks alone, never on timing or
// on the thread count, and one thread runs exactly the same rule. A flow waits only when a
// portal that far below it is still running, which happens only when one flow outlasts the
// window's worth of flows on all the other threads.
#pragma once

#include <atomic>

#include "common/threads.h"
#include "vis/visdata.h"

// Ranks a flow looks past. A wider window gives the threads more flows to run while a slow one
// finishes; a narrower one lets more flows use exact sets, which prunes their walks and keeps
// a few more cluster pairs out of the rows. A window of 0 is the sequential rule: every portal
// of lower rank contributes its exact set. Measured with bench_vis windows on generated maps of
// 1,500 to 3,100 portal records at 15 threads: below 128 the flows wait for each other for 5 to
// 70% of the threads' time on open halls; at 128 for about 3%, and the rows gain 0.008% (room
// grid), 0.35% (40 x 40 hall) and 1% (32 x 32 hall) visible pairs over the sequential rule.
constexpr int DEFAULT_FLOW_WINDOW = 128;

struct FlowSchedule {
  int window = DEFAULT_FLOW_WINDOW;
};

extern FlowSchedule& flowSchedule;

void ResetFlowSchedule();

// Portals of sorted rank below this contribute their exact sets to the flow of rank k.
int ExactRankLimit(int k);

// One run of the schedule: every rank below leadingDone is known to be done.
struct ScheduleRun {
  std::atomic<int> leadingDone{0};
};

// The steps around one scheduled flow. StartScheduledFlow waits until every portal of rank below
// ExactRankLimit(rank) is done and returns whether the portal of the rank needs its flow (a
// removed portal does not); FinishScheduledFlow publishes it done.
bool StartScheduledFlow(ScheduleRun& run, int rank);
void FinishScheduledFlow(int rank);

// Runs flow(rank, scratch) for every rank of the sorted list on the worker threads, in rank
// order, with the progress display under the pass's name; scratch is the worker's own, made by
// makeScratch() as for RunWorkItems. Each portal is published done when its flow returns.
template <class MakeScratch, class Flow>
void RunScheduledFlows(const char* pass, MakeScratch makeScratch, Flow flow) {
  ScheduleRun run;
  RunWorkItems(static_cast<int>(visdata.sorted.size()), pass, makeScratch, [&](int rank, auto& scratch) {
    if (StartScheduledFlow(run, rank)) flow(rank, scratch);
    FinishScheduledFlow(rank);
  });
}
