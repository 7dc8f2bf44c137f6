/*
 * Builds, splits, measures and checks convex polygons. BaseWindingForPlane makes a world-sized
 * square, the clip functions cut polygons by a plane, and the measuring functions read the result
 * without changing it. Points run clockwise seen from the side the normal points to, and the
 * plane, hull and convexity code all depend on that order. Where a function replaces the caller's
 * polygon with a new one, it fills the new one before releasing the old. The state kept between
 * calls is the memory pool: one ThreadPool per thread and a locked list of chunks.
 */
#include "compiler/geometry/winding.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/console.h"
#include "common/limits.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZCOMP_WINDING_QUARANTINE 1
#endif

// Windings come from a pool of blocks sorted by capacity. A block is an int capacity followed
// by the winding itself. Released blocks keep the marker in their point count and go on a free
// list of the releasing thread, so a second release reads pool memory, never freed heap memory.
// Address-sanitizer builds never hand a released block out again (every double release is
// caught) and poison its points (every use after release is caught). Pool memory is never
// returned; the chunk list keeps it reachable.

namespace {

// Negative as an int, so it cannot equal the point count of a live winding.
constexpr int kFreedMarker = static_cast<int>(0xdeaddeadu);
constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kHeaderBytes = sizeof(int);
constexpr int kMaxWorkPoints = MAX_POINTS_ON_WINDING + 4;

// Needs no lock, since each thread has its own copy. freeHead is indexed by capacity, 1 to 63;
// slot 0 stays unused. Thread-local storage starts zeroed, so left is 0 and the first CarveBlock
// fetches a chunk.
struct ThreadPool {
  unsigned char* freeHead[MAX_POINTS_ON_WINDING];
  unsigned char* bump;
  size_t left;
  long inUse;
};
thread_local ThreadPool t_pool;

// Every chunk any thread carved, kept reachable for the life of the process (never destroyed:
// other threads may still allocate while it ends).
struct ChunkList {
  // Taken once for each new chunk, not for each winding.
  std::mutex mutex;
  std::vector<void*> chunks;
};
ChunkList& g_chunks = *new ChunkList;

// Rounds up to a multiple of 8 so that the next block in the chunk stays aligned. Four points take
// 4 + 4 + 48 = 56 bytes; three take 44, rounded to 48.
size_t BlockBytes(int capacity) {
  size_t bytes = kHeaderBytes + sizeof(Winding) + sizeof(Vec3) * static_cast<size_t>(capacity);
  return (bytes + 7) & ~static_cast<size_t>(7);
}

unsigned char* CarveBlock(size_t bytes) {
  ThreadPool& pool = t_pool;
  // The rest of the old chunk is given up when the request does not fit. The largest block, for 63
  // points, is 768 bytes, so a fresh chunk can serve any request.
  if (pool.left < bytes) {
    void* chunk = safe_malloc_tagged(kChunkBytes, "winding pool");
    {
      std::lock_guard<std::mutex> lock(g_chunks.mutex);
      g_chunks.chunks.push_back(chunk);
    }
    pool.bump = static_cast<unsigned char*>(chunk);
    pool.left = kChunkBytes;
  }
  unsigned char* block = pool.bump;
  pool.bump += bytes;
  pool.left -= bytes;
  return block;
}

Winding* WindingOf(unsigned char* block) { return reinterpret_cast<Winding*>(block + kHeaderBytes); }
unsigned char* BlockOf(Winding* w) { return reinterpret_cast<unsigned char*>(w) - kHeaderBytes; }

}  // namespace

Winding* AllocWinding(int points) {
  // A capacity of 64 would index past the end of freeHead.
  if (points >= MAX_POINTS_ON_WINDING) {
    LimitExceeded({"AllocWinding failed: MAX_POINTS_ON_WINDING exceeded", "MAX_POINTS_ON_WINDING", points,
                   MAX_POINTS_ON_WINDING - 1, "points", ""});
  }
  if (points < 0) FatalError("AllocWinding failed: %i points", points);
  // Every block has room for one point: a released block keeps its free-list link there.
  int capacity = points < 1 ? 1 : points;
  size_t bytes = BlockBytes(capacity);
  ThreadPool& pool = t_pool;
  // Lists are kept per exact capacity, so the header written when the block was carved is still
  // right.
  unsigned char* block = pool.freeHead[capacity];
  if (block) {
    unsigned char* next;
    std::memcpy(&next, WindingOf(block)->p, sizeof(next));
    pool.freeHead[capacity] = next;
  } else {
    block = CarveBlock(bytes);
    std::memcpy(block, &capacity, sizeof(capacity));
  }
  pool.inUse++;
  Winding* w = WindingOf(block);
  // Clears the freed marker and the free-list link of a reused block, but not the capacity in
  // front of the winding. numPoints is now 0 and the caller has to set it.
  std::memset(w, 0, bytes - kHeaderBytes);
  return w;
}

void FreeWinding(Winding* w) {
  if (!w) return;
  if (w->numPoints == kFreedMarker) FatalError("FreeWinding: freed a freed winding");
  w->numPoints = kFreedMarker;
  unsigned char* block = BlockOf(w);
  int capacity;
  // The room is read from the header because numPoints has just been overwritten, and it may have
  // been smaller than the room anyway.
  std::memcpy(&capacity, block, sizeof(capacity));
  ThreadPool& pool = t_pool;
  pool.inUse--;
#if defined(ZCOMP_WINDING_QUARANTINE)
  // numPoints stays readable, so the marker test above still works on a second release.
  ASAN_POISON_MEMORY_REGION(w->p, sizeof(Vec3) * static_cast<size_t>(capacity));
#else
  unsigned char* next = pool.freeHead[capacity];
  std::memcpy(w->p, &next, sizeof(next));
  pool.freeHead[capacity] = block;
#endif
}

// Counts allocations minus releases made on this thread. A winding released on another thread
// lowers that thread's count, so a single count can be negative.
long WindingsInUse() { return t_pool.inUse; }

Winding* DuplicateWinding(const Winding* w) {
  Winding* c = AllocWinding(w->numPoints);
  c->numPoints = w->numPoints;
  std::memcpy(c->p, w->p, sizeof(Vec3) * static_cast<size_t>(w->numPoints));
  return c;
}

// Reversing the order makes the polygon face the other way, so its computed normal is negated.
Winding* ReversedWinding(const Winding* w) {
  Winding* c = AllocWinding(w->numPoints);
  for (int i = 0; i < w->numPoints; i++) c->p[i] = w->p[w->numPoints - 1 - i];
  c->numPoints = w->numPoints;
  return c;
}

// Expects a unit normal. For normal (0, 0, 1) and dist 0, up is (1, 0, 0) and right is (0, -1, 0),
// so the corners run (65536, 65536), (65536, -65536), (-65536, -65536), (-65536, 65536): clockwise
// from above, as ComputeWindingPlane expects.
Winding* BaseWindingForPlane(const Vec3& normal, float dist) {
  float max = -131072.0f;
  int axis = -1;
  for (int i = 0; i < 3; i++) {
    float v = std::fabs(normal[i]);
    if (v > max) {
      axis = i;
      max = v;
    }
  }
  // Any number beats the starting value, so this is reached only when no component is a number.
  if (axis == -1) FatalError("BaseWindingForPlane: no axis found");

  Vec3 up = {0.0f, 0.0f, 0.0f};
  // The starting axis must not be close to parallel to the normal, or removing the normal's share
  // below would leave almost nothing to normalize.
  if (axis == 2) {
    up[0] = 1.0f;
  } else {
    up[2] = 1.0f;
  }
  up = VectorMA(up, -DotProduct(up, normal), normal);
  NormalizeVector(up);

  Vec3 origin = VectorScale(normal, dist);
  Vec3 right = CrossProduct(up, normal);
  up = VectorScale(up, WORLD_EXTENT);
  right = VectorScale(right, WORLD_EXTENT);

  Winding* w = AllocWinding(4);
  w->p[0] = VectorAdd(VectorSubtract(origin, right), up);
  w->p[1] = VectorAdd(VectorAdd(origin, right), up);
  w->p[2] = VectorSubtract(VectorAdd(origin, right), up);
  w->p[3] = VectorSubtract(VectorSubtract(origin, right), up);
  w->numPoints = 4;
  return w;
}

namespace {

// Distances and sides of every point, the first repeated after the last.
struct PointSides {
  float dists[kMaxWorkPoints + 1];
  // Holds SIDE_FRONT, SIDE_BACK or SIDE_ON, whose values 0 to 2 also index counts.
  int sides[kMaxWorkPoints + 1];
  int counts[3];
};

void ClassifyPoints(const Winding* in, const Vec3& normal, float dist, float epsilon, PointSides& s,
                    const char* caller) {
  if (in->numPoints < 0 || in->numPoints > MAX_POINTS_ON_WINDING) {
    FatalError("%s: bad point count %i", caller, in->numPoints);
  }
  s.counts[0] = s.counts[1] = s.counts[2] = 0;
  for (int i = 0; i < in->numPoints; i++) {
    float d = DotProduct(in->p[i], normal) - dist;
    s.dists[i] = d;
    s.sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
    s.counts[s.sides[i]]++;
  }
  // Lets the clip loops read entry i + 1 at the last point without wrapping the index.
  s.sides[in->numPoints] = s.sides[0];
  s.dists[in->numPoints] = s.dists[0];
}

Vec3 CrossingPoint(const Vec3& p1, const Vec3& p2, float d1, float d2, const Vec3& normal, float dist) {
  // The distances have opposite signs here, so the divisor is not zero. Distances 3 and -1 give t
  // = 3 / 4, three quarters of the way to p2.
  float t = d1 / (d1 - d2);
  Vec3 mid;
  for (int j = 0; j < 3; j++) {
    // On an axial plane the coordinate is set exactly, so rounding cannot move the new point off
    // the plane.
    if (normal[j] == 1.0f) {
      mid[j] = dist;
    } else if (normal[j] == -1.0f) {
      mid[j] = -dist;
    } else {
      mid[j] = p1[j] + t * (p2[j] - p1[j]);
    }
  }
  return mid;
}

void Append(Winding* w, int room, const Vec3& p, const char* caller) {
  if (w->numPoints >= room) FatalError("%s: points exceeded estimate", caller);
  w->p[w->numPoints++] = p;
}

}  // namespace

// A winding with no point in front, even one lying wholly in the plane, comes back as a copy in
// *back. The input is neither changed nor released; the caller owns the results.
void ClipWinding(const Winding* in, const Vec3& normal, float dist, float epsilon, Winding** front, Winding** back) {
  PointSides s;
  ClassifyPoints(in, normal, dist, epsilon, s, "ClipWinding");
  *front = *back = nullptr;
  if (!s.counts[SIDE_FRONT]) {
    *back = DuplicateWinding(in);
    return;
  }
  if (!s.counts[SIDE_BACK]) {
    *front = DuplicateWinding(in);
    return;
  }

  // A convex outline crosses a plane at most twice, so two extra points are enough and the rest is
  // slack. AllocWinding accepts at most 63, so a winding that gets split can have at most 59
  // points.
  int room = in->numPoints + 4;
  Winding* f = AllocWinding(room);
  Winding* b = AllocWinding(room);
  // With points 0 and 1 in front and 2 and 3 behind, the front part becomes 0, 1, m1, m2 and the
  // back part m1, 2, 3, m2, both in the original order.
  for (int i = 0; i < in->numPoints; i++) {
    const Vec3& p1 = in->p[i];
    if (s.sides[i] == SIDE_ON) {
      Append(f, room, p1, "ClipWinding");
      Append(b, room, p1, "ClipWinding");
      continue;
    }
    Append(s.sides[i] == SIDE_FRONT ? f : b, room, p1, "ClipWinding");
    // A next point on the plane is itself the crossing, and its own turn adds it to both parts.
    if (s.sides[i + 1] == SIDE_ON || s.sides[i + 1] == s.sides[i]) continue;
    const Vec3& p2 = in->p[(i + 1) % in->numPoints];
    Vec3 mid = CrossingPoint(p1, p2, s.dists[i], s.dists[i + 1], normal, dist);
    Append(f, room, mid, "ClipWinding");
    Append(b, room, mid, "ClipWinding");
  }
  if (f->numPoints > MAX_POINTS_ON_WINDING || b->numPoints > MAX_POINTS_ON_WINDING) {
    LimitExceeded({"ClipWinding: MAX_POINTS_ON_WINDING", "MAX_POINTS_ON_WINDING",
                   f->numPoints > b->numPoints ? f->numPoints : b->numPoints, MAX_POINTS_ON_WINDING, "points", ""});
  }
  *front = f;
  *back = b;
}

void ClipWindingInPlace(Winding*& w, const Vec3& normal, float dist, float epsilon) {
  PointSides s;
  Winding* in = w;
  ClassifyPoints(in, normal, dist, epsilon, s, "ClipWindingInPlace");
  // A winding lying wholly in the plane has no front point either, so it is released too.
  if (!s.counts[SIDE_FRONT]) {
    FreeWinding(in);
    w = nullptr;
    return;
  }
  if (!s.counts[SIDE_BACK]) return;

  int room = in->numPoints + 4;
  Winding* f = AllocWinding(room);
  for (int i = 0; i < in->numPoints; i++) {
    const Vec3& p1 = in->p[i];
    if (s.sides[i] == SIDE_ON) {
      Append(f, room, p1, "ClipWinding");
      continue;
    }
    if (s.sides[i] == SIDE_FRONT) Append(f, room, p1, "ClipWinding");
    if (s.sides[i + 1] == SIDE_ON || s.sides[i + 1] == s.sides[i]) continue;
    const Vec3& p2 = in->p[(i + 1) % in->numPoints];
    Append(f, room, CrossingPoint(p1, p2, s.dists[i], s.dists[i + 1], normal, dist), "ClipWinding");
  }
  if (f->numPoints > MAX_POINTS_ON_WINDING) {
    LimitExceeded({"ClipWinding: MAX_POINTS_ON_WINDING", "MAX_POINTS_ON_WINDING", f->numPoints, MAX_POINTS_ON_WINDING,
                   "points", ""});
  }
  // Released only now, because the loop reads its points by reference.
  FreeWinding(in);
  w = f;
}

// Points within ON_EPSILON of the plane count for neither side, so an empty winding gives SIDE_ON.
int ClassifyWinding(const Winding* w, const Vec3& normal, float dist) {
  bool front = false, back = false;
  for (int i = 0; i < w->numPoints; i++) {
    float d = DotProduct(w->p[i], normal) - dist;
    if (d < -ON_EPSILON) {
      if (front) return SIDE_CROSS;
      back = true;
    } else if (d > ON_EPSILON) {
      if (back) return SIDE_CROSS;
      front = true;
    }
  }
  if (back) return SIDE_BACK;
  if (front) return SIDE_FRONT;
  return SIDE_ON;
}

// Sums a fan of triangles around point 0, which is exact for a convex outline. A 2 by 2 square
// gives 2 + 2 = 4; fewer than three points give 0.
float ComputeWindingArea(const Winding* w) {
  float total = 0.0f;
  for (int i = 2; i < w->numPoints; i++) {
    Vec3 d1 = VectorSubtract(w->p[i - 1], w->p[0]);
    Vec3 d2 = VectorSubtract(w->p[i], w->p[0]);
    total += 0.5f * VectorLength(CrossProduct(d1, d2));
  }
  return total;
}

void ComputeWindingBounds(const Winding* w, Vec3& mins, Vec3& maxs) {
  ResetBounds(mins, maxs);
  for (int i = 0; i < w->numPoints; i++) ExtendBounds(w->p[i], mins, maxs);
}

// The mean of the corners, not the centre of area. Needs at least one point, as it divides by the
// count.
Vec3 ComputeWindingCenter(const Winding* w) {
  Vec3 center = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < w->numPoints; i++) center = VectorAdd(center, w->p[i]);
  return VectorScale(center, 1.0f / static_cast<float>(w->numPoints));
}

// Only the first three points are used. If they are colinear, the normal stays zero.
void ComputeWindingPlane(const Winding* w, Vec3& normal, float& dist) {
  Vec3 v1 = VectorSubtract(w->p[2], w->p[0]);
  Vec3 v2 = VectorSubtract(w->p[1], w->p[0]);
  normal = CrossProduct(v1, v2);
  NormalizeVector(normal);
  dist = DotProduct(w->p[0], normal);
}

// Adds the points of w one at a time, rebuilding the outline whenever one lies outside. The normal
// must match the hull's clockwise order, or the edge normals would point inwards.
void AddWindingToHull(const Winding* w, Winding*& hull, const Vec3& normal) {
  if (!hull) {
    hull = DuplicateWinding(w);
    return;
  }
  // The working hull may grow past what a winding holds while points pile up along nearly
  // straight edges; it grows as needed and AllocWinding reports a final hull that is too big.
  std::vector<Vec3> points(hull->p, hull->p + hull->numPoints);
  std::vector<Vec3> next, edgeNormals;
  std::vector<char> facing;
  points.reserve(128);
  next.reserve(128);

  for (int i = 0; i < w->numPoints; i++) {
    const Vec3& p = w->p[i];
    int count = static_cast<int>(points.size());
    edgeNormals.resize(count);
    facing.resize(count);
    for (int j = 0; j < count; j++) {
      Vec3 dir = VectorSubtract(points[(j + 1) % count], points[j]);
      NormalizeVector(dir);
      edgeNormals[j] = CrossProduct(normal, dir);
    }
    bool outside = false;
    for (int j = 0; j < count; j++) {
      float d = DotProduct(VectorSubtract(p, points[j]), edgeNormals[j]);
      if (d >= ON_EPSILON) outside = true;
      // Looser than the outside test: an edge whose line passes within ON_EPSILON of p also counts
      // as facing, which drops nearly colinear corners.
      facing[j] = d >= -ON_EPSILON;
    }
    if (!outside) continue;

    int j = 0;
    // Finds where the run of facing edges begins, so the new point can take the place of that run.
    for (; j < count; j++) {
      if (!facing[j] && facing[(j + 1) % count]) break;
    }
    if (j == count) continue;

    next.clear();
    next.push_back(p);
    // Corner b lies between edges a and b and goes only when both face p. On a square where only
    // edge 1 faces p, the result is p, 2, 3, 0, 1; if edges 1 and 2 face it, p, 3, 0, 1.
    for (int k = 0; k < count; k++) {
      int a = (j + 1 + k) % count;
      int b = (j + 1 + k + 1) % count;
      if (facing[a] && facing[b]) continue;
      next.push_back(points[b]);
    }
    points.swap(next);
  }

  Winding* grown = AllocWinding(static_cast<int>(points.size()));
  grown->numPoints = static_cast<int>(points.size());
  std::memcpy(grown->p, points.data(), sizeof(Vec3) * points.size());
  FreeWinding(hull);
  hull = grown;
}

// Tiny means fewer than three edges longer than 0.2, so a sliver with sides 10, 10 and 0.1 is
// tiny.
bool IsTinyWinding(const Winding* w) {
  int edges = 0;
  for (int i = 0; i < w->numPoints; i++) {
    int j = i == w->numPoints - 1 ? 0 : i + 1;
    if (VectorLength(VectorSubtract(w->p[j], w->p[i])) > 0.2f) {
      if (++edges == 3) return false;
    }
  }
  return true;
}

// The limit itself counts as huge, so an uncut axial square from BaseWindingForPlane is reported.
bool IsHugeWinding(const Winding* w) {
  for (int i = 0; i < w->numPoints; i++) {
    for (int j = 0; j < 3; j++) {
      if (w->p[i][j] <= -WORLD_EXTENT || w->p[i][j] >= WORLD_EXTENT) return true;
    }
  }
  return false;
}

void CheckWinding(const Winding* w) {
  if (w->numPoints < 3) FatalError("CheckWinding: %i points", w->numPoints);
  float area = ComputeWindingArea(w);
  if (area < 1.0f) FatalError("CheckWinding: %f area", area);

  Vec3 facenormal;
  float facedist;
  ComputeWindingPlane(w, facenormal, facedist);
  for (int i = 0; i < w->numPoints; i++) {
    const Vec3& p1 = w->p[i];
    for (int j = 0; j < 3; j++) {
      if (p1[j] > WORLD_EXTENT || p1[j] < -WORLD_EXTENT) {
        FatalError("CheckFace: MAX_WORLD_COORD exceeded: %f", p1[j]);
      }
    }
    float d = DotProduct(p1, facenormal) - facedist;
    if (d < -ON_EPSILON || d > ON_EPSILON) FatalError("CheckWinding: point off plane");

    const Vec3& p2 = w->p[(i + 1) % w->numPoints];
    Vec3 dir = VectorSubtract(p2, p1);
    if (VectorLength(dir) < ON_EPSILON) FatalError("CheckWinding: degenerate edge");
    // Points out of the polygon, so any other corner more than ON_EPSILON beyond this edge means
    // the outline is not convex.
    Vec3 edgenormal = CrossProduct(facenormal, dir);
    NormalizeVector(edgenormal);
    float edgedist = DotProduct(p1, edgenormal) + ON_EPSILON;
    for (int j = 0; j < w->numPoints; j++) {
      if (j == i) continue;
      if (DotProduct(w->p[j], edgenormal) > edgedist) FatalError("CheckWinding: non-convex");
    }
  }
}

void PrintWindingPoints(const Winding* w) {
  for (int i = 0; i < w->numPoints; i++) Print("(%5.1f, %5.1f, %5.1f)\n", w->p[i][0], w->p[i][1], w->p[i][2]);
}
