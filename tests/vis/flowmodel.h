// A reference for the exact flows: the direct and passage flow and the passage builder written
// the plain way, one candidate separator at a time, every might-see word recomputed, no caches
// beyond the two separator lists of a level. Tests compare the stage's flows with it portal by
// portal; the benchmark times it as the baseline.
#pragma once

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "vis/visdata.h"

namespace flowmodel {

// Distances within this band of a plane count as on it, so rounding in a portal file cannot turn a
// touching point into one in front or behind. MightSee and Passages write the same 0.1 as a
// literal.
constexpr float kOn = 0.1f;
// Limit on what Clip may write; its input can be larger, since portal windings are taken whole
// from the level's portals.
constexpr int kStackPoints = 12;
// BySeparators stores at most one plane per edge of its first winding, so a winding of 64 points
// just fills one list.
constexpr int kSeparators = 64;

// State of one step of the walk. Level d works through the portals of a leaf, and source and pass
// hold what is left of the base winding and of the current portal's winding after clipping. Both
// may point into this level's slots, at a portal's own winding or, for source, into an earlier
// level, so a level must stay untouched while deeper ones run.
struct Level {
  std::vector<VisWord> mightsee;
  const VisPortal* portal = nullptr;
  const VisWinding* source = nullptr;
  const VisWinding* pass = nullptr;
  VisWinding windings[3];
  bool free[3] = {true, true, true};
  // List 0 comes from the previous source towards the previous pass, list 1 from the two swapped.
  // Neither depends on the portal being tried, so later portals of the same leaf reuse them.
  VisPlane separators[2][kSeparators];
  int numseparators[2] = {0, 0};
  int leaf = 0;
  int next = 0;
  const VisPortal* entry = nullptr;
  int passage = 0;
};

// Three slots are enough because source and pass hold at most one each, which leaves one for the
// winding being cut. Chop uses the result without a null check and relies on this.
inline VisWinding* Alloc(Level& s) {
  for (int i = 0; i < 3; i++)
    if (s.free[i]) {
      s.free[i] = false;
      return &s.windings[i];
    }
  return nullptr;
}

// Compares addresses, so a winding that belongs to a portal or to another level is ignored and
// Chop can pass its input without knowing the owner.
inline void Free(const VisWinding* w, Level& s) {
  for (int i = 0; i < 3; i++)
    if (w == &s.windings[i]) s.free[i] = true;
}

// The clip into out; returns &in (nothing behind, or more than 12 points), nullptr or &out.
inline const VisWinding* Clip(const VisWinding& in, const VisPlane& plane, VisWinding& out) {
  // One extra entry holds a copy of the first point's values, so that the closing edge can look at
  // i + 1 like the others.
  float dists[MAX_POINTS_ON_VIS_WINDING + 1];
  int sides[MAX_POINTS_ON_VIS_WINDING + 1];
  int counts[3] = {0, 0, 0};
  int n = in.numpoints;
  for (int i = 0; i < n; i++) {
    float d = VisDot(in.points[i], plane.normal) - plane.dist;
    dists[i] = d;
    sides[i] = d > kOn ? 0 : d < -kOn ? 1 : 2;
    counts[sides[i]]++;
  }
  // This test has to come before the next one: a winding lying in the plane has no point in front
  // either, and is kept rather than dropped.
  if (!counts[1]) return &in;
  if (!counts[0]) return nullptr;
  sides[n] = sides[0];
  dists[n] = dists[0];
  out.numpoints = 0;
  for (int i = 0; i < n; i++) {
    const VisVec& p1 = in.points[i];
    // With no room left the unclipped input is returned. It is larger than the true result, so the
    // error can only show too much, not hide something.
    if (out.numpoints == kStackPoints) return &in;
    if (sides[i] == 2) {
      out.points[out.numpoints++] = p1;
      continue;
    }
    if (sides[i] == 0) out.points[out.numpoints++] = p1;
    // A crossing is added only where the edge runs from strictly in front to strictly behind or
    // back; an end on the plane is output as a point itself.
    if (sides[i + 1] == 2 || sides[i + 1] == sides[i]) continue;
    if (out.numpoints == kStackPoints) return &in;
    const VisVec& p2 = in.points[(i + 1) % n];
    // The two distances have opposite signs and each exceeds 0.1 in size, so the divisor cannot be
    // zero. Distances 48 and -16 give 48 / 64 = 0.75 of the way to p2.
    float t = dists[i] / (dists[i] - dists[i + 1]);
    VisVec mid;
    for (int a = 0; a < 3; a++) {
      // For an axial plane the coordinate is taken from the plane itself, free of interpolation
      // error: normal -1 with dist -33.3 gives exactly 33.3.
      if (plane.normal.v[a] == 1)
        mid.v[a] = plane.dist;
      else if (plane.normal.v[a] == -1)
        mid.v[a] = -plane.dist;
      else
        mid.v[a] = p1.v[a] + t * (p2.v[a] - p1.v[a]);
    }
    out.points[out.numpoints++] = mid;
  }
  return &out;
}

// Takes over the input: its slot is released unless it is returned, and the new slot is released
// unless it holds the result. A null result leaves neither in use. One slot must be free on entry.
inline const VisWinding* Chop(const VisWinding* in, Level& s, const VisPlane& plane) {
  VisWinding* out = Alloc(s);
  const VisWinding* r = Clip(*in, plane, *out);
  if (r != out) Free(out, s);
  if (r != in) Free(in, s);
  return r;
}

// Tries the plane through edge i of source and point j of pass. It separates when source lies
// behind it and pass has no point behind and at least one in front; flip then turns the finished
// plane round.
inline bool Separator(const VisWinding& source, const VisWinding& pass, int i, int j, bool flip, VisPlane& plane) {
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
  // Still the squared length here. A tiny value means that point j lies nearly in line with the
  // edge and fixes no plane.
  if (length < 0.1f) return false;
  float inv = 1.0f / std::sqrt(length);
  for (float& c : normal.v) c *= inv;
  float dist = VisDot(pass.points[j], normal);
  bool flipTest = false;
  int k = 0;
  // The windings are convex and the plane holds one of source's edges, so the first source point
  // off the plane tells the side of them all.
  for (; k < n; k++) {
    if (k == i || k == l) continue;
    float d = VisDot(source.points[k], normal) - dist;
    if (d < -kOn) break;
    if (d > kOn) {
      flipTest = true;
      break;
    }
  }
  // All of source lies in the plane, as with coplanar portals, so there are no two sides to
  // separate.
  if (k == n) return false;
  if (flipTest) {
    for (float& c : normal.v) c = -c;
    dist = -dist;
  }
  int front = 0;
  for (k = 0; k < pass.numpoints; k++) {
    if (k == j) continue;
    float d = VisDot(pass.points[k], normal) - dist;
    if (d < -kOn) return false;
    if (d > kOn) front++;
  }
  if (front == 0) return false;
  // Callers set flip when they pass the windings swapped. The normal then points to the side of
  // the first argument, which is the pass, so both kinds of plane keep the same side.
  if (flip) {
    for (float& c : normal.v) c = -c;
    dist = -dist;
  }
  plane.normal = normal;
  plane.dist = dist;
  return true;
}

inline const VisWinding* BySeparators(const VisWinding* source, const VisWinding* pass, const VisWinding* target,
                                      bool flip, Level& s) {
  int side = flip ? 1 : 0;
  for (int i = 0; i < source->numpoints; i++) {
    for (int j = 0; j < pass->numpoints; j++) {
      VisPlane plane;
      if (!Separator(*source, *pass, i, j, flip, plane)) continue;
      // Stored before the sphere tests, so the list also holds planes that did not need to cut
      // this target or that rejected it outright.
      s.separators[side][s.numseparators[side]++] = plane;
      // The portal's bounding sphere settles the clear cases without cutting: wholly behind hides
      // the target, wholly in front leaves it as it is and goes on to the next edge.
      float d = VisDot(s.portal->origin, plane.normal) - plane.dist;
      if (d < -s.portal->radius) return nullptr;
      if (d > s.portal->radius) break;
      target = Chop(target, s, plane);
      if (!target) return nullptr;
      break;
    }
  }
  return target;
}

// The set that portal n contributes to a flow: its exact set when its rank is below
// exactBelow (waited for when waited is given, the time added to it), its flood set otherwise.
inline const VisWord* TestVector(int n, int exactBelow, std::atomic<long long>* waited) {
  VisData& d = visdata;
  // The choice goes by rank and not by whether the portal happens to be finished, so the result
  // does not depend on thread timing.
  if (d.rank[static_cast<size_t>(n)] >= exactBelow) return d.Flood(n);
  // Without waited the exact set is read at once, so the caller must have finished all ranks below
  // exactBelow first.
  if (waited) {
    const VisPortal& p = d.portals[static_cast<size_t>(n)];
    int status = p.status.load(std::memory_order_acquire);
    if (status != STATUS_DONE) {
      auto start = std::chrono::steady_clock::now();
      while (status != STATUS_DONE) {
        // The wait ends on any change of status, not just on completion, so the loop reads it
        // again.
        p.status.wait(status, std::memory_order_acquire);
        status = p.status.load(std::memory_order_acquire);
      }
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      waited->fetch_add(ns.count(), std::memory_order_relaxed);
    }
  }
  return d.Vis(n);
}

// The levels of the walk, a worker's scratch kept from flow to flow.
using Levels = std::vector<std::unique_ptr<Level>>;

// The flow of the portal of sorted rank k into vis (portalWords words, zeroed by the caller).
inline void Flow(int k, bool withPassages, int exactBelow, std::atomic<long long>* waited, VisWord* vis,
                 Levels& levels) {
  VisData& d = visdata;
  const int words = d.portalWords;
  VisPortal& base = d.portals[static_cast<size_t>(d.sorted[static_cast<size_t>(k)])];
  auto level = [&](size_t depth) -> Level& {
    while (levels.size() <= depth) levels.push_back(std::make_unique<Level>());
    // Levels are held by pointer, so references and winding pointers into them stay valid when the
    // vector grows.
    Level& s = *levels[depth];
    if (s.mightsee.size() != static_cast<size_t>(words)) s.mightsee.assign(static_cast<size_t>(words), 0);
    return s;
  };
  // Level 0 stands for the base portal. Its pass is not set anywhere and stays null, which is how
  // the first leaf's portals are recognised below.
  Level& head = level(0);
  head.portal = &base;
  head.source = base.winding.get();
  const VisWord* flood = d.Flood(d.Index(&base));
  for (int w = 0; w < words; w++) head.mightsee[static_cast<size_t>(w)] = flood[w];
  const VisPlane headPlane = base.plane;
  auto enter = [&](size_t depth, const VisPortal* entry) {
    Level& s = level(depth);
    s.leaf = entry->leaf;
    s.next = 0;
    s.entry = entry;
    s.passage = 0;
    // The old planes belonged to another source and pass, so they must go before this level is
    // used for a new leaf.
    s.numseparators[0] = s.numseparators[1] = 0;
  };
  enter(1, &base);
  size_t depth = 1;
  while (depth >= 1) {
    Level& s = *levels[depth];
    Level& prev = *levels[depth - 1];
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(s.leaf)];
    if (s.next >= leaf.numportals) {
      depth--;
      continue;
    }
    VisPortal* p = leaf.portals[s.next++];
    if (p->removed) continue;
    // The counter must advance here, before the might-see test can skip the portal: passages are
    // stored one per portal that is not removed, in leaf order.
    const Passage* passage = withPassages ? &s.entry->passages[static_cast<size_t>(s.passage++)] : nullptr;
    int pn = d.Index(p);
    if (!TestBit(prev.mightsee.data(), pn)) continue;
    const VisWord* test = TestVector(pn, exactBelow, waited);
    VisWord more = 0;
    for (int w = 0; w < words; w++) {
      VisWord bits = prev.mightsee[static_cast<size_t>(w)] & test[w];
      if (passage) bits &= passage->Word(w);
      // With previous set 1110, test 0111 and passage 1010 the result is 0010. If vis already has
      // that bit, going on can add nothing.
      s.mightsee[static_cast<size_t>(w)] = bits;
      more |= bits & ~vis[w];
    }
    // The portal's own bit needs a separate check, because a flood set does not contain its own
    // portal.
    if (!more && TestBit(vis, pn)) continue;
    VisPlane back{{{-p->plane.normal.v[0], -p->plane.normal.v[1], -p->plane.normal.v[2]}}, -p->plane.dist};
    s.portal = p;
    // Deeper levels are finished by now, so nothing still uses the windings made for the previous
    // portal of this leaf.
    s.free[0] = s.free[1] = s.free[2] = true;
    float dist = VisDot(p->origin, headPlane.normal) - headPlane.dist;
    if (dist < -p->radius) continue;
    if (dist > p->radius) {
      s.pass = p->winding.get();
    } else {
      s.pass = Chop(p->winding.get(), s, headPlane);
      if (!s.pass) continue;
    }
    dist = VisDot(base.origin, p->plane.normal) - p->plane.dist;
    if (dist > base.radius) continue;
    if (dist < -base.radius) {
      // Borrowed from the level above; Chop will not release it there.
      s.source = prev.source;
    } else {
      s.source = Chop(prev.source, s, back);
      if (!s.source) continue;
    }
    // Portals of the first leaf have no pass between them and the base, so they need no
    // separators.
    if (prev.pass) {
      if (s.numseparators[0]) {
        for (int n = 0; n < s.numseparators[0] && s.pass; n++) s.pass = Chop(s.pass, s, s.separators[0][n]);
      } else {
        s.pass = BySeparators(prev.source, prev.pass, s.pass, false, s);
      }
      if (!s.pass) continue;
      if (s.numseparators[1]) {
        for (int n = 0; n < s.numseparators[1] && s.pass; n++) s.pass = Chop(s.pass, s, s.separators[1][n]);
      } else {
        s.pass = BySeparators(prev.pass, prev.source, s.pass, true, s);
      }
      if (!s.pass) continue;
    }
    SetBit(vis, pn);
    enter(depth + 1, p);
    depth++;
  }
}

// The might-see set of directed portal i, and its count.
inline void MightSee(int i) {
  // Flood fill through the leafs with a list instead of recursion. The row must start zeroed,
  // since a set bit counts as already visited.
  VisData& d = visdata;
  VisPortal& p = d.portals[static_cast<size_t>(i)];
  if (p.removed) return;
  // Portal t can be seen through a if some point of t is in front of a's plane and some point of a
  // is behind t's plane.
  auto inFront = [](const VisPortal& a, const VisPortal& t) {
    int k = 0;
    while (k < t.winding->numpoints && !(VisDot(t.winding->points[k], a.plane.normal) - a.plane.dist > 0.1f)) k++;
    if (k == t.winding->numpoints) return false;
    k = 0;
    while (k < a.winding->numpoints && !(VisDot(a.winding->points[k], t.plane.normal) - t.plane.dist < -0.1f)) k++;
    return k != a.winding->numpoints;
  };
  VisWord* flood = d.Flood(i);
  std::vector<VisWord> tested(static_cast<size_t>(d.portalWords), 0);
  std::vector<VisWord> front(static_cast<size_t>(d.portalWords), 0);
  std::vector<int> pending{p.leaf};
  while (!pending.empty()) {
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(pending.back())];
    pending.pop_back();
    for (int k = 0; k < leaf.numportals; k++) {
      VisPortal* q = leaf.portals[k];
      int j = d.Index(q);
      if (q->removed || j == i || TestBit(flood, j)) continue;
      // Several leafs on the way may offer the same portal, so the geometry test is made once and
      // its outcome kept in front.
      if (!TestBit(tested.data(), j)) {
        SetBit(tested.data(), j);
        if (inFront(p, *q)) SetBit(front.data(), j);
      }
      if (!TestBit(front.data(), j)) continue;
      SetBit(flood, j);
      // A bit is set once per portal, so loops of leafs cannot keep the list growing.
      pending.push_back(q->leaf);
    }
  }
  p.mightSeeCount = CountSetBits(flood, d.NumDirected());
}

// The passages of the portal of sorted rank k, as the builder makes them.
inline std::vector<Passage> Passages(int k) {
  VisData& d = visdata;
  int en = d.sorted[static_cast<size_t>(k)];
  const VisPortal& e = d.portals[static_cast<size_t>(en)];
  std::vector<Passage> result;
  if (e.removed) return result;
  const VisLeaf& leaf = d.leafs[static_cast<size_t>(e.leaf)];
  for (int ti = 0; ti < leaf.numportals; ti++) {
    const VisPortal& t = *leaf.portals[ti];
    if (t.removed) continue;
    std::vector<VisPlane> planes;
    // The second round swaps the windings and flips, so the planes of both rounds keep the side of
    // t.
    for (int side = 0; side < 2; side++) {
      const VisWinding& a = side ? *t.winding : *e.winding;
      const VisWinding& b = side ? *e.winding : *t.winding;
      for (int i = 0; i < a.numpoints; i++)
        for (int j = 0; j < b.numpoints; j++) {
          VisPlane plane;
          if (!Separator(a, b, i, j, side == 1, plane)) continue;
          planes.push_back(plane);
          break;
        }
    }
    std::vector<VisWord> cansee(static_cast<size_t>(d.portalWords), 0);
    for (int j = 0; j < d.NumDirected(); j++) {
      const VisPortal& p = d.portals[static_cast<size_t>(j)];
      // Both floods must hold the portal, so the passage never adds to what e or t might see.
      if (p.removed || !TestBit(d.Flood(d.Index(&t)), j) || !TestBit(d.Flood(en), j)) continue;
      bool seen = true;
      for (const VisPlane& s : planes) {
        // Even the sphere's farthest point would be less than 0.1 in front, so the point test
        // below could not succeed.
        if (VisDot(p.origin, s.normal) - s.dist < -p.radius + 0.1f) seen = false;
        int q = 0;
        while (seen && q < p.winding->numpoints && !(VisDot(p.winding->points[q], s.normal) - s.dist > 0.1f)) q++;
        if (q == p.winding->numpoints) seen = false;
        if (!seen) break;
      }
      // A winding can reach in front of each plane singly and still be cut away by them together,
      // so it is clipped by one after the other.
      if (seen) {
        VisWinding work = *p.winding;
        VisWinding clipped;
        for (const VisPlane& s : planes) {
          const VisWinding* r = Clip(work, s, clipped);
          if (!r) {
            seen = false;
            break;
          }
          // Copied back because the next Clip writes into clipped again and must not read from it.
          if (r == &clipped) work = clipped;
        }
      }
      if (seen) SetBit(cansee.data(), j);
    }
    Passage& passage = result.emplace_back();
    // Zero words at both ends are dropped: words 0, 0, 5, 0, 7, 0 are stored as firstWord 2 with
    // 5, 0, 7. An empty set leaves the passage as constructed, but it still takes its place in the
    // list.
    int first = -1, last = -1;
    for (int w = 0; w < d.portalWords; w++)
      if (cansee[static_cast<size_t>(w)]) {
        if (first < 0) first = w;
        last = w;
      }
    if (first >= 0) {
      passage.firstWord = first;
      passage.words.assign(cansee.begin() + first, cansee.begin() + last + 1);
    }
  }
  return result;
}

}  // namespace flowmodel
