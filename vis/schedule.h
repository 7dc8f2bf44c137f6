// The schedule of the exact flows. The sorted portal list is cut into batches of a fixed number
// of ranks. A flow uses the exact (can-see) set of every portal of an earlier batch, which is
// finished before the flow starts, and the might-see set of every other portal. Which set a flow
// uses therefore depends on the ranks alone, never on timing or on the thread count, and one
// thread runs exactly the same rule. Within a batch the flows are independent and run in any
// order: the one with the largest might-see set first, so that the slowest start early.
#pragma once

// Ranks per batch. Larger batches leave the threads more independent flows between two waits;
// smaller ones let more flows use exact sets, which prunes their walks and keeps a few more
// cluster pairs out of the rows. A batch of 1 is the sequential rule: every portal of lower
// rank contributes its exact set.
constexpr int DEFAULT_FLOW_BATCH = 256;

struct FlowSchedule {
  int batch = DEFAULT_FLOW_BATCH;
};

extern FlowSchedule& flowSchedule;

void ResetFlowSchedule();

// Portals of sorted rank below this contribute their exact sets to the flow of rank k.
int ExactRankLimit(int k);

// Runs flow(rank) for every rank of the sorted list on the worker threads, in batches, with the
// progress display; each flow is published done when it returns.
void RunScheduledFlows(void (*flow)(int rank));
