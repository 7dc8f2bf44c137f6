#include "vis/portals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/distribute.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/platform.h"
#include "common/portalfile.h"
#include "common/portalfit.h"
#include "common/threads.h"
#include "vis/visdata.h"

namespace {

// Reversing turns A, B, C into C, B, A, so the polygon faces the other way, as the backward portal
// needs. NewWinding leaves numpoints at 0, so it is set here.
std::unique_ptr<VisWinding> WindingFromPoints(const std::vector<PortalFilePoint>& points, bool reversed) {
  int n = static_cast<int>(points.size());
  std::unique_ptr<VisWinding> w = NewWinding(n);
  w->numpoints = n;
  for (int k = 0; k < n; k++) {
    const PortalFilePoint& p = points[static_cast<size_t>(reversed ? n - 1 - k : k)];
    for (int a = 0; a < 3; a++) w->points[k].v[a] = p.xyz[a];
  }
  return w;
}

// Flipping normal and dist together keeps the plane in place and swaps its sides: (0 0 1) with
// dist 5 becomes (0 0 -1) with dist -5, and a point at z = 7 goes from 2 in front to 2 behind.
VisPlane Negated(const VisPlane& p) {
  VisPlane r;
  for (int k = 0; k < 3; k++) r.normal.v[k] = -p.normal.v[k];
  r.dist = -p.dist;
  return r;
}

void AddToLeaf(VisLeaf& leaf, VisPortal* p, const char* message) {
  if (leaf.numportals == MAX_PORTALS_ON_LEAF) FatalError("%s", message);
  leaf.portals[leaf.numportals++] = p;
}

// True when portal t (number tn) lies partly in front of p (number pn) and p partly behind t.
bool PortalInFront(const VisPortal& p, int pn, const VisPortal& t, int tn) {
  const VisData& d = visdata;
  const VisVec* points = d.packedPoints.data();
  int k = d.pointStart[static_cast<size_t>(tn)];
  int end = d.pointStart[static_cast<size_t>(tn) + 1];
  for (; k < end; k++)
    if (VisDot(points[k], p.plane.normal) - p.plane.dist > 0.1f) break;
  if (k == end) return false;
  k = d.pointStart[static_cast<size_t>(pn)];
  end = d.pointStart[static_cast<size_t>(pn) + 1];
  for (; k < end; k++)
    if (VisDot(points[k], t.plane.normal) - t.plane.dist < -0.1f) break;
  return k != end;
}

// The flood and vis vectors grow with the square of the portal count; a portal file whose
// vectors cannot be held is refused with its sizes instead of ending in a failed allocation.
void AllocatePortalVectors(const std::string& path) {
  VisData& d = visdata;
  size_t words = static_cast<size_t>(d.NumDirected()) * d.portalWords;
  long long bytes = 2LL * static_cast<long long>(words) * static_cast<long long>(sizeof(VisWord));
  long long memory = PhysicalMemoryBytes();
  auto refuse = [&]() {
    FatalError(
        "LoadPortals: %s: %i portals need %lld MB of visibility vectors, which this machine (%lld MB) cannot hold",
        path.c_str(), d.numportals, bytes >> 20, memory >> 20);
  };
  if (memory > 0 && bytes > memory) refuse();
  try {
    d.floodBits = VisWords(words);
    d.visBits = VisWords(words);
  } catch (const std::bad_alloc&) {
    refuse();
  }
  // The first write to each page, in pieces on the workers: a page first read maps the shared
  // zero page and its first write then replaces it, which stops every thread of the process for
  // the change of mapping; written first, a page is only added.
  const size_t pieces = std::min<size_t>(256, words / 65536 + 1);
  RunWorkItems(static_cast<int>(2 * pieces), false, [&](int item) {
    VisWords& v = static_cast<size_t>(item) < pieces ? d.floodBits : d.visBits;
    const size_t piece = static_cast<size_t>(item) % pieces;
    std::fill(v.begin() + static_cast<ptrdiff_t>(words * piece / pieces),
              v.begin() + static_cast<ptrdiff_t>(words * (piece + 1) / pieces), 0);
  });
}

// Walks the merged links to the cluster that stands for the whole merged group, the one whose
// merged is negative. The links must not form a ring, or the walk would not end.
int FollowMerges(int leaf) {
  while (visdata.leafs[static_cast<size_t>(leaf)].merged >= 0) leaf = visdata.leafs[static_cast<size_t>(leaf)].merged;
  return leaf;
}

// The sizes the header gives, and the visibility lump's header: the cluster count and the row
// size, with every row zero.
void ReadPortalSizes(const PortalFileHeader& header, const std::string& path) {
  VisData& d = visdata;
  d.portalclusters = header.clusters;
  d.numportals = header.portals;
  d.numfaces = header.faces;
  d.rowBytes = RowBytesFor(header.clusters);
  d.portalBytes = PortalBytesFor(header.portals);
  d.portalWords = d.portalBytes / static_cast<int>(sizeof(VisWord));

  d.visdatasize = 8 + static_cast<long long>(d.portalclusters) * d.rowBytes;
  if (d.visdatasize > MAX_MAP_VISIBILITY) {
    LimitExceeded(
        {"MAX_MAP_VISIBILITY exceeded", "MAX_MAP_VISIBILITY", d.visdatasize, MAX_MAP_VISIBILITY, "bytes of visibility",
         FormatString("%i clusters, a row of %i bytes each, in %s", d.portalclusters, d.rowBytes, path.c_str())});
  }
  int32_t words[2] = {d.portalclusters, d.rowBytes};
  level.visBytes.assign(static_cast<size_t>(d.visdatasize), 0);
  memcpy(level.visBytes.data(), words, sizeof(words));
}

// Records are read before the portal array is made, so a short file with a large count fails
// on the record instead of allocating for the count. perLeaf receives the portal count of each
// cluster.
std::vector<PortalFileRecord> ReadPortalRecords(PortalFileReader& reader, const std::string& path,
                                                std::vector<int>& perLeaf) {
  const VisData& d = visdata;
  std::vector<PortalFileRecord> records;
  perLeaf.assign(static_cast<size_t>(d.portalclusters), 0);
  for (int i = 0; i < d.numportals; i++) {
    PortalFileRecord record;
    reader.ReadPortal(i, record);
    for (int side = 0; side < 2; side++)
      if (++perLeaf[static_cast<size_t>(record.clusters[side])] > MAX_PORTALS_ON_LEAF)
        LimitExceeded({FormatString("Leaf with too many portals: cluster %i of %s has more than %i (portal %i)",
                                    record.clusters[side], path.c_str(), MAX_PORTALS_ON_LEAF, i),
                       "MAX_PORTALS_ON_LEAF", perLeaf[static_cast<size_t>(record.clusters[side])], MAX_PORTALS_ON_LEAF,
                       "portals", FormatString("cluster %i", record.clusters[side])});
    records.push_back(std::move(record));
  }
  return records;
}

// Two directed portals per record: 2i looks from the record's first cluster into its second,
// 2i + 1 back; each is listed in the cluster it leads out of.
void MakeDirectedPortals(const std::vector<PortalFileRecord>& records) {
  VisData& d = visdata;
  d.portals = std::vector<VisPortal>(static_cast<size_t>(d.NumDirected()));
  d.leafs.assign(static_cast<size_t>(d.portalclusters), VisLeaf{});
  for (int i = 0; i < d.numportals; i++) {
    const PortalFileRecord& record = records[static_cast<size_t>(i)];
    int a = record.clusters[0];
    int b = record.clusters[1];
    VisPortal& forward = d.portals[static_cast<size_t>(2 * i)];
    VisPortal& backward = d.portals[static_cast<size_t>(2 * i + 1)];
    forward.winding = WindingFromPoints(record.points, false);
    VisPlane plane = PlaneFromPortalWinding(*forward.winding);

    AddToLeaf(d.leafs[static_cast<size_t>(a)], &forward, "Leaf with too many portals");
    forward.hint = record.hint;
    forward.plane = Negated(plane);
    forward.leaf = b;
    SetPortalBounds(forward);

    AddToLeaf(d.leafs[static_cast<size_t>(b)], &backward, "Leaf with too many portals");
    backward.hint = record.hint;
    backward.winding = WindingFromPoints(record.points, true);
    backward.plane = plane;
    backward.leaf = a;
    SetPortalBounds(backward);
  }
}

// The largest coordinate magnitude of any portal, which bounds the rounding of plane distances.
void MeasurePortalExtent() {
  VisData& d = visdata;
  for (const VisPortal& p : d.portals)
    for (int k = 0; k < 3; k++)
      d.extent = std::max({d.extent, std::fabs(p.bounds.mins[k]), std::fabs(p.bounds.maxs[k])});
}

// The face records, which follow the portal records; they become face leafs only when withFaces
// is set.
void ReadFaceLeafs(PortalFileReader& reader, const std::string& path, bool withFaces) {
  VisData& d = visdata;
  std::vector<PortalFileFace> faceRecords;
  // Read one by one, every face is read, and checked; parsed at once, they are checked already.
  const int reading = withFaces || !reader.ParsedAtOnce() ? d.numfaces : 0;
  for (int i = 0; i < reading; i++) {
    PortalFileFace face;
    reader.ReadFace(i, face);
    if (withFaces) faceRecords.push_back(std::move(face));
  }
  d.faces = std::vector<VisPortal>(faceRecords.size());
  d.faceLeafs.assign(static_cast<size_t>(d.portalclusters), VisLeaf{});
  for (size_t i = 0; i < faceRecords.size(); i++) {
    VisPortal& f = d.faces[i];
    f.winding = WindingFromPoints(faceRecords[i].points, false);
    f.plane = Negated(PlaneFromPortalWinding(*f.winding));
    f.leaf = -1;
    SetPortalBounds(f);
    VisLeaf& leaf = d.faceLeafs[static_cast<size_t>(faceRecords[i].cluster)];
    if (leaf.numportals == MAX_PORTALS_ON_LEAF)
      LimitExceeded({FormatString("Leaf with too many faces: cluster %i of %s has more than %i", faceRecords[i].cluster,
                                  path.c_str(), MAX_PORTALS_ON_LEAF),
                     "MAX_FACES_ON_LEAF", leaf.numportals + 1, MAX_PORTALS_ON_LEAF, "faces",
                     FormatString("cluster %i", faceRecords[i].cluster)});
    AddToLeaf(leaf, &f, "Leaf with too many faces");
  }
}

}  // namespace

void LoadPortals(const std::string& path, bool withFaces) {
  PortalFileReader reader(path);
  ReadPortalSizes(reader.ReadHeader(), path);
  // The per-cluster counts are kept until loading ends, as the record array is: freed earlier,
  // their block goes to the first portal windings, and in that heap layout the passes after
  // loading ran about 2% slower (one thread, a generated map of 400 rooms).
  std::vector<int> perLeaf;
  std::vector<PortalFileRecord> records = ReadPortalRecords(reader, path, perLeaf);
  MakeDirectedPortals(records);
  records.clear();
  MeasurePortalExtent();
  ReadFaceLeafs(reader, path, withFaces);
  reader.ReadEnd();
  AllocatePortalVectors(path);
}

void CheckPortalsFitLevel(const std::string& portalPath, const std::string& levelPath) {
  const VisData& d = visdata;
  CheckPortalClusters(d.portalclusters, portalPath, levelPath);
  // Record i is directed portal 2i (its points in file order, leading to the second cluster) and
  // 2i + 1 (leading back to the first).
  PortalFileRecord record;
  for (int i = 0; i < d.numportals; i++) {
    const VisPortal& forward = d.portals[static_cast<size_t>(2 * i)];
    record.clusters[0] = d.portals[static_cast<size_t>(2 * i + 1)].leaf;
    record.clusters[1] = forward.leaf;
    record.points.resize(static_cast<size_t>(forward.winding->numpoints));
    for (int k = 0; k < forward.winding->numpoints; k++)
      for (int a = 0; a < 3; a++) record.points[static_cast<size_t>(k)].xyz[a] = forward.winding->points[k].v[a];
    CheckPortalPlace(i, record, portalPath, levelPath);
  }
}

void CountLivePortals() {
  int live = 0;
  int hints = 0;
  for (const VisPortal& p : visdata.portals) {
    if (p.removed) continue;
    live++;
    if (p.hint) hints++;
  }
  Print("%6d active portals\n", live);
  Print("%6d hint portals\n", hints);
}

void PackPortalPoints() {
  VisData& d = visdata;
  d.packedPoints.clear();
  d.pointStart.assign(1, 0);
  for (const VisPortal& p : d.portals) {
    d.packedPoints.insert(d.packedPoints.end(), p.winding->points, p.winding->points + p.winding->numpoints);
    d.pointStart.push_back(static_cast<int>(d.packedPoints.size()));
  }
}

namespace {

// The might-see pass's working sets: one worker's scratch, reused by every item it runs.
struct MightSeeScratch {
  std::vector<VisWord> tested;
  std::vector<VisWord> front;
  std::vector<int> pending;
};

// The might-see (flood) set of directed portal i.
void ComputeMightSee(int i, MightSeeScratch& scratch) {
  VisData& d = visdata;
  VisPortal& p = d.portals[static_cast<size_t>(i)];
  if (p.removed) return;
  VisWord* flood = d.Flood(i);
  // The front test is made only for the portals the flood meets, once each.
  std::vector<VisWord>& tested = scratch.tested;
  std::vector<VisWord>& front = scratch.front;
  std::vector<int>& pending = scratch.pending;
  tested.assign(static_cast<size_t>(d.portalWords), 0);
  front.assign(static_cast<size_t>(d.portalWords), 0);
  pending.assign(1, p.leaf);
  while (!pending.empty()) {
    const VisLeaf& leaf = d.leafs[static_cast<size_t>(pending.back())];
    pending.pop_back();
    for (int k = 0; k < leaf.numportals; k++) {
      VisPortal* q = leaf.portals[k];
      if (q->removed) continue;
      int j = d.Index(q);
      if (j == i || TestBit(flood, j)) continue;
      if (!TestBit(tested.data(), j)) {
        SetBit(tested.data(), j);
        if (PortalInFront(p, i, *q, j)) SetBit(front.data(), j);
      }
      if (!TestBit(front.data(), j)) continue;
      SetBit(flood, j);
      pending.push_back(q->leaf);
    }
  }
  p.mightSeeCount = CountSetBits(flood, d.NumDirected());
}

// A might-see set for the other ranks: its count and the words from the first to the last that
// is not zero.
void PackMightSee(int i, ByteWriter& out) {
  VisData& d = visdata;
  const VisWord* flood = d.Flood(i);
  int first = 0;
  int last = d.portalWords - 1;
  while (first <= last && !flood[first]) first++;
  while (last >= first && !flood[last]) last--;
  out.Put(static_cast<int32_t>(d.portals[static_cast<size_t>(i)].mightSeeCount));
  out.Put(static_cast<int32_t>(first));
  out.PutArray(flood + first, static_cast<size_t>(last - first + 1));
}

bool UnpackMightSee(int i, ByteReader& in) {
  VisData& d = visdata;
  int32_t count = 0;
  int32_t first = 0;
  std::vector<VisWord> words;
  if (!in.Get(count) || !in.Get(first) || first < 0 || first > d.portalWords) return false;
  if (!in.GetVector(words, static_cast<size_t>(d.portalWords - first))) return false;
  std::copy(words.begin(), words.end(), d.Flood(i) + first);
  d.portals[static_cast<size_t>(i)].mightSeeCount = count;
  return count == CountSetBits(d.Flood(i), d.NumDirected());
}

}  // namespace

void ComputeMightSeeSets() {
  RunSharedWorkItems(
      visdata.NumDirected(), "ComputeMightSee", [] { return MightSeeScratch{}; }, ComputeMightSee,
      [](int i, const MightSeeScratch&, ByteWriter& out) { PackMightSee(i, out); }, UnpackMightSee);
}

void SortPortalsByMightSee() {
  VisData& d = visdata;
  int n = d.NumDirected();
  d.sorted.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) d.sorted[static_cast<size_t>(i)] = i;
  if (!d.options.nosort) {
    std::sort(d.sorted.begin(), d.sorted.end(), [&](int a, int b) {
      int ca = d.portals[static_cast<size_t>(a)].mightSeeCount;
      int cb = d.portals[static_cast<size_t>(b)].mightSeeCount;
      // The tie on portal number makes the order total, so it is the same on each run.
      return ca != cb ? ca < cb : a < b;
    });
  }
  d.rank.resize(static_cast<size_t>(n));
  // rank is the inverse of sorted: counts 5, 7, 2 give sorted 2, 0, 1 and rank 1, 2, 0.
  for (int k = 0; k < n; k++) d.rank[static_cast<size_t>(d.sorted[static_cast<size_t>(k)])] = k;
}

void ApplyFastVis() {
  VisData& d = visdata;
  d.visBits = d.floodBits;
  // Without this status BuildClusterRow would stop with "portal not done".
  for (VisPortal& p : d.portals) p.status.store(STATUS_DONE, std::memory_order_release);
}

int BuildClusterRow(int i) {
  VisData& d = visdata;
  int leafNum = FollowMerges(i);
  const VisLeaf& leaf = d.leafs[static_cast<size_t>(leafNum)];
  std::vector<VisWord> seen(static_cast<size_t>(d.portalWords), 0);
  for (int k = 0; k < leaf.numportals; k++) {
    const VisPortal* p = leaf.portals[k];
    if (p->removed) continue;
    if (p->status.load(std::memory_order_acquire) != STATUS_DONE) FatalError("portal not done");
    int n = d.Index(p);
    const VisWord* vis = d.Vis(n);
    for (int w = 0; w < d.portalWords; w++) seen[static_cast<size_t>(w)] |= vis[w];
    SetBit(seen.data(), n);
  }

  std::vector<unsigned char> row(static_cast<size_t>(d.rowBytes), 0);
  auto setRowBit = [&](int c) { row[static_cast<size_t>(c >> 3)] |= static_cast<unsigned char>(1 << (c & 7)); };
  auto rowBit = [&](int c) { return (row[static_cast<size_t>(c >> 3)] >> (c & 7)) & 1; };
  setRowBit(leafNum);
  for (int w = 0; w < d.portalWords; w++) {
    VisWord bits = seen[static_cast<size_t>(w)];
    while (bits) {
      int n = w * 64 + std::countr_zero(bits);
      bits &= bits - 1;
      setRowBit(d.portals[static_cast<size_t>(n)].leaf);
    }
  }
  for (int j = 0; j < d.portalclusters; j++)
    if (rowBit(FollowMerges(j))) setRowBit(j);

  int count = 1;
  for (int j = 0; j < d.portalclusters; j++) count += rowBit(j);
  memcpy(level.visBytes.data() + 8 + static_cast<size_t>(i) * d.rowBytes, row.data(), row.size());
  return count;
}

void BuildClusterRows() {
  Print("creating leaf vis...\n");
  // Every row is its own slice of the lump, so the rows are built on the workers; the counts are
  // printed afterwards, in cluster order.
  VisData& d = visdata;
  d.rowCounts.assign(static_cast<size_t>(d.portalclusters), 0);
  RunWorkItems(d.portalclusters, false, [](int i) { visdata.rowCounts[static_cast<size_t>(i)] = BuildClusterRow(i); });
  long long total = 0;
  for (int i = 0; i < d.portalclusters; i++) {
    PrintMessage(MSG_VERBOSE, "cluster %4i : %4i visible\n", i, d.rowCounts[static_cast<size_t>(i)]);
    total += d.rowCounts[static_cast<size_t>(i)];
  }
  long long average = visdata.portalclusters ? total / visdata.portalclusters : 0;
  Print("Average clusters visible: %i\n", static_cast<int>(average));
}
