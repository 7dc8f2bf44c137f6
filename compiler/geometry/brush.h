// Brushes: the convex solids of the map source, bounded by planes. Memory, face windings,
// bounds and volume, and cutting by a plane.
#pragma once

#include <string>

#include "compiler/geometry/planes.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"

struct ShaderInfo;

// BrushDominantSide results.
constexpr int PSIDE_FRONT = 1;
constexpr int PSIDE_BACK = 2;

struct BrushSide {
  int planeNum;                // its normal points out of the brush
  float textureMatrix[2][3];   // brush-primitive texture mapping
  float textureVectors[2][4];  // classic texture mapping: s and t, each with an offset
  Winding* winding;            // the face on the brush (owned), or null
  Winding* visibleHull;        // hull of the face's parts in open leafs; not owned by copies
  ShaderInfo* shader;
  int contentFlags;
  int surfaceFlags;
  bool bevel;     // collision bevel: never clips other sides
  bool backSide;  // faces the other way: never clips, never written as a brush side
  bool culled;    // hidden or duplicated: makes no draw surface
};

struct Brush {
  Brush* next;  // the next brush of the owning list
  int entityNumber;
  int brushNumber;            // within its entity in the map source
  ShaderInfo* contentShader;  // the shader whose contents decided the brush's contents
  int contentFlags;
  bool isDetail;
  bool isOpaque;
  int outputNumber;    // index in the level file's brush lump
  int portalAreas[2];  // areas an areaportal brush separates
  Brush* sourceBrush;  // the map brush this one was cut from (a map brush: itself)
  Vec3 mins, maxs;
  int sideCount;
  BrushSide sides[];  // room for the number of sides the brush was made with
};

// A zeroed brush with room for `sides` sides (sideCount stays 0).
Brush* NewBrush(int sides);
// Releases the side windings, then the brush.
void ReleaseBrush(Brush* brush);
void ReleaseBrushList(Brush* first);
int CountBrushes(const Brush* first);
// Same fields and sides; side windings are duplicated, visible hulls shared.
Brush* DuplicateBrush(const Brush* brush);

// Makes every side's winding (releasing any earlier one), then ComputeBrushBounds.
bool BuildBrushWindings(Brush* brush);
// Bounds of all side windings; false when out of the world or empty on an axis.
bool ComputeBrushBounds(Brush* brush);
float ComputeBrushVolume(const Brush* brush);
// The pieces of the brush in front of and behind the plane; either may be null. The brush
// itself is not changed.
void CutBrush(const Brush* brush, int planeNum, Brush** front, Brush** back);
// CutBrush without copying a brush the plane does not split: PSIDE_FRONT or PSIDE_BACK when
// the whole brush belongs on that side (no piece is made), otherwise 0 with the pieces (either
// may be null).
int CutBrushPieces(const Brush* brush, int planeNum, Brush** front, Brush** back);
// PSIDE_FRONT or PSIDE_BACK: the side of the plane the brush reaches farther into.
int BrushDominantSide(const Brush* brush, const Plane& plane);

// Writes the brushes as a map source file.
void DumpBrushesAsMap(const std::string& path, const Brush* list);
