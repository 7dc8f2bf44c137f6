// Brush blocks of the map source: sides, planes, contents, bevels and the rules that keep or
// drop a brush.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/tokenizer.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/map/mapfile.h"
#include "compiler/shaders/shaders.h"
#include "feedback/feedback.h"

namespace {

// Turns one brush block of the map text into a finished brush on the entity being read. ReadBrush
// drives it on the shared build brush: sides are read, bad planes removed, contents chosen, and
// CompleteBrush then builds windings, applies the origin and area portal rules, adds bevels and
// links a copy into the entity. The order matters, as the contents come from the first side left
// after removal and the bevels need windings and bounds. A rejected brush simply returns early;
// what it left in the build brush is freed when the next one is read.
void BrushWarning(const Brush* b, const char* text) { FeedbackSelect(text, b->entityNumber, b->brushNumber, false); }

[[noreturn]] void BrushFatal(const Brush* b, const char* text) {
  FeedbackSelect(text, b->entityNumber, b->brushNumber, true);
  FatalError("%s", text);  // not reached: the selection above is fatal
}

// A fresh zeroed side at the end of the brush.
BrushSide* AddSide(Brush* b) {
  // Bevels take room here too, so a side can be one too many long after the text was read. The
  // check comes before the slot is taken: a full brush reports 301 sides against 300 and ends the
  // run.
  if (b->sideCount == MAX_BUILD_SIDES) {
    BrushFatal(
        b,
        LimitMessage({"MAX_BUILD_SIDES", "MAX_BUILD_SIDES", b->sideCount + 1, MAX_BUILD_SIDES, "sides", ""}).c_str());
  }
  BrushSide* side = &b->sides[b->sideCount++];
  // The slot may still hold a side that RemoveSide moved down. Zeroing it prevents two sides from
  // sharing one winding, and gives a bevel a null shader and no winding.
  memset(static_cast<void*>(side), 0, sizeof(*side));
  return side;
}

// Closes the gap by moving the later sides down one, so the order is kept and the next side takes
// this index. The winding pointers move with their sides; the old last slot now lies past
// sideCount and must not be freed.
void RemoveSide(Brush* b, int index) {
  FreeWinding(b->sides[index].winding);
  for (int k = index; k + 1 < b->sideCount; k++) b->sides[k] = b->sides[k + 1];
  b->sideCount--;
}

// Releases what the build brush kept from the brush read before.
void ClearBuildBrush(Brush* b) {
  // The windings go first, because the memset wipes the only pointers to them as well as
  // sideCount.
  for (int i = 0; i < b->sideCount; i++) FreeWinding(b->sides[i].winding);
  memset(static_cast<void*>(b), 0, sizeof(Brush));
}

// The next token of the brush block; the text may not end inside it.
void NextBrushToken() {
  if (!NextToken(true)) FatalError("ParseEntity: EOF without closing brace");
}

// Editors write shifts as real numbers (59.077). A shift that is no finite number reads as 0;
// adding 0 turns "-0" into the +0 a whole-number reading gave.
float ReadTextureShift(const char* text) {
  float shift = static_cast<float>(atof(text));
  return std::isfinite(shift) ? shift + 0.0f : 0.0f;
}

// Appends one side. Both formats share the three points and the texture name; the primitive one
// has a matrix before the name, the classic one has shift, rotation and scale after it. Points
// that span no plane leave planeNum at -1, which CheckBrushPlanes removes later.
void ReadSide(Brush* b, bool primitive) {
  BrushSide* side = AddSide(b);
  Vec3 points[3];
  for (Vec3& p : points) ParseMapNumbers(3, p.v, 3, "brush side point");
  if (primitive) {
    ParseMatrix2D(2, 3, &side->textureMatrix[0][0]);
    CheckMapNumbers(&side->textureMatrix[0][0], 6, "texture matrix");
  }

  NextToken(false);
  int nameLine = tokenizer.scriptLine;
  std::string name = MapTextureName(tokenizer.token, nameLine);
  CountSideOrPatch();
  float shift[2] = {0, 0}, scale[2] = {0, 0};
  float rotate = 0;
  if (!primitive) {
    for (float& s : shift) {
      NextToken(false);
      s = ReadTextureShift(tokenizer.token);
    }
    NextToken(false);
    // The rotation is read as a whole number: 22.5 turns the texture by 22 degrees.
    rotate = static_cast<float>(atoi(tokenizer.token));
    NextToken(false);
    scale[0] = static_cast<float>(atof(tokenizer.token));
    NextToken(false);
    scale[1] = static_cast<float>(atof(tokenizer.token));
    // A scale of 0 passes this check; ClassicTextureVectors takes it as 1.
    CheckMapNumbers(scale, 2, "texture scale");
  }

  side->shader = FindShaderInfo(name);
  side->contentFlags = side->shader->contentFlags;
  side->surfaceFlags = side->shader->surfaceFlags;

  // Three more numbers may follow on the line. Of these only the detail bit of the first is used,
  // and it can add detail to the shader's flags but not remove it; the other two are read just to
  // get past them.
  if (TokenOnLine()) {
    NextToken(false);
    if (atoi(tokenizer.token) & CONTENTS_DETAIL) side->contentFlags |= CONTENTS_DETAIL;
    NextToken(false);
    NextToken(false);
  }

  side->planeNum = PlaneFromThreePoints(points[0], points[1], points[2]);
  // A primitive side already has its matrix, and a plane number of -1 must not index the plane
  // table.
  if (!primitive && side->planeNum >= 0) {
    ClassicTextureVectors(planeTable.mapPlanes[side->planeNum].normal, shift, rotate, scale, side->textureVectors);
  }
}

void ReadBrushSides(Brush* b, bool primitive) {
  if (primitive) MatchToken("{");
  for (;;) {
    NextBrushToken();
    if (strcmp(tokenizer.token, "}") == 0) break;
    if (primitive) {
      // Key/value lines before a side are skipped.
      bool closed = false;
      while (strcmp(tokenizer.token, "(") != 0) {
        if (strcmp(tokenizer.token, "}") == 0) {
          closed = true;
          break;
        }
        // The token is a key, so its value is taken from the same line before the next line's
        // first token is tested.
        NextToken(false);
        NextBrushToken();
      }
      if (closed) break;
    }
    // ReadSide parses the points from their opening parenthesis, so the token read to look for the
    // end goes back.
    PushBackToken();
    ReadSide(b, primitive);
  }
  // A primitive block ends in two braces, one for the side list and one for the block. The loop
  // has used up the first, so it is put back and both are matched.
  if (primitive) {
    PushBackToken();
    MatchToken("}");
    MatchToken("}");
  }
}

}  // namespace

// Each table row holds a facing direction, its s axis and its t axis; the row whose direction has
// the largest dot product with the normal wins.
void ClassicTextureAxes(const Vec3& normal, Vec3& sAxis, Vec3& tAxis) {
  static const Vec3 kAxes[6][3] = {
      {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  int best = 0;
  float bestDot = 0;
  for (int i = 0; i < 6; i++) {
    float d = DotProduct(normal, kAxes[i][0]);
    // Only a larger value replaces the best, so ties go to the earlier row: a normal of (0.707, 0,
    // 0.707) is textured like a floor, not like a wall.
    if (d > bestDot) {
      bestDot = d;
      best = i;
    }
  }
  sAxis = kAxes[best][1];
  tAxis = kAxes[best][2];
}

void ClassicTextureVectors(const Vec3& normal, const float shift[2], float rotate, const float scale[2],
                           float vectors[2][4]) {
  Vec3 axes[2];
  ClassicTextureAxes(normal, axes[0], axes[1]);
  float sc[2] = {scale[0] == 0 ? 1.0f : scale[0], scale[1] == 0 ? 1.0f : scale[1]};

  float sinv, cosv;
  // Right angles get exact values, since the sine and cosine of a rounded angle would leave tiny
  // remainders where 0 is meant.
  if (rotate == 0) {
    sinv = 0;
    cosv = 1;
  } else if (rotate == 90) {
    sinv = 1;
    cosv = 0;
  } else if (rotate == 180) {
    sinv = 0;
    cosv = -1;
  } else if (rotate == 270) {
    sinv = -1;
    cosv = 0;
  } else {
    double angle = rotate / 180.0 * kPi;
    sinv = static_cast<float>(sin(angle));
    cosv = static_cast<float>(cos(angle));
  }

  // Each base axis has a single nonzero component, so the rotation needs just these two indices. A
  // floor has s (1 0 0) and t (0 -1 0), giving sv 0 and tv 1; rotated by 90 they become (0 1 0)
  // and (1 0 0).
  int sv = axes[0][0] != 0 ? 0 : axes[0][1] != 0 ? 1 : 2;
  int tv = axes[1][0] != 0 ? 0 : axes[1][1] != 0 ? 1 : 2;
  for (Vec3& axis : axes) {
    float ns = cosv * axis[sv] - sinv * axis[tv];
    float nt = sinv * axis[sv] + cosv * axis[tv];
    axis[sv] = ns;
    axis[tv] = nt;
  }
  for (int i = 0; i < 2; i++) {
    // Dividing makes a larger scale stretch the texture: 0.5 turns (1 0 0) into (2 0 0). The shift
    // is stored unscaled.
    for (int j = 0; j < 3; j++) vectors[i][j] = axes[i][j] / sc[i];
    vectors[i][3] = shift[i];
  }
}

bool CheckBrushPlanes(Brush* b) {
  // The index advances only past a kept side, because RemoveSide puts the next side at the same
  // index.
  for (int i = 0; i < b->sideCount;) {
    if (b->sides[i].planeNum == -1) {
      BrushWarning(b, "degenerate plane");
      RemoveSide(b, i);
      continue;
    }
    bool removed = false;
    // The sides before this one are already checked, so their plane numbers are valid, and of two
    // equal planes the first keeps its texture.
    for (int j = 0; j < i; j++) {
      if (b->sides[i].planeNum == b->sides[j].planeNum) {
        BrushWarning(b, "duplicate plane");
        RemoveSide(b, i);
        removed = true;
        break;
      }
      // Opposite planes are stored as pairs differing in the lowest bit, such as 6 and 7. Two
      // sides facing away from each other on one plane leave no volume between them.
      if (b->sides[i].planeNum == (b->sides[j].planeNum ^ 1)) {
        BrushWarning(b, "mirrored plane");
        return false;
      }
    }
    if (!removed) i++;
  }
  if (b->sideCount == 0) {
    BrushWarning(b, "brush without sides");
    return false;
  }
  return true;
}

// The first side decides for the whole brush, and a side that differs only causes a verbose
// message. There must be at least one side, which CheckBrushPlanes ensures.
void DecideBrushContents(Brush* b) {
  int contents = b->sides[0].contentFlags;
  b->contentShader = b->sides[0].shader;
  for (int i = 1; i < b->sideCount; i++) {
    if (!b->sides[i].shader) continue;
    if (b->sides[i].contentFlags != contents) {
      PrintMessage(MSG_VERBOSE, "Entity %i, Brush %i: mixed face contents\n", b->entityNumber, b->brushNumber);
      break;
    }
  }
  if ((contents & CONTENTS_DETAIL) && (contents & CONTENTS_STRUCTURAL)) {
    BrushWarning(b, "mixed CONTENTS_DETAIL and CONTENTS_STRUCTURAL (defaulting to structural)");
    contents &= ~CONTENTS_DETAIL;
  }
  // This runs before the translucent rule, so a translucent brush that is not structural ends up
  // as detail even with fulldetail.
  if (mapOptions.fulldetail) contents &= ~CONTENTS_DETAIL;
  if ((contents & CONTENTS_TRANSLUCENT) && !(contents & CONTENTS_STRUCTURAL)) contents |= CONTENTS_DETAIL;

  b->isDetail = (contents & CONTENTS_DETAIL) != 0;
  if (b->isDetail) mapState.detailBrushes++;
  b->isOpaque = (contents & CONTENTS_TRANSLUCENT) == 0;
  if (contents & CONTENTS_AREAPORTAL) mapState.areaPortals++;
  b->contentFlags = contents;
}

// Adds planes that touch the brush without cutting it. When the planes are later pushed outward
// for the size of a box, as WriteExpandedMap does, they keep sharp corners from growing far beyond
// the real shape. Afterwards the first six sides are the axial ones.
void AddBevelSides(Brush* b) {
  // Axial planes first, in the order -X, +X, -Y, +Y, -Z, +Z.
  int order = 0;
  for (int axis = 0; axis < 3; axis++) {
    for (int dir = -1; dir <= 1; dir += 2, order++) {
      int i = 0;
      for (; i < b->sideCount; i++) {
        if (planeTable.mapPlanes[b->sides[i].planeNum].normal[axis] == static_cast<float>(dir)) break;
      }
      if (i == b->sideCount) {
        BrushSide* side = AddSide(b);
        Vec3 normal = {0, 0, 0};
        normal[axis] = static_cast<float>(dir);
        // Distances are measured along the normal, so the negative side flips its sign: a brush
        // from x -8 to 24 gets distance 8 for -X and 24 for +X.
        float dist = dir == 1 ? b->maxs[axis] : -b->mins[axis];
        side->planeNum = FloatPlane(normal, dist);
        side->contentFlags = b->sides[0].contentFlags;
        side->bevel = true;
        mapState.boxBevels++;
      }
      // Swapping cannot disturb the slots already settled, since those face other directions.
      if (i != order) {
        BrushSide t = b->sides[order];
        b->sides[order] = b->sides[i];
        b->sides[i] = t;
      }
    }
  }
  // Six sides are now all axial, and a box has no slanted edges.
  if (b->sideCount == 6) return;

  // Bevels along the non-axial edges.
  for (int i = 6; i < b->sideCount; i++) {
    const Winding* w = b->sides[i].winding;
    // Bevels have no winding, so the loop ends even though it appends sides. Starting at 6 misses
    // no slanted edge, because two axial planes can only meet in an axial one.
    if (!w) continue;
    for (int j = 0; j < w->numPoints; j++) {
      int k = (j + 1) % w->numPoints;
      Vec3 edge = VectorSubtract(w->p[j], w->p[k]);
      // NormalizeVector returns the length before scaling; an edge under half a unit gives no
      // reliable direction.
      if (NormalizeVector(edge) < 0.5f) continue;
      SnapNormal(edge);
      bool axial = false;
      for (int a = 0; a < 3; a++) {
        if (edge[a] == 1.0f || edge[a] == -1.0f) axial = true;
      }
      // Crossing an axial edge with an axis gives another axial plane or nothing, and those are
      // already there.
      if (axial) continue;
      for (int axis = 0; axis < 3; axis++) {
        for (int dir = -1; dir <= 1; dir += 2) {
          Vec3 vec = {0, 0, 0};
          vec[axis] = static_cast<float>(dir);
          Vec3 normal = CrossProduct(edge, vec);
          // The length is the sine of the angle between edge and axis, so an edge within 30
          // degrees of the axis is skipped. Edge (0.707 0.707 0) with +Z gives the normal (0.707
          // -0.707 0).
          if (NormalizeVector(normal) < 0.5f) continue;
          float dist = DotProduct(w->p[j], normal);
          int l = 0;
          // The candidate is kept only if the loop runs to its end: no side already has this
          // plane, and no winding point lies more than 0.1 in front of it.
          for (; l < b->sideCount; l++) {
            const BrushSide& other = b->sides[l];
            if (PlaneMatches(planeTable.mapPlanes[other.planeNum], normal, dist)) break;
            const Winding* ow = other.winding;
            if (!ow) continue;
            int m = 0;
            for (; m < ow->numPoints; m++) {
              if (DotProduct(ow->p[m], normal) - dist > 0.1f) break;
            }
            if (m != ow->numPoints) break;
          }
          if (l != b->sideCount) continue;
          BrushSide* side = AddSide(b);
          Vec3 n = normal;
          float d = dist;
          side->planeNum = FloatPlane(n, d);
          side->contentFlags = b->sides[0].contentFlags;
          side->bevel = true;
          mapState.edgeBevels++;
        }
      }
    }
  }
}

namespace {

// A side plane snapped to an axis can leave a thin wedge open on one end: its windings then run
// to the edge of the world. Such a brush lies outside the world.
bool ReachesWorldEdge(const Brush* b) {
  for (int i = 0; i < b->sideCount; i++) {
    if (b->sides[i].winding && IsHugeWinding(b->sides[i].winding)) return true;
  }
  return false;
}

}  // namespace

void CompleteBrush(Brush* b) {
  bool built = BuildBrushWindings(b);
  // Tested before the build result, so that an open wedge gets this message even if building its
  // windings failed.
  if (ReachesWorldEdge(b)) {
    char text[256];
    snprintf(text, sizeof(text),
             "brush on line %i reaches the edge of the world (%g %g %g to %g %g %g): it is outside "
             "the world and dropped",
             mapState.blockLine, b->mins[0], b->mins[1], b->mins[2], b->maxs[0], b->maxs[1], b->maxs[2]);
    BrushWarning(b, text);
    return;
  }
  if (!built) return;

  // Only isDetail is set, not the content flag, and the nodetail test in ReadBrush has already
  // passed, so that option does not drop clip brushes on this account.
  if (b->contentFlags & (CONTENTS_PLAYERCLIP | CONTENTS_MONSTERCLIP)) {
    b->isDetail = true;
    mapState.detailBrushes++;
  }
  Entity* ent = CurrentMapEntity();
  if (b->contentFlags & CONTENTS_ORIGIN) {
    if (b->entityNumber == 0) {
      BrushWarning(b, "origin brushes not allowed in world");
      return;
    }
    Vec3 centre = VectorScale(VectorAdd(b->mins, b->maxs), 0.5f);
    char text[96];
    // The key gets whole numbers cut towards zero: a centre of (10.5, 0, -3.5) becomes "10 0 -3".
    // ReadMapEntity reads the key again after the last block and moves the entity's brushes by it.
    snprintf(text, sizeof(text), "%i %i %i", static_cast<int>(centre[0]), static_cast<int>(centre[1]),
             static_cast<int>(centre[2]));
    PutKeyValue(ent, "origin", text);
    for (int i = 0; i < 3; i++) ent->origin[i] = centre[i];
    return;
  }
  if ((b->contentFlags & CONTENTS_AREAPORTAL) && b->entityNumber != 0) {
    BrushWarning(b, "areaportals only allowed in world");
    return;
  }

  AddBevelSides(b);
  Brush* copy = DuplicateBrush(b);
  copy->entityNumber = b->entityNumber;
  copy->brushNumber = b->brushNumber;
  // The build brush is reused, so the copy must name itself as its source rather than point back
  // there.
  copy->sourceBrush = copy;
  copy->next = ent->brushes;
  ent->brushes = copy;
}

void ReadBrush() {
  Brush* b = mapState.buildBrush;
  ClearBuildBrush(b);
  b->isDetail = false;
  // Known before the sides are read, so that a message about a side names its brush.
  b->entityNumber = mapState.entityNumber;
  b->brushNumber = mapState.brushNumber;
  ReadBrushSides(b, mapState.format == BRUSH_FORMAT_PRIMITIVE);
  b->portalAreas[0] = b->portalAreas[1] = -1;

  // The block has been read to its end by now, so rejecting the brush leaves the tokenizer at the
  // next block.
  if (!CheckBrushPlanes(b)) return;
  DecideBrushContents(b);
  // The flags are those DecideBrushContents settled on, so nodetail also drops brushes that became
  // detail by being translucent.
  if (mapOptions.nodetail && (b->contentFlags & CONTENTS_DETAIL)) return;
  if (mapOptions.nowater && (b->contentFlags & CONTENTS_LIQUID)) return;
  CompleteBrush(b);
}
