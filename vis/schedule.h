// The schedule of the exact flows. Flows run in sorted rank order. The flow of rank k uses the
// exact (can-see) set of every portal of rank below k - window, and the might-see set of every
// other portal. Which set a flow uses therefore depends on the ranks alone, never on timing or
// on the thread count, and one thread runs exactly the same rule. A flow waits only when its walk
// reaches a portal that far below it whose flow is still running: a long flow holds up only the
// flows that need its set, not every flow a window's worth of ranks after it.
#pragma once

#include <atomic>
#include <vector>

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

// The flows of the portals of the last SPLIT_FLOW_RANKS ranks, the heaviest of the order, run as
// several items: one for each portal of the cluster the base portal leads into, the first
// branches of its walk, each walked on its own; the base portal's set is their union. The split
// depends on the ranks alone, so every thread count and every number of processes runs the
// same items. Measured with bench_vis: splitting every flow costs 15 to 100% more work (a branch
// walked alone cannot skip what the branches before it marked), while the last 128 are enough
// to keep every thread busy to the end.
//
// Why the union of the branches is the flow's set. Each branch reads only what is fixed before
// its rank starts (the might-see sets, the exact sets of the ranks below ExactRankLimit, the
// passages) and state of its own (its levels and its set), so what it finds depends on its rank
// and branch alone, whichever thread or process walks it and whatever ran before on its scratch.
// Walked whole, the branches share nothing but the marks of the base portal's set: the first
// level clips by no separators (no pass comes before it), and every deeper level empties
// its separator caches when it is entered, so those belong to one branch. A mark lets the walk
// skip a portal only when everything beyond it is marked already, which prunes nothing the union
// lacks. One way remains for the marks to reach a result: a skipped portal does not fill its
// level's caches, so a later portal of the level may be clipped by the planes its own search
// found rather than by those of the portal before it (a search that stops early keeps only the
// planes found until then). Filling the caches from skipped portals too would close that way,
// but costs 12% more clips on the 63 x 63 open hall, so it is left as it is: the vis tests walk
// every rank of axial and turned levels both ways and find the same sets.
constexpr int SPLIT_FLOW_RANKS = 128;

// The items of the flows in rank order: each is a rank and the first branch it walks, or -1 for
// the whole flow.
struct FlowItems {
  std::vector<int> rank;
  std::vector<int> branch;
  std::vector<int> itemsOfRank;  // how many items each rank has
};
FlowItems ScheduleFlowItems();

// One run of the schedule: itemsLeft counts the items of each rank that have not finished.
struct ScheduleRun {
  std::vector<std::atomic<int>> itemsLeft;
  explicit ScheduleRun(const FlowItems& items);
};

// The steps around one scheduled item. StartScheduledFlow returns whether the portal of the rank
// needs its flow (a removed portal does not); FinishScheduledItem publishes the portal done once
// the last item of its rank has finished, and returns whether that was the last.
bool StartScheduledFlow(int rank);
bool FinishScheduledItem(ScheduleRun& run, int rank);

// Blocks until the exact set of portal p is done: a flow calls it before it reads the set of a
// portal of rank below its ExactRankLimit.
void WaitForExactSet(const VisPortal& p);
