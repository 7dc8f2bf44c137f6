/*
 * Turns brush sides into draw surfaces, then cuts those surfaces to size. ClipSidesIntoTree first
 * has CullSides mark sides that another brush hides or doubles, then sends a copy of each winding
 * down the tree and draws from the hull of what reaches leafs that are not opaque.
 * SubdivideDrawSurfs works on the surfaces this leaves in drawSurfTable, emptying each one it cuts
 * and appending the pieces. Cull counts and the reversed sides made for fog are kept in
 * surfaceState, so they outlast the calls. Windings are freed by hand: a function that takes one
 * must free it or pass it on.
 */
#include "compiler/surfaces/sides.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/tree/tree.h"

namespace {

// The tolerance is per axis, so points up to 0.1 apart on all three axes at once still match.
bool PointsClose(const Vec3& a, const Vec3& b) {
  for (int k = 0; k < 3; k++) {
    if (std::fabs(a[k] - b[k]) > 0.1f) return false;
  }
  return true;
}

// Touching bounds count as overlapping: boxes spanning 0 to 64 and 64 to 128 pass, which lets
// faces pressed against each other reach the culling tests.
bool Overlap(const Brush* a, const Brush* b) {
  for (int k = 0; k < 3; k++) {
    if (a->mins[k] > b->maxs[k] || b->mins[k] > a->maxs[k]) return false;
  }
  return true;
}

// A side like this can't stand in for the face it coincides with, so it never causes that face to
// be culled.
bool TranslucentOrNodraw(const BrushSide& s) {
  return (s.contentFlags & CONTENTS_TRANSLUCENT) || (s.surfaceFlags & SURF_NODRAW);
}

// True when the two windings have the same points, walking either way.
bool WindingsCoincide(const Winding* w1, const Winding* w2) {
  // One count serves both windings, so the caller must have checked that they have equally many
  // points.
  int n = w1->numPoints;
  int match = -1;
  for (int k = 0; k < n; k++) {
    if (VectorsEqual(w1->p[0], w2->p[k])) {
      match = k;
      break;
    }
  }
  // Point 0 of the first winding anchors the comparison; its neighbour then decides which way to
  // walk the second.
  if (match < 0) return false;
  int direction;
  if (PointsClose(w1->p[1], w2->p[(match + 1) % n]))
    direction = 1;
  else if (PointsClose(w1->p[1], w2->p[(match + n - 1) % n]))
    direction = -1;
  else
    return false;
  for (int i = 0; i < n; i++) {
    // The double modulo keeps the index in range when walking backwards: with n = 4, match = 1 and
    // direction = -1 the indexes are 1, 0, 3, 2.
    int k = ((match + direction * i) % n + n) % n;
    if (!PointsClose(w1->p[i], w2->p[k])) return false;
  }
  return true;
}

void CullCoincidentSides(Brush* b1, Brush* b2) {
  for (int i = 0; i < b1->sideCount; i++) {
    BrushSide& s1 = b1->sides[i];
    if (!s1.winding || !s1.shader) continue;
    for (int j = 0; j < b2->sideCount; j++) {
      BrushSide& s2 = b2->sides[j];
      if (!s2.winding || !s2.shader || s2.winding->numPoints != s1.winding->numPoints) continue;
      if (s1.culled && s2.culled) continue;
      // The two facings of a plane differ only in the lowest bit of their number, so 6 and 7 both
      // become 7 and sides facing either way are compared.
      if ((s1.planeNum | 1) != (s2.planeNum | 1)) continue;
      if (!WindingsCoincide(s1.winding, s2.winding)) continue;
      if (!s1.culled && !TranslucentOrNodraw(s2)) {
        s1.culled = true;
        surfaceState.cull.coincident++;
      }
      // Two sides facing the same way are duplicates, and one must stay to be drawn. Sides facing
      // opposite ways go on, so both can be culled.
      if (s1.planeNum == s2.planeNum && s1.culled) continue;
      if (!s2.culled && !TranslucentOrNodraw(s1)) {
        s2.culled = true;
        surfaceState.cull.coincident++;
      }
    }
  }
}

}  // namespace

CullCounts LastCullCounts() { return surfaceState.cull; }

bool SideInsideBrush(BrushSide* side, const Brush* brush) {
  // This returns true without setting culled, so a true result alone doesn't mean the side was
  // culled.
  if (!side->winding || !side->shader) return true;
  if (side->culled || (brush->contentFlags & CONTENTS_TRANSLUCENT)) return false;
  for (int i = 0; i < brush->sideCount; i++) {
    const BrushSide& other = brush->sides[i];
    // Culling needs every side of the brush to pass, so a single nodraw side keeps the face.
    if (other.surfaceFlags & SURF_NODRAW) return false;
    const Plane& plane = planeTable.mapPlanes[other.planeNum];
    int s = ClassifyWinding(side->winding, plane.normal, plane.dist);
    // A face lying on the plane passes like one behind it, so a face flush against the brush can
    // be hidden too.
    if (s == SIDE_FRONT || s == SIDE_CROSS) return false;
  }
  side->culled = true;
  surfaceState.cull.hidden++;
  return true;
}

void CullSides(Entity* ent) {
  PrintMessage(MSG_VERBOSE, "----- CullSides -----\n");
  surfaceState.cull = {};
  std::vector<Brush*> brushes;
  for (Brush* b = ent->brushes; b; b = b->next) {
    // A brush without sides would hide any face tested against it, since SideInsideBrush would
    // have no plane to reject the face.
    if (b->sideCount > 0) brushes.push_back(b);
  }
  // Pairs in list order (each brush with every later one): culling depends on that order. The
  // overlapping pairs are found by a sweep along X, then visited in that same order.
  int n = static_cast<int>(brushes.size());
  std::vector<int> byX(n);
  for (int i = 0; i < n; i++) byX[i] = i;
  std::stable_sort(byX.begin(), byX.end(), [&](int a, int b) { return brushes[a]->mins[0] < brushes[b]->mins[0]; });
  std::vector<std::pair<int, int>> pairs;
  for (int a = 0; a < n; a++) {
    const Brush* first = brushes[byX[a]];
    // Brushes are sorted by their low X, so once one starts past the end of the first, all later
    // ones do too.
    for (int b = a + 1; b < n && brushes[byX[b]]->mins[0] <= first->maxs[0]; b++) {
      // Storing the lower list index first lets the sort below restore list order: (0,1), (0,2),
      // (1,2).
      if (Overlap(first, brushes[byX[b]])) pairs.emplace_back(std::min(byX[a], byX[b]), std::max(byX[a], byX[b]));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  for (const auto& [i, j] : pairs) {
    Brush* b1 = brushes[i];
    Brush* b2 = brushes[j];
    // Pieces cut from the same source brush don't cull each other.
    if (b1->sourceBrush && b1->sourceBrush == b2->sourceBrush) continue;
    for (int k = 0; k < b1->sideCount; k++) SideInsideBrush(&b1->sides[k], b2);
    for (int k = 0; k < b2->sideCount; k++) SideInsideBrush(&b2->sides[k], b1);
    CullCoincidentSides(b1, b2);
  }
  PrintMessage(MSG_VERBOSE, "%5i hidden faces culled\n", surfaceState.cull.hidden);
  PrintMessage(MSG_VERBOSE, "%5i coincident faces culled\n", surfaceState.cull.coincident);
}

void ClipFaceIntoTree_r(Winding* w, BrushSide* side, Node* node) {
  if (!w) return;
  // Plane number -1 marks a leaf. In an opaque leaf the piece is freed without adding to the hull.
  if (node->planeNum == -1) {
    if (!node->opaque) AddWindingToHull(w, side->visibleHull, planeTable.mapPlanes[side->planeNum].normal);
    FreeWinding(w);
    return;
  }
  // A winding in the node's own plane has no front or back part to clip, so it goes whole to the
  // child it faces: children[0] here, children[1] for the opposite plane below.
  if (side->planeNum == node->planeNum) {
    ClipFaceIntoTree_r(w, side, node->children[0]);
    return;
  }
  if (side->planeNum == (node->planeNum ^ 1)) {
    ClipFaceIntoTree_r(w, side, node->children[1]);
    return;
  }
  const Plane& plane = planeTable.mapPlanes[node->planeNum];
  Winding *front, *back;
  // Either part may come back null, which the check at the top of the recursion absorbs.
  ClipWinding(w, plane.normal, plane.dist, ON_EPSILON, &front, &back);
  FreeWinding(w);
  ClipFaceIntoTree_r(front, side, node->children[0]);
  ClipFaceIntoTree_r(back, side, node->children[1]);
}

void ClipSidesIntoTree(Entity* ent, Tree* tree) {
  CullSides(ent);
  PrintMessage(MSG_VERBOSE, "----- ClipSidesIntoTree -----\n");
  Vec3 origin = {ent->origin[0], ent->origin[1], ent->origin[2]};
  for (Brush* b = ent->brushes; b; b = b->next) {
    for (int i = 0; i < b->sideCount; i++) {
      BrushSide* side = &b->sides[i];
      if (!side->winding) continue;
      // Drops the hull of an earlier run, which would otherwise leak and be added to.
      if (side->visibleHull) FreeWinding(side->visibleHull);
      side->visibleHull = nullptr;
      // The descent frees what it is given, so it gets a duplicate and side->winding survives.
      ClipFaceIntoTree_r(DuplicateWinding(side->winding), side, tree->headNode);

      ShaderInfo* shader = side->shader;
      if (!side->visibleHull || !shader || (shader->surfaceFlags & SURF_NODRAW)) continue;
      // An autosprite shader gets the whole face as soon as any part is visible, not just the
      // visible hull.
      const Winding* w = shader->autosprite ? side->winding : side->visibleHull;
      DrawSurfaceForSide(b, side, w, origin);

      if (shader->contentFlags & CONTENTS_FOG) {
        auto copy = std::make_unique<BrushSide>(*side);
        copy->planeNum ^= 1;
        copy->backSide = true;
        // The copy must get a hull of its own: ResetSurfaceState frees the hulls of the copies,
        // and the pointer copied from the side still belongs to the side.
        copy->visibleHull = ReversedWinding(w);
        DrawSurfaceForSide(b, copy.get(), copy->visibleHull, origin);
        surfaceState.sideCopies.push_back(std::move(copy));
      }
    }
  }
}

void SubdivideDrawSurf(DrawSurf* ds, Winding* w, float size, const Vec3& originOffset) {
  // Pieces wait on a stack of their own, not the call stack: a long face cut into tens of
  // thousands of slabs would go that deep. Each split pushes its back part under its front part,
  // so the pieces come out in the order a depth-first split makes them, front first.
  std::vector<Winding*> pending;
  if (w) pending.push_back(w);
  while (!pending.empty()) {
    w = pending.back();
    pending.pop_back();
    if (w->numPoints < 3) {
      for (Winding* rest : pending) FreeWinding(rest);
      FatalError("SubdivideDrawSurf: Bad w->numpoints");
    }
    Vec3 mins, maxs;
    ComputeWindingBounds(w, mins, maxs);
    bool split = false;
    for (int axis = 0; axis < 3; axis++) {
      // Cuts fall on multiples of size, not at steps from the winding's edge. For size 128 and a
      // span of 100 to 300, low is 0 and high 384; the first cut is at 128, and the back part is
      // cut again at 256.
      int low = static_cast<int>(size * std::floor(mins[axis] / size));
      int high = static_cast<int>(size * std::ceil(maxs[axis] / size));
      if (high - low <= size) continue;
      Vec3 normal = {0, 0, 0};
      // The normal points down the axis, so the front part is the slab below low + size and comes
      // out first.
      normal[axis] = -1.0f;
      float dist = -(low + size);
      Winding *front, *back;
      ClipWinding(w, normal, dist, ON_EPSILON, &front, &back);
      if (front && back) {
        FreeWinding(w);
        pending.push_back(back);
        pending.push_back(front);
        split = true;
        break;
      }
      // The cut left everything on one side, so no split happened: carry on with that piece and
      // try the next axis.
      Winding* piece = front ? front : back;
      if (!piece) break;
      FreeWinding(w);
      w = piece;
      ComputeWindingBounds(w, mins, maxs);
    }
    if (split) continue;
    DrawSurf* piece = DrawSurfaceForSide(ds->brush, ds->side, w, originOffset);
    if (piece) piece->fogNum = ds->fogNum;
    FreeWinding(w);
  }
}

void SubdivideDrawSurfs(Entity* ent) {
  PrintMessage(MSG_VERBOSE, "----- SubdivideDrawSurfs -----\n");
  Vec3 origin = {ent->origin[0], ent->origin[1], ent->origin[2]};
  // The end is fixed before the loop because the pieces are appended to the same table and must
  // not be cut again.
  int end = drawSurfTable.numMapDrawSurfs;
  for (int i = ent->firstDrawSurf; i < end; i++) {
    DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    if (!ds->side || !ds->side->shader) continue;
    ShaderInfo* sideShader = ds->side->shader;
    if ((ds->shader && ds->shader->autosprite) || sideShader->autosprite) continue;
    float size = sideShader->subdivisions;
    // Sizes so small that coordinate / size overflows give no grid at all. Every block size past
    // twice the world extent cuts the same way (at 0 only), so larger ones, infinities included,
    // are clamped: the grid arithmetic in whole numbers then can't overflow.
    if (std::isnan(size) || std::fabs(size) < 1e-30f) continue;
    size = std::clamp(size, -2.0f * WORLD_EXTENT, 2.0f * WORLD_EXTENT);
    Winding* w = WindingFromDrawSurf(ds);
    // Emptied only after its winding is taken; its brush, side and fogNum are still read for the
    // pieces.
    ds->numVerts = 0;
    // The pieces are appended to the array; ds stays valid because the array never moves.
    SubdivideDrawSurf(ds, w, size, origin);
  }
}

void MergeSides(Entity*) {
  PrintMessage(MSG_VERBOSE, "----- MergeSides -----\n");
  PrintMessage(MSG_VERBOSE, "%5i siderefs\n", 0);
}
