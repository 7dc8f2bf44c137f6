#include "compiler/tree/splitchoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "compiler/geometry/planes.h"
#include "compiler/geometry/winding.h"
#include "compiler/tree/facebsp.h"

namespace {

// Shorter lists are tested face by face: setting up the counts would cost more than it saves.
constexpr int kTestedFaces = 12;

int CandidateValue(const Plane& plane, int facing, int splits) {
  int value = 5 * facing - 5 * splits;
  if (plane.type < PLANE_NON_AXIAL) value += 5;
  return value;
}

struct FaceBounds {
  Vec3 mins, maxs;
};

// The face's bounds, found once; false when they do not stand for the points: no points, or
// one that is no number.
bool BoundsOf(TreeFace* f, FaceBounds& bounds) {
  if (!f->boundsKnown) {
    f->boundsKnown = true;
    const Winding* w = f->winding;
    f->boundsUsable = w->numPoints > 0;
    if (f->boundsUsable) f->mins = f->maxs = w->p[0];
    for (int i = 0; i < w->numPoints && f->boundsUsable; i++) {
      for (int k = 0; k < 3; k++) {
        float x = w->p[i][k];
        if (!std::isfinite(x)) f->boundsUsable = false;
        f->mins[k] = std::min(f->mins[k], x);
        f->maxs[k] = std::max(f->maxs[k], x);
      }
    }
  }
  bounds = {f->mins, f->maxs};
  return f->boundsUsable;
}

// ClassifyWinding against the plane x[axis] = dist: the dot product with the axis is the
// coordinate itself, so a point is behind or in front by exactly these tests. Since x - dist
// grows with x and falls with dist, a face has a point behind when its least coordinate is
// behind, one in front when its greatest is in front, and each test changes its answer once
// along the dists.
bool Behind(float x, float dist) {
  float d = x - dist;
  return d < -ON_EPSILON;
}
bool InFront(float x, float dist) {
  float d = x - dist;
  return d > ON_EPSILON;
}

// The axis of a plane whose normal is exactly that axis (positive), or -1.
int PositiveAxis(const Plane& plane) {
  for (int k = 0; k < 3; k++) {
    if (plane.normal[k] == 1.0f && plane.normal[(k + 1) % 3] == 0.0f && plane.normal[(k + 2) % 3] == 0.0f) return k;
  }
  return -1;
}

// Bounds in the form the plane test below wants: centre, half size and the largest magnitude on
// each axis, exact in double.
struct BoxExtent {
  double centre[3], half[3], reach[3];
};

BoxExtent ExtentOf(const FaceBounds& b) {
  BoxExtent e;
  for (int k = 0; k < 3; k++) {
    double lo = b.mins[k], hi = b.maxs[k];
    e.centre[k] = 0.5 * (lo + hi);
    e.half[k] = 0.5 * (hi - lo);
    e.reach[k] = std::max(std::fabs(lo), std::fabs(hi));
  }
  return e;
}

struct PlaneTerms {
  double normal[3], absNormal[3], dist, absDist;
  explicit PlaneTerms(const Plane& p) : dist(p.dist), absDist(std::fabs(static_cast<double>(p.dist))) {
    for (int k = 0; k < 3; k++) {
      normal[k] = p.normal[k];
      absNormal[k] = std::fabs(normal[k]);
    }
  }
};

// False when no point within the bounds can lie both more than ON_EPSILON in front of the plane
// and more than ON_EPSILON behind it, however the float dot product rounds: the margin is far
// wider than the rounding error of three products, two sums and the subtraction of dist.
bool MayCross(const BoxExtent& e, const PlaneTerms& p) {
  double d = -p.dist, radius = 0, magnitude = p.absDist;
  for (int k = 0; k < 3; k++) {
    d += p.normal[k] * e.centre[k];
    radius += p.absNormal[k] * e.half[k];
    magnitude += p.absNormal[k] * e.reach[k];
  }
  double band = radius + 1e-6 * magnitude + 1e-30;
  return d + band > ON_EPSILON && d - band < -ON_EPSILON;
}

// The sorted dists of the candidates on one axis, with a table from a coordinate to the first
// dist at or above it. A search starts from the table's guess and walks to the exact answer, a
// few dists away, so every face costs a few tests instead of a binary search.
class SortedDists {
 public:
  explicit SortedDists(std::vector<float> dists) : dists_(std::move(dists)) {
    const size_t m = dists_.size();
    lo_ = dists_.front();
    double range = static_cast<double>(dists_.back()) - lo_;
    cells_ = 2 * m;
    scale_ = range > 0 ? static_cast<double>(cells_) / range : 0;
    first_.resize(cells_ + 1);
    size_t i = 0;
    for (size_t c = 0; c <= cells_; c++) {
      while (i < m && (static_cast<double>(dists_[i]) - lo_) * scale_ < static_cast<double>(c)) i++;
      first_[c] = i;
    }
  }
  size_t size() const { return dists_.size(); }

  // The first index whose dist passes the test, for a test that fails up to some dist and passes
  // from there on; x is the coordinate the answer lies near.
  template <typename Test>
  size_t FirstPassing(float x, Test test) const {
    const size_t m = dists_.size();
    // Index m stands for "none passes", so it passes.
    auto passes = [&](size_t i) { return i == m || test(dists_[i]); };
    size_t at = Guess(x);
    for (int step = 0; step < 8; step++) {
      if (!passes(at)) {
        at++;
      } else if (at == 0 || !passes(at - 1)) {
        return at;
      } else {
        at--;
      }
    }
    return static_cast<size_t>(
        std::partition_point(dists_.begin(), dists_.end(), [&test](float d) { return !test(d); }) - dists_.begin());
  }

 private:
  size_t Guess(float x) const {
    double cell = (static_cast<double>(x) - lo_) * scale_;
    if (!(cell > 0)) return 0;
    if (cell >= static_cast<double>(cells_)) return dists_.size();
    return first_[static_cast<size_t>(cell)];
  }

  std::vector<float> dists_;
  std::vector<size_t> first_;
  double lo_ = 0, scale_ = 0;
  size_t cells_ = 0;
};

// For the candidates on one axis, the number of faces each one crosses: a face has a point
// behind for every dist from some index on, and a point in front for every dist up to some
// index, so it is crossed by the candidates between the two.
std::vector<int> CountAxialCrossings(const SortedDists& dists, const std::vector<FaceBounds>& bounds, int axis) {
  const size_t m = dists.size();
  std::vector<int> crossings(m + 1, 0);
  for (const FaceBounds& b : bounds) {
    float least = b.mins[axis], greatest = b.maxs[axis];
    size_t behindFrom = dists.FirstPassing(least, [least](float d) { return Behind(least, d); });
    size_t inFrontUpTo = dists.FirstPassing(greatest, [greatest](float d) { return !InFront(greatest, d); });
    if (behindFrom < inFrontUpTo) {
      crossings[behindFrom]++;
      crossings[inFrontUpTo]--;
    }
  }
  for (size_t i = 1; i < m; i++) crossings[i] += crossings[i - 1];
  crossings.resize(m);
  return crossings;
}

// A bounding-volume tree over the faces' bounds: a plane passes over every group of faces whose
// joint bounds keep clear of it.
class BoundsTree {
 public:
  explicit BoundsTree(const std::vector<FaceBounds>& bounds) : bounds_(bounds), order_(bounds.size()) {
    extents_.reserve(bounds.size());
    for (const FaceBounds& b : bounds) extents_.push_back(ExtentOf(b));
    for (size_t i = 0; i < order_.size(); i++) order_[i] = static_cast<int>(i);
    if (!order_.empty()) Build(0, static_cast<int>(order_.size()));
  }

  // Calls test(face) for every face whose own bounds may cross the plane.
  template <typename Test>
  void Visit(const PlaneTerms& plane, Test test) const {
    if (groups_.empty()) return;
    // Median splits keep the depth near log2(faces / kGroupFaces): far below the room here.
    int stack[128];
    int depth = 0;
    stack[depth++] = 0;
    while (depth > 0) {
      const Group& g = groups_[static_cast<size_t>(stack[--depth])];
      if (!MayCross(g.extent, plane)) continue;
      if (g.children[0] < 0) {
        for (int k = g.first; k < g.end; k++) {
          int face = order_[static_cast<size_t>(k)];
          if (MayCross(extents_[static_cast<size_t>(face)], plane)) test(face);
        }
        continue;
      }
      stack[depth++] = g.children[1];
      stack[depth++] = g.children[0];
    }
  }

 private:
  static constexpr int kGroupFaces = 8;
  struct Group {
    BoxExtent extent;
    int first, end;   // faces order_[first, end)
    int children[2];  // -1: a group of faces
  };

  float Centre(int face, int axis) const {
    const FaceBounds& b = bounds_[static_cast<size_t>(face)];
    return 0.5f * b.mins[axis] + 0.5f * b.maxs[axis];
  }

  // Groups order_[first, end), split at the median centre along the widest spread of centres.
  int Build(int first, int end) {
    Group g;
    g.first = first;
    g.end = end;
    g.children[0] = g.children[1] = -1;
    FaceBounds box;
    ResetBounds(box.mins, box.maxs);
    Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
    for (int k = first; k < end; k++) {
      int face = order_[static_cast<size_t>(k)];
      const FaceBounds& b = bounds_[static_cast<size_t>(face)];
      for (int a = 0; a < 3; a++) {
        box.mins[a] = std::min(box.mins[a], b.mins[a]);
        box.maxs[a] = std::max(box.maxs[a], b.maxs[a]);
        lo[a] = std::min(lo[a], Centre(face, a));
        hi[a] = std::max(hi[a], Centre(face, a));
      }
    }
    g.extent = ExtentOf(box);
    int index = static_cast<int>(groups_.size());
    groups_.push_back(g);
    if (end - first <= kGroupFaces) return index;
    int axis = 0;
    for (int a = 1; a < 3; a++) {
      if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    }
    int mid = first + (end - first) / 2;
    std::nth_element(order_.begin() + first, order_.begin() + mid, order_.begin() + end, [this, axis](int x, int y) {
      float cx = Centre(x, axis), cy = Centre(y, axis);
      return cx < cy || (cx == cy && x < y);
    });
    int left = Build(first, mid);
    int right = Build(mid, end);
    groups_[static_cast<size_t>(index)].children[0] = left;
    groups_[static_cast<size_t>(index)].children[1] = right;
    return index;
  }

  const std::vector<FaceBounds>& bounds_;
  std::vector<BoxExtent> extents_;
  std::vector<int> order_;
  std::vector<Group> groups_;
};

// Below this many plane-face tests a plain walk over the faces is cheaper than the tree.
constexpr long kWalkedTests = 4096;

}  // namespace

std::vector<SplitCandidate> ScoreSplitCandidatesByTesting(TreeFace* faces) {
  std::vector<SplitCandidate> candidates;
  for (TreeFace* f = faces; f; f = f->next) f->checked = false;
  for (TreeFace* f = faces; f; f = f->next) {
    if (f->checked) continue;
    const Plane& plane = planeTable.mapPlanes[f->planeNum];
    int facing = 0, splits = 0;
    for (TreeFace* g = faces; g; g = g->next) {
      if (g->planeNum == f->planeNum) {
        facing++;
        g->checked = true;
        continue;
      }
      if (ClassifyWinding(g->winding, plane.normal, plane.dist) == SIDE_CROSS) splits++;
    }
    candidates.push_back({f, facing, splits, CandidateValue(plane, facing, splits)});
  }
  return candidates;
}

namespace {

// The distinct planes of a node's faces as candidates, in the order of their first face, each
// with its count of facing faces: candidateOf[i] is the candidate of face i, and
// members[firstMember[c], firstMember[c + 1]) are the faces of candidate c.
struct CandidateTable {
  std::vector<SplitCandidate> candidates;
  std::vector<int> candidateOf;
  std::vector<int> firstMember, members;
};

CandidateTable CandidatesByPlane(const std::vector<TreeFace*>& list) {
  const int n = static_cast<int>(list.size());
  CandidateTable table;
  std::vector<SplitCandidate>& candidates = table.candidates;
  table.candidateOf.resize(static_cast<size_t>(n));
  // Plane number -> candidate, open addressing in a table at least twice the faces.
  int bits = 4;
  while ((size_t{1} << bits) < 2 * static_cast<size_t>(n)) bits++;
  const size_t size = size_t{1} << bits;
  std::vector<std::pair<int, int>> slots(size, {-1, -1});
  for (int i = 0; i < n; i++) {
    int planeNum = list[i]->planeNum;
    size_t at = static_cast<size_t>((static_cast<uint64_t>(planeNum) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (slots[at].first != -1 && slots[at].first != planeNum) at = (at + 1) & (size - 1);
    if (slots[at].first == -1) {
      slots[at] = {planeNum, static_cast<int>(candidates.size())};
      candidates.push_back({list[i], 0, 0, 0});
    }
    table.candidateOf[i] = slots[at].second;
    candidates[static_cast<size_t>(slots[at].second)].facing++;
  }
  table.firstMember.assign(candidates.size() + 1, 0);
  table.members.resize(static_cast<size_t>(n));
  for (size_t c = 0; c < candidates.size(); c++) table.firstMember[c + 1] = table.firstMember[c] + candidates[c].facing;
  std::vector<int> next(table.firstMember.begin(), table.firstMember.end() - 1);
  for (int i = 0; i < n; i++) table.members[next[table.candidateOf[i]]++] = i;
  return table;
}

// Sets the splits of the axial candidates, all counts of one axis at once (the candidate's own
// faces still counted among them); returns each candidate's positive axis, -1 when it has none.
std::vector<int> CountAxialSplits(std::vector<SplitCandidate>& candidates, const std::vector<FaceBounds>& bounds) {
  std::vector<int> axisOf(candidates.size());
  std::vector<std::pair<float, int>> onAxis[3];
  for (size_t c = 0; c < candidates.size(); c++) {
    const Plane& plane = planeTable.mapPlanes[candidates[c].face->planeNum];
    axisOf[c] = PositiveAxis(plane);
    if (axisOf[c] >= 0) onAxis[axisOf[c]].emplace_back(plane.dist, static_cast<int>(c));
  }
  for (int axis = 0; axis < 3; axis++) {
    if (onAxis[axis].empty()) continue;
    std::sort(onAxis[axis].begin(), onAxis[axis].end());
    std::vector<float> dists;
    for (const auto& [dist, c] : onAxis[axis]) dists.push_back(dist);
    std::vector<int> crossings = CountAxialCrossings(SortedDists(dists), bounds, axis);
    for (size_t i = 0; i < dists.size(); i++)
      candidates[static_cast<size_t>(onAxis[axis][i].second)].splits = crossings[i];
  }
  return axisOf;
}

// The plane's own faces never count as split: takes those the axial count included away again.
void UncountOwnFaces(SplitCandidate& candidate, size_t c, int axis, const Plane& plane, const CandidateTable& table,
                     const std::vector<FaceBounds>& bounds) {
  for (int m = table.firstMember[c]; m < table.firstMember[c + 1]; m++) {
    const FaceBounds& b = bounds[table.members[m]];
    if (Behind(b.mins[axis], plane.dist) && InFront(b.maxs[axis], plane.dist)) candidate.splits--;
  }
}

// A plane that is not axial: classifies the faces its bounds test cannot rule out, through the
// bounds tree when there is one.
void CountNonAxialSplits(SplitCandidate& candidate, size_t c, const Plane& plane, const std::vector<TreeFace*>& list,
                         const std::vector<FaceBounds>& bounds, const CandidateTable& table, const BoundsTree* tree) {
  auto test = [&](int i) {
    if (table.candidateOf[i] == static_cast<int>(c)) return;
    if (ClassifyWinding(list[i]->winding, plane.normal, plane.dist) == SIDE_CROSS) candidate.splits++;
  };
  PlaneTerms terms(plane);
  if (tree) {
    tree->Visit(terms, test);
    return;
  }
  for (size_t i = 0; i < list.size(); i++) {
    if (MayCross(ExtentOf(bounds[i]), terms)) test(static_cast<int>(i));
  }
}

}  // namespace

std::vector<SplitCandidate> ScoreSplitCandidates(TreeFace* faces) {
  std::vector<TreeFace*> list;
  std::vector<FaceBounds> bounds;
  for (TreeFace* f = faces; f; f = f->next) {
    FaceBounds b;
    if (!BoundsOf(f, b)) return ScoreSplitCandidatesByTesting(faces);
    list.push_back(f);
    bounds.push_back(b);
  }
  CandidateTable table = CandidatesByPlane(list);
  std::vector<SplitCandidate>& candidates = table.candidates;
  std::vector<int> axisOf = CountAxialSplits(candidates, bounds);

  long nonAxial = 0;
  for (int axis : axisOf) nonAxial += axis < 0;
  std::unique_ptr<BoundsTree> tree;
  if (nonAxial * static_cast<long>(list.size()) > kWalkedTests) tree = std::make_unique<BoundsTree>(bounds);

  for (size_t c = 0; c < candidates.size(); c++) {
    SplitCandidate& candidate = candidates[c];
    const Plane& plane = planeTable.mapPlanes[candidate.face->planeNum];
    if (axisOf[c] >= 0) {
      UncountOwnFaces(candidate, c, axisOf[c], plane, table, bounds);
    } else {
      CountNonAxialSplits(candidate, c, plane, list, bounds, table, tree.get());
    }
    candidate.value = CandidateValue(plane, candidate.facing, candidate.splits);
  }
  for (TreeFace* f : list) f->checked = true;
  return std::move(table.candidates);
}

TreeFace* BestSplitCandidate(const std::vector<SplitCandidate>& candidates) {
  int bestValue = -99999;
  TreeFace* best = nullptr;
  for (const SplitCandidate& c : candidates) {
    if (c.value > bestValue) {
      bestValue = c.value;
      best = c.face;
    }
  }
  return best;
}

TreeFace* ChooseSplitFace(TreeFace* faces) {
  int count = 0;
  for (TreeFace* f = faces; f && count < kTestedFaces; f = f->next) count++;
  if (count < kTestedFaces) return BestSplitCandidate(ScoreSplitCandidatesByTesting(faces));
  return BestSplitCandidate(ScoreSplitCandidates(faces));
}

int ClassifyTreeFace(TreeFace* face, const Plane& plane) {
  int axis = PositiveAxis(plane);
  FaceBounds b;
  if (axis < 0 || !BoundsOf(face, b)) return ClassifyWinding(face->winding, plane.normal, plane.dist);
  bool behind = Behind(b.mins[axis], plane.dist), inFront = InFront(b.maxs[axis], plane.dist);
  if (behind && inFront) return SIDE_CROSS;
  if (behind) return SIDE_BACK;
  if (inFront) return SIDE_FRONT;
  return SIDE_ON;
}
