#include "compiler/surfaces/tjunc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "common/console.h"
#include "common/entities.h"
#include "common/limits.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/junctionlines.h"
#include "compiler/surfaces/surfacestate.h"
#include "compiler/surfaces/triangulate.h"

namespace {

// An edge shorter than this is degenerate.
constexpr float kDegenerateEdge = 0.1f;
// A line point inside an edge by more than this at both ends becomes a vertex of the edge.
constexpr float kInsideEdge = 0.1f;
// A patch span is straight when its middle point lies within this of the line through its ends.
constexpr float kStraightSpan = 0.1f;

// A non-axial edge held back until every axial line exists.
struct DeferredEdge {
  Vec3 start, end;
  float length;
  int surface;  // offset of the surface from the entity's first, or -1 for a patch span
  int vertex;   // the edge's start vertex in that surface
};

// The working tables of one model.
struct JunctionWork {
  JunctionLineTable lines;
  std::vector<DeferredEdge> deferred;
  // Per surface (offset from the entity's first) and vertex: the line of the edge that starts
  // at that vertex, or -1.
  std::vector<std::vector<int>> edgeLines;
};

struct RingVert {
  DrawVert vert;
  int origin;  // the vertex of the unfixed surface whose edge it lies on
};

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

// The line of the edge a -> b, or -1 for a degenerate edge and for a non-axial edge while
// non-axial lines may not be made yet (it is then held back for later).
int RegisterEdge(JunctionWork& work, const Vec3& a, const Vec3& b, bool createNonAxial, int surface, int vertex) {
  Vec3 dir = VectorSubtract(b, a);
  float length = NormalizeVector(dir);
  if (length < kDegenerateEdge) {
    surfaceState.tjunctions.degenerateEdges++;
    return -1;
  }
  if (!createNonAxial && std::fabs(dir[0] + dir[1] + dir[2]) != 1.0f) {
    if (static_cast<int>(work.deferred.size()) >= MAX_ORIGINAL_EDGES) {
      LimitExceeded({"MAX_ORIGINAL_EDGES", "MAX_ORIGINAL_EDGES", static_cast<long long>(work.deferred.size()) + 1,
                     MAX_ORIGINAL_EDGES, "slanted edges", ""});
    }
    work.deferred.push_back({a, b, length, surface, vertex});
    return -1;
  }
  int line = work.lines.FindLine(a, b);
  if (line < 0) line = work.lines.AddLine(a, dir);
  work.lines.InsertPoint(line, a);
  work.lines.InsertPoint(line, b);
  return line;
}

void CollectSurfaceEdges(JunctionWork& work, const DrawSurf* ds, int surface) {
  std::vector<int>& lines = work.edgeLines[surface];
  lines.assign(ds->numVerts, -1);
  for (int i = 0; i < ds->numVerts; i++) {
    lines[i] =
        RegisterEdge(work, Position(ds->verts[i]), Position(ds->verts[(i + 1) % ds->numVerts]), false, surface, i);
  }
}

// A tessellated patch's border: the triangle edges no other triangle of the mesh runs back along.
// Each gets a line (edge 3 t + e of triangle t); the edges inside the mesh get none.
void CollectMeshEdges(JunctionWork& work, const DrawSurf* ds, int surface) {
  std::vector<int>& lines = work.edgeLines[surface];
  lines.assign(ds->numIndexes, -1);
  auto key = [](int from, int to) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32) | static_cast<uint32_t>(to);
  };
  std::unordered_set<uint64_t> edges;
  for (int k = 0; k < ds->numIndexes; k++) edges.insert(key(ds->indexes[k], ds->indexes[k - k % 3 + (k + 1) % 3]));
  for (int k = 0; k < ds->numIndexes; k++) {
    int from = ds->indexes[k], to = ds->indexes[k - k % 3 + (k + 1) % 3];
    if (edges.count(key(to, from))) continue;
    lines[k] = RegisterEdge(work, Position(ds->verts[from]), Position(ds->verts[to]), false, surface, k);
  }
}

bool EdgesAreColinear(const Vec3& first, const Vec3& middle, const Vec3& last) {
  Vec3 d = VectorSubtract(last, first);
  if (NormalizeVector(d) == 0.0f) return false;
  Vec3 m = VectorSubtract(middle, first);
  Vec3 off = VectorMA(m, -DotProduct(m, d), d);
  return VectorLength(off) < kStraightSpan;
}

// The straight spans of two segments along the patch's border rows and columns lend their ends.
void CollectPatchEdges(JunctionWork& work, const DrawSurf* ds) {
  int width = ds->patchWidth, height = ds->patchHeight;
  if (width < 1 || height < 1 || width * height > ds->numVerts) return;
  auto at = [&](int column, int row) { return Position(ds->verts[row * width + column]); };
  auto span = [&](const Vec3& first, const Vec3& middle, const Vec3& last) {
    if (EdgesAreColinear(first, middle, last)) RegisterEdge(work, first, last, false, -1, 0);
  };
  for (int i = 0; i < width - 2; i += 2) {
    span(at(i, 0), at(i + 1, 0), at(i + 2, 0));
    span(at(i, height - 1), at(i + 1, height - 1), at(i + 2, height - 1));
  }
  for (int i = 0; i < height - 2; i += 2) {
    span(at(0, i), at(0, i + 1), at(0, i + 2));
    span(at(width - 1, i), at(width - 1, i + 1), at(width - 1, i + 2));
  }
}

// The ring of n vertices with every line point inside its edges added (edgeLines[i]: the line
// of the edge from vertex i, or -1). An added point takes the texture coordinates blended along
// its edge and the rest from the edge's first vertex; with blendAll also the lightmap
// coordinates and the normal (the vertices of a curved mesh differ in both).
std::vector<RingVert> JunctionRing(const JunctionWork& work, const DrawVert* verts, int n, const int* edgeLines,
                                   bool blendAll) {
  std::vector<RingVert> ring;
  for (int i = 0; i < n; i++) {
    const DrawVert& a = verts[i];
    ring.push_back({a, i});
    if (edgeLines[i] < 0) continue;
    const DrawVert& b = verts[(i + 1) % n];
    const JunctionLine& line = work.lines.line(edgeLines[i]);
    float start = DotProduct(VectorSubtract(Position(a), line.origin), line.dir);
    float end = DotProduct(VectorSubtract(Position(b), line.origin), line.dir);
    auto addPoint = [&](const JunctionPoint& p) {
      RingVert r = {a, i};  // normal, colour and lightmap pair from the edge's first vertex
      for (int k = 0; k < 3; k++) r.vert.xyz[k] = p.position[k];
      float f = (p.intercept - start) / (end - start);
      for (int k = 0; k < 2; k++) r.vert.st[k] = a.st[k] + f * (b.st[k] - a.st[k]);
      if (blendAll) {
        for (int k = 0; k < 2; k++) r.vert.lightmap[k] = a.lightmap[k] + f * (b.lightmap[k] - a.lightmap[k]);
        Vec3 normal;
        for (int k = 0; k < 3; k++) normal[k] = a.normal[k] + f * (b.normal[k] - a.normal[k]);
        NormalizeVector(normal);
        for (int k = 0; k < 3; k++) r.vert.normal[k] = normal[k];
      }
      ring.push_back(r);
    };
    const std::vector<JunctionPoint>& points = line.points;
    // Points from the start's side up to the first one within 0.1 of the end or past it; those
    // more than 0.1 past the start are added.
    if (start < end) {
      auto p = std::partition_point(points.begin(), points.end(),
                                    [&](const JunctionPoint& q) { return !(q.intercept > start + kInsideEdge); });
      for (; p != points.end() && !(p->intercept > end - kInsideEdge); ++p) addPoint(*p);
    } else {
      auto p = std::partition_point(points.rbegin(), points.rend(),
                                    [&](const JunctionPoint& q) { return !(q.intercept < start - kInsideEdge); });
      for (; p != points.rend() && !(p->intercept < end + kInsideEdge); ++p) addPoint(*p);
    }
  }
  return ring;
}

// How far the farthest point of ring[from..to] (cyclic) lies from the line through both ends.
float PieceWidth(const std::vector<RingVert>& ring, int from, int to) {
  int n = static_cast<int>(ring.size());
  Vec3 a = Position(ring[from].vert);
  Vec3 dir = VectorSubtract(Position(ring[to].vert), a);
  if (NormalizeVector(dir) == 0.0f) return 0.0f;
  float widest = 0.0f;
  for (int k = (from + 1) % n; k != to; k = (k + 1) % n) {
    Vec3 off = VectorSubtract(Position(ring[k].vert), a);
    off = VectorMA(off, -DotProduct(off, dir), dir);
    widest = std::max(widest, VectorLength(off));
  }
  return widest;
}

std::vector<RingVert> CyclicRange(const std::vector<RingVert>& ring, int from, int to) {
  int n = static_cast<int>(ring.size());
  std::vector<RingVert> piece;
  for (int k = from;; k = (k + 1) % n) {
    piece.push_back(ring[k]);
    if (k == to) break;
  }
  return piece;
}

// Cuts the ring along chords between its own vertices into convex pieces of at most
// MAX_FIXED_FACE_VERTS points. Every chord joins two points both pieces keep, so no new
// junction appears. The chord that halves the ring and leaves the thicker thinner piece is
// taken. False when no chord leaves both pieces any width.
bool CutLongRing(const std::vector<RingVert>& ring, std::vector<std::vector<RingVert>>& pieces) {
  int n = static_cast<int>(ring.size());
  if (n <= MAX_FIXED_FACE_VERTS) {
    pieces.push_back(ring);
    return true;
  }
  int bestFrom = -1;
  float bestWidth = ON_EPSILON;
  for (int from = 0; from < n; from++) {
    int to = (from + n / 2) % n;
    float width = std::min(PieceWidth(ring, from, to), PieceWidth(ring, to, from));
    if (width > bestWidth) {
      bestWidth = width;
      bestFrom = from;
    }
  }
  if (bestFrom < 0) return false;
  int to = (bestFrom + n / 2) % n;
  return CutLongRing(CyclicRange(ring, bestFrom, to), pieces) && CutLongRing(CyclicRange(ring, to, bestFrom), pieces);
}

// Starts the ring where neither the first nor the last edge is part of a split edge, so a fan
// from the first vertex has no triangle along one.
void OrderRing(std::vector<RingVert>& ring) {
  int n = static_cast<int>(ring.size());
  auto origin = [&](int k) { return ring[((k % n) + n) % n].origin; };
  int start = -1;
  for (int k = 0; k < n; k++) {
    if (origin(k + 1) != origin(k) && origin(k - 1) != origin(k - 2)) {
      start = k;
      break;
    }
  }
  TJunctionCounts& counts = surfaceState.tjunctions;
  if (start == 0) {
    counts.naturalOrders++;
  } else if (start < 0) {
    counts.cantOrders++;
  } else {
    counts.rotatedOrders++;
    std::rotate(ring.begin(), ring.begin() + start, ring.end());
  }
}

void SetRing(DrawSurf* ds, const std::vector<RingVert>& ring) {
  AllocDrawSurfVerts(ds, static_cast<int>(ring.size()));
  for (size_t k = 0; k < ring.size(); k++) ds->verts[k] = ring[k].vert;
}

void InsertSurfaceJunctions(const JunctionWork& work, int surfaceNum, const std::vector<int>& edgeLines) {
  DrawSurf* ds = &drawSurfTable.mapDrawSurfs[surfaceNum];
  std::vector<RingVert> ring = JunctionRing(work, ds->verts, ds->numVerts, edgeLines.data(), false);
  TJunctionCounts& counts = surfaceState.tjunctions;
  counts.addedVerts += static_cast<int>(ring.size()) - ds->numVerts;
  counts.totalVerts += static_cast<int>(ring.size());

  std::vector<std::vector<RingVert>> pieces;
  if (!CutLongRing(ring, pieces)) {
    // No chord cuts it (it has no width): the face keeps its own ring.
    return;
  }
  if (pieces.size() > 1) counts.splitFaces++;
  for (size_t p = 0; p < pieces.size(); p++) {
    OrderRing(pieces[p]);
    DrawSurf* target = ds;
    if (p > 0) {
      // The table only grows at its end; ds keeps its address.
      target = NewDrawSurf();
      *target = *ds;
      target->verts = nullptr;
      target->numVerts = 0;
      target->indexes = nullptr;
      target->numIndexes = 0;
      target->trianglePlanes = nullptr;
    }
    SetRing(target, pieces[p]);
  }
}

// Every triangle of a mesh with line points inside its border edges becomes the triangles of
// its ring with those points, winding as it did; the points are new vertices of the mesh.
void InsertMeshJunctions(const JunctionWork& work, int surfaceNum, const std::vector<int>& edgeLines) {
  DrawSurf* ds = &drawSurfTable.mapDrawSurfs[surfaceNum];
  std::vector<DrawVert> verts(ds->verts, ds->verts + ds->numVerts);
  std::vector<int> indexes;
  std::vector<int> planes;
  TJunctionCounts& counts = surfaceState.tjunctions;
  for (int t = 0; 3 * t < ds->numIndexes; t++) {
    const int* corners = &ds->indexes[3 * t];
    const DrawVert triangle[3] = {ds->verts[corners[0]], ds->verts[corners[1]], ds->verts[corners[2]]};
    std::vector<RingVert> ring = JunctionRing(work, triangle, 3, &edgeLines[3 * t], true);
    counts.totalVerts += static_cast<int>(ring.size());
    std::vector<int> local;
    std::vector<DrawVert> ringVerts;
    for (const RingVert& r : ring) ringVerts.push_back(r.vert);
    if (ring.size() == 3 || !StripTriangles(ringVerts.data(), static_cast<int>(ring.size()), local)) {
      if (ring.size() == 3) {
        local = {0, 1, 2};
      } else {
        ringVerts.push_back(FanCentre(ringVerts.data(), static_cast<int>(ring.size())));
        FanTriangles(static_cast<int>(ring.size()), local);
      }
    }
    // Ring vertices: the three corners keep their numbers, the others are appended.
    std::vector<int> number(ringVerts.size());
    int corner = 0;
    for (size_t k = 0; k < ringVerts.size(); k++) {
      if (k < ring.size() && (k == 0 || ring[k].origin != ring[k - 1].origin)) {
        number[k] = corners[corner++];
        continue;
      }
      number[k] = static_cast<int>(verts.size());
      verts.push_back(ringVerts[k]);
      counts.addedVerts++;
    }
    for (int index : local) indexes.push_back(number[index]);
    for (size_t k = 0; k < local.size() / 3; k++) planes.push_back(ds->trianglePlanes ? ds->trianglePlanes[t] : -1);
  }
  AllocDrawSurfVerts(ds, static_cast<int>(verts.size()));
  std::copy(verts.begin(), verts.end(), ds->verts);
  delete[] ds->indexes;
  ds->numIndexes = static_cast<int>(indexes.size());
  ds->indexes = new int[indexes.size()];
  std::copy(indexes.begin(), indexes.end(), ds->indexes);
  delete[] ds->trianglePlanes;
  ds->trianglePlanes = new int[planes.size()];
  std::copy(planes.begin(), planes.end(), ds->trianglePlanes);
}

}  // namespace

bool SurfaceTakesPartInTJunctions(const DrawSurf* ds) {
  if (ds->isPatch || ds->isModel || ds->isFlare || ds->isMesh || ds->isMerged) return false;
  return !ds->shader || !(ds->shader->autosprite || ds->shader->notjunc);
}

bool MeshTakesPartInTJunctions(const DrawSurf* ds) {
  return ds->isMesh && (!ds->shader || !(ds->shader->autosprite || ds->shader->notjunc));
}

void FixTJunctions(Entity* ent) {
  PrintMessage(MSG_VERBOSE, "----- FixTJunctions -----\n");
  auto startTime = std::chrono::steady_clock::now();
  JunctionWork work;
  int first = ent->firstDrawSurf;
  int end = drawSurfTable.numMapDrawSurfs;
  work.edgeLines.resize(end > first ? end - first : 0);

  for (int i = first; i < end; i++) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    if (ds->isPatch)
      CollectPatchEdges(work, ds);
    else if (ds->isMesh && MeshTakesPartInTJunctions(ds))
      CollectMeshEdges(work, ds, i - first);
    else if (SurfaceTakesPartInTJunctions(ds))
      CollectSurfaceEdges(work, ds, i - first);
  }
  int axialLines = work.lines.size();

  // The non-axial edges join the axial lines where they can, shortest first; ties keep the order
  // the edges were met in.
  std::stable_sort(work.deferred.begin(), work.deferred.end(),
                   [](const DeferredEdge& a, const DeferredEdge& b) { return a.length < b.length; });
  for (const DeferredEdge& e : work.deferred) {
    int line = RegisterEdge(work, e.start, e.end, true, -1, 0);
    if (e.surface >= 0) work.edgeLines[e.surface][e.vertex] = line;
  }
  PrintMessage(MSG_VERBOSE, "%6i axial edge lines\n", axialLines);
  PrintMessage(MSG_VERBOSE, "%6i non-axial edge lines\n", work.lines.size() - axialLines);
  PrintMessage(MSG_VERBOSE, "%6i degenerate edges\n", surfaceState.tjunctions.degenerateEdges);

  for (int i = first; i < end; i++) {
    const DrawSurf* ds = &drawSurfTable.mapDrawSurfs[i];
    if (ds->isMesh && MeshTakesPartInTJunctions(ds)) {
      InsertMeshJunctions(work, i, work.edgeLines[i - first]);
      continue;
    }
    if (ds->isPatch || !SurfaceTakesPartInTJunctions(ds) || ds->numVerts == 0) continue;
    InsertSurfaceJunctions(work, i, work.edgeLines[i - first]);
  }
  TJunctionCounts& counts = surfaceState.tjunctions;
  counts.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
  PrintMessage(MSG_VERBOSE, "%6i verts added for tjunctions\n", counts.addedVerts);
  PrintMessage(MSG_VERBOSE, "%6i total verts\n", counts.totalVerts);
  PrintMessage(MSG_VERBOSE, "%6i naturally ordered\n", counts.naturalOrders);
  PrintMessage(MSG_VERBOSE, "%6i rotated orders\n", counts.rotatedOrders);
  PrintMessage(MSG_VERBOSE, "%6i can't order\n", counts.cantOrders);
  if (counts.splitFaces) PrintMessage(MSG_VERBOSE, "%6i faces cut to fit the winding limit\n", counts.splitFaces);
}
