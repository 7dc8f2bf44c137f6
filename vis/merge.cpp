/*
 * Shrinks the portal graph in place by joining clusters and then portals. A join moves one
 * cluster's portals into the other's lists, flags the portals between the two as removed, and
 * leaves a merged link behind. Removed portals are not erased from the portal array, so loops over
 * portals have to test the flag. Clusters must be joined before portals, because two portals can
 * only become one when they lead to the same cluster, and redirection after each cluster join is
 * what makes their leaf numbers agree.
 */
#include "vis/merge.h"

#include <cmath>
#include <vector>

#include "common/console.h"

namespace {

constexpr float kConcaveEpsilon = 0.2f;
constexpr float kPointEpsilon = 0.1f;
constexpr float kStraightEpsilon = 0.005f;

bool AnyPointInFront(const VisWinding& w, const VisPlane& plane) {
  for (int i = 0; i < w.numpoints; i++)
    if (VisDot(w.points[i], plane.normal) - plane.dist > kConcaveEpsilon) return true;
  return false;
}

// Elements of a's list not leading to b, then b's not leading to a; the ones left out are
// removed. Returns false, changing nothing, when the union would not fit a list.
bool JoinLists(VisLeaf& a, int aNum, VisLeaf& b, int bNum, bool apply) {
  // The buffer has room for two full lists, so the size is tested after collecting. Lists of 3 and
  // 4 portals with one connecting portal in each give 2 + 3 = 5.
  VisPortal* joined[2 * MAX_PORTALS_ON_LEAF];
  int count = 0;
  for (int k = 0; k < a.numportals; k++) {
    VisPortal* p = a.portals[k];
    if (p->leaf == bNum) {
      if (apply) p->removed = 1;
    } else {
      joined[count++] = p;
    }
  }
  for (int k = 0; k < b.numportals; k++) {
    VisPortal* p = b.portals[k];
    if (p->leaf == aNum) {
      if (apply) p->removed = 1;
    } else {
      joined[count++] = p;
    }
  }
  if (count > MAX_PORTALS_ON_LEAF) return false;
  if (apply) {
    for (int k = 0; k < count; k++) b.portals[k] = joined[k];
    b.numportals = count;
  }
  return true;
}

VisVec Sub(const VisVec& a, const VisVec& b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}}; }

VisVec Cross(const VisVec& a, const VisVec& b) {
  return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}

VisVec Normalized(VisVec v) {
  float length = std::sqrt(VisDot(v, v));
  // A zero vector is returned unchanged instead of being divided by zero.
  if (length != 0) {
    float inv = 1.0f / length;
    for (float& c : v.v) c *= inv;
  }
  return v;
}

}  // namespace

// Each portal's plane bounds the joined cluster, so a point of the other portal lying more than
// 0.2 in front of it shows the union is not convex. A point 0.15 in front is tolerated.
bool WindingsFormConcavity(const VisWinding* w1, const VisWinding* w2, const VisPlane& plane1, const VisPlane& plane2) {
  if (!w1 || !w2) return false;
  return AnyPointInFront(*w1, plane2) || AnyPointInFront(*w2, plane1);
}

bool TryJoinLeaves(int a, int b) {
  VisData& d = visdata;
  if (a == b) return false;
  VisLeaf* lists[2][2] = {{&d.faceLeafs[static_cast<size_t>(a)], &d.leafs[static_cast<size_t>(a)]},
                          {&d.faceLeafs[static_cast<size_t>(b)], &d.leafs[static_cast<size_t>(b)]}};
  for (VisLeaf* la : lists[0]) {
    for (int i = 0; i < la->numportals; i++) {
      const VisPortal* p1 = la->portals[i];
      // Portals between the two clusters disappear in the join, so they do not count against
      // convexity.
      if (p1->leaf == b) continue;
      for (VisLeaf* lb : lists[1]) {
        for (int j = 0; j < lb->numportals; j++) {
          const VisPortal* p2 = lb->portals[j];
          if (p2->leaf == a) continue;
          if (WindingsFormConcavity(p1->winding.get(), p2->winding.get(), p1->plane, p2->plane)) return false;
        }
      }
    }
  }
  // A union too large for one list is refused rather than overrunning it.
  if (!JoinLists(*lists[0][0], a, *lists[1][0], b, false) || !JoinLists(*lists[0][1], a, *lists[1][1], b, false))
    return false;
  // Both pairs of lists have passed the dry run before either is changed, since applying sets
  // removed flags as it goes. The union ends up in b, and a keeps only its link to b.
  JoinLists(*lists[0][0], a, *lists[1][0], b, true);
  JoinLists(*lists[0][1], a, *lists[1][1], b, true);
  d.leafs[static_cast<size_t>(a)].merged = b;
  d.faceLeafs[static_cast<size_t>(a)].merged = b;
  return true;
}

// Follows merged links to a cluster that is still alive, marked by a negative value. If 2 was
// merged into 5 and 5 into 7, a portal leading to 2 now leads to 7.
void RedirectMergedPortals() {
  VisData& d = visdata;
  for (VisPortal& p : d.portals) {
    if (p.removed) continue;
    while (d.leafs[static_cast<size_t>(p.leaf)].merged >= 0) p.leaf = d.leafs[static_cast<size_t>(p.leaf)].merged;
  }
}

void MergeConvexLeaves() {
  VisData& d = visdata;
  int total = 0;
  for (;;) {
    int joins = 0;
    for (int i = 0; i < d.portalclusters; i++) {
      VisLeaf& leaf = d.leafs[static_cast<size_t>(i)];
      if (leaf.merged >= 0) continue;
      for (int k = 0; k < leaf.numportals; k++) {
        const VisPortal* p = leaf.portals[k];
        // A hint portal keeps its two clusters from being joined through it.
        if (p->removed || p->hint || p->leaf == i) continue;
        if (TryJoinLeaves(i, p->leaf)) {
          // Later checks compare leaf numbers directly, so portals must stop naming the absorbed
          // cluster before the next join is tried. Cluster i is now gone as well, hence the break.
          RedirectMergedPortals();
          joins++;
          break;
        }
      }
    }
    total += joins;
    // A union can be joined with clusters already passed in this sweep, so sweeps repeat until one
    // joins nothing. Each join uses up a cluster, which bounds the loop.
    if (!joins) break;
  }
  Print("%6d leaves merged\n", total);
}

// Looks for an edge the two polygons share in opposite directions, checks the corners at both of
// its ends, and then strings the remaining points together.
std::unique_ptr<VisWinding> TryJoinPortalWindings(const VisWinding& f1, const VisWinding& f2, const VisVec& normal) {
  int n = f1.numpoints;
  int m = f2.numpoints;
  int i = 0;
  int j = 0;
  bool found = false;
  for (i = 0; i < n && !found; i++) {
    const VisVec& p1 = f1.points[i];
    const VisVec& p2 = f1.points[(i + 1) % n];
    for (j = 0; j < m; j++) {
      const VisVec& p3 = f2.points[j];
      const VisVec& p4 = f2.points[(j + 1) % m];
      int k = 0;
      for (; k < 3; k++) {
        if (std::fabs(p1.v[k] - p4.v[k]) > kPointEpsilon) break;
        if (std::fabs(p2.v[k] - p3.v[k]) > kPointEpsilon) break;
      }
      if (k == 3) {
        found = true;
        break;
      }
    }
    // Leaving here keeps i at the shared edge; the loop's own increment would move it one past.
    if (found) break;
  }
  if (!found) return nullptr;

  const VisVec& p1 = f1.points[i];
  const VisVec& p2 = f1.points[(i + 1) % n];

  // Tests the corner at p1, where the outline passes from f1 to f2. A next point outside f1's edge
  // makes the union concave; one within 0.005 makes the corner straight, and its point is dropped.
  VisVec edgeNormal = Normalized(Cross(normal, Sub(p1, f1.points[(i + n - 1) % n])));
  float dot = VisDot(Sub(f2.points[(j + 2) % m], p1), edgeNormal);
  if (dot > kStraightEpsilon) return nullptr;
  bool keep1 = dot < -kStraightEpsilon;

  edgeNormal = Normalized(Cross(normal, Sub(f1.points[(i + 2) % n], p2)));
  dot = VisDot(Sub(f2.points[(j + m - 1) % m], p2), edgeNormal);
  if (dot > kStraightEpsilon) return nullptr;
  bool keep2 = dot < -kStraightEpsilon;

  // The first loop adds f1 without p1 and the second f2 without p3, so each shared point is added
  // at most once. Two equal squares side by side have straight corners at both ends and give 2 + 2
  // = 4 points.
  std::unique_ptr<VisWinding> result = NewWinding(n + m);
  for (int k = (i + 1) % n; k != i; k = (k + 1) % n) {
    if (k == (i + 1) % n && !keep2) continue;
    result->points[result->numpoints++] = f1.points[k];
  }
  for (int l = (j + 1) % m; l != j; l = (l + 1) % m) {
    if (l == (j + 1) % m && !keep1) continue;
    result->points[result->numpoints++] = f2.points[l];
  }
  return result;
}

void MergeCoplanarPortals() {
  VisData& d = visdata;
  int joins = 0;
  int hintJoins = 0;
  for (int i = 0; i < d.portalclusters; i++) {
    VisLeaf& leaf = d.leafs[static_cast<size_t>(i)];
    if (leaf.merged >= 0) continue;
    bool restart = true;
    // The scan starts over after a join, because the larger p1 may now share an edge with a portal
    // that did not fit before. It ends because each join removes a portal.
    while (restart) {
      restart = false;
      for (int k = 0; k < leaf.numportals && !restart; k++) {
        VisPortal* p1 = leaf.portals[k];
        if (p1->removed) continue;
        for (int l = k + 1; l < leaf.numportals; l++) {
          VisPortal* p2 = leaf.portals[l];
          if (p2->removed || p2->leaf != p1->leaf) continue;
          // A directed portal's plane faces away from the way its points wind; the join needs the
          // facing for which normal x edge points out of the polygon.
          VisVec facing{{-p1->plane.normal.v[0], -p1->plane.normal.v[1], -p1->plane.normal.v[2]}};
          std::unique_ptr<VisWinding> w = TryJoinPortalWindings(*p1->winding, *p2->winding, facing);
          if (!w) continue;
          p1->winding = std::move(w);
          // Counted before p1 takes over p2's hint, or a join of a plain portal with a hint portal
          // would count too.
          if (p1->hint && p2->hint) hintJoins++;
          p1->hint = p1->hint || p2->hint;
          // The flow culls by origin and radius, which have to cover the enlarged winding.
          SetPortalBounds(*p1);
          p2->removed = 1;
          joins++;
          restart = true;
          break;
        }
      }
    }
  }
  Print("%6d portals merged\n", joins);
  Print("%6d hint portals merged\n", hintJoins);
}
