// The exact portal flow: for one base portal, every portal that a straight line of sight
// through it can reach. The walk from cluster to cluster keeps its levels in an explicit stack
// on the heap, so its depth is bounded by memory, not by a thread's stack.
#pragma once

#include <cstdint>
#include <vector>

#include "vis/visdata.h"

constexpr int MAX_STACK_WINDING_POINTS = 12;  // clips that need more points are abandoned
constexpr int MAX_SEPARATORS = 64;

// One level of the walk.
struct FlowStack {
  std::vector<VisWord> mightsee;  // portalWords words
  const VisPortal* portal = nullptr;
  const VisWinding* source = nullptr;
  const VisWinding* pass = nullptr;
  VisWinding windings[3];
  bool freewindings[3] = {true, true, true};
  VisPlane portalplane{};
  VisPlane separators[2][MAX_SEPARATORS];
  int numseparators[2] = {0, 0};

  // Where the walk stands in this level's cluster.
  int leaf = 0;
  int next = 0;                      // next entry of the cluster's portal list
  const VisPortal* entry = nullptr;  // the portal through which the cluster was entered
  int passage = 0;                   // next passage of entry (passage flow)
};

// Keeps the part of in that lies in front of the plane (tolerance 0.1). Returns in when
// nothing is behind or the result would need more than 12 points, nullptr when nothing is in
// front, otherwise one of s's stack windings.
const VisWinding* ChopStackWinding(const VisWinding* in, FlowStack& s, const VisPlane& plane);
VisWinding* AllocStackWinding(FlowStack& s);
void FreeStackWinding(const VisWinding* w, FlowStack& s);

// Clips target by the planes that separate source from pass, caching them on side 0 (flip
// false) or side 1 (flip true) of s.
const VisWinding* ClipBySeparators(const VisWinding* source, const VisWinding* pass, const VisWinding* target,
                                   bool flip, FlowStack& s);

// The separator between edge i of source and point j of pass, if that pair makes one.
bool FindSeparator(const VisWinding& source, const VisWinding& pass, int i, int j, bool flip, VisPlane& plane);

// Both clipping routines share these two steps. ClassifyForClip returns 0 when nothing is
// behind, 1 when nothing is in front, 2 when the winding crosses the plane.
struct ClipSides {
  float dists[MAX_POINTS_ON_VIS_WINDING + 1];
  int sides[MAX_POINTS_ON_VIS_WINDING + 1];
};
int ClassifyForClip(const VisWinding& in, const VisPlane& plane, ClipSides& c);
// Writes the front part into out; false when it would need more than 12 points.
bool ClipFrontInto(const VisWinding& in, const ClipSides& c, const VisPlane& plane, VisWinding& out);

// Work item k: the direct flow of entry k of the sorted portal list.
void RunPortalFlow(int k);

// The walk shared by the direct and the passage flow, for the portal of sorted rank k.
void FlowFromPortal(int k, bool withPassages);
// One work item of either flow: the walk for sorted rank k (unless that portal was removed by
// merging), then its result published.
void RunFlowItem(int k, bool withPassages);

// Which finished sets a flow may use. By rank (the default): a portal of lower rank is
// waited for and its exact set used, any other portal contributes its might-see set, which
// gives the single-thread result at any thread count. By timing: whatever is finished when
// asked (results vary with the thread count); kept for the benchmark only.
enum class FlowOrderRule { kByRank, kByTiming };
void SetFlowOrderRule(FlowOrderRule rule);
// Total time the flows spent waiting for lower-ranked portals since the last reset.
double FlowWaitSeconds();
void ResetFlowWaitSeconds();

// Marks a portal's result complete for every thread.
void PublishPortalDone(VisPortal& p);
