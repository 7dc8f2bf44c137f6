// Draw surfaces of the compile stage: the record every kind of drawable surface uses (brush
// faces, patches, terrain, triangle models, flares), the process-wide surface array, and
// surfaces made from brush sides.
#pragma once

#include <deque>
#include <string>

#include "common/levelfile.h"
#include "compiler/geometry/vecmath.h"
#include "compiler/geometry/winding.h"

struct Brush;
struct BrushSide;
struct MapPatch;
struct ShaderInfo;

// A new entry is all zero; a surface with numVerts 0 that is not a flare is an emptied entry
// that later steps skip.
struct DrawSurf {
  ShaderInfo* shader;
  Brush* brush;  // the brush and side a face came from; null for other surfaces
  BrushSide* side;
  MapPatch* patch;           // the patch a patch surface was made for; null for other surfaces
  DrawSurf* nextWithShader;  // chain of one shader's surfaces while lightmaps are allocated
  int fogNum;                // -1 outside every fog volume
  int lightmapNum;
  int lightmapX, lightmapY;
  int lightmapWidth, lightmapHeight;
  int numVerts;
  DrawVert* verts;  // owned
  int numIndexes;
  int* indexes;  // owned; three per triangle
  Vec3 lightmapOrigin;
  Vec3 lightmapVecs[3];  // s step, t step, normal; a flare: colour, -, normal
  bool isPatch;
  int patchWidth, patchHeight;
  bool isModel;
  bool isFlare;
  // A triangle surface of merged faces and patches (-meta). One with a side has a single planar
  // lightmap block over that side's plane; one without lays its triangles out in charts, their
  // lightmap coordinates counting luxels of its lightmapWidth x lightmapHeight block until the
  // block is placed.
  bool isMerged;
  // A patch tessellated into triangles (-patchmeta) until it is merged: lightmap coordinates as
  // for a merged surface without a side.
  bool isMesh;
  int* trianglePlanes;  // owned; merged surfaces: the plane of each triangle, -1 for a patch's
};

// The leaf's reference to a surface written to the level file.
struct SurfaceRef {
  SurfaceRef* next;
  int outputNumber;  // index in the level's surface lump
};

// The compile-time surface table: at most MAX_MAP_DRAW_SURFS entries. It grows as surfaces are
// made; entries keep their addresses while it grows.
struct DrawSurfTable {
  std::deque<DrawSurf> mapDrawSurfs;
  int numMapDrawSurfs = 0;
};

extern DrawSurfTable& drawSurfTable;

// Releases every entry with its vertices and indexes; the count restarts at 0.
void ResetDrawSurfs();
// The next entry, all zero; fatal "MAX_MAP_DRAW_SURFS" when the array is full.
DrawSurf* NewDrawSurf();
// Where the surface comes from, for messages: "entity 0, brush 12, shader textures/base/wall".
std::string DrawSurfPlace(const DrawSurf* ds);
// A zeroed vertex array of n records owned by the surface (replacing any earlier one).
void AllocDrawSurfVerts(DrawSurf* ds, int n);

// Two texture axes for a plane normal; first cleans components below 1e-6 to exactly 0.
void TextureAxisFromNormal(Vec3& normal, Vec3& sAxis, Vec3& tAxis);
// What maps positions on a side to texture coordinates: the side's classic texture vectors
// (scaled by the shader image's size) or its brush-primitive matrix with the plane's texture
// axes, as the map's brush format decides.
struct SideTextureFrame {
  const BrushSide* side;
  Vec3 normal;  // the side plane's normal, cleaned as TextureAxisFromNormal does
  Vec3 sAxis, tAxis;
  float width, height;
  bool brushPrimitive;
};
SideTextureFrame TextureFrameForSide(const BrushSide* side);
void SideTextureCoords(const SideTextureFrame& frame, const Vec3& texturePosition, float& s, float& t);

// A surface for the winding on the side (null for a culled side); texture positions are the
// snapped vertex positions plus originOffset. The map's brush format decides whether the
// side's classic texture vectors or its brush-primitive matrix map them.
DrawSurf* DrawSurfaceForSide(Brush* brush, BrushSide* side, const Winding* w, const Vec3& originOffset);
// The vertex positions in order; more than MAX_POINTS_ON_WINDING - 1 is fatal.
Winding* WindingFromDrawSurf(const DrawSurf* ds);
