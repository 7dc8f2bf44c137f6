/*
 * Precomputes, for each live portal e and each live portal t of the cluster e leads into, which
 * portals pass both might-see sets and the separating planes of the pair. BuildPassages gathers
 * planes with CollectSeparators, tests candidates against them and stores the surviving words on
 * e. The flood sets and the sorted order must be complete first, since both are read here.
 * PackPassages and UnpackPassages carry a finished portal's result to the other ranks.
 */
#include "vis/passage.h"

#include <bit>
#include <cstdint>

#include "common/console.h"
#include "common/distribute.h"
#include "vis/flow.h"

void ReportPassageMemory() {
  VisData& d = visdata;
  long long passages = 0;
  long long bytes = 0;
  for (int k = 0; k < d.numportals; k++) {
    const VisPortal& p = d.portals[static_cast<size_t>(d.sorted[static_cast<size_t>(k)])];
    if (p.removed) continue;
    // Counts the same pairs that BuildPassages visits, but charges each a full-width set, while
    // the stored passage keeps only its non-zero window.
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(p.leaf)];
    for (int j = 0; j < leaf.numportals; j++) {
      if (leaf.portals[j]->removed) continue;
      passages++;
      bytes += 8 + d.portalBytes;
    }
  }
  Print("%7i average number of passages per leaf\n", d.numportals ? static_cast<int>(passages / d.numportals) : 0);
  Print("%7i MB required passage memory\n", static_cast<int>(bytes >> 20));
}

int CollectSeparators(const VisWinding& source, const VisWinding& pass, bool flip, VisPlane* planes, int capacity) {
  int count = 0;
  SeparatorSearch search;
  PrepareSeparatorSearch(source, pass, flip, search);
  for (int i = 0; i < source.numpoints; i++) {
    VisPlane plane;
    if (!EdgeSeparator(search, i, plane)) continue;
    // The check comes before the write, so exactly capacity planes are accepted and one more is
    // fatal.
    if (count == capacity) FatalError("max seperators");
    planes[count++] = plane;
  }
  return count;
}

const VisWinding* ChopPassageWinding(const VisWinding& in, VisWinding& out, const VisPlane& plane) {
  ClipSides c;
  int kind = ClassifyForClip(in, plane, c);
  if (kind == 0) return &in;
  if (kind == 1) return nullptr;
  // A clip needing too many points leaves the winding whole, which can only make more portals
  // count as seen.
  if (!ClipFrontInto(in, c, plane, out)) return &in;
  return &out;
}

namespace {

// True when some of p can be seen through every separator.
bool SeenThroughSeparators(const VisPortal& p, const VisPlane* planes, int count) {
  for (int n = 0; n < count; n++) {
    const VisPlane& s = planes[n];
    float d = VisDot(p.origin, s.normal) - s.dist;
    // If the farthest reach of the radius is under 0.1 in front, no point can pass: with radius 32
    // and d = -40, -40 < -31.9 rejects without touching the winding.
    if (d < -p.radius + 0.1f) return false;
    const VisWinding& w = *p.winding;
    int k = 0;
    for (; k < w.numpoints; k++)
      if (VisDot(w.points[k], s.normal) - s.dist > 0.1f) break;
    if (k == w.numpoints) return false;
  }
  // The clip alternates between two working windings, which hold every portal winding (up to
  // 64 points); the first clip reads the portal's own.
  VisWinding buffers[2];
  const VisWinding* work = p.winding.get();
  int spare = 0;
  // Passing each plane singly is not enough; cutting by one after another finds portals of which
  // no part is in front of all of them.
  for (int n = 0; n < count; n++) {
    const VisWinding* result = ChopPassageWinding(*work, buffers[spare], planes[n]);
    if (!result) return false;
    // The buffers swap only when one was written, so the next clip never writes over the winding
    // it reads.
    if (result == &buffers[spare]) {
      work = result;
      spare ^= 1;
    }
  }
  return true;
}

}  // namespace

void BuildPassages(int k) {
  VisData& d = visdata;
  int en = d.sorted[static_cast<size_t>(k)];
  VisPortal& e = d.portals[static_cast<size_t>(en)];
  if (e.removed) {
    e.status.store(STATUS_DONE, std::memory_order_release);
    return;
  }
  const VisLeaf& leaf = d.leafs[static_cast<size_t>(e.leaf)];
  const VisWord* eFlood = d.Flood(en);
  std::vector<VisWord> cansee(static_cast<size_t>(d.portalWords));
  for (int ti = 0; ti < leaf.numportals; ti++) {
    const VisPortal& t = *leaf.portals[ti];
    if (t.removed) continue;
    VisPlane planes[MAX_PASSAGE_SEPARATORS];
    int count = CollectSeparators(*e.winding, *t.winding, false, planes, MAX_PASSAGE_SEPARATORS);
    // The roles are swapped and the planes negated, so t's side is in front for both sets. With at
    // most 64 edges per winding, the two calls together fit in 128.
    count += CollectSeparators(*t.winding, *e.winding, true, planes + count, MAX_PASSAGE_SEPARATORS - count);

    const VisWord* tFlood = d.Flood(d.Index(&t));
    int first = -1;
    int last = -1;
    for (int w = 0; w < d.portalWords; w++) {
      VisWord candidates = eFlood[w] & tFlood[w];
      VisWord seen = 0;
      while (candidates) {
        int bit = std::countr_zero(candidates);
        candidates &= candidates - 1;
        const VisPortal& p = d.portals[static_cast<size_t>(w * 64 + bit)];
        if (p.removed) continue;
        if (SeenThroughSeparators(p, planes, count)) seen |= VisWord(1) << bit;
      }
      // Every word is overwritten for each t, so the scratch needs no clearing between passages.
      cansee[static_cast<size_t>(w)] = seen;
      if (seen) {
        if (first < 0) first = w;
        last = w;
      }
    }
    // A passage is added even when nothing is seen, keeping one per live t in list order, the
    // count UnpackPassages checks.
    Passage& passage = e.passages.emplace_back();
    if (first >= 0) {
      passage.firstWord = first;
      // With seen bits in words 3 and 5 only, words 3 to 5 are stored, including the zero word 4,
      // and firstWord is 3.
      passage.words.assign(cansee.begin() + first, cansee.begin() + last + 1);
    }
  }
}

namespace {

// A portal's passages for the other ranks: how many, then each one's window of words.
void PackPassages(int k, ByteWriter& out) {
  const VisPortal& e = visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(k)])];
  out.Put(static_cast<int32_t>(e.passages.size()));
  for (const Passage& passage : e.passages) {
    out.Put(static_cast<int32_t>(passage.firstWord));
    out.PutVector(passage.words);
  }
}

bool UnpackPassages(int k, ByteReader& in) {
  VisData& d = visdata;
  VisPortal& e = d.portals[static_cast<size_t>(d.sorted[static_cast<size_t>(k)])];
  // Recomputes how many passages the portal must have, zero if it was removed, so a mismatched
  // count is refused before anything is stored.
  int live = 0;
  if (!e.removed) {
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(e.leaf)];
    for (int i = 0; i < leaf.numportals; i++) live += leaf.portals[i]->removed ? 0 : 1;
  }
  int32_t count = 0;
  if (!in.Get(count) || count != live) return false;
  e.passages.assign(static_cast<size_t>(count), Passage{});
  for (Passage& passage : e.passages) {
    int32_t first = 0;
    if (!in.Get(first) || first < 0 || first > d.portalWords) return false;
    if (!in.GetVector(passage.words, static_cast<size_t>(d.portalWords - first))) return false;
    passage.firstWord = first;
  }
  // The status is not part of the packed data, so the mark BuildPassages sets on a removed portal
  // is repeated here.
  if (e.removed) e.status.store(STATUS_DONE, std::memory_order_release);
  return true;
}

}  // namespace

void BuildAllPassages() {
  RunSharedWorkItems(
      visdata.NumDirected(), "BuildPassages", [] { return 0; }, [](int k, int) { BuildPassages(k); },
      [](int k, int, ByteWriter& out) { PackPassages(k, out); }, UnpackPassages);
}
