// Geometry benchmark: plane table lookups as the table fills up to a large map's plane count,
// and winding clips.
//
//   build/bench/bench_geometry
#include <cmath>
#include <random>
#include <vector>

#include "bench/benchsupport.h"
#include "common/console.h"
#include "compiler/geometry/planes.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"
#include "tests/support/planemodel.h"

namespace {

// One plane to look up: the points whose dot product with normal equals dist.
struct Request {
  Vec3 normal;
  float dist;
};

// Planes as a large map has them: two in three axial on the 8-unit grid, the rest through
// three integer corners of a brush somewhere in a 16384-unit world.
std::vector<Request> MapPlanes(int count, unsigned seed) {
  // The generator is seeded by the caller, so repeated runs of a build measure the same planes.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> world(-8192, 8192), size(-256, 256), axis(0, 5), kind(0, 2);
  std::vector<Request> planes;
  while (static_cast<int>(planes.size()) < count) {
    Request r;
    if (kind(rng) < 2) {
      // The six values cover both directions of the three axes: a = 1 gives (0, 1, 0) and a = 4
      // gives (0, -1, 0).
      int a = axis(rng);
      r.normal = {0, 0, 0};
      r.normal[a % 3] = a < 3 ? 1.0f : -1.0f;
      // Integer division drops the remainder toward zero, so 8191 becomes 8184 and -13 becomes -8.
      r.dist = static_cast<float>(world(rng) / 8 * 8);
    } else {
      Vec3 base = {float(world(rng)), float(world(rng)), float(world(rng))};
      Vec3 p[3];
      for (Vec3& v : p) v = VectorAdd(base, Vec3{float(size(rng)), float(size(rng)), float(size(rng))});
      r.normal = CrossProduct(VectorSubtract(p[0], p[1]), VectorSubtract(p[2], p[1]));
      // Corners on one line span no plane and give a zero normal. The draw is repeated, and as the
      // loop counts stored planes, the result still has count of them.
      if (NormalizeVector(r.normal) == 0) continue;
      r.dist = DotProduct(p[0], r.normal);
    }
    planes.push_back(r);
  }
  return planes;
}

// Fills the table with distinct planes until it holds `entries`, then times looking up
// `lookups` of the planes already in it. Returns nanoseconds per lookup.
double LookupNanoseconds(const std::vector<Request>& source, int entries, int lookups, int& found) {
  // The plane table is global, so whatever an earlier measurement left in it has to go first.
  ResetPlanes();
  std::vector<Request> stored;
  for (const Request& r : source) {
    if (planeTable.numMapPlanes >= entries) break;
    Request c = r;
    int before = planeTable.numMapPlanes;
    FloatPlane(c.normal, c.dist);
    // A request that matches an existing entry leaves the count unchanged and is not kept, so the
    // timed lookups draw only on requests that added to the table.
    if (planeTable.numMapPlanes != before) stored.push_back(c);
  }
  std::mt19937 rng(3);
  // Needs at least one stored plane: with none, size() - 1 would wrap around to a huge index.
  std::uniform_int_distribution<size_t> pick(0, stored.size() - 1);
  std::vector<Request> asks;
  // The requests are drawn before the clock starts, which keeps the random generator out of the
  // figure.
  for (int i = 0; i < lookups; i++) asks.push_back(stored[pick(rng)]);
  found = 0;
  double start = NowSeconds();
  for (Request& r : asks) found += FloatPlane(r.normal, r.dist) >= 0;
  return (NowSeconds() - start) * 1e9 / lookups;
}

// The same measurement on BucketModel, which lives in a local table and leaves the global one
// alone. The generator seed matches the one above.
double BucketLookupNanoseconds(const std::vector<Request>& source, int entries, int lookups) {
  BucketModel table;
  std::vector<Request> stored;
  for (const Request& r : source) {
    if (static_cast<int>(table.planes.size()) >= entries) break;
    size_t before = table.planes.size();
    table.Find(r.normal, r.dist);
    if (table.planes.size() != before) stored.push_back(r);
  }
  std::mt19937 rng(3);
  std::uniform_int_distribution<size_t> pick(0, stored.size() - 1);
  std::vector<Request> asks;
  for (int i = 0; i < lookups; i++) asks.push_back(stored[pick(rng)]);
  long sum = 0;
  double start = NowSeconds();
  for (const Request& r : asks) sum += table.Find(r.normal, r.dist);
  double ns = (NowSeconds() - start) * 1e9 / lookups;
  // Testing the sum gives the lookups' results a use, so the compiler cannot discard the loop as
  // dead code.
  return sum == -1 ? 0 : ns;
}

}  // namespace

int main() {
  const int kPlanes = 100000;
  std::vector<Request> source = MapPlanes(kPlanes, 1);

  ResetPlanes();
  double start = NowSeconds();
  for (Request r : source) FloatPlane(r.normal, r.dist);
  double fill = NowSeconds() - start;
  Print("plane table: %i requests made %i entries in %.1f ms (%.0f ns per request)\n", kPlanes, planeTable.numMapPlanes,
        fill * 1e3, fill * 1e9 / kPlanes);

  // Three times the requests, because many repeat. The axial ones have only 6 directions times
  // 2049 distances, 12,294 distinct planes, so most of the new entries must come from the roughly
  // 100,000 oblique ones.
  std::vector<Request> big = MapPlanes(3 * kPlanes, 2);
  int found10k, found100k;
  double small = LookupNanoseconds(big, 10000, 1000000, found10k);
  double large = LookupNanoseconds(big, 100000, 1000000, found100k);
  Print("plane lookups: %.0f ns per lookup with 10000 entries, %.0f ns with 100000 (ratio %.2f; %i + %i found)\n",
        small, large, large / small, found10k, found100k);

  // A tenth of the lookups used above; the figures still compare, being per lookup.
  double bucketSmall = BucketLookupNanoseconds(big, 10000, 100000);
  double bucketLarge = BucketLookupNanoseconds(big, 100000, 100000);
  Print("1024-bucket search for comparison: %.0f ns with 10000 entries, %.0f ns with 100000 (ratio %.2f)\n",
        bucketSmall, bucketLarge, bucketLarge / bucketSmall);

  // Clips: convex polygons of 4 to 12 corners and planes through them.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1, 1), pos(-4000, 4000), radius(8, 512);
  std::uniform_int_distribution<int> corners(4, 12);
  std::vector<Winding*> polygons;
  std::vector<Request> cuts;
  for (int i = 0; i < 1000; i++) {
    Vec3 n = {unit(rng), unit(rng), unit(rng)};
    // A very short random vector is replaced by a fixed axis, so the basis below is built from a
    // usable direction.
    if (NormalizeVector(n) < 0.1f) n = {0, 0, 1};
    Vec3 right, up, center = {pos(rng), pos(rng), pos(rng)};
    BuildNormalBasis(n, right, up);
    float r = radius(rng);
    int count = corners(rng);
    Winding* w = AllocWinding(count);
    for (int k = 0; k < count; k++) {
      // Corners are spaced evenly on a circle of radius r, with the angle running downward: for
      // count 4 it is 0, then minus a quarter, a half and three quarters of a turn.
      float a = -6.2831853f * k / count;
      w->p[w->numPoints++] =
          VectorAdd(center, VectorAdd(VectorScale(right, r * std::cos(a)), VectorScale(up, r * std::sin(a))));
    }
    polygons.push_back(w);
    Vec3 c = {unit(rng), unit(rng), unit(rng)};
    if (NormalizeVector(c) < 0.1f) c = {1, 0, 0};
    // The offset moves the plane at most r from the center. A plane tilted little against the
    // polygon can still miss it, so some clips yield a single piece.
    cuts.push_back({c, DotProduct(center, c) + r * unit(rng)});
  }
  const int kClips = 1000000;
  long pieces = 0;
  start = NowSeconds();
  for (int i = 0; i < kClips; i++) {
    const Winding* w = polygons[i % 1000];
    // Shifting the cut by one after every 1000 clips pairs each polygon with each cut exactly once
    // in the million: clip 0 uses polygon 0 with cut 0, clip 1000 polygon 0 with cut 1.
    const Request& c = cuts[(i / 1000 + i) % 1000];
    Winding *front, *back;
    ClipWinding(w, c.normal, c.dist, 0.0f, &front, &back);
    // A side with nothing on it comes back null, so the count shows how many clips really split
    // their polygon.
    pieces += (front != nullptr) + (back != nullptr);
    // The pieces belong to the caller and the input polygon is kept for later rounds. Freeing them
    // inside the loop makes the figure include the cost of allocation and release.
    FreeWinding(front);
    FreeWinding(back);
  }
  double clip = NowSeconds() - start;
  Print("winding clips: %i clips in %.1f ms (%.0f ns per clip, %ld pieces)\n", kClips, clip * 1e3, clip * 1e9 / kClips,
        pieces);
  for (Winding* w : polygons) FreeWinding(w);
  return 0;
}
