#include "vis/flow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "common/console.h"
#include "common/distribute.h"
#include "common/settings.h"
#include "vis/schedule.h"

namespace {

constexpr float kOnEpsilon = 0.1f;
constexpr int SIDE_FRONT = 0;
constexpr int SIDE_BACK = 1;
constexpr int SIDE_ON = 2;

// Four floats computed side by side; every operation is the correctly rounded operation of one
// float, so each lane gets exactly the bits the scalar expression would.
typedef float Float4 __attribute__((vector_size(16)));

Float4 Splat(float x) { return Float4{x, x, x, x}; }
Float4 Load4(const float* p) {
  Float4 v;
  memcpy(&v, p, sizeof(v));
  return v;
}
void Store4(float* p, Float4 v) { memcpy(p, &v, sizeof(v)); }
Float4 Sqrt4(Float4 x) {
#if defined(__SSE__)
  return _mm_sqrt_ps(x);
#else
  return Float4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

VisPlane Negated(const VisPlane& p) { return {{{-p.normal.v[0], -p.normal.v[1], -p.normal.v[2]}}, -p.dist}; }

bool TestLevelBit(const FlowStack& s, int n) {
  int w = n >> 6;
  return w >= s.firstWord && w <= s.lastWord && ((s.mightsee[static_cast<size_t>(w)] >> (n & 63)) & 1);
}

// Narrows the valid range of s.mightsee to its non-zero words.
void TrimLevelRange(FlowStack& s) {
  const VisWord* m = s.mightsee.data();
  while (s.firstWord <= s.lastWord && !m[s.firstWord]) s.firstWord++;
  while (s.lastWord >= s.firstWord && !m[s.lastWord]) s.lastWord--;
}

}  // namespace

// Three slots are enough for one portal at one level: the clipped source, the clipped pass, and
// the output of a clip in progress, which exists beside its input.
VisWinding* AllocStackWinding(FlowStack& s) {
  for (int i = 0; i < 3; i++) {
    if (s.freewindings[i]) {
      s.freewindings[i] = false;
      return &s.windings[i];
    }
  }
  FatalError("AllocStackWinding: failed");
}

// A winding that is not one of this level's slots, such as a portal's own or one from the level
// before, matches nothing and is left alone, so callers need not know where it lives.
void FreeStackWinding(const VisWinding* w, FlowStack& s) {
  for (int i = 0; i < 3; i++) {
    if (w != &s.windings[i]) continue;
    if (s.freewindings[i]) FatalError("FreeStackWinding: allready free");
    s.freewindings[i] = true;
    return;
  }
}

int ClassifyForClip(const VisWinding& in, const VisPlane& plane, ClipSides& c) {
  int counts[3] = {0, 0, 0};
  int n = in.numpoints;
  for (int i = 0; i < n; i++) {
    float d = VisDot(in.points[i], plane.normal) - plane.dist;
    c.dists[i] = d;
    c.sides[i] = d > kOnEpsilon ? SIDE_FRONT : d < -kOnEpsilon ? SIDE_BACK : SIDE_ON;
    counts[c.sides[i]]++;
  }
  // Points within 0.1 count as on the plane, so a winding lying wholly on it has nothing behind
  // and is kept.
  if (!counts[SIDE_BACK]) return 0;
  if (!counts[SIDE_FRONT]) return 1;
  // Repeating the first point lets the clip read entry i + 1 on the last edge without wrapping.
  c.sides[n] = c.sides[0];
  c.dists[n] = c.dists[0];
  return 2;
}

bool ClipFrontInto(const VisWinding& in, const ClipSides& c, const VisPlane& plane, VisWinding& out) {
  int n = in.numpoints;
  out.numpoints = 0;
  for (int i = 0; i < n; i++) {
    const VisVec& p1 = in.points[i];
    if (out.numpoints == MAX_STACK_WINDING_POINTS) return false;
    if (c.sides[i] == SIDE_ON) {
      out.points[out.numpoints++] = p1;
      continue;
    }
    if (c.sides[i] == SIDE_FRONT) out.points[out.numpoints++] = p1;
    if (c.sides[i + 1] == SIDE_ON || c.sides[i + 1] == c.sides[i]) continue;
    if (out.numpoints == MAX_STACK_WINDING_POINTS) return false;
    const VisVec& p2 = in.points[(i + 1) % n];
    float t = c.dists[i] / (c.dists[i] - c.dists[i + 1]);
    VisVec mid;
    for (int a = 0; a < 3; a++) {
      if (plane.normal.v[a] == 1)
        mid.v[a] = plane.dist;
      else if (plane.normal.v[a] == -1)
        mid.v[a] = -plane.dist;
      else
        mid.v[a] = p1.v[a] + t * (p2.v[a] - p1.v[a]);
    }
    out.points[out.numpoints++] = mid;
  }
  return true;
}

const VisWinding* ChopStackWinding(const VisWinding* in, FlowStack& s, const VisPlane& plane) {
  ClipSides c;
  int kind = ClassifyForClip(*in, plane, c);
  if (kind == 0) return in;
  if (kind == 1) {
    FreeStackWinding(in, s);
    return nullptr;
  }
  VisWinding* out = AllocStackWinding(s);
  // Keeping the whole input after an abandoned clip can leave too much visible, but not too
  // little.
  if (!ClipFrontInto(*in, c, plane, *out)) {
    FreeStackWinding(out, s);
    return in;
  }
  FreeStackWinding(in, s);
  return out;
}

namespace {

// The candidate planes of edge i of the source, one per padded point of the pass.
struct Candidates {
  float* nx;
  float* ny;
  float* nz;
  float* nd;
  float* lengths;
};

void ComputeCandidates(const SeparatorSearch& search, int i, const Candidates& c) {
  const VisWinding& source = *search.source;
  const int l = (i + 1) % source.numpoints;
  const float s0 = source.points[i].v[0];
  const float s1 = source.points[i].v[1];
  const float s2 = source.points[i].v[2];
  const float e0 = source.points[l].v[0] - s0;
  const float e1 = source.points[l].v[1] - s1;
  const float e2 = source.points[l].v[2] - s2;
  const Float4 one = Splat(1.0f);
  const Float4 shortest = Splat(0.1f);
  for (int block = 0; block < search.padded; block += 4) {
    Float4 px = Load4(search.px + block);
    Float4 py = Load4(search.py + block);
    Float4 pz = Load4(search.pz + block);
    Float4 u0 = px - s0;
    Float4 u1 = py - s1;
    Float4 u2 = pz - s2;
    Float4 c0 = e1 * u2 - e2 * u1;
    Float4 c1 = e2 * u0 - e0 * u2;
    Float4 c2 = e0 * u1 - e1 * u0;
    Float4 length = c0 * c0 + c1 * c1 + c2 * c2;
    Store4(c.lengths + block, length);
    // A rejected candidate's plane is never used; its root is taken of 1 instead.
    Float4 inv = one / Sqrt4(length < shortest ? one : length);
    Float4 x = c0 * inv;
    Float4 y = c1 * inv;
    Float4 z = c2 * inv;
    Store4(c.nx + block, x);
    Store4(c.ny + block, y);
    Store4(c.nz + block, z);
    Store4(c.nd + block, px * x + py * y + pz * z);
  }
}

}  // namespace

void PrepareSeparatorSearch(const VisWinding& source, const VisWinding& pass, bool flip, SeparatorSearch& search) {
  search.source = &source;
  search.pass = &pass;
  search.flip = flip;
  int m = pass.numpoints;
  search.padded = (m + 3) & ~3;
  for (int j = 0; j < search.padded; j++) {
    const VisVec& p = pass.points[std::min(j, m - 1)];
    search.px[j] = p.v[0];
    search.py[j] = p.v[1];
    search.pz[j] = p.v[2];
  }
  search.precomputed = source.numpoints * search.padded <= MAX_SEARCH_CANDIDATES;
  if (!search.precomputed) return;
  for (int i = 0; i < source.numpoints; i++) {
    int at = i * search.padded;
    ComputeCandidates(search, i, {search.nx + at, search.ny + at, search.nz + at, search.nd + at, search.lengths + at});
  }
}

bool EdgeSeparator(const SeparatorSearch& search, int i, VisPlane& plane) {
  const VisWinding& source = *search.source;
  const VisWinding& pass = *search.pass;
  const int n = source.numpoints;
  const int m = pass.numpoints;
  const int l = (i + 1) % n;

  alignas(16) float edge[5][MAX_POINTS_ON_VIS_WINDING];
  const float* nx = edge[0];
  const float* ny = edge[1];
  const float* nz = edge[2];
  const float* nd = edge[3];
  const float* lengths = edge[4];
  if (search.precomputed) {
    int at = i * search.padded;
    nx = search.nx + at;
    ny = search.ny + at;
    nz = search.nz + at;
    nd = search.nd + at;
    lengths = search.lengths + at;
  } else {
    ComputeCandidates(search, i, {edge[0], edge[1], edge[2], edge[3], edge[4]});
  }

  for (int j = 0; j < m; j++) {
    if (lengths[j] < 0.1f) continue;
    VisVec normal{{nx[j], ny[j], nz[j]}};
    float dist = nd[j];
    // Which side of the plane the source lies on decides its orientation.
    bool flipTest = false;
    int k = 0;
    for (; k < n; k++) {
      if (k == i || k == l) continue;
      float d = VisDot(source.points[k], normal) - dist;
      if (d < -kOnEpsilon) break;
      if (d > kOnEpsilon) {
        flipTest = true;
        break;
      }
    }
    if (k == n) continue;
    // The pass must lie wholly in front, and not wholly on the plane. The distances to the
    // negated plane are the negated distances, bit for bit.
    int front = 0;
    bool behind = false;
    for (k = 0; k < m; k++) {
      if (k == j) continue;
      float d = VisDot(pass.points[k], normal) - dist;
      if (flipTest) d = -d;
      if (d < -kOnEpsilon) {
        behind = true;
        break;
      }
      if (d > kOnEpsilon) front++;
    }
    if (behind || front == 0) continue;
    if (flipTest != search.flip) {
      for (float& c : normal.v) c = -c;
      dist = -dist;
    }
    plane.normal = normal;
    plane.dist = dist;
    return true;
  }
  return false;
}

int ClassifyByBounds(const VisBounds& box, const VisPlane& plane, float extent) {
  // The extremes of the plane's distance over the box; every point of the winding lies between
  // them. Both they and the distances ClassifyForClip computes are within a few units in the
  // last place of the terms they sum: 32 of them, on both, is a wide allowance.
  const float* n = plane.normal.v;
  float a0 = n[0] * box.mins[0], b0 = n[0] * box.maxs[0];
  float a1 = n[1] * box.mins[1], b1 = n[1] * box.maxs[1];
  float a2 = n[2] * box.mins[2], b2 = n[2] * box.maxs[2];
  float lo = std::min(a0, b0) + std::min(a1, b1) + std::min(a2, b2) - plane.dist;
  float hi = std::max(a0, b0) + std::max(a1, b1) + std::max(a2, b2) - plane.dist;
  float weight = std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]);
  float margin = (32.0f / (1 << 24)) * (weight * extent + std::fabs(plane.dist)) + 1e-30f;
  if (lo - margin >= -kOnEpsilon) return 0;
  if (hi + margin < -kOnEpsilon) return 1;
  return -1;
}

const VisWinding* ChopBoundedWinding(const VisWinding* in, const VisBounds*& box, FlowStack& s, const VisPlane& plane) {
  int settled = ClassifyByBounds(*box, plane, visdata.extent);
  if (settled == 0) return in;
  if (settled == 1) {
    FreeStackWinding(in, s);
    return nullptr;
  }
  const VisWinding* out = ChopStackWinding(in, s, plane);
  if (out && out != in) {
    size_t slot = static_cast<size_t>(out - s.windings);
    s.windingBounds[slot] = WindingBounds(*out);
    box = &s.windingBounds[slot];
  }
  return out;
}

const VisWinding* ClipBySeparators(const VisWinding* source, const VisWinding* pass, const VisWinding* target,
                                   bool flip, FlowStack& s) {
  int side = flip ? 1 : 0;
  s.separatorsSearched[side] = true;
  SeparatorSearch search;
  PrepareSeparatorSearch(*source, *pass, flip, search);
  for (int i = 0; i < source->numpoints; i++) {
    // A source of n points gives at most n planes, one per edge, so the cache always fits.
    if (s.numseparators[side] == MAX_SEPARATORS) {
      VisPlane plane;
      if (EdgeSeparator(search, i, plane)) FatalError("MAX_SEPERATORS");
      continue;
    }
    VisPlane& plane = s.separators[side][s.numseparators[side]];
    if (!EdgeSeparator(search, i, plane)) continue;
    s.numseparators[side]++;

    float d = VisDot(s.portal->origin, plane.normal) - plane.dist;
    if (d < -s.portal->radius) return nullptr;
    if (d > s.portal->radius) continue;
    target = ChopBoundedWinding(target, s.passBounds, s, plane);
    if (!target) return nullptr;
  }
  return target;
}

FlowStack& FlowLevels::At(size_t depth) {
  while (stacks.size() <= depth) stacks.push_back(std::make_unique<FlowStack>());
  FlowStack& s = *stacks[depth];
  if (s.mightsee.size() != static_cast<size_t>(visdata.portalWords))
    s.mightsee.assign(static_cast<size_t>(visdata.portalWords), 0);
  return s;
}

namespace {

// One flow: the base portal, its can-see set being filled, and the sets the schedule allows.
struct FlowWalk {
  VisData& d;
  FlowLevels& levels;
  VisPortal& base;
  int baseNum;
  VisWord* vis;
  int exactBelow;  // portals of lower rank contribute their exact sets
  bool withPassages;
  int chains = 0;
};

// What can still be seen beyond a portal: the words first .. last of the previous level's set,
// of the portal's own set (exact or might-see) and of the passage's window; outside them every
// word is zero.
struct Beyond {
  const VisWord* test = nullptr;
  bool windowed = false;            // a passage flow: the window applies
  const VisWord* window = nullptr;  // word w of the passage is window[w - windowFirst]
  int windowFirst = 0;
  int first = 0;
  int last = -1;
};

// Level 0: the base portal as the source, its might-see set as what can be seen.
void StartAtBase(FlowWalk& walk) {
  FlowStack& head = walk.levels.At(0);
  const int words = walk.d.portalWords;
  head.portal = &walk.base;
  head.source = walk.base.winding.get();
  head.sourceBounds = &walk.base.bounds;
  head.pass = nullptr;
  head.portalplane = walk.base.plane;
  const VisWord* flood = walk.d.Flood(walk.baseNum);
  std::copy(flood, flood + words, head.mightsee.begin());
  head.firstWord = 0;
  head.lastWord = words - 1;
  TrimLevelRange(head);
}

// The level at depth walks the cluster behind entry from its first portal.
void EnterCluster(FlowWalk& walk, size_t depth, const VisPortal* entry) {
  FlowStack& s = walk.levels.At(depth);
  s.leaf = entry->leaf;
  s.next = 0;
  s.entry = entry;
  s.passage = 0;
  s.numseparators[0] = s.numseparators[1] = 0;
  s.separatorsSearched[0] = s.separatorsSearched[1] = false;
  if (!walk.withPassages) walk.chains++;
}

Beyond WhatLiesBeyond(const FlowWalk& walk, const FlowStack& prev, int pn, const Passage* passage) {
  VisData& d = walk.d;
  Beyond b;
  if (d.rank[static_cast<size_t>(pn)] < walk.exactBelow) {
    WaitForExactSet(d.portals[static_cast<size_t>(pn)]);
    b.test = d.Vis(pn);
  } else {
    b.test = d.Flood(pn);
  }
  b.first = prev.firstWord;
  b.last = prev.lastWord;
  if (passage) {
    b.windowed = true;
    b.window = passage->words.data();
    b.windowFirst = passage->firstWord;
    b.first = std::max(b.first, passage->firstWord);
    b.last = std::min(b.last, passage->firstWord + static_cast<int>(passage->words.size()) - 1);
  }
  return b;
}

// A portal already marked is entered again only when it leads to something not yet marked.
bool LeadsToUnmarked(const FlowWalk& walk, const FlowStack& prev, int pn, const Beyond& b) {
  const VisWord* vis = walk.vis;
  if (!TestBit(vis, pn)) return true;
  const VisWord* in = prev.mightsee.data();
  const VisWord* test = b.test;
  int w = b.first;
  if (b.windowed) {
    while (w <= b.last && !(in[w] & test[w] & b.window[w - b.windowFirst] & ~vis[w])) w++;
  } else {
    while (w <= b.last && !(in[w] & test[w] & ~vis[w])) w++;
  }
  return w <= b.last;
}

// The pass of level s: the part of portal p in front of the base portal.
bool ClipPassToBase(FlowStack& s, const FlowStack& head, const VisPortal* p) {
  const VisPlane& headPlane = head.portalplane;
  float dist = VisDot(p->origin, headPlane.normal) - headPlane.dist;
  if (dist < -p->radius) return false;
  s.passBounds = &p->bounds;
  if (dist > p->radius) {
    s.pass = p->winding.get();
    return true;
  }
  s.pass = ChopBoundedWinding(p->winding.get(), s.passBounds, s, headPlane);
  return s.pass != nullptr;
}

// The source of level s: the part of the previous level's source behind portal p.
bool ClipSourceBehind(FlowStack& s, const FlowStack& prev, const VisPortal& base, const VisPortal* p) {
  float dist = VisDot(base.origin, p->plane.normal) - p->plane.dist;
  if (dist > base.radius) return false;
  s.sourceBounds = prev.sourceBounds;
  if (dist < -base.radius) {
    s.source = prev.source;
    return true;
  }
  s.source = ChopBoundedWinding(prev.source, s.sourceBounds, s, Negated(p->plane));
  return s.source != nullptr;
}

// The pass of level s clipped by the planes separating source from pass on one side: the
// planes found at this level before, or a search for them.
const VisWinding* ClipPassBySide(FlowStack& s, const VisWinding* source, const VisWinding* pass, bool flip) {
  const int side = flip ? 1 : 0;
  if (!s.separatorsSearched[side]) return ClipBySeparators(source, pass, s.pass, flip, s);
  const VisWinding* w = s.pass;
  for (int n = 0; n < s.numseparators[side] && w; n++)
    w = ChopBoundedWinding(w, s.passBounds, s, s.separators[side][n]);
  return w;
}

// The windings of level s for portal p; false when nothing of p can be seen through the
// levels before it.
bool ClipLevelWindings(const FlowWalk& walk, FlowStack& s, const FlowStack& prev, VisPortal* p) {
  s.portalplane = p->plane;
  s.portal = p;
  s.freewindings[0] = s.freewindings[1] = s.freewindings[2] = true;
  if (!ClipPassToBase(s, walk.levels.Stack(0), p)) return false;
  if (!ClipSourceBehind(s, prev, walk.base, p)) return false;
  if (!prev.pass) return true;
  s.pass = ClipPassBySide(s, prev.source, prev.pass, false);
  if (!s.pass) return false;
  s.pass = ClipPassBySide(s, prev.pass, prev.source, true);
  return s.pass != nullptr;
}

// What level s can see: the previous level's set narrowed by b.
void NarrowMightSee(FlowStack& s, const FlowStack& prev, const Beyond& b) {
  const VisWord* in = prev.mightsee.data();
  const VisWord* test = b.test;
  VisWord* out = s.mightsee.data();
  if (b.windowed) {
    for (int w = b.first; w <= b.last; w++) out[w] = in[w] & test[w] & b.window[w - b.windowFirst];
  } else {
    for (int w = b.first; w <= b.last; w++) out[w] = in[w] & test[w];
  }
  s.firstWord = b.first;
  s.lastWord = b.last;
  TrimLevelRange(s);
}

// Tries the next portal of the cluster of level depth; true when the walk goes through it to
// the level below.
bool TryNextPortal(FlowWalk& walk, size_t depth, const VisLeaf& leaf) {
  const VisData& d = walk.d;
  FlowStack& s = walk.levels.Stack(depth);
  const FlowStack& prev = walk.levels.Stack(depth - 1);
  VisPortal* p = leaf.portals[s.next++];
  if (p->removed) return false;
  const Passage* passage = nullptr;
  if (walk.withPassages) passage = &s.entry->passages[static_cast<size_t>(s.passage++)];
  int pn = d.Index(p);
  if (!TestLevelBit(prev, pn)) return false;
  const Beyond beyond = WhatLiesBeyond(walk, prev, pn, passage);
  if (!LeadsToUnmarked(walk, prev, pn, beyond)) return false;
  if (!ClipLevelWindings(walk, s, prev, p)) return false;
  NarrowMightSee(s, prev, beyond);
  SetBit(walk.vis, pn);
  EnterCluster(walk, depth + 1, p);
  return true;
}

}  // namespace

namespace {

// The walk from the base portal; with a branch, only through that portal of the first cluster.
void Walk(FlowWalk& walk, int branch) {
  VisData& d = walk.d;
  FlowLevels& levels = walk.levels;
  StartAtBase(walk);
  EnterCluster(walk, 1, &walk.base);
  if (branch >= 0) {
    FlowStack& first = levels.Stack(1);
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(first.leaf)];
    first.next = branch;
    for (int q = 0; q < branch; q++) first.passage += leaf.portals[q]->removed ? 0 : 1;
  }
  size_t depth = 1;
  while (depth >= 1) {
    const FlowStack& s = levels.Stack(depth);
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(s.leaf)];
    if (s.next >= leaf.numportals || (branch >= 0 && depth == 1 && s.next > branch)) {
      depth--;
      continue;
    }
    if (TryNextPortal(walk, depth, leaf)) depth++;
  }
}

void PrintFlowLine(int baseNum, const VisWord* vis, int chains) {
  VisData& d = visdata;
  int n = d.NumDirected();
  PrintMessage(MSG_VERBOSE, "portal:%4i  mightsee:%4i  cansee:%4i (%i chains)\n", baseNum,
               CountSetBits(d.Flood(baseNum), n), CountSetBits(vis, n), chains);
}

}  // namespace

int FlowFromPortal(int k, bool withPassages, FlowLevels& levels) {
  VisData& d = visdata;
  const int baseNum = d.sorted[static_cast<size_t>(k)];
  FlowWalk walk{
      d, levels, d.portals[static_cast<size_t>(baseNum)], baseNum, d.Vis(baseNum), ExactRankLimit(k), withPassages};
  Walk(walk, -1);
  if (!withPassages && settings.verbose) PrintFlowLine(baseNum, walk.vis, walk.chains);
  return walk.chains;
}

int FlowBranch(int k, int branch, bool withPassages, FlowLevels& levels, VisWord* vis) {
  VisData& d = visdata;
  const int baseNum = d.sorted[static_cast<size_t>(k)];
  FlowWalk walk{d, levels, d.portals[static_cast<size_t>(baseNum)], baseNum, vis, ExactRankLimit(k), withPassages};
  Walk(walk, branch);
  return walk.chains;
}

namespace {

// One worker's scratch for the flows: the walk's levels and the set of a branch walked alone.
struct FlowScratch {
  FlowLevels levels;
  std::vector<VisWord> branchVis;
};

// The flows of one run, on the workers of this process or of every rank.
struct FlowRun {
  bool withPassages;
  FlowItems items;
  ScheduleRun schedule;
  std::vector<std::atomic<int>> chains;  // per rank, for the verbose line of a split flow
  FlowRun(bool passages, FlowItems&& flowItems)
      : withPassages(passages), items(std::move(flowItems)), schedule(items), chains(items.itemsOfRank.size()) {}
};

VisWord* RankedVis(int k) { return visdata.Vis(visdata.sorted[static_cast<size_t>(k)]); }

// Adds words first .. first + n - 1 of a branch's set to the base portal's, which other branches
// may be adding to at the same time.
void AddToVis(int k, int first, const VisWord* words, int n) {
  VisWord* vis = RankedVis(k);
  for (int w = 0; w < n; w++) {
    if (words[w]) std::atomic_ref<VisWord>(vis[first + w]).fetch_or(words[w], std::memory_order_relaxed);
  }
}

void FinishItem(FlowRun& run, int k, int chains) {
  run.chains[static_cast<size_t>(k)].fetch_add(chains, std::memory_order_relaxed);
  if (FinishScheduledItem(run.schedule, k) && run.items.itemsOfRank[static_cast<size_t>(k)] > 1 && !run.withPassages &&
      settings.verbose)
    PrintFlowLine(visdata.sorted[static_cast<size_t>(k)], RankedVis(k), run.chains[static_cast<size_t>(k)].load());
}

void RunFlowItem(FlowRun& run, int item, FlowScratch& scratch) {
  const int k = run.items.rank[static_cast<size_t>(item)];
  const int branch = run.items.branch[static_cast<size_t>(item)];
  int chains = 0;
  scratch.branchVis.clear();
  if (StartScheduledFlow(k)) {
    if (branch < 0) {
      chains = FlowFromPortal(k, run.withPassages, scratch.levels);
    } else {
      scratch.branchVis.assign(static_cast<size_t>(visdata.portalWords), 0);
      chains = FlowBranch(k, branch, run.withPassages, scratch.levels, scratch.branchVis.data());
      AddToVis(k, 0, scratch.branchVis.data(), visdata.portalWords);
    }
  }
  FinishItem(run, k, chains);
}

// An item's set for the other ranks: the words from the first to the last that is not zero.
void PackFlowItem(FlowRun& run, int item, const FlowScratch& scratch, ByteWriter& out) {
  const int k = run.items.rank[static_cast<size_t>(item)];
  const bool branch = run.items.branch[static_cast<size_t>(item)] >= 0;
  const VisWord* words = branch ? scratch.branchVis.data() : RankedVis(k);
  int first = 0;
  int last = -1;
  if (!branch || !scratch.branchVis.empty()) {
    last = visdata.portalWords - 1;
    while (first <= last && !words[first]) first++;
    while (last >= first && !words[last]) last--;
  }
  out.Put(static_cast<int32_t>(first));
  out.PutArray(words + first, static_cast<size_t>(last - first + 1));
}

bool UnpackFlowItem(FlowRun& run, int item, ByteReader& in) {
  const int k = run.items.rank[static_cast<size_t>(item)];
  int32_t first = 0;
  std::vector<VisWord> words;
  if (!in.Get(first) || first < 0 || first > visdata.portalWords) return false;
  if (!in.GetVector(words, static_cast<size_t>(visdata.portalWords - first))) return false;
  AddToVis(k, first, words.data(), static_cast<int>(words.size()));
  FinishItem(run, k, 0);
  return true;
}

}  // namespace

void RunPortalFlows(bool withPassages) {
  FlowRun run(withPassages, ScheduleFlowItems());
  RunSharedWorkItems(
      static_cast<int>(run.items.rank.size()), withPassages ? "RunPassageFlow" : "RunPortalFlow",
      [] { return FlowScratch{}; }, [&run](int item, FlowScratch& scratch) { RunFlowItem(run, item, scratch); },
      [&run](int item, const FlowScratch& scratch, ByteWriter& out) { PackFlowItem(run, item, scratch, out); },
      [&run](int item, ByteReader& in) { return UnpackFlowItem(run, item, in); });
}
