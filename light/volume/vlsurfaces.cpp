// The volume-lit surface records, their facets, their lightmap mapping and the cluster lists.
#include "light/volume/vlsurfaces.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/console.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/state.h"
#include "compiler/mesh/meshsubdivide.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"
#include "light/volume/vlportals.h"

// Turns the level surfaces that take part in volume lighting into records of facets, each lit
// facet with a mapping from world points to its place in the lightmap, and lists the records by
// cluster. BuildVolumeSurfaces drives the work in two passes: BuildVolumeSurface makes a record or
// declines with null, then LinkSurface drops the facets of each record down the world tree. Which
// of three functions fills a facet's mapping depends on whether the surface is a patch, is laid
// out in charts or is projected flat. The results all land in the shared table behind this
// reference, and the cluster count of volumePortals must be known before the second pass.
VolumeSurfaceTable& volumeSurfaces = *new VolumeSurfaceTable;  // never destroyed: workers read it

namespace {

const StateReset kVolumeSurfacesReset(STATE_STAGE, ResetVolumeSurfaces);

constexpr float kLinkEpsilon = 0.1f;
// Measured in lightmap coordinates, where 1 is a whole page: on a page of 128 texels it lets a
// corner be off by 1.28 texels.
constexpr float kMatrixTolerance = 0.01f;

Vec3 Position(const DrawVert& v) { return {v.xyz[0], v.xyz[1], v.xyz[2]}; }

// The planar lightmap projection of a surface (the one lightmap allocation used): the snapped
// corner of its bounds and the rows that take a world point to its column and row.
struct PlanarFrame {
  Vec3 origin = {};
  // Row 0 gives the column and row 1 the row, both from the offset to origin. The fourth entry
  // stays 0 and takes no part in the checks below.
  float matrix[2][4] = {};
};

// Drops the axis the normal leans to most and measures the other two in sample steps; on a tie x
// is dropped before y, and y before z. The choice has to agree with the one made when the lightmap
// was allocated, or the coordinates computed here part from those stored on the vertices, which
// PlanarLightmapMatrix compares.
PlanarFrame PlanarLightmapFrame(const LevelSurface& s, const ShaderInfo* si) {
  PlanarFrame f;
  const float ss = static_cast<float>(VolumeSampleSize(si));
  Vec3 mins, maxs;
  ResetBounds(mins, maxs);
  for (int i = 0; i < s.numVerts; i++) ExtendBounds(Position(level.drawVerts[s.firstVert + i]), mins, maxs);
  Vec3 size;
  for (int i = 0; i < 3; i++) {
    // Bounds widen outward to whole sample steps, and the 1 counts the sample at the far end. With
    // ss 16, an extent of 5 to 50 becomes 0 to 64, which takes 64 / 16 + 1 = 5 samples.
    mins[i] = ss * std::floor(mins[i] / ss);
    maxs[i] = ss * std::ceil(maxs[i] / ss);
    size[i] = (maxs[i] - mins[i]) / ss + 1.0f;
  }
  const float* n = s.lightmapVecs[2];
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  float w, h;
  if (ax >= ay && ax >= az) {
    w = size[1];
    h = size[2];
    f.matrix[0][1] = 1.0f / ss;
    f.matrix[1][2] = 1.0f / ss;
  } else if (ay >= ax && ay >= az) {
    w = size[0];
    h = size[2];
    f.matrix[0][0] = 1.0f / ss;
    f.matrix[1][2] = 1.0f / ss;
  } else {
    w = size[0];
    h = size[1];
    f.matrix[0][0] = 1.0f / ss;
    f.matrix[1][1] = 1.0f / ss;
  }
  const int wi = static_cast<int>(w), hi = static_cast<int>(h);
  // A surface needing more samples than a page holds is squeezed to the page size, so a texel then
  // covers more than one sample step. Columns and rows are scaled independently.
  if (wi > LIGHTMAP_SIZE)
    for (int k = 0; k < 3; k++) f.matrix[0][k] *= static_cast<float>(LIGHTMAP_SIZE) / static_cast<float>(wi);
  if (hi > LIGHTMAP_SIZE)
    for (int k = 0; k < 3; k++) f.matrix[1][k] *= static_cast<float>(LIGHTMAP_SIZE) / static_cast<float>(hi);
  f.origin = mins;
  return f;
}

// Solves the three equations (x, y, z, right side) by Gaussian elimination with partial
// pivoting, in the order of eliminations lightmap allocation's inverse needs.
void SolvePatchRows(float rows[3][4], float m[3]) {
  auto swapRows = [&](int a, int b) {
    for (int k = 0; k < 4; k++) std::swap(rows[a][k], rows[b][k]);
  };
  const float x0 = std::fabs(rows[0][0]), x1 = std::fabs(rows[1][0]), x2 = std::fabs(rows[2][0]);
  // The row with the largest x coefficient moves to the top. Row 0 stays there on a tie, and row 1
  // is preferred to row 2.
  if (x1 > x0 && x1 >= x2) {
    swapRows(0, 1);
  } else if (x2 > x0 && x2 >= x1) {
    swapRows(0, 2);
  }
  // As the largest coefficient was picked, a zero here means the whole column is zero. Skipping
  // the step avoids dividing by zero; the caller's check of the corners then judges whatever comes
  // out.
  if (rows[0][0] != 0.0f) {
    // The copy is needed because the loop's first pass turns rows[0][0] into 1 while the other
    // entries still have to be divided by the old value. The factors x and y below are kept aside
    // for the same reason.
    const float d = rows[0][0];
    for (int k = 0; k < 4; k++) rows[0][k] /= d;
    for (int r = 1; r < 3; r++) {
      const float x = rows[r][0];
      for (int k = 0; k < 4; k++) rows[r][k] -= x * rows[0][k];
    }
  }
  if (std::fabs(rows[2][1]) > std::fabs(rows[1][1])) swapRows(1, 2);
  if (rows[1][1] != 0.0f) {
    const float d = rows[1][1];
    for (int k = 0; k < 4; k++) rows[1][k] /= d;
    const float y = rows[2][1];
    for (int k = 0; k < 4; k++) rows[2][k] -= y * rows[1][k];
  }
  if (rows[2][2] != 0.0f) {
    const float d = rows[2][2];
    for (int k = 0; k < 4; k++) rows[2][k] /= d;
  }
  // Back substitution runs from the last unknown to the first, since each line uses the ones
  // solved before it.
  m[2] = rows[2][3];
  m[1] = rows[1][3] - rows[1][2] * m[2];
  m[0] = rows[0][3] - rows[0][2] * m[2] - rows[0][1] * m[1];
}

// Solves, for column and row separately, for the three factors that take each corner's world
// position to its lightmap coordinate. There is no constant term and the origin is the world's, so
// the corners must be linearly independent as vectors from the world origin for the answer to be
// unique.
void PatchLightmapMatrix(const LevelSurface& s, VolumeFacet& facet, const DrawVert* c[3]) {
  facet.lightmapOrigin = {0.0f, 0.0f, 0.0f};
  bool bad = false;
  for (int i = 0; i < 2; i++) {
    const float block = static_cast<float>(i == 0 ? s.lightmapX : s.lightmapY);
    float rows[3][4], rhs[3];
    for (int k = 0; k < 3; k++) {
      for (int a = 0; a < 3; a++) rows[k][a] = c[k]->xyz[a];
      // The offset from the centre of the block's first texel, left as a fraction of the page,
      // while the planar and chart rows give whole texels. With the block at column 10 of a
      // 128-texel page, a corner at 12.5 / 128 gives 2 / 128.
      rhs[k] = c[k]->lightmap[i] - (block + 0.5f) / static_cast<float>(LIGHTMAP_SIZE);
      rows[k][3] = rhs[k];
    }
    float m[3];
    SolvePatchRows(rows, m);
    for (int a = 0; a < 3; a++) facet.lightmapMatrix[i][a] = m[a];
    facet.lightmapMatrix[i][3] = 0.0f;
    // Puts the corners back through the solution. The comparison uses rhs because SolvePatchRows
    // has overwritten the right sides held in rows.
    for (int k = 0; k < 3; k++) {
      float v = c[k]->xyz[0] * m[0] + c[k]->xyz[1] * m[1] + c[k]->xyz[2] * m[2];
      if (std::fabs(v - rhs[k]) > kMatrixTolerance) bad = true;
    }
  }
  if (bad && !volumeSurfaces.warnedBadPatchMatrix) {
    volumeSurfaces.warnedBadPatchMatrix = true;
    Print("Bad lightmapMatrix\n");
  }
}

// The mapping is the surface's frame copied as it is, the same for every facet; the corners serve
// only to check it against the stored coordinates.
void PlanarLightmapMatrix(const LevelSurface& s, const PlanarFrame& frame, VolumeFacet& facet, const DrawVert* c[3]) {
  facet.lightmapOrigin = frame.origin;
  for (int i = 0; i < 2; i++)
    for (int k = 0; k < 4; k++) facet.lightmapMatrix[i][k] = frame.matrix[i][k];
  for (int k = 0; k < 3; k++) {
    Vec3 d = VectorSubtract(Position(*c[k]), frame.origin);
    for (int i = 0; i < 2; i++) {
      const float* row = frame.matrix[i];
      const float block = static_cast<float>(i == 0 ? s.lightmapX : s.lightmapY);
      // Example: a corner 32 units along the column axis at sample size 16, in a block at column
      // 10 of a 128-texel page, gives (2 + 10 + 0.5) / 128, about 0.098.
      float coordinate = (d[0] * row[0] + d[1] * row[1] + d[2] * row[2] + block + 0.5f) / LIGHTMAP_SIZE;
      if (std::fabs(coordinate - c[k]->lightmap[i]) > kMatrixTolerance) Print("Bad lightmapMatrix");
    }
  }
}

// A chart lightmap's facet: the mapping of its plane that gives its first three corners their
// lightmap coordinates, as the rows (each orthogonal to the other's step and to the normal) and
// the point of the plane at the block's corner.
void ChartLightmapMatrix(const LevelSurface& s, VolumeFacet& facet, const DrawVert* c[3]) {
  // Corner positions in texels, counted from the centre of the block's first texel.
  float u[3], v[3];
  for (int k = 0; k < 3; k++) {
    u[k] = c[k]->lightmap[0] * LIGHTMAP_SIZE - static_cast<float>(s.lightmapX) - 0.5f;
    v[k] = c[k]->lightmap[1] * LIGHTMAP_SIZE - static_cast<float>(s.lightmapY) - 0.5f;
  }
  const float du1 = u[1] - u[0], dv1 = v[1] - v[0], du2 = u[2] - u[0], dv2 = v[2] - v[0];
  const float det = du1 * dv2 - du2 * dv1;
  const Vec3 p0 = Position(*c[0]);
  const Vec3 e1 = VectorSubtract(Position(*c[1]), p0), e2 = VectorSubtract(Position(*c[2]), p0);
  // The negated comparison also catches a determinant that is not a number. Returning here leaves
  // the facet's matrix as it came in, which is all zeros for a new facet.
  if (!(std::fabs(det) > 1e-12f)) return;  // no area in the block: the facet maps nowhere
  // The world movement for one column (sStep) and one row (tStep), from solving e1 = du1 * sStep +
  // dv1 * tStep and e2 = du2 * sStep + dv2 * tStep. If e1 is 64 units long and spans 4 columns,
  // and e2 spans 2 rows, det is 8 and sStep is e1 * 2 / 8, 16 units long.
  const Vec3 sStep = VectorScale(VectorSubtract(VectorScale(e1, dv2), VectorScale(e2, dv1)), 1.0f / det);
  const Vec3 tStep = VectorScale(VectorSubtract(VectorScale(e2, du1), VectorScale(e1, du2)), 1.0f / det);
  const Vec3& n = facet.plane.normal;
  const Vec3 rows[2] = {CrossProduct(tStep, n), CrossProduct(n, sStep)};
  // Dividing by these makes one sStep add exactly 1 to the column and one tStep exactly 1 to the
  // row, even when the two steps are not at right angles.
  const float scale[2] = {DotProduct(sStep, rows[0]), DotProduct(tStep, rows[1])};
  if (scale[0] == 0.0f || scale[1] == 0.0f) return;
  for (int i = 0; i < 2; i++) {
    for (int k = 0; k < 3; k++) facet.lightmapMatrix[i][k] = rows[i][k] / scale[i];
    facet.lightmapMatrix[i][3] = 0.0f;
  }
  // Walks back from the first corner by its own column and row: with u[0] = 3 and v[0] = 1, three
  // sStep and one tStep. The point reached maps to column 0, row 0.
  facet.lightmapOrigin = VectorMA(VectorMA(p0, -u[0], sStep), -v[0], tStep);
}

// Copies all four slots even for a triangle, so corners[3] must point at a vertex there too;
// numPoints tells how many slots count.
void FacetFromTrace(const TraceFacet& t, const FacetCorners& corners, VolumeFacet& f) {
  f.plane = t.plane;
  f.numPoints = t.numBoundaries;
  for (int k = 0; k < 4; k++) {
    f.points[k] = t.points[k];
    f.boundaries[k] = t.boundaries[k];
    f.lightmapCoords[k][0] = corners[k]->lightmap[0];
    f.lightmapCoords[k][1] = corners[k]->lightmap[1];
  }
  for (int i = 0; i < 2; i++)
    for (int k = 0; k < 4; k++) f.textureMatrix[i][k] = t.textureMatrix[i][k];
}

// Subdivides the control points at the surface's sample size. Mesh points stand for texels one to
// one, so a mesh of another size than the stored block cannot be used and is fatal; a patch
// without a lightmap has no block to compare with.
Mesh LightmapMesh(int surfaceNum, const LevelSurface& s, const ShaderInfo* si) {
  const int ss = VolumeSampleSize(si);
  Mesh control = MeshFromVerts(s.patchWidth, s.patchHeight, &level.drawVerts[s.firstVert]);
  Mesh mesh = PatchLightmapMesh(control, static_cast<float>(ss));
  if (s.lightmapNum >= 0 && (mesh.width != s.lightmapWidth || mesh.height != s.lightmapHeight))
    FatalError(
        "Mesh lightmap miscount: %s: surface %i, a patch of %i x %i control points, has a lightmap block of %i x %i, "
        "but sample size %i makes %i x %i (light with the sample size the level was compiled with)",
        lightWorld.levelPath.c_str(), surfaceNum, s.patchWidth, s.patchHeight, s.lightmapWidth, s.lightmapHeight, ss,
        mesh.width, mesh.height);
  return mesh;
}

// A null result leaves the surface's slot in the table empty, which also keeps it out of the
// cluster lists, so no volume meets it.
std::unique_ptr<VolumeSurface> BuildVolumeSurface(int surfaceNum) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (static_cast<size_t>(surfaceNum) < lightWorld.surfaceOriginSet.size() && lightWorld.surfaceOriginSet[surfaceNum])
    return nullptr;
  if (s.numIndexes == 0 && s.patchWidth == 0) return nullptr;
  const ShaderInfo* si = FindShaderInfo(level.shaders[s.shaderNum].shader);
  // With a lightmap such a surface is kept, because it still has texels to receive light.
  if ((si->contentFlags & CONTENTS_TRANSLUCENT) && !(si->surfaceFlags & SURF_ALPHASHADOW) && s.lightmapNum < 0)
    return nullptr;

  auto rec = std::make_unique<VolumeSurface>();
  rec->shader = si;
  rec->traceLight = si->forceTraceLight ? 1 : 0;
  rec->vlight = si->forceVLight ? 1 : 0;
  // Decides only whether facets get a lightmap mapping; the facets of an unlit surface are built
  // and linked all the same.
  const bool lit = s.lightmapNum >= 0 && !IsTriangleSoup(s);
  const bool charts = HasChartLightmap(s);
  auto add = [&](const TraceFacet& t, const FacetCorners& corners, int x, int y, const PlanarFrame* frame) {
    VolumeFacet f;
    FacetFromTrace(t, corners, f);
    f.x = x;
    f.y = y;
    f.width = f.height = rec->isPatch ? 1 : 0;
    for (int k = 0; k < f.numPoints; k++) f.centre = VectorAdd(f.centre, f.points[k]);
    f.centre = VectorScale(f.centre, 1.0f / static_cast<float>(f.numPoints));
    for (int k = 0; k < f.numPoints; k++)
      f.radius = std::max(f.radius, VectorLength(VectorSubtract(f.points[k], f.centre)));
    // The mapping of a quad rests on its first three corners; the fourth is not checked against
    // it.
    const DrawVert* c[3] = {corners[0], corners[1], corners[2]};
    if (lit) {
      if (charts) {
        ChartLightmapMatrix(s, f, c);
      } else if (frame) {
        PlanarLightmapMatrix(s, *frame, f, c);
      } else {
        PatchLightmapMatrix(s, f, c);
      }
    }
    rec->facets.push_back(f);
  };
  if (s.surfaceType == SURFACE_PATCH) {
    // Must be set before the facets are built: add reads it to give each facet the width and
    // height of one mesh cell.
    rec->isPatch = 1;
    rec->mesh = LightmapMesh(surfaceNum, s, si);
    BuildMeshFacets(rec->mesh,
                    [&](const TraceFacet& t, const FacetCorners& c, int i, int j) { add(t, c, i, j, nullptr); });
  } else {
    if (charts) rec->texels = ChartTexelFrames(s);
    // Computed once for all facets. The empty frame is never used as a mapping, since add ignores
    // the frame when the surface is unlit or has charts.
    const PlanarFrame frame = lit && !charts ? PlanarLightmapFrame(s, si) : PlanarFrame{};
    BuildIndexedFacets(&level.drawVerts[s.firstVert], &level.drawIndexes[s.firstIndex], s.numIndexes,
                       [&](const TraceFacet& t, const FacetCorners& c) { add(t, c, 0, 0, &frame); });
  }
  rec->numFacets = static_cast<int>(rec->facets.size());

  ResetBounds(rec->mins, rec->maxs);
  for (const VolumeFacet& f : rec->facets)
    for (int k = 0; k < f.numPoints; k++) ExtendBounds(f.points[k], rec->mins, rec->maxs);
  rec->origin = VectorScale(VectorAdd(rec->mins, rec->maxs), 0.5f);
  // Half the diagonal of the box, so the sphere holds every facet point: a flat box of 60 by 80
  // units gets a radius of 50. The flood skips the whole surface when this sphere lies outside a
  // volume.
  rec->radius = VectorLength(VectorSubtract(rec->maxs, rec->origin));
  return rec;
}

// Sends every facet of the record down the world tree and lists the surface in the cluster of
// every open leaf a piece of it reaches.
void LinkSurface(int surfaceNum, const VolumeSurface& rec, std::vector<int>& lastListed) {
  VolumeSurfaceTable& t = volumeSurfaces;
  const bool byFacet = IsMergedSurface(level.drawSurfaces[surfaceNum]);
  struct Piece {
    int node;
    FixedWinding w;
  };
  std::vector<Piece> pending;
  for (int fi = 0; fi < rec.numFacets; fi++) {
    const VolumeFacet& f = rec.facets[fi];
    Piece first;
    first.node = 0;
    first.w.numPoints = f.numPoints;
    for (int k = 0; k < f.numPoints; k++) first.w.p[k] = f.points[k];
    pending.push_back(first);
    while (!pending.empty()) {
      Piece p = pending.back();
      pending.pop_back();
      // Negative node numbers stand for leaves: -1 is leaf 0 and -6 is leaf 5. A leaf with a
      // negative cluster lists nothing.
      if (p.node < 0) {
        int cluster = level.leafs[-(p.node + 1)].cluster;
        if (cluster < 0) continue;
        // Surfaces are linked one after another, so remembering the last one listed per cluster is
        // enough to enter each just once, however many pieces arrive.
        if (lastListed[cluster] != surfaceNum) {
          if (t.numClusterSurfaces >= MAX_CLUSTER_SURFACE_ENTRIES)
            LimitExceeded({FormatString("MAX_MAP_LEAFFACES: %s: linking surface %i, the cluster surface lists "
                                        "hold more than %i entries",
                                        lightWorld.levelPath.c_str(), surfaceNum, MAX_CLUSTER_SURFACE_ENTRIES),
                           "MAX_MAP_LEAFFACES", t.numClusterSurfaces + 1, MAX_CLUSTER_SURFACE_ENTRIES,
                           "cluster surface entries", "", true});
          lastListed[cluster] = surfaceNum;
          t.clusterSurfaces[cluster].push_back(surfaceNum);
          // Grows in step with clusterSurfaces, because a slot number indexes both lists.
          t.clusterFacets[cluster].emplace_back();
          t.numClusterSurfaces++;
        }
        // The last entry belongs to this surface, whether added just now or by an earlier piece.
        std::vector<int>& facets = t.clusterFacets[cluster].back();
        // Facets are sent down in ascending order, so several pieces of one facet arrive together
        // and comparing with the last entry rules out duplicates.
        if (byFacet && (facets.empty() || facets.back() != fi)) facets.push_back(fi);
        continue;
      }
      const LevelNode& node = level.nodes[p.node];
      const LevelPlane& lp = level.planes[node.planeNum];
      const TracePlane plane = {{lp.normal[0], lp.normal[1], lp.normal[2]}, lp.dist};
      Piece back;
      back.w = p.w;
      int side = VL_SplitWinding(p.w, back.w, plane, kLinkEpsilon);
      if (side == VL_FRONT) {
        pending.push_back({node.children[0], p.w});
      } else if (side == VL_BACK) {
        pending.push_back({node.children[1], p.w});
      } else if (side == VL_ON) {
        // A piece lying in the plane goes down both sides uncut, so the clusters on either side
        // list the surface.
        pending.push_back({node.children[0], p.w});
        pending.push_back({node.children[1], p.w});  // the back side first
      } else {
        pending.push_back({node.children[0], p.w});
        back.node = node.children[1];
        pending.push_back(back);
      }
    }
  }
}

}  // namespace

// A null shader or a sample size of 0 falls back to the shared setting.
int VolumeSampleSize(const ShaderInfo* si) {
  return si && si->lightmapSampleSize != 0 ? si->lightmapSampleSize : sharedLightSettings.sampleSize;
}

// Makes the same choice of mapping for a single facet outside the build. The facet's plane must
// already be set, as the chart mapping reads its normal. For a flat surface each call measures all
// the surface's vertices again.
void FacetLightmapMatrix(int surfaceNum, VolumeFacet& facet, const DrawVert& c0, const DrawVert& c1,
                         const DrawVert& c2) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (IsTriangleSoup(s) || s.lightmapNum < 0) return;
  const DrawVert* c[3] = {&c0, &c1, &c2};
  const ShaderInfo* si = FindShaderInfo(level.shaders[s.shaderNum].shader);
  if (s.surfaceType == SURFACE_PATCH) {
    PatchLightmapMatrix(s, facet, c);
  } else if (HasChartLightmap(s)) {
    ChartLightmapMatrix(s, facet, c);
  } else {
    PlanarLightmapMatrix(s, PlanarLightmapFrame(s, si), facet, c);
  }
}

void BuildVolumeSurfaces() {
  VolumeSurfaceTable& t = volumeSurfaces;
  t.surfaces.clear();
  // The clear above matters: resizing alone would keep records from an earlier build in slots
  // whose surface now yields null.
  t.surfaces.resize(level.numDrawSurfaces);
  t.numFacets = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    std::unique_ptr<VolumeSurface> rec = BuildVolumeSurface(i);
    if (!rec) continue;
    // The facet table grows with the level: the volumes' tested-facet sets are sized by the count.
    for (VolumeFacet& f : rec->facets) f.number = t.numFacets++;
    t.surfaces[i] = std::move(rec);
  }
  Print("%6d facets\n", t.numFacets);

  Print("linking surfaces...\n");
  t.clusterSurfaces.assign(volumePortals.numClusters, {});
  t.clusterFacets.assign(volumePortals.numClusters, {});
  t.numClusterSurfaces = 0;
  // Starts at -1, which is no surface number, and is shared by all LinkSurface calls so that each
  // cluster's mark carries over from one surface to the next.
  std::vector<int> lastListed(volumePortals.numClusters, -1);
  for (int i = 0; i < level.numDrawSurfaces; i++)
    if (t.surfaces[i]) LinkSurface(i, *t.surfaces[i], lastListed);
}

// Assigns through the reference, so the table keeps its address while its records are freed;
// pointers to records or facets do not survive this.
void ResetVolumeSurfaces() { volumeSurfaces = VolumeSurfaceTable{}; }
