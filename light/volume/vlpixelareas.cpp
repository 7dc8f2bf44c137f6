// The open area of every lightmap pixel: the part of the pixel's quad on the surface's facets
// that lies outside solid (opaque leaves and the solid brushes of the open leaves).
#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/distribute.h"
#include "common/levelfile.h"
#include "compiler/shaders/shaders.h"
#include "light/lightstate.h"
#include "light/volume/vlhandover.h"
#include "light/volume/vlstate.h"
#include "light/volume/vlsurfaces.h"

namespace {

constexpr float kTreeEpsilon = 0.1f;
constexpr float kBrushEpsilon = 0.1f;
// Pieces one pixel quad may be cut into by the brushes of its leaves.
constexpr int kMaxBrushPieces = 64;
// Brushes that hide what lies inside them: solid, and none of liquids, fog, area portals,
// clips, cluster portals, "donotenter", translucency and the like.
constexpr int kSolidContent = 0x1;
constexpr unsigned kNotSolidContents = 0xE6338078u;

Vec3 ToVec3(const float* v) { return {v[0], v[1], v[2]}; }

bool HidesInside(const LevelBrush& b) {
  unsigned contents = static_cast<unsigned>(level.shaders[b.shaderNum].contentFlags);
  return (contents & kSolidContent) && !(contents & kNotSolidContents);
}

// The parts of w outside the brush; a piece lying in a side's plane is outside when it faces
// the way the side does (it is that face of the brush), else the side does not cut it.
void ChopWithBrush(const FixedWinding& w, const LevelBrush& b, const Vec3& facing, std::vector<FixedWinding>& out) {
  FixedWinding rest = w;
  for (int k = 0; k < b.numSides; k++) {
    const LevelPlane& lp = level.planes[level.brushSides[b.firstSide + k].planeNum];
    const TracePlane plane = {ToVec3(lp.normal), lp.dist};
    FixedWinding back;
    int side = VL_SplitWinding(rest, back, plane, kBrushEpsilon);
    if (side == VL_FRONT || (side == VL_ON && DotProduct(facing, plane.normal) > 0.0f)) {
      out.push_back(rest);
      return;
    }
    if (side == VL_SPLIT) {
      out.push_back(rest);
      rest = back;
    }
  }
  // What is left lies inside the brush.
}

struct PendingPiece {
  int node;
  FixedWinding w;
};

// One worker's lists, reused for every pixel of every surface it runs.
struct AreaScratch {
  std::vector<PendingPiece> pending;
  std::vector<FixedWinding> pieces, next, outside;
};

// The area of the piece that lies in open leaves and outside their solid brushes.
float AreaOutsideSolid(const FixedWinding& piece, const Vec3& facing, AreaScratch& scratch) {
  if (vlightSettings.nostitching) return FixedWindingArea(piece);
  std::vector<PendingPiece>& pending = scratch.pending;
  pending.clear();
  pending.push_back({0, piece});
  float total = 0.0f;
  while (!pending.empty()) {
    PendingPiece& top = pending.back();
    if (top.node >= 0) {
      const LevelNode& node = level.nodes[top.node];
      const LevelPlane& lp = level.planes[node.planeNum];
      const TracePlane plane = {ToVec3(lp.normal), lp.dist};
      FixedWinding back;
      int side = VL_SplitWinding(top.w, back, plane, kTreeEpsilon);
      if (side == VL_ON) side = DotProduct(facing, plane.normal) > 0.0f ? VL_FRONT : VL_BACK;
      if (side == VL_SPLIT) {
        // The front piece goes on first; the back piece waits below it.
        FixedWinding front = top.w;
        top.w = back;
        top.node = node.children[1];
        pending.push_back({node.children[0], front});
      } else {
        top.node = node.children[side == VL_FRONT ? 0 : 1];
      }
      continue;
    }
    PendingPiece p = top;
    pending.pop_back();
    const LevelLeaf& leaf = level.leafs[-(p.node + 1)];
    if (leaf.cluster == -1) continue;
    std::vector<FixedWinding>& pieces = scratch.pieces;
    std::vector<FixedWinding>& next = scratch.next;
    std::vector<FixedWinding>& outside = scratch.outside;
    pieces.assign(1, p.w);
    for (int k = 0; k < leaf.numLeafBrushes && !pieces.empty(); k++) {
      const LevelBrush& b = level.brushes[level.leafBrushes[leaf.firstLeafBrush + k]];
      if (!HidesInside(b)) continue;
      next.clear();
      for (size_t i = 0; i < pieces.size(); i++) {
        outside.clear();
        ChopWithBrush(pieces[i], b, facing, outside);
        const int room = kMaxBrushPieces - static_cast<int>(next.size() + (pieces.size() - i - 1));
        if (static_cast<int>(outside.size()) > room) {
          Print("WARNING: VL_ChopWindingWithBrush: more than %d windings\n", room);
          continue;
        }
        next.insert(next.end(), outside.begin(), outside.end());
      }
      pieces.swap(next);
    }
    for (const FixedWinding& w : pieces) total += FixedWindingArea(w);
  }
  return total;
}

// The pixels of the block a facet may overlap: the span of its points' columns and rows with a
// pixel to spare, inside the block.
void FacetPixelSpan(const LevelSurface& s, const VolumeFacet& f, int span[4]) {
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (int k = 0; k < f.numPoints; k++) {
    Vec3 d = VectorSubtract(f.points[k], f.lightmapOrigin);
    for (int i = 0; i < 2; i++) {
      const float* row = f.lightmapMatrix[i];
      float c = d[0] * row[0] + d[1] * row[1] + d[2] * row[2] + 0.5f;
      if (c < lo[i]) lo[i] = c;
      if (c > hi[i]) hi[i] = c;
    }
  }
  const int size[2] = {s.lightmapWidth, s.lightmapHeight};
  for (int i = 0; i < 2; i++) {
    span[2 * i] = 0;
    span[2 * i + 1] = -1;
    if (!(lo[i] <= hi[i])) continue;  // NaN: no pixel
    // Kept inside the block (with a pixel to spare) before any conversion to an integer.
    const float a = std::max(std::floor(lo[i]) - 1.0f, 0.0f);
    const float b = std::min(std::floor(hi[i]) + 1.0f, static_cast<float>(size[i] - 1));
    if (a > b) continue;
    span[2 * i] = static_cast<int>(a);
    span[2 * i + 1] = static_cast<int>(b);
  }
}

void PixelAreaItem(int surfaceNum, AreaScratch& scratch) {
  const VolumeSurface* rec = volumeSurfaces.surfaces[surfaceNum].get();
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (!rec || s.lightmapNum < 0 || IsTriangleSoup(s)) return;
  float* areas = volumeSurfaces.pixelAreas.data();
  FixedWinding quad;
  for (const VolumeFacet& f : rec->facets) {
    int span[4];
    if (rec->isPatch) {
      span[0] = span[1] = f.x;
      span[2] = span[3] = f.y;
    } else {
      FacetPixelSpan(s, f, span);
    }
    for (int j = span[2]; j <= span[3]; j++) {
      for (int k = span[0]; k <= span[1]; k++) {
        if (!PixelQuad(surfaceNum, k, j, quad) || !ClipQuadToFacet(f, quad)) continue;
        areas[PixelIndex(s.lightmapNum, s.lightmapX + k, s.lightmapY + j)] +=
            AreaOutsideSolid(quad, f.plane.normal, scratch);
      }
    }
  }
}

}  // namespace

bool PixelQuad(int surfaceNum, int k, int j, FixedWinding& quad) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (k < 0 || j < 0 || k >= s.lightmapWidth || j >= s.lightmapHeight) return false;
  if (s.surfaceType == SURFACE_PATCH) {
    const VolumeSurface* rec = volumeSurfaces.surfaces[surfaceNum].get();
    if (!rec || k >= rec->mesh.width - 1 || j >= rec->mesh.height - 1) return false;
    const int corner[4][2] = {{k, j}, {k, j + 1}, {k + 1, j + 1}, {k + 1, j}};
    quad.numPoints = 4;
    for (int i = 0; i < 4; i++) quad.p[i] = ToVec3(rec->mesh.at(corner[i][0], corner[i][1]).xyz);
    return true;
  }
  const float half[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
  if (HasChartLightmap(s)) {
    const VolumeSurface* rec = volumeSurfaces.surfaces[surfaceNum].get();
    const size_t at = static_cast<size_t>(k) * s.lightmapHeight + j;
    if (!rec || at >= rec->texels.size() || !rec->texels[at].onSurface) return false;
    const TexelFrame& t = rec->texels[at];
    quad.numPoints = 4;
    for (int i = 0; i < 4; i++) quad.p[i] = VectorMA(VectorMA(t.position, half[i][0], t.sStep), half[i][1], t.tStep);
    return true;
  }
  const Vec3 origin = ToVec3(s.lightmapOrigin);
  const Vec3 sStep = ToVec3(s.lightmapVecs[0]);
  const Vec3 tStep = ToVec3(s.lightmapVecs[1]);
  const float fk = static_cast<float>(k), fj = static_cast<float>(j);
  const float corner[4][2] = {
      {fk - 0.5f, fj - 0.5f}, {fk + 0.5f, fj - 0.5f}, {fk + 0.5f, fj + 0.5f}, {fk - 0.5f, fj + 0.5f}};
  quad.numPoints = 4;
  for (int i = 0; i < 4; i++) quad.p[i] = VectorMA(VectorMA(origin, corner[i][0], sStep), corner[i][1], tStep);
  return true;
}

bool ClipQuadToFacet(const VolumeFacet& facet, FixedWinding& quad) {
  // A boundary with the quad's whole sphere inside it leaves the quad as it is; one with the
  // sphere outside leaves nothing.
  const Vec3 centre = FixedWindingCenter(quad);
  float radius = 0.0f;
  for (int i = 0; i < quad.numPoints; i++) radius = std::max(radius, VectorLength(VectorSubtract(quad.p[i], centre)));
  for (int b = 0; b < facet.numPoints; b++) {
    const float d = PlaneDistance(facet.boundaries[b], centre);
    if (d < -radius) continue;
    if (d > radius) return false;
    int side = VL_ChopWinding(quad, ReversedPlane(facet.boundaries[b]), 0.0f);
    if (side == VL_BACK || side == VL_ON) return false;
  }
  return true;
}

void ComputeVisiblePixelAreas() {
  Print("calculating visible lightmap pixel area...\n");
  volumeSurfaces.pixelAreas.assign(static_cast<size_t>(lightStats.lightmaps) * LIGHTMAP_SIZE * LIGHTMAP_SIZE, 0.0f);
  RunSharedWorkItems(
      level.numDrawSurfaces, false, [] { return AreaScratch{}; }, PixelAreaItem,
      [](int surfaceNum, const AreaScratch&, ByteWriter& out) { PackPixelAreas(surfaceNum, out); }, UnpackPixelAreas);
}
