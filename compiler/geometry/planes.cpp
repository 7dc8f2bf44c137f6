#include "compiler/geometry/planes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/limits.h"
#include "common/state.h"

// Plane numbers must be the ones a search over 1024 buckets keyed by |dist| / 8 gives: the
// buckets key - 1, key, key + 1 in this order, each chain newest first. With real maps those
// buckets hold hundreds of planes, so lookups here go through a finer index instead: cells of
// one unit of dist by 1/64 of each normal component. Only cells that a matching plane could
// lie in are visited, and among all matching planes the one the bucket search meets first is
// chosen, so the plane numbers are the same.

// Never destroyed; the plane array is left uninitialised until planes are made, so an unused
// table costs no memory.
PlaneTable& planeTable = *new PlaneTable;

namespace {

const StateReset kReset(STATE_GEOMETRY, ResetPlanes);

constexpr int kBuckets = 1024;
constexpr float kNormalCellsPerUnit = 64.0f;
// Wider than the matching tolerances so rounding never hides a neighbouring cell.
constexpr float kNormalSlack = 2.0f * NORMAL_EPSILON;
constexpr float kDistSlack = 2.0f * DIST_EPSILON;

PlaneCellIndex& Cells() { return planeTable.index; }

// The bucket of the 1024-bucket search for a dist.
int BucketOf(float dist) {
  float a = std::fabs(dist);
  if (a > 1.0e9f) a = 1.0e9f;  // keeps the integer conversion defined
  return (static_cast<int>(a) / 8) & (kBuckets - 1);
}

// Cells are clamped at the ends; that only merges far-away cells, which the match test sorts out.
int64_t DistCell(float dist) {
  double cell = std::floor(static_cast<double>(dist) + 0.5);
  if (cell > 1.0e12) cell = 1.0e12;
  if (cell < -1.0e12) cell = -1.0e12;
  return static_cast<int64_t>(cell);
}
int NormalCell(float n) {
  float cell = std::floor(n * kNormalCellsPerUnit + 0.5f);
  if (cell > 65.0f) cell = 65.0f;
  if (cell < -65.0f) cell = -65.0f;
  return static_cast<int>(cell);
}

uint64_t CellKey(int64_t distCell, int nx, int ny, int nz) {
  uint64_t key = static_cast<uint64_t>(distCell + (int64_t(1) << 40));
  key = key * 131 + static_cast<uint64_t>(nx + 65);
  key = key * 131 + static_cast<uint64_t>(ny + 65);
  key = key * 131 + static_cast<uint64_t>(nz + 65);
  return key;
}

uint64_t CellKeyOf(const Vec3& normal, float dist) {
  return CellKey(DistCell(dist), NormalCell(normal[0]), NormalCell(normal[1]), NormalCell(normal[2]));
}

void LinkIntoCell(int planeNum) {
  Plane& p = planeTable.mapPlanes[planeNum];
  int& head = Cells().Insert(CellKeyOf(p.normal, p.dist));
  p.hashChain = head;
  head = planeNum;
}

int FindPlane(const Vec3& normal, float dist) {
  int key = BucketOf(dist);
  int order[3] = {(key - 1) & (kBuckets - 1), key, (key + 1) & (kBuckets - 1)};
  int64_t d0 = DistCell(dist - kDistSlack), d1 = DistCell(dist + kDistSlack);
  int lo[3], hi[3];
  for (int i = 0; i < 3; i++) {
    lo[i] = NormalCell(normal[i] - kNormalSlack);
    hi[i] = NormalCell(normal[i] + kNormalSlack);
  }
  int best = -1, bestRank = 3;
  PlaneCellIndex& cells = Cells();
  for (int64_t d = d0; d <= d1; d++) {
    for (int x = lo[0]; x <= hi[0]; x++) {
      for (int y = lo[1]; y <= hi[1]; y++) {
        for (int z = lo[2]; z <= hi[2]; z++) {
          int* head = cells.Find(CellKey(d, x, y, z));
          if (!head) continue;
          for (int n = *head; n >= 0; n = planeTable.mapPlanes[n].hashChain) {
            if (!PlaneMatches(planeTable.mapPlanes[n], normal, dist)) continue;
            int bucket = BucketOf(planeTable.mapPlanes[n].dist);
            int rank = bucket == order[0] ? 0 : bucket == order[1] ? 1 : 2;
            if (rank < bestRank || (rank == bestRank && n > best)) {
              best = n;
              bestRank = rank;
            }
          }
        }
      }
    }
  }
  return best;
}

bool IsFinite(const Vec3& v, float d) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(d);
}

}  // namespace

void PlaneCellIndex::Clear() {
  slots.assign(1 << 16, Slot{0, -1});
  used = 0;
}

namespace {
uint64_t Mix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  return k;
}
}  // namespace

int* PlaneCellIndex::Find(uint64_t key) {
  if (slots.empty()) return nullptr;
  size_t mask = slots.size() - 1;
  for (size_t i = Mix(key) & mask;; i = (i + 1) & mask) {
    if (slots[i].head < 0) return nullptr;
    if (slots[i].key == key) return &slots[i].head;
  }
}

int& PlaneCellIndex::Insert(uint64_t key) {
  if (slots.empty()) Clear();
  if (static_cast<size_t>(used + 1) * 2 > slots.size()) Grow();
  size_t mask = slots.size() - 1;
  size_t i = Mix(key) & mask;
  for (; slots[i].head >= 0; i = (i + 1) & mask) {
    if (slots[i].key == key) return slots[i].head;
  }
  slots[i].key = key;
  used++;
  return slots[i].head;  // -1: an empty chain
}

void PlaneCellIndex::Grow() {
  std::vector<Slot> old = std::move(slots);
  slots.assign(old.size() * 2, Slot{0, -1});
  size_t mask = slots.size() - 1;
  for (const Slot& s : old) {
    if (s.head < 0) continue;
    size_t i = Mix(s.key) & mask;
    while (slots[i].head >= 0) i = (i + 1) & mask;
    slots[i] = s;
  }
}

void ResetPlanes() {
  std::memset(planeTable.mapPlanes, 0, sizeof(Plane) * static_cast<size_t>(planeTable.numMapPlanes));
  planeTable.numMapPlanes = 0;
  planeTable.index.Clear();
}

bool PlaneMatches(const Plane& plane, const Vec3& normal, float dist) {
  return std::fabs(plane.normal[0] - normal[0]) < NORMAL_EPSILON &&
         std::fabs(plane.normal[1] - normal[1]) < NORMAL_EPSILON &&
         std::fabs(plane.normal[2] - normal[2]) < NORMAL_EPSILON && std::fabs(plane.dist - dist) < DIST_EPSILON;
}

void SnapNormal(Vec3& normal) {
  for (int i = 0; i < 3; i++) {
    float sign = 0.0f;
    if (std::fabs(normal[i] - 1.0f) < NORMAL_EPSILON) {
      sign = 1.0f;
    } else if (std::fabs(normal[i] + 1.0f) < NORMAL_EPSILON) {
      sign = -1.0f;
    } else {
      continue;
    }
    normal = {0.0f, 0.0f, 0.0f};
    normal[i] = sign;
    return;
  }
}

void SnapPlaneEquation(Vec3& normal, float& dist) {
  SnapNormal(normal);
  float rounded = RoundToNearest(dist);
  if (std::fabs(dist - rounded) < DIST_EPSILON) dist = rounded;
}

int ClassifyPlaneType(const Vec3& normal) {
  for (int i = 0; i < 3; i++) {
    if (normal[i] == 1.0f || normal[i] == -1.0f) return PLANE_X + i;
  }
  return PLANE_NON_AXIAL;
}

int FloatPlane(Vec3& normal, float& dist) {
  // Non-finite numbers from the input can match nothing and make no plane.
  if (!IsFinite(normal, dist)) {
    Print("FloatPlane: bad normal\n");
    return -1;
  }
  SnapPlaneEquation(normal, dist);
  int found = FindPlane(normal, dist);
  if (found >= 0) return found;

  if (VectorLength(normal) < 0.5f) {
    Print("FloatPlane: bad normal\n");
    return -1;
  }
  if (planeTable.numMapPlanes + 2 > MAX_MAP_PLANES) {
    LimitExceeded({"MAX_MAP_PLANES", "MAX_MAP_PLANES", planeTable.numMapPlanes + 2, MAX_MAP_PLANES, "planes", ""});
  }

  int type = ClassifyPlaneType(normal);
  Plane* p = &planeTable.mapPlanes[planeTable.numMapPlanes];
  p[0] = {normal, dist, type, -1};
  p[1] = {VectorSubtract(Vec3{0.0f, 0.0f, 0.0f}, normal), -dist, type, -1};
  planeTable.numMapPlanes += 2;

  int result = planeTable.numMapPlanes - 2;
  if (type < PLANE_NON_AXIAL && (p[0].normal[0] < 0.0f || p[0].normal[1] < 0.0f || p[0].normal[2] < 0.0f)) {
    Plane t = p[0];
    p[0] = p[1];
    p[1] = t;
    result = planeTable.numMapPlanes - 1;
  }
  LinkIntoCell(planeTable.numMapPlanes - 2);
  LinkIntoCell(planeTable.numMapPlanes - 1);
  return result;
}

int PlaneFromThreePoints(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  Vec3 normal = CrossProduct(VectorSubtract(p0, p1), VectorSubtract(p2, p1));
  NormalizeVector(normal);
  float dist = DotProduct(p0, normal);
  return FloatPlane(normal, dist);
}
