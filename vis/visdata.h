// The records of the visibility stage: directed portals, clusters (leafs), their windings and
// planes, the bit vectors, and the process-wide stage state that every pass reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

constexpr int MAX_PORTALS_ON_LEAF = 128;
constexpr int MAX_POINTS_ON_VIS_WINDING = 64;

constexpr int STATUS_NONE = 0;
constexpr int STATUS_WORKING = 1;
constexpr int STATUS_DONE = 2;

struct VisVec {
  float v[3];
};

inline float VisDot(const VisVec& a, const VisVec& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }

struct VisPlane {
  VisVec normal;
  float dist;
};

// A convex polygon of at most 64 points.
struct VisWinding {
  int numpoints = 0;
  VisVec points[MAX_POINTS_ON_VIS_WINDING];
};

// The smallest axis-aligned box around a winding's points.
struct VisBounds {
  float mins[3];
  float maxs[3];
};
VisBounds WindingBounds(const VisWinding& w);

// Bit vectors are arrays of 64-bit words; element n is bit n % 64 of word n / 64, which on
// disk order (least significant bit first, little-endian) is bit n % 8 of byte n / 8.
using VisWord = uint64_t;

// The bit vectors of every portal are large (the square of the portal count): made with a size,
// they are left as calloc gives them, zero and untouched, and loading the portals then writes
// their pages first in pieces on the workers instead of one thread zeroing them all. Shrinking
// such a vector and growing it again would keep the old words: make a new one instead.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  void construct(U*) noexcept {}  // every block comes from calloc, zero already
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};
using VisWords = std::vector<VisWord, ZeroedAllocator<VisWord>>;

inline bool TestBit(const VisWord* bits, int n) { return (bits[n >> 6] >> (n & 63)) & 1; }
inline void SetBit(VisWord* bits, int n) { bits[n >> 6] |= VisWord(1) << (n & 63); }

// Number of set bits among bits 0 .. n - 1.
int CountSetBits(const VisWord* bits, int n);

// One passage: the portals seen through an entry portal and one portal of the cluster behind
// it. Only the window of words that can be non-zero is stored.
struct Passage {
  int firstWord = 0;
  std::vector<VisWord> words;
  VisWord Word(int w) const {
    int k = w - firstWord;
    return (k >= 0 && k < static_cast<int>(words.size())) ? words[static_cast<size_t>(k)] : 0;
  }
};

struct VisPortal {
  int hint = 0;
  int removed = 0;
  VisPlane plane{};  // points into the leaf that the portal leads to
  int leaf = 0;
  VisVec origin{};
  float radius = 0;
  VisBounds bounds{};  // of the winding
  std::unique_ptr<VisWinding> winding;
  // Published with release once vis is complete; read with acquire.
  std::atomic<int> status{STATUS_NONE};
  int mightSeeCount = 0;
  std::vector<Passage> passages;  // one per live portal of the leaf it leads to, in list order
};

struct VisLeaf {
  int numportals = 0;
  int merged = -1;
  VisPortal* portals[MAX_PORTALS_ON_LEAF] = {};
};

struct VisOptions {
  bool fastvis = false;
  bool merge = false;
  bool nopassage = false;
  bool nosort = false;
  bool saveprt = false;
  int testlevel = 0;
  std::string inputBase;   // -tmpin: "/tmp" before the level and portal paths
  std::string outputBase;  // -tmpout: kept, nothing uses it
};

struct VisData {
  VisOptions options;
  int portalclusters = 0;
  int numportals = 0;  // portal records; there are 2 x numportals directed portals
  int numfaces = 0;
  int portalBytes = 0;
  int portalWords = 0;  // VisWord words per portal vector
  int rowBytes = 0;
  float extent = 0;  // the largest coordinate magnitude of any portal point
  long long visdatasize = 0;

  std::vector<VisPortal> portals;  // 2 x numportals
  std::vector<VisLeaf> leafs;      // portalclusters
  std::vector<VisPortal> faces;
  std::vector<VisLeaf> faceLeafs;

  // Flood (might-see) and vis (can-see) vectors of every directed portal, portalWords each.
  VisWords floodBits;
  VisWords visBits;

  // Every portal's points one after another, portal n's from pointStart[n] up to
  // pointStart[n + 1], for the passes that test many portals against each other.
  std::vector<VisVec> packedPoints;
  std::vector<int> pointStart;

  std::vector<int> sorted;     // processing order: portal numbers
  std::vector<int> rank;       // position of each portal in sorted
  std::vector<int> rowCounts;  // per cluster: the count of visible clusters its row gave

  int NumDirected() const { return 2 * numportals; }
  int Index(const VisPortal* p) const { return static_cast<int>(p - portals.data()); }
  VisWord* Flood(int n) { return floodBits.data() + static_cast<size_t>(n) * portalWords; }
  VisWord* Vis(int n) { return visBits.data() + static_cast<size_t>(n) * portalWords; }
};

extern VisData& visdata;

// Back to the start state, with the default options.
void ResetVisData();

// A zero-filled winding with room for that many points; more than 64 is fatal.
std::unique_ptr<VisWinding> NewWinding(int points);

// normal = normalise((p0 - p1) x (p2 - p1)), dist = dot(p0, normal).
VisPlane PlaneFromPortalWinding(const VisWinding& w);
// origin = mean of the points, radius = largest distance from it; bounds = the box of the points.
void SetPortalBounds(VisPortal& p);

// Sizes of the bit vectors for a portal record count and a cluster count.
int PortalBytesFor(int numportals);
int RowBytesFor(int clusters);
