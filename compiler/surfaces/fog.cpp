#include "compiler/surfaces/fog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/mesh/mesh.h"
#include "compiler/mesh/meshsplit.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/patchsurfs.h"
#include "compiler/surfaces/surfacestate.h"
#include "feedback/feedback.h"

namespace {

// Index of the last brush side whose face may be the one seen from outside the fog.
constexpr int kLastVisibleSide = 6;
// A patch is cut by these sides only: the bottom and the top of the brush (its sides come in
// the order -X, +X, -Y, +Y, -Z, +Z first).
constexpr int kPatchCuttingSides[] = {4, 5};

struct SurfaceBounds {
  Vec3 mins, maxs;
};

SurfaceBounds VertexBounds(const DrawSurf* ds) {
  SurfaceBounds b;
  ResetBounds(b.mins, b.maxs);
  for (int i = 0; i < ds->numVerts; i++)
    ExtendBounds({ds->verts[i].xyz[0], ds->verts[i].xyz[1], ds->verts[i].xyz[2]}, b.mins, b.maxs);
  return b;
}

// Touching counts as overlapping.
bool BoundsOverlapBrush(const SurfaceBounds& b, const Brush* brush) {
  for (int k = 0; k < 3; k++) {
    if (b.mins[k] > brush->maxs[k] || b.maxs[k] < brush->mins[k]) return false;
  }
  return true;
}

// The side of the brush the surface was made from, or -1 (the reversed copies that fog faces
// get are not sides of the brush).
int OwnSideIndex(const DrawSurf* ds, const Brush* brush) {
  if (ds->brush != brush || !ds->side) return -1;
  if (ds->side < brush->sides || ds->side >= brush->sides + brush->sideCount) return -1;
  return static_cast<int>(ds->side - brush->sides);
}

const ShaderInfo* FogShader(const Brush* brush) {
  for (int i = 0; i < brush->sideCount; i++) {
    const ShaderInfo* shader = brush->sides[i].shader;
    if (shader && (shader->contentFlags & CONTENTS_FOG)) return shader;
  }
  return nullptr;
}

// The face takes the winding's points as they are, with its side's normal and texture mapping.
void SetFaceFromWinding(DrawSurf* ds, const Winding* w) {
  AllocDrawSurfVerts(ds, w->numPoints);
  SideTextureFrame frame = TextureFrameForSide(ds->side);
  float minS = 9999.0f, minT = 9999.0f;
  for (int i = 0; i < w->numPoints; i++) {
    DrawVert& dv = ds->verts[i];
    for (int k = 0; k < 3; k++) {
      dv.xyz[k] = w->p[i][k];
      dv.normal[k] = frame.normal[k];
    }
    SideTextureCoords(frame, w->p[i], dv.st[0], dv.st[1]);
    if (dv.st[0] < minS) minS = dv.st[0];
    if (dv.st[1] < minT) minT = dv.st[1];
  }
  const ShaderInfo* shader = ds->side->shader;
  if (!shader || !shader->globalTexture) {
    float baseS = std::floor(minS), baseT = std::floor(minT);
    for (int i = 0; i < ds->numVerts; i++) {
      ds->verts[i].st[0] -= baseS;
      ds->verts[i].st[1] -= baseT;
    }
  }
}

// A surface cut into more pieces outside the fog brush than the cutting may hold.
[[noreturn]] void FogPiecesFull(size_t pieces, const DrawSurf* ds) {
  LimitExceeded({"MAX_BRUSH_SIDES", "MAX_BRUSH_SIDES", static_cast<long long>(pieces) + 1, MAX_BRUSH_SIDES,
                 "pieces outside the fog brush", DrawSurfPlace(ds)});
}

void ReleaseWindings(std::vector<Winding*>& windings) {
  for (Winding* w : windings) FreeWinding(w);
  windings.clear();
}

}  // namespace

bool ClipFaceToFogBrush(DrawSurf* ds, const Brush* brush) {
  if (!ds->side) return false;
  int facePlane = ds->side->planeNum;
  Winding* w = WindingFromDrawSurf(ds);
  std::vector<Winding*> outside;
  for (int i = 0; i < brush->sideCount; i++) {
    const BrushSide& side = brush->sides[i];
    if (side.backSide) continue;
    if (side.planeNum == facePlane) {
      // The face lies on the outside of the fog in this plane.
      FreeWinding(w);
      ReleaseWindings(outside);
      return false;
    }
    if (side.planeNum == (facePlane ^ 1)) continue;
    const Plane& plane = planeTable.mapPlanes[side.planeNum];
    Winding *front, *back;
    ClipWinding(w, plane.normal, plane.dist, ON_EPSILON, &front, &back);
    FreeWinding(w);
    if (!back) {
      if (front) FreeWinding(front);
      ReleaseWindings(outside);
      return false;
    }
    if (front) {
      if (static_cast<int>(outside.size()) >= MAX_BRUSH_SIDES) FogPiecesFull(outside.size(), ds);
      outside.push_back(front);
    }
    w = back;
  }

  // New surfaces come at the end of the table; ds keeps its address.
  for (Winding* piece : outside) DrawSurfaceForSide(ds->brush, ds->side, piece, {0, 0, 0});
  surfaceState.fog.facePieces += static_cast<int>(outside.size());
  ReleaseWindings(outside);
  SetFaceFromWinding(ds, w);
  FreeWinding(w);
  return true;
}

bool ClipPatchToFogBrush(DrawSurf* ds, const Brush* brush) {
  if (brush->sideCount <= kPatchCuttingSides[1] || ds->patchWidth * ds->patchHeight > ds->numVerts) return false;
  Mesh m = MeshFromVerts(ds->patchWidth, ds->patchHeight, ds->verts);
  std::vector<Mesh> outside;
  for (int sideIndex : kPatchCuttingSides) {
    const Plane& plane = planeTable.mapPlanes[brush->sides[sideIndex].planeNum];
    MeshSplit split = SplitMeshAlongPlane(m, plane.normal, plane.dist);
    if (!split.back) return false;
    m = std::move(*split.back);
    if (split.front) {
      if (static_cast<int>(outside.size()) >= MAX_BRUSH_SIDES) FogPiecesFull(outside.size(), ds);
      outside.push_back(std::move(*split.front));
    }
  }

  surfaceState.fog.patchPieces += static_cast<int>(outside.size());
  for (Mesh& piece : outside) {
    // New surfaces come at the end of the table; ds keeps its address. A piece stays in the
    // patch's level-of-detail group, so the pieces tessellate alike.
    DrawSurf* made = MakePatchDrawSurf(piece);
    made->shader = ds->shader;
    made->patch = ds->patch;
    made->lightmapVecs[0] = ds->lightmapVecs[0];
    made->lightmapVecs[1] = ds->lightmapVecs[1];
  }
  ds->patchWidth = m.width;
  ds->patchHeight = m.height;
  AllocDrawSurfVerts(ds, m.width * m.height);
  std::copy(m.verts.begin(), m.verts.end(), ds->verts);
  return true;
}

void FogDrawsurfs() {
  PrintMessage(MSG_VERBOSE, "----- FogDrawsurfs -----\n");
  auto startTime = std::chrono::steady_clock::now();
  FogCounts& counts = surfaceState.fog;
  counts.facePieces = 0;
  counts.foggedSurfaces = 0;
  Entity* world = &entityTable.entities[0];
  // Vertex bounds of the surfaces by index from the world's first; a surface that is cut gets
  // its bounds again.
  std::vector<SurfaceBounds> bounds;
  for (Brush* brush = world->brushes; brush; brush = brush->next) {
    if (!(brush->contentFlags & CONTENTS_FOG)) continue;
    if (level.numFogs >= MAX_MAP_FOGS)
      LumpFull(LUMP_FOGS, "MAX_MAP_FOGS", 1, BrushPlace(brush->entityNumber, brush->brushNumber));
    int fogNum = level.numFogs;
    LevelFog& fog = AppendLevelRecord(level.fogs, level.numFogs);
    fog = LevelFog{};
    fog.brushNum = brush->outputNumber;
    counts.fogs++;
    // Brush contents come from a side's shader, so a fog brush always has a fog shader; a record
    // without one would keep an empty name and side 0.
    const ShaderInfo* shader = FogShader(brush);
    if (!shader) continue;
    snprintf(fog.shader, sizeof(fog.shader), "%s", shader->shader);
    fog.visibleSide = -1;

    // Pieces made for this brush are not examined again; pieces of earlier fog brushes are.
    int end = drawSurfTable.numMapDrawSurfs;
    for (int i = world->firstDrawSurf + static_cast<int>(bounds.size()); i < end; i++)
      bounds.push_back(VertexBounds(&drawSurfTable.mapDrawSurfs[i]));
    for (int i = world->firstDrawSurf; i < end; i++) {
      // Emptied surfaces have inverted bounds and never overlap.
      if (!BoundsOverlapBrush(bounds[i - world->firstDrawSurf], brush)) continue;
      DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
      int side = OwnSideIndex(ds, brush);
      if (side >= 0 && side <= kLastVisibleSide) {
        // The face of the fog brush itself, seen from outside.
        if (level.fogs[fogNum].visibleSide != -1)
          FeedbackSelect("fog brush has multiple visible sides", 0, brush->brushNumber, false);
        level.fogs[fogNum].visibleSide = side;
      }
      if (ds->shader && ds->shader->noFog) continue;
      bool fogged;
      if (ds->isModel)
        fogged = true;
      else if (ds->isPatch)
        fogged = ClipPatchToFogBrush(ds, brush);
      else
        fogged = ClipFaceToFogBrush(ds, brush);
      if (fogged) {
        counts.foggedSurfaces++;
        ds->fogNum = fogNum;
        bounds[i - world->firstDrawSurf] = VertexBounds(ds);
      }
    }
  }
  counts.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  PrintMessage(MSG_VERBOSE, "%5i fogs\n", counts.fogs);
  PrintMessage(MSG_VERBOSE, "%5i fog polygon fragments\n", counts.facePieces);
  PrintMessage(MSG_VERBOSE, "%5i fog patch fragments\n", counts.patchPieces);
  PrintMessage(MSG_VERBOSE, "%5i fogged drawsurfs\n", counts.foggedSurfaces);
}
