/*
 * Writes draw surfaces, with their vertices and indexes, into the level arrays and hangs a
 * reference to them on the tree leafs they reach. FilterDrawsurfsIntoTree drives this: for a
 * surface it first pushes points or windings down the tree under the level number the surface is
 * about to get, then writes the record that takes that number. The two steps must stay paired, or
 * references would name the wrong surface. The references wait on the leafs until the tree is
 * written, and ReleaseSurfaceRefs frees them afterwards.
 */
#include "compiler/surfaces/filter.h"

#include <cstring>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/mesh/meshsubdivide.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/emit.h"
#include "compiler/surfaces/shaderlookup.h"
#include "compiler/surfaces/triangulate.h"
#include "compiler/tree/tree.h"

namespace {

constexpr int MAX_INDICES = 1024;

bool IsLeaf(const Node* node) { return node->planeNum == -1; }

// The new reference becomes the head of the leaf's list, which is what LeafHasSurface relies on.
// The returned 1 feeds the callers' totals.
int AddRef(int surfaceNum, Node* leaf) {
  SurfaceRef* ref = new SurfaceRef{leaf->surfaceRefs, surfaceNum};
  leaf->surfaceRefs = ref;
  return 1;
}

// The references of one surface sit together at the front of a leaf's list.
bool LeafHasSurface(const Node* leaf, int surfaceNum) {
  // One look at the head is enough only while surfaces are filtered one after another; mixing two
  // surfaces would let duplicates in.
  return leaf->surfaceRefs && leaf->surfaceRefs->outputNumber == surfaceNum;
}

Vec3 VertPosition(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

Winding* TriangleWinding(const Vec3& a, const Vec3& b, const Vec3& c) {
  Winding* w = AllocWinding(3);
  w->numPoints = 3;
  w->p[0] = a;
  w->p[1] = b;
  w->p[2] = c;
  return w;
}

// "surface 40 (shader textures/base/wall)": a surface of the level being written, for messages.
std::string LevelSurfacePlace(const LevelSurface* out) {
  // The number comes from the record's position, so `out` must point into level.drawSurfaces.
  const int number = static_cast<int>(out - level.drawSurfaces.data());
  std::string place = "surface " + std::to_string(number);
  if (out->shaderNum >= 0 && out->shaderNum < level.numShaders)
    place += std::string(" (shader ") + level.shaders[out->shaderNum].shader + ")";
  return place;
}

// The pointer is good until the next surface is appended. Adding vertices, indexes and shaders
// grows other arrays and does not disturb it.
LevelSurface* NextLevelSurface() {
  if (level.numDrawSurfaces >= MAX_MAP_DRAW_SURFS) LumpFull(LUMP_SURFACES, "MAX_MAP_DRAW_SURFS");
  return &AppendLevelRecord(level.drawSurfaces, level.numDrawSurfaces);
}

void CopySurfaceFields(const DrawSurf* ds, LevelSurface* out) {
  out->shaderNum = OutputShaderIndex(ds->shader);
  // This is the start of the vertices still to come, so the fields must be copied before
  // AppendVerts runs.
  out->firstVert = level.numDrawVerts;
  out->numVerts = ds->numVerts;
  out->fogNum = ds->fogNum;
  out->lightmapNum = ds->lightmapNum;
  out->lightmapX = ds->lightmapX;
  out->lightmapY = ds->lightmapY;
  out->lightmapWidth = ds->lightmapWidth;
  out->lightmapHeight = ds->lightmapHeight;
  for (int k = 0; k < 3; k++) {
    out->lightmapOrigin[k] = ds->lightmapOrigin[k];
    for (int j = 0; j < 3; j++) out->lightmapVecs[j][k] = ds->lightmapVecs[j][k];
  }
}

// Appends the surface's vertices; keepAlpha leaves the alpha byte as the vertex has it.
void AppendVerts(const DrawSurf* ds, bool keepAlpha) {
  for (int i = 0; i < ds->numVerts; i++) {
    IncDrawVerts();
    // The element is looked up after IncDrawVerts has added it, not held across the growth.
    DrawVert& v = level.drawVerts[level.numDrawVerts - 1];
    v = ds->verts[i];
    v.color[0] = v.color[1] = v.color[2] = 255;
    if (!keepAlpha) v.color[3] = 255;
  }
}

void AppendIndexes(const DrawSurf* ds, LevelSurface* out) {
  out->firstIndex = level.numDrawIndexes;
  out->numIndexes = ds->numIndexes;
  for (int i = 0; i < ds->numIndexes; i++) {
    // The overflow message is given the number of indexes of this surface that still need room.
    if (level.numDrawIndexes >= MAX_MAP_DRAW_INDEXES)
      LumpFull(LUMP_DRAWINDEXES, "MAX_MAP_DRAW_INDEXES", ds->numIndexes - i, DrawSurfPlace(ds));
    // Indexes count from the surface's own first vertex, so they are copied without adding
    // firstVert.
    AppendLevelRecord(level.drawIndexes, level.numDrawIndexes) = ds->indexes[i];
  }
}

void WriteIndexedSurface(const DrawSurf* ds, int type, bool keepAlpha) {
  LevelSurface* out = NextLevelSurface();
  out->surfaceType = type;
  CopySurfaceFields(ds, out);
  AppendVerts(ds, keepAlpha);
  AppendIndexes(ds, out);
  out->patchWidth = ds->patchWidth;
  out->patchHeight = ds->patchHeight;
}

// The triangles of the control grid subdivided by error (8 units, spans of 32) and its points.
int AddPatchRefs(int surfaceNum, const DrawSurf* ds, Node* head) {
  // A grid claiming more points than there are vertices cannot be read. It gets no references,
  // though the caller still writes the surface.
  if (ds->patchWidth * ds->patchHeight > ds->numVerts) return 0;
  Mesh mesh = SubdivideMeshByError(MeshFromVerts(ds->patchWidth, ds->patchHeight, ds->verts), 8, 32);
  auto at = [&](int x, int y) { return VertPosition(mesh.at(x, y)); };
  int refs = 0;
  for (int y = 0; y + 1 < mesh.height; y++) {
    for (int x = 0; x + 1 < mesh.width; x++) {
      // A grid cell is split along one diagonal into two triangles; a grid of 3 by 3 points has 4
      // cells and so gives 8.
      refs += AddTriangleRefs(surfaceNum, TriangleWinding(at(x, y), at(x + 1, y), at(x, y + 1)), head);
      refs += AddTriangleRefs(surfaceNum, TriangleWinding(at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)), head);
    }
  }
  // The points also reach leafs that the surface merely touches, since AddPointRef follows both
  // sides of a plane close to the point.
  for (const DrawVert& v : mesh.verts) refs += AddPointRef(surfaceNum, VertPosition(v), head);
  return refs;
}

}  // namespace

SurfaceOutputCounts GetSurfaceOutputCounts() { return surfaceState.output; }
void ResetSurfaceOutputCounts() { surfaceState.output = {}; }

int AddPointRef(int surfaceNum, const Vec3& point, Node* node) {
  if (IsLeaf(node)) {
    if (node->opaque || LeafHasSurface(node, surfaceNum)) return 0;
    return AddRef(surfaceNum, node);
  }
  const Plane& plane = planeTable.mapPlanes[node->planeNum];
  float d = DotProduct(point, plane.normal) - plane.dist;
  int refs = 0;
  // The two tests overlap: a point within ON_EPSILON of the plane, such as one with d = 0, goes
  // down both sides, so one point can add several references.
  if (d >= -ON_EPSILON) refs += AddPointRef(surfaceNum, point, node->children[0]);
  if (d <= ON_EPSILON) refs += AddPointRef(surfaceNum, point, node->children[1]);
  return refs;
}

int AddTriangleRefs(int surfaceNum, Winding* w, Node* node) {
  // Clipping gives null for a side that received nothing, which ends that branch.
  if (!w) return 0;
  if (IsLeaf(node)) {
    FreeWinding(w);
    if (node->opaque || LeafHasSurface(node, surfaceNum)) return 0;
    return AddRef(surfaceNum, node);
  }
  const Plane& plane = planeTable.mapPlanes[node->planeNum];
  Winding *front, *back;
  ClipWinding(w, plane.normal, plane.dist, ON_EPSILON, &front, &back);
  // The pieces are windings of their own, so the one that was cut is released here; the recursive
  // calls release the pieces.
  FreeWinding(w);
  return AddTriangleRefs(surfaceNum, front, node->children[0]) + AddTriangleRefs(surfaceNum, back, node->children[1]);
}

namespace {

// A flat piece's references: a piece in a node's plane goes to the side it faces; with `once`
// a leaf already holding the surface gets no second reference.
int AddPlaneRefs(int surfaceNum, Winding* w, int planeNum, bool once, Node* node) {
  if (!w) return 0;
  if (IsLeaf(node)) {
    FreeWinding(w);
    // A single winding reaches a leaf by one path only, so a plain face cannot be listed twice. A
    // merged surface sends many triangles, and several may end in the same leaf.
    if (node->opaque || (once && LeafHasSurface(node, surfaceNum))) return 0;
    return AddRef(surfaceNum, node);
  }
  // Cutting a piece by the plane it lies in would not settle its side, so its direction decides:
  // at a node on plane 6, a face on plane 6 goes to children[0] and one on plane 7 to children[1].
  if (planeNum == node->planeNum) return AddPlaneRefs(surfaceNum, w, planeNum, once, node->children[0]);
  if (planeNum == (node->planeNum ^ 1)) return AddPlaneRefs(surfaceNum, w, planeNum, once, node->children[1]);
  const Plane& plane = planeTable.mapPlanes[node->planeNum];
  Winding *front, *back;
  ClipWinding(w, plane.normal, plane.dist, ON_EPSILON, &front, &back);
  FreeWinding(w);
  return AddPlaneRefs(surfaceNum, front, planeNum, once, node->children[0]) +
         AddPlaneRefs(surfaceNum, back, planeNum, once, node->children[1]);
}

// Every triangle of a merged surface: a face's by its plane, a patch's as a model's (with its
// corners as points).
int AddMergedRefs(int surfaceNum, const DrawSurf* ds, Node* head) {
  int refs = 0;
  // An incomplete triple at the end is ignored: 7 indexes give triangles 0 and 1, because 3 * 2 +
  // 2 is not below 7.
  for (int t = 0; 3 * t + 2 < ds->numIndexes; t++) {
    const DrawVert* v[3] = {&ds->verts[ds->indexes[3 * t]], &ds->verts[ds->indexes[3 * t + 1]],
                            &ds->verts[ds->indexes[3 * t + 2]]};
    Winding* w = TriangleWinding(VertPosition(*v[0]), VertPosition(*v[1]), VertPosition(*v[2]));
    // Without a plane array all triangles take the route by shape, as do those with a negative
    // plane.
    int plane = ds->trianglePlanes ? ds->trianglePlanes[t] : -1;
    if (plane >= 0) {
      // Corner points are not added here: a corner in a node's plane would go down both sides and
      // undo the choice made by facing.
      refs += AddPlaneRefs(surfaceNum, w, plane, true, head);
      continue;
    }
    refs += AddTriangleRefs(surfaceNum, w, head);
    for (const DrawVert* corner : v) refs += AddPointRef(surfaceNum, VertPosition(*corner), head);
  }
  return refs;
}

}  // namespace

int AddFaceRefs(int surfaceNum, Winding* w, const BrushSide* side, Node* node) {
  // A face without a side passes -1, which matches no node's plane, so the nodes on its way clip
  // it.
  return AddPlaneRefs(surfaceNum, w, side ? side->planeNum : -1, false, node);
}

// The surface must be the last one that added vertices, because the centre goes at the end of the
// array and has to follow the surface's own directly. A face of 4 vertices becomes 5 vertices and
// 12 indexes.
void OutputAsFan(LevelSurface* out) {
  int n = out->numVerts;
  IncDrawVerts();
  // The vertex pointer is formed after IncDrawVerts, as growing the array may move it.
  level.drawVerts[level.numDrawVerts - 1] = FanCentre(&level.drawVerts[out->firstVert], n);
  if (level.numDrawIndexes + 3 * n > MAX_MAP_DRAW_INDEXES)
    LumpFull(LUMP_DRAWINDEXES, "MAX_MAP_DRAWINDEXES", 3 * n, LevelSurfacePlace(out));
  std::vector<int> indexes;
  FanTriangles(n, indexes);
  out->firstIndex = level.numDrawIndexes;
  out->numIndexes = 3 * n;
  for (int index : indexes) AppendLevelRecord(level.drawIndexes, level.numDrawIndexes) = index;
  out->numVerts = n + 1;
}

void OutputAsStrip(LevelSurface* out) {
  int n = out->numVerts;
  // A strip over n vertices has n - 2 triangles: 343 vertices need 1023 indexes and pass, 344 need
  // 1026 and do not.
  if (3 * (n - 2) > MAX_INDICES) {
    LimitExceeded({"MAX_INDICES exceeded for surface", "MAX_INDICES", 3 * (n - 2), MAX_INDICES, "indexes",
                   LevelSurfacePlace(out)});
  }
  std::vector<int> indexes;
  // The indexes are still in the local vector at this point, so on failure the fan can start
  // without undoing anything in the level.
  if (!StripTriangles(&level.drawVerts[out->firstVert], n, indexes)) {
    surfaceState.output.fanFaces++;
    OutputAsFan(out);
    return;
  }
  surfaceState.output.stripFaces++;
  if (level.numDrawIndexes + static_cast<int>(indexes.size()) > MAX_MAP_DRAW_INDEXES)
    LumpFull(LUMP_DRAWINDEXES, "MAX_MAP_DRAW_INDEXES", static_cast<int>(indexes.size()), LevelSurfacePlace(out));
  out->firstIndex = level.numDrawIndexes;
  out->numIndexes = static_cast<int>(indexes.size());
  for (int index : indexes) AppendLevelRecord(level.drawIndexes, level.numDrawIndexes) = index;
}

void WritePlanarSurface(const DrawSurf* ds) {
  LevelSurface* out = NextLevelSurface();
  out->surfaceType = SURFACE_PLANAR;
  CopySurfaceFields(ds, out);
  AppendVerts(ds, false);
  // Triangulation reads the vertices back from the level array, so it has to follow AppendVerts.
  OutputAsStrip(out);
}

void WritePatchSurface(const DrawSurf* ds) { WriteIndexedSurface(ds, SURFACE_PATCH, false); }
void WriteModelSurface(const DrawSurf* ds) { WriteIndexedSurface(ds, SURFACE_TRIANGLES, true); }
void WriteMergedSurface(const DrawSurf* ds) { WriteIndexedSurface(ds, SURFACE_TRIANGLES, false); }

// A flare has no vertices or indexes. Its record reuses the lightmap fields: the origin is its
// position, vector 0 its colour and vector 2 its direction, as MakeFlareSurf sets them.
void WriteFlareSurface(const DrawSurf* ds) {
  LevelSurface* out = NextLevelSurface();
  out->surfaceType = SURFACE_FLARE;
  out->shaderNum = OutputShaderIndex(ds->shader);
  out->fogNum = ds->fogNum;
  out->lightmapNum = ds->lightmapNum;
  for (int k = 0; k < 3; k++) {
    out->lightmapOrigin[k] = ds->lightmapOrigin[k];
    out->lightmapVecs[0][k] = ds->lightmapVecs[0][k];
    out->lightmapVecs[2][k] = ds->lightmapVecs[2][k];
  }
}

DrawSurf* MakeFlareSurf(const DrawSurf* face) {
  // A face whose shader names no flare shader falls back to the general one.
  const char* name = face->shader && face->shader->flareShader[0] ? face->shader->flareShader : "flareshader";
  DrawSurf* flare = NewDrawSurf();
  flare->shader = LookUpFlareShader(name);
  flare->isFlare = true;
  flare->lightmapNum = -1;  // a flare has no lightmap
  // In the face's fog, if any: fog 0 would name a fog volume the level may not have.
  flare->fogNum = face->fogNum;
  flare->lightmapVecs[2] = face->lightmapVecs[2];
  Vec3 centre = {0, 0, 0};
  for (int i = 0; i < face->numVerts; i++) centre = VectorAdd(centre, VertPosition(face->verts[i]));
  // The centre is the plain average of the vertices; the test avoids dividing by zero for a face
  // without any.
  if (face->numVerts) centre = VectorScale(centre, 1.0f / face->numVerts);
  // The flare is set 2 units off the face: a centre at height 16 with the direction straight up
  // gives height 18.
  flare->lightmapOrigin = VectorMA(centre, 2.0f, flare->lightmapVecs[2]);
  if (face->shader) flare->lightmapVecs[0] = face->shader->color;
  return flare;
}

// The loop runs from the entity's first surface to the end of the table, so it must be called
// before surfaces of a later entity are added.
void FilterDrawsurfsIntoTree(Entity* ent, Tree* tree) {
  PrintMessage(MSG_VERBOSE, "----- FilterDrawsurfsIntoTree -----\n");
  Node* head = tree->headNode;
  int emitted = 0, references = 0;
  // The count is read again each time: flares made on the way are written too.
  for (int i = ent->firstDrawSurf; i < drawSurfTable.numMapDrawSurfs; i++) {
    DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    // Emptied surfaces are dropped, but a flare has no vertices by nature and must get through.
    if (ds->numVerts == 0 && !ds->isFlare) continue;
    // The number is read before the surface exists. The branches below each write exactly one
    // surface, which then takes it.
    int surfaceNum = level.numDrawSurfaces;
    int refs = 0;
    if (ds->isMerged) {
      refs = AddMergedRefs(surfaceNum, ds, head);
      WriteMergedSurface(ds);
    } else if (ds->isModel) {
      for (int k = 0; k + 2 < ds->numIndexes; k++) {
        int a = ds->indexes[k], b = ds->indexes[k + 1], c = ds->indexes[k + 2];
        if (a < 0 || b < 0 || c < 0 || a >= ds->numVerts || b >= ds->numVerts || c >= ds->numVerts) continue;
        refs += AddTriangleRefs(
            surfaceNum,
            TriangleWinding(VertPosition(ds->verts[a]), VertPosition(ds->verts[b]), VertPosition(ds->verts[c])), head);
      }
      for (int k = 0; k < ds->numVerts; k++) refs += AddPointRef(surfaceNum, VertPosition(ds->verts[k]), head);
      WriteModelSurface(ds);
    } else if (ds->isPatch) {
      refs = AddPatchRefs(surfaceNum, ds, head);
      WritePatchSurface(ds);
    } else if (ds->isFlare) {
      refs = AddPointRef(surfaceNum, ds->lightmapOrigin, head);
      WriteFlareSurface(ds);
    } else {
      refs = AddFaceRefs(surfaceNum, WindingFromDrawSurf(ds), ds->side, head);
      if (ds->shader && ds->shader->flareShader[0]) MakeFlareSurf(ds);
      // The entry is looked up again because making a flare adds to the same table.
      ds = &drawSurfTable.mapDrawSurfs[i];
      WritePlanarSurface(ds);
    }
    // A surface that reached no open leaf is still in the level; it is merely left out of these
    // totals.
    if (refs > 0) {
      emitted++;
      references += refs;
    }
  }
  PrintMessage(MSG_VERBOSE, "%5i emited drawsurfs\n", emitted);
  PrintMessage(MSG_VERBOSE, "%5i references\n", references);
  // Strip and fan counts run on from the last ResetSurfaceOutputCounts, whereas the two figures
  // above cover this entity alone.
  PrintMessage(MSG_VERBOSE, "%5i stripfaces\n", surfaceState.output.stripFaces);
  PrintMessage(MSG_VERBOSE, "%5i fanfaces\n", surfaceState.output.fanFaces);
}

// Call this only once the tree is written, since OutputLeaf reads the lists. A null node is
// accepted.
void ReleaseSurfaceRefs(Node* node) {
  if (!node) return;
  if (!IsLeaf(node)) {
    ReleaseSurfaceRefs(node->children[0]);
    ReleaseSurfaceRefs(node->children[1]);
    return;
  }
  for (SurfaceRef* ref = node->surfaceRefs; ref;) {
    // The link is saved first, because the reference cannot be read after the delete.
    SurfaceRef* next = ref->next;
    delete ref;
    ref = next;
  }
  // With the head cleared, a second release of the same tree finds nothing to free.
  node->surfaceRefs = nullptr;
}
