/*
 * Builds, measures, cuts and releases convex brushes whose sides name planes in the shared
 * planeTable by number. The side windings are derived from those planes by BuildBrushWindings, and
 * bounds, volume and cutting read the windings, so they must be made first. A cut measures the
 * brush's reach on both sides of the plane, finds the face inside the brush, clips the sides into
 * two pieces, and closes both with that face. Each brush owns its side windings, so a copy gets
 * its own and a discarded piece is released whole.
 */
#include "compiler/geometry/brush.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/outputfile.h"

namespace {

// Below this reach on one side a brush is not split.
constexpr float kSplitEpsilon = 0.1f;
// Pieces smaller than this are dropped.
constexpr float kMinPieceVolume = 1.0f;

// The sides array adds nothing to the struct's size, so the fields before it are counted and one
// BrushSide is added per side.
size_t BrushBytes(int sides) { return offsetof(Brush, sides) + sizeof(BrushSide) * static_cast<size_t>(sides); }

// Touching the extent exactly still counts as inside. Bounds left at their reset values pass too,
// so DropBrokenPieces also needs its side count test.
bool OutOfWorld(const Brush* b) {
  for (int i = 0; i < 3; i++) {
    if (b->mins[i] < -WORLD_EXTENT || b->maxs[i] > WORLD_EXTENT) return true;
  }
  return false;
}

}  // namespace

Brush* NewBrush(int sides) {
  // A negative count would turn into a huge size in the cast to size_t.
  if (sides < 0) FatalError("NewBrush: %i sides", sides);
  size_t bytes = BrushBytes(sides);
  Brush* b = static_cast<Brush*>(safe_malloc_tagged(bytes, "NewBrush"));
  // Zeroing leaves every winding null, which the functions here read as a side without a face.
  std::memset(static_cast<void*>(b), 0, bytes);
  return b;
}

void ReleaseBrush(Brush* brush) {
  // Only sides below sideCount are released, and visibleHull is left alone because copies share
  // it.
  for (int i = 0; i < brush->sideCount; i++) FreeWinding(brush->sides[i].winding);
  std::free(brush);
}

void ReleaseBrushList(Brush* first) {
  while (first) {
    // The link has to be read before the brush that holds it is released.
    Brush* next = first->next;
    ReleaseBrush(first);
    first = next;
  }
}

int CountBrushes(const Brush* first) {
  int count = 0;
  for (; first; first = first->next) count++;
  return count;
}

Brush* DuplicateBrush(const Brush* brush) {
  // Sized by sideCount, not by the room the original was made with, so the copy has no space for a
  // further side.
  size_t bytes = BrushBytes(brush->sideCount);
  Brush* b = static_cast<Brush*>(safe_malloc_tagged(bytes, "DuplicateBrush"));
  // This copies next as well, so the duplicate still points into the original's list until the
  // caller relinks it.
  std::memcpy(static_cast<void*>(b), brush, bytes);
  for (int i = 0; i < b->sideCount; i++) {
    // Without its own winding the copy would share the original's, and releasing both brushes
    // would free it twice.
    if (b->sides[i].winding) b->sides[i].winding = DuplicateWinding(b->sides[i].winding);
  }
  return b;
}

bool BuildBrushWindings(Brush* brush) {
  for (int i = 0; i < brush->sideCount; i++) {
    BrushSide& side = brush->sides[i];
    const Plane& plane = planeTable.mapPlanes[side.planeNum];
    // Each face starts as a large polygon on its plane and is cut down by the other sides. Normals
    // point outward, so the inside of the brush is in front of each flipped plane. A side that is
    // clipped away completely ends with a null winding.
    Winding* w = BaseWindingForPlane(plane.normal, plane.dist);
    for (int j = 0; j < brush->sideCount && w; j++) {
      if (i == j) continue;
      const BrushSide& other = brush->sides[j];
      // Flipping the opposite side's plane gives this side's own plane, in which the whole winding
      // lies, so there is nothing to clip.
      if (other.planeNum == (side.planeNum ^ 1)) continue;
      if (other.bevel || other.backSide) continue;
      const Plane& behind = planeTable.mapPlanes[other.planeNum ^ 1];
      ClipWindingInPlace(w, behind.normal, behind.dist, 0.0f);
    }
    FreeWinding(side.winding);
    side.winding = w;
  }
  return ComputeBrushBounds(brush);
}

bool ComputeBrushBounds(Brush* brush) {
  ResetBounds(brush->mins, brush->maxs);
  for (int i = 0; i < brush->sideCount; i++) {
    const Winding* w = brush->sides[i].winding;
    if (!w) continue;
    for (int j = 0; j < w->numPoints; j++) ExtendBounds(w->p[j], brush->mins, brush->maxs);
  }
  for (int i = 0; i < 3; i++) {
    // The last test catches flat brushes and those without any winding, whose reset mins stay
    // above their maxs.
    if (brush->mins[i] < -WORLD_EXTENT || brush->maxs[i] > WORLD_EXTENT || brush->mins[i] >= brush->maxs[i]) {
      return false;
    }
  }
  return true;
}

// Adds up pyramids from one corner of the brush to each face, area times height, and divides by
// three at the end. For a cube of edge 2, the three faces through the corner add 0 and the others
// 2 * 4 each, so 24 / 3 = 8. The brush must be closed for the result to be its volume.
float ComputeBrushVolume(const Brush* brush) {
  if (!brush) return 0.0f;
  int first = 0;
  while (first < brush->sideCount && !brush->sides[first].winding) first++;
  if (first == brush->sideCount) return 0.0f;
  Vec3 corner = brush->sides[first].winding->p[0];
  float volume = 0.0f;
  for (int i = first; i < brush->sideCount; i++) {
    const Winding* w = brush->sides[i].winding;
    if (!w) continue;
    const Plane& plane = planeTable.mapPlanes[brush->sides[i].planeNum];
    float d = -(DotProduct(corner, plane.normal) - plane.dist);
    volume += d * ComputeWindingArea(w);
  }
  return volume / 3.0f;
}

// The single farthest point decides: 5 units in front and 12 behind gives PSIDE_BACK. On a tie the
// point met first wins, and a brush with no point off the plane counts as front.
int BrushDominantSide(const Brush* brush, const Plane& plane) {
  float best = 0.0f;
  int side = PSIDE_FRONT;
  for (int i = 0; i < brush->sideCount; i++) {
    const Winding* w = brush->sides[i].winding;
    if (!w) continue;
    for (int j = 0; j < w->numPoints; j++) {
      float d = DotProduct(w->p[j], plane.normal) - plane.dist;
      if (d > best) {
        best = d;
        side = PSIDE_FRONT;
      }
      if (-d > best) {
        best = -d;
        side = PSIDE_BACK;
      }
    }
  }
  return side;
}

namespace {

// How far the brush reaches in front of the plane (dFront >= 0) and behind it (dBack <= 0).
void ReachAroundPlane(const Brush* brush, const Plane& plane, float& dFront, float& dBack) {
  // Starting at zero means a brush wholly on one side reports a reach of 0 on the other.
  dFront = dBack = 0.0f;
  for (int i = 0; i < brush->sideCount; i++) {
    const Winding* w = brush->sides[i].winding;
    if (!w) continue;
    for (int j = 0; j < w->numPoints; j++) {
      float d = DotProduct(w->p[j], plane.normal) - plane.dist;
      if (d > 0.0f && d > dFront) dFront = d;
      if (d < 0.0f && d < dBack) dBack = d;
    }
  }
}

// The face the split plane makes inside the brush; null when the brush's sides clip it away.
Winding* FaceInsideBrush(const Brush* brush, const Plane& plane) {
  Winding* mid = BaseWindingForPlane(plane.normal, plane.dist);
  for (int i = 0; i < brush->sideCount && mid; i++) {
    // Unlike in BuildBrushWindings, bevel sides do clip here; only backSide ones are passed over.
    if (brush->sides[i].backSide) continue;
    const Plane& behind = planeTable.mapPlanes[brush->sides[i].planeNum ^ 1];
    ClipWindingInPlace(mid, behind.normal, behind.dist, 0.0f);
  }
  return mid;
}

// Two pieces with the brush's fields and the parts of its sides in front of (pieces[0]) and
// behind (pieces[1]) the plane, with room for one more side each.
void ClipSidesIntoPieces(const Brush* brush, const Plane& plane, Brush* pieces[2]) {
  for (int k = 0; k < 2; k++) {
    // The extra side is the slot CapPieces fills later.
    Brush* piece = NewBrush(brush->sideCount + 1);
    std::memcpy(static_cast<void*>(piece), brush, offsetof(Brush, sides));
    // The header copy brought the brush's count and list link along; a piece starts empty and
    // belongs to no list.
    piece->sideCount = 0;
    piece->next = nullptr;
    piece->sourceBrush = brush->sourceBrush;
    pieces[k] = piece;
  }
  for (int i = 0; i < brush->sideCount; i++) {
    const BrushSide& side = brush->sides[i];
    // Sides without a face are not carried over into either piece.
    if (!side.winding) continue;
    Winding* parts[2];
    ClipWinding(side.winding, plane.normal, plane.dist, 0.0f, &parts[0], &parts[1]);
    for (int k = 0; k < 2; k++) {
      if (!parts[k]) continue;
      BrushSide& copy = pieces[k]->sides[pieces[k]->sideCount++];
      // The struct copy briefly holds the brush's own winding pointer; the next line replaces it,
      // so the original keeps sole ownership.
      copy = side;
      copy.winding = parts[k];
    }
  }
}

// Releases a piece that left the world or kept fewer than three sides.
void DropBrokenPieces(Brush* pieces[2]) {
  for (int k = 0; k < 2; k++) {
    // The result is ignored because only leaving the world matters here; thin pieces are left to
    // the volume test in CutBrushPieces.
    ComputeBrushBounds(pieces[k]);
    bool bogus = OutOfWorld(pieces[k]);
    if (bogus) PrintMessage(MSG_VERBOSE, "bogus brush after clip\n");
    // The cap is not on yet, so three sides are the least that can close a solid with it, as in a
    // tetrahedron.
    if (bogus || pieces[k]->sideCount < 3) {
      ReleaseBrush(pieces[k]);
      pieces[k] = nullptr;
    }
  }
}

// When a split left a piece on one side only: releases it and returns the side that gets the
// whole brush instead (0 when neither piece is left).
int SideOfTheOnlyPiece(Brush* pieces[2]) {
  if (!pieces[0] && !pieces[1]) {
    PrintMessage(MSG_VERBOSE, "split removed brush\n");
  } else {
    PrintMessage(MSG_VERBOSE, "split not on both sides\n");
  }
  int whole = 0;
  for (int k = 0; k < 2; k++) {
    if (!pieces[k]) continue;
    // The surviving piece goes as well, since the caller will use the uncut brush in its place.
    ReleaseBrush(pieces[k]);
    whole = k == 0 ? PSIDE_FRONT : PSIDE_BACK;
  }
  return whole;
}

// The cap: the split plane turned around closes the front piece, the plane itself the back;
// the back piece takes mid.
void CapPieces(Brush* pieces[2], int planeNum, Winding* mid) {
  for (int k = 0; k < 2; k++) {
    BrushSide& cap = pieces[k]->sides[pieces[k]->sideCount++];
    std::memset(static_cast<void*>(&cap), 0, sizeof(cap));
    // Cap normals must point out of their piece. With plane 6, the front piece is closed by plane
    // 7 and the back piece by plane 6.
    cap.planeNum = k == 0 ? planeNum ^ 1 : planeNum;
    // Each piece needs its own winding because they are released separately.
    cap.winding = k == 0 ? DuplicateWinding(mid) : mid;
  }
}

}  // namespace

int CutBrushPieces(const Brush* brush, int planeNum, Brush** front, Brush** back) {
  *front = *back = nullptr;
  const Plane& plane = planeTable.mapPlanes[planeNum];
  float dFront, dBack;
  ReachAroundPlane(brush, plane, dFront, dBack);
  // A brush reaching 0.05 in front and 40 behind goes whole to the back. One that barely reaches
  // either way also ends here, as this test comes first.
  if (dFront < kSplitEpsilon) return PSIDE_BACK;
  if (dBack > -kSplitEpsilon) return PSIDE_FRONT;

  Winding* mid = FaceInsideBrush(brush, plane);
  // With no usable face to cap the pieces, the brush stays whole on the side it reaches farther
  // into.
  if (!mid || IsTinyWinding(mid)) {
    FreeWinding(mid);
    return BrushDominantSide(brush, plane);
  }
  if (IsHugeWinding(mid)) PrintMessage(MSG_VERBOSE, "WARNING: huge winding\n");

  Brush* pieces[2];
  ClipSidesIntoPieces(brush, plane, pieces);
  DropBrokenPieces(pieces);
  if (!pieces[0] || !pieces[1]) {
    FreeWinding(mid);
    return SideOfTheOnlyPiece(pieces);
  }
  CapPieces(pieces, planeNum, mid);
  for (Brush*& piece : pieces) {
    // Volume can only be measured once the caps close the pieces. Both may be dropped here, and
    // the return is still 0, so the brush then vanishes.
    if (ComputeBrushVolume(piece) < kMinPieceVolume) {
      ReleaseBrush(piece);
      piece = nullptr;
    }
  }
  *front = pieces[0];
  *back = pieces[1];
  return 0;
}

void CutBrush(const Brush* brush, int planeNum, Brush** front, Brush** back) {
  int whole = CutBrushPieces(brush, planeNum, front, back);
  // On a whole result both outputs are still null, so only the chosen side receives a copy.
  if (whole == PSIDE_FRONT) *front = DuplicateBrush(brush);
  if (whole == PSIDE_BACK) *back = DuplicateBrush(brush);
}

namespace {

// Map coordinates are written as integers truncated toward zero.
int TruncateCoordinate(float x) {
  // The negated comparisons also catch NaN, which becomes 0. The limits are the outermost floats
  // inside the int range on either side, and converting a value beyond that range would be
  // undefined. In range, -3.7 gives -3.
  if (!(x > -2147483520.0f)) return x != x ? 0 : -2147483520;
  if (!(x < 2147483520.0f)) return 2147483520;
  return static_cast<int>(x);
}

}  // namespace

void DumpBrushesAsMap(const std::string& path, const Brush* list) {
  Print("writing %s\n", path.c_str());
  OutputFile f;
  if (!f.Open(path)) FatalError("Can't write %s\b: %s", path.c_str(), f.error().c_str());
  std::string text = "{\n\"classname\" \"worldspawn\"\n";
  char line[64];
  for (const Brush* b = list; b; b = b->next) {
    text += "{\n";
    for (int i = 0; i < b->sideCount; i++) {
      const Plane& plane = planeTable.mapPlanes[b->sides[i].planeNum];
      // Three corners of the unclipped polygon are enough to state the plane, so sides without a
      // face are written too.
      Winding* w = BaseWindingForPlane(plane.normal, plane.dist);
      for (int j = 0; j < 3; j++) {
        std::snprintf(line, sizeof(line), "( %i %i %i ) ", TruncateCoordinate(w->p[j][0]),
                      TruncateCoordinate(w->p[j][1]), TruncateCoordinate(w->p[j][2]));
        text += line;
      }
      text += "notexture 0 0 0 1 1\n";
      FreeWinding(w);
    }
    text += "}\n";
  }
  text += "}\n";
  // The map dumps are committed on their own: "expanded.map" is followed by a fatal error.
  if (!f.Write(text) || !f.CloseAndReplace()) FatalError("Can't write %s\b: %s", path.c_str(), f.error().c_str());
}
