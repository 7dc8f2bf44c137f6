#include "vis/flow.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

#include "common/console.h"
#include "common/settings.h"

namespace {

constexpr float kOnEpsilon = 0.1f;
constexpr int SIDE_FRONT = 0;
constexpr int SIDE_BACK = 1;
constexpr int SIDE_ON = 2;

std::atomic<FlowOrderRule> g_rule{FlowOrderRule::kByRank};
std::atomic<long long> g_waitNanoseconds{0};

// The levels of the walk, reused by every flow that runs on this thread.
thread_local std::vector<std::unique_ptr<FlowStack>> t_levels;

FlowStack& Level(size_t depth) {
  while (t_levels.size() <= depth) t_levels.push_back(std::make_unique<FlowStack>());
  FlowStack& s = *t_levels[depth];
  if (s.mightsee.size() != static_cast<size_t>(visdata.portalWords))
    s.mightsee.assign(static_cast<size_t>(visdata.portalWords), 0);
  return s;
}

VisPlane Negated(const VisPlane& p) { return {{{-p.normal.v[0], -p.normal.v[1], -p.normal.v[2]}}, -p.dist}; }

void WaitUntilDone(const VisPortal& p) {
  int status = p.status.load(std::memory_order_acquire);
  if (status == STATUS_DONE) return;
  auto start = std::chrono::steady_clock::now();
  while (status != STATUS_DONE) {
    p.status.wait(status, std::memory_order_acquire);
    status = p.status.load(std::memory_order_acquire);
  }
  auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  g_waitNanoseconds.fetch_add(waited.count(), std::memory_order_relaxed);
}

// The set that portal n contributes to the flow of the portal of rank baseRank.
const VisWord* TestVector(int n, int baseRank) {
  VisData& d = visdata;
  const VisPortal& p = d.portals[static_cast<size_t>(n)];
  if (g_rule.load(std::memory_order_relaxed) == FlowOrderRule::kByTiming)
    return p.status.load(std::memory_order_acquire) == STATUS_DONE ? d.Vis(n) : d.Flood(n);
  if (d.rank[static_cast<size_t>(n)] < baseRank) {
    WaitUntilDone(p);
    return d.Vis(n);
  }
  return d.Flood(n);
}

}  // namespace

void SetFlowOrderRule(FlowOrderRule rule) { g_rule.store(rule); }
double FlowWaitSeconds() { return static_cast<double>(g_waitNanoseconds.load()) * 1e-9; }
void ResetFlowWaitSeconds() { g_waitNanoseconds.store(0); }

void PublishPortalDone(VisPortal& p) {
  p.status.store(STATUS_DONE, std::memory_order_release);
  p.status.notify_all();
}

VisWinding* AllocStackWinding(FlowStack& s) {
  for (int i = 0; i < 3; i++) {
    if (s.freewindings[i]) {
      s.freewindings[i] = false;
      return &s.windings[i];
    }
  }
  FatalError("AllocStackWinding: failed");
}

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
  if (!counts[SIDE_BACK]) return 0;
  if (!counts[SIDE_FRONT]) return 1;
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
  if (!ClipFrontInto(*in, c, plane, *out)) {
    FreeStackWinding(out, s);
    return in;
  }
  FreeStackWinding(in, s);
  return out;
}

bool FindSeparator(const VisWinding& source, const VisWinding& pass, int i, int j, bool flip, VisPlane& plane) {
  int n = source.numpoints;
  int l = (i + 1) % n;
  VisVec e, u;
  for (int a = 0; a < 3; a++) {
    e.v[a] = source.points[l].v[a] - source.points[i].v[a];
    u.v[a] = pass.points[j].v[a] - source.points[i].v[a];
  }
  VisVec normal{
      {e.v[1] * u.v[2] - e.v[2] * u.v[1], e.v[2] * u.v[0] - e.v[0] * u.v[2], e.v[0] * u.v[1] - e.v[1] * u.v[0]}};
  float length = VisDot(normal, normal);
  if (length < 0.1f) return false;
  float inv = 1.0f / std::sqrt(length);
  for (float& c : normal.v) c *= inv;
  float dist = VisDot(pass.points[j], normal);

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
  if (k == n) return false;
  if (flipTest) {
    for (float& c : normal.v) c = -c;
    dist = -dist;
  }

  // The pass must lie wholly in front, and not wholly on the plane.
  int front = 0;
  for (k = 0; k < pass.numpoints; k++) {
    if (k == j) continue;
    float d = VisDot(pass.points[k], normal) - dist;
    if (d < -kOnEpsilon) return false;
    if (d > kOnEpsilon) front++;
  }
  if (front == 0) return false;

  if (flip) {
    for (float& c : normal.v) c = -c;
    dist = -dist;
  }
  plane.normal = normal;
  plane.dist = dist;
  return true;
}

const VisWinding* ClipBySeparators(const VisWinding* source, const VisWinding* pass, const VisWinding* target,
                                   bool flip, FlowStack& s) {
  int side = flip ? 1 : 0;
  for (int i = 0; i < source->numpoints; i++) {
    for (int j = 0; j < pass->numpoints; j++) {
      VisPlane plane;
      if (!FindSeparator(*source, *pass, i, j, flip, plane)) continue;
      // A source of n points gives at most n planes, one per edge, so the cache always fits.
      if (s.numseparators[side] == MAX_SEPARATORS) FatalError("MAX_SEPERATORS");
      s.separators[side][s.numseparators[side]++] = plane;

      float d = VisDot(s.portal->origin, plane.normal) - plane.dist;
      if (d < -s.portal->radius) return nullptr;
      if (d > s.portal->radius) break;
      target = ChopStackWinding(target, s, plane);
      if (!target) return nullptr;
      break;
    }
  }
  return target;
}

void FlowFromPortal(int k, bool withPassages) {
  VisData& d = visdata;
  int baseNum = d.sorted[static_cast<size_t>(k)];
  VisPortal& base = d.portals[static_cast<size_t>(baseNum)];
  VisWord* vis = d.Vis(baseNum);
  const int words = d.portalWords;
  int chains = 0;

  FlowStack& head = Level(0);
  head.portal = &base;
  head.source = base.winding.get();
  head.pass = nullptr;
  head.portalplane = base.plane;
  const VisWord* flood = d.Flood(baseNum);
  for (int w = 0; w < words; w++) head.mightsee[static_cast<size_t>(w)] = flood[w];

  auto enter = [&](size_t depth, const VisPortal* entry) {
    FlowStack& s = Level(depth);
    s.leaf = entry->leaf;
    s.next = 0;
    s.entry = entry;
    s.passage = 0;
    s.numseparators[0] = s.numseparators[1] = 0;
    if (!withPassages) chains++;
  };

  enter(1, &base);
  size_t depth = 1;
  while (depth >= 1) {
    FlowStack& s = *t_levels[depth];
    FlowStack& prev = *t_levels[depth - 1];
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(s.leaf)];
    if (s.next >= leaf.numportals) {
      depth--;
      continue;
    }
    VisPortal* p = leaf.portals[s.next++];
    if (p->removed) continue;
    const Passage* passage = nullptr;
    if (withPassages) passage = &s.entry->passages[static_cast<size_t>(s.passage++)];
    int pn = d.Index(p);
    if (!TestBit(prev.mightsee.data(), pn)) continue;

    const VisWord* test = TestVector(pn, k);
    VisWord more = 0;
    const VisWord* in = prev.mightsee.data();
    VisWord* out = s.mightsee.data();
    for (int w = 0; w < words; w++) {
      if (!in[w]) {
        out[w] = 0;
        continue;
      }
      VisWord bits = in[w] & test[w];
      if (passage) bits &= passage->Word(w);
      out[w] = bits;
      more |= bits & ~vis[w];
    }
    if (!more && TestBit(vis, pn)) continue;

    s.portalplane = p->plane;
    VisPlane backplane = Negated(p->plane);
    s.portal = p;
    s.freewindings[0] = s.freewindings[1] = s.freewindings[2] = true;

    // The part of the portal in front of the base portal.
    const VisPlane& headPlane = head.portalplane;
    float dist = VisDot(p->origin, headPlane.normal) - headPlane.dist;
    if (dist < -p->radius) continue;
    if (dist > p->radius) {
      s.pass = p->winding.get();
    } else {
      s.pass = ChopStackWinding(p->winding.get(), s, headPlane);
      if (!s.pass) continue;
    }

    // The part of the source behind the portal.
    dist = VisDot(base.origin, p->plane.normal) - p->plane.dist;
    if (dist > base.radius) continue;
    if (dist < -base.radius) {
      s.source = prev.source;
    } else {
      s.source = ChopStackWinding(prev.source, s, backplane);
      if (!s.source) continue;
    }

    if (prev.pass) {
      if (s.numseparators[0]) {
        for (int n = 0; n < s.numseparators[0] && s.pass; n++) s.pass = ChopStackWinding(s.pass, s, s.separators[0][n]);
      } else {
        s.pass = ClipBySeparators(prev.source, prev.pass, s.pass, false, s);
      }
      if (!s.pass) continue;
      if (s.numseparators[1]) {
        for (int n = 0; n < s.numseparators[1] && s.pass; n++) s.pass = ChopStackWinding(s.pass, s, s.separators[1][n]);
      } else {
        s.pass = ClipBySeparators(prev.pass, prev.source, s.pass, true, s);
      }
      if (!s.pass) continue;
    }

    SetBit(vis, pn);
    enter(depth + 1, p);
    depth++;
  }

  if (!withPassages && settings.verbose) {
    int n = d.NumDirected();
    PrintMessage(MSG_VERBOSE, "portal:%4i  mightsee:%4i  cansee:%4i (%i chains)\n", baseNum, CountSetBits(flood, n),
                 CountSetBits(vis, n), chains);
  }
}

void RunFlowItem(int k, bool withPassages) {
  VisPortal& p = visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(k)])];
  if (!p.removed) {
    p.status.store(STATUS_WORKING, std::memory_order_relaxed);
    FlowFromPortal(k, withPassages);
  }
  PublishPortalDone(p);
}

void RunPortalFlow(int k) { RunFlowItem(k, false); }
