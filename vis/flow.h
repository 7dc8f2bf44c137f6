// The exact portal flow: for one base portal, every portal that a straight line of sight
// through it can reach. The walk from cluster to cluster keeps its levels in an explicit stack
// on the heap, so its depth is bounded by memory, not by a thread's stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vis/visdata.h"

constexpr int MAX_STACK_WINDING_POINTS = 12;  // clips that need more points are abandoned
constexpr int MAX_SEPARATORS = 64;

// One level of the walk.
struct FlowStack {
  std::vector<VisWord> mightsee;  // portalWords words; only firstWord .. lastWord are valid
  int firstWord = 0;              // the words of mightsee that can be non-zero
  int lastWord = -1;
  const VisPortal* portal = nullptr;
  const VisWinding* source = nullptr;
  const VisWinding* pass = nullptr;
  VisWinding windings[3];
  bool freewindings[3] = {true, true, true};
  VisPlane portalplane{};
  // Boxes around the stack windings, and around the level's source and pass.
  VisBounds windingBounds[3];
  const VisBounds* sourceBounds = nullptr;
  const VisBounds* passBounds = nullptr;
  VisPlane separators[2][MAX_SEPARATORS];
  int numseparators[2] = {0, 0};
  // Whether the separators of a side have been searched at this level; a search that found
  // none is not repeated.
  bool separatorsSearched[2] = {false, false};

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

// Clips target, which is s.pass with the box s.passBounds, by the planes that separate source
// from pass, caching them on side 0 (flip false) or side 1 (flip true) of s.
const VisWinding* ClipBySeparators(const VisWinding* source, const VisWinding* pass, const VisWinding* target,
                                   bool flip, FlowStack& s);

// The search for the planes that separate source from pass. A separator of edge i of source is
// a plane through the edge and the first point of pass that makes one: the source behind it
// and the pass in front (at least one point more than 0.1 in front, none more than 0.1
// behind); it is negated when flip is set. The pass's coordinates are kept in separate arrays,
// padded to a multiple of 4 with copies of its last point, so that candidate planes are
// computed four at a time; for windings of up to 256 candidates (edges x padded points) all of
// them are computed at once, the rest edge by edge.
constexpr int MAX_SEARCH_CANDIDATES = 256;
struct SeparatorSearch {
  const VisWinding* source = nullptr;
  const VisWinding* pass = nullptr;
  bool flip = false;
  int padded = 0;
  bool precomputed = false;
  alignas(16) float px[MAX_POINTS_ON_VIS_WINDING];
  alignas(16) float py[MAX_POINTS_ON_VIS_WINDING];
  alignas(16) float pz[MAX_POINTS_ON_VIS_WINDING];
  // Candidate planes, padded per edge: normal, dist and the squared length before normalising.
  alignas(16) float nx[MAX_SEARCH_CANDIDATES];
  alignas(16) float ny[MAX_SEARCH_CANDIDATES];
  alignas(16) float nz[MAX_SEARCH_CANDIDATES];
  alignas(16) float nd[MAX_SEARCH_CANDIDATES];
  alignas(16) float lengths[MAX_SEARCH_CANDIDATES];
};
void PrepareSeparatorSearch(const VisWinding& source, const VisWinding& pass, bool flip, SeparatorSearch& search);
bool EdgeSeparator(const SeparatorSearch& search, int i, VisPlane& plane);

// Both clipping routines share these two steps. ClassifyForClip returns 0 when nothing is
// behind, 1 when nothing is in front, 2 when the winding crosses the plane.
struct ClipSides {
  float dists[MAX_POINTS_ON_VIS_WINDING + 1];
  int sides[MAX_POINTS_ON_VIS_WINDING + 1];
};
int ClassifyForClip(const VisWinding& in, const VisPlane& plane, ClipSides& c);
// Writes the front part into out; false when it would need more than 12 points.
bool ClipFrontInto(const VisWinding& in, const ClipSides& c, const VisPlane& plane, VisWinding& out);

// What a box around a winding settles about its clip by a plane: 0 when no point of the winding
// can be more than 0.1 behind, 1 when every point must be more than 0.1 behind, -1 when the
// points must be tested. The answers allow for the rounding of the points' distances as
// ClassifyForClip computes them, for coordinates of magnitude up to extent.
int ClassifyByBounds(const VisBounds& box, const VisPlane& plane, float extent);
// ChopStackWinding, with the box of in (updated to the box of the result) deciding first.
const VisWinding* ChopBoundedWinding(const VisWinding* in, const VisBounds*& box, FlowStack& s, const VisPlane& plane);

// The levels of the walk: one worker's scratch, reused from flow to flow. Each level is kept
// on the heap, so a level stays where it is while deeper ones are added.
struct FlowLevels {
  std::vector<std::unique_ptr<FlowStack>> stacks;
  // The level at depth, made when first reached; its might-see set has the portal file's size.
  FlowStack& At(size_t depth);
  // A level already reached.
  FlowStack& Stack(size_t depth) { return *stacks[depth]; }
};

// The walk shared by the direct and the passage flow, for the portal of sorted rank k, with the
// sets the schedule allows (vis/schedule.h), into the portal's can-see set. Returns the number of
// clusters the walk entered.
int FlowFromPortal(int k, bool withPassages, FlowLevels& levels);
// The same walk through one portal (branch) of the cluster the base portal leads into only, into
// vis (portalWords words, zeroed by the caller).
int FlowBranch(int k, int branch, bool withPassages, FlowLevels& levels, VisWord* vis);

// Every portal's flow on the worker threads as the schedule runs them: the direct flow
// (-nopassage) or the passage flow.
void RunPortalFlows(bool withPassages);
