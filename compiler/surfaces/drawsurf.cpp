/*
 * Turns the windings of brush sides into draw surfaces with texture coordinates, and turns a
 * surface back into a winding. DrawSurfaceForSide takes an entry from the shared table, gives it a
 * vertex array, and maps each snapped position through a texture frame computed once for the side.
 * The entries own their arrays through plain pointers, so these are freed by hand before the table
 * is emptied.
 */
#include "compiler/surfaces/drawsurf.h"

#include <cmath>
#include <cstring>

#include "common/console.h"
#include "common/limits.h"
#include "common/state.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/mapfile.h"
#include "compiler/map/patch.h"
#include "compiler/shaders/shaders.h"
#include "feedback/feedback.h"

// Allocated once and never deleted, so no destructor runs on the table at program exit.
DrawSurfTable& drawSurfTable = *new DrawSurfTable;

namespace {

// Clearing the record nulls the freed pointers, so a second release of the same entry does
// nothing.
void ReleaseDrawSurfData(DrawSurf& ds) {
  delete[] ds.verts;
  delete[] ds.indexes;
  delete[] ds.trianglePlanes;
  ds = DrawSurf{};
}

const StateReset kReset(STATE_SURFACES, ResetDrawSurfs);

// Positions are kept on a 1/8 unit grid.
float SnapToEighth(float v) { return std::floor(v * 8.0f + 0.5f) * 0.125f; }

}  // namespace

// DrawSurf has no destructor, so the arrays must go before the table is replaced. Every DrawSurf
// pointer handed out earlier is invalid afterwards.
void ResetDrawSurfs() {
  for (DrawSurf& ds : drawSurfTable.mapDrawSurfs) ReleaseDrawSurfData(ds);
  drawSurfTable = DrawSurfTable{};
}

std::string DrawSurfPlace(const DrawSurf* ds) {
  std::string place;
  if (ds->brush) place = BrushPlace(ds->brush->entityNumber, ds->brush->brushNumber) + ", ";
  // A patch replaces the brush text rather than adding to it.
  if (ds->patch)
    place = "entity " + std::to_string(ds->patch->entityNumber) + ", patch " + std::to_string(ds->patch->patchNumber) +
            ", ";
  return place + "shader " + (ds->shader ? ds->shader->shader : "noshader");
}

DrawSurf* NewDrawSurf() {
  DrawSurfTable& t = drawSurfTable;
  if (t.numMapDrawSurfs >= MAX_MAP_DRAW_SURFS) {
    LimitExceeded(
        {"MAX_MAP_DRAW_SURFS", "MAX_MAP_DRAW_SURFS", t.numMapDrawSurfs + 1, MAX_MAP_DRAW_SURFS, "surfaces", ""});
  }
  // Appending to a deque leaves references to its elements valid, so surfaces already handed out
  // survive growth; a vector could move them.
  if (t.numMapDrawSurfs == static_cast<int>(t.mapDrawSurfs.size())) t.mapDrawSurfs.emplace_back();
  DrawSurf* ds = &t.mapDrawSurfs[t.numMapDrawSurfs++];
  *ds = DrawSurf{};
  return ds;
}

void AllocDrawSurfVerts(DrawSurf* ds, int n) {
  delete[] ds->verts;
  // The trailing parentheses zero the records. For n of 0 or less the pointer is null.
  ds->verts = n > 0 ? new DrawVert[n]() : nullptr;
  ds->numVerts = n;
}

void TextureAxisFromNormal(Vec3& normal, Vec3& sAxis, Vec3& tAxis) {
  // Noise in x and y would otherwise choose the angle of a vertical normal: (-1e-7, 0, 1) gives
  // angleZ = pi and flips both axes. Cleaned to (0, 0, 1), it yields sAxis (0, 1, 0) and tAxis (1,
  // 0, 0).
  for (int i = 0; i < 3; i++) {
    if (std::fabs(normal[i]) < 1e-6f) normal[i] = 0.0f;
  }
  float angleZ = std::atan2(normal[1], normal[0]);
  float angleY = -std::atan2(normal[2], std::sqrt(normal[0] * normal[0] + normal[1] * normal[1]));
  float sinZ = std::sin(angleZ), cosZ = std::cos(angleZ);
  float sinY = std::sin(angleY), cosY = std::cos(angleY);
  sAxis = {-sinZ, cosZ, 0.0f};
  tAxis = {-sinY * cosZ, -sinY * sinZ, -cosY};
}

SideTextureFrame TextureFrameForSide(const BrushSide* side) {
  SideTextureFrame frame;
  // The frame only points at the side, so the side must outlive it.
  frame.side = side;
  // The plane table stays untouched: its pairs must remain exact opposites.
  frame.normal = planeTable.mapPlanes[side->planeNum].normal;
  TextureAxisFromNormal(frame.normal, frame.sAxis, frame.tAxis);
  const ShaderInfo* shader = side->shader;
  TextureCoordinateSize(shader, frame.width, frame.height);
  frame.brushPrimitive = mapState.format == BRUSH_FORMAT_PRIMITIVE;
  return frame;
}

void SideTextureCoords(const SideTextureFrame& frame, const Vec3& texturePosition, float& s, float& t) {
  const BrushSide* side = frame.side;
  // The matrix yields s and t directly, its third column being the shift, so the image size plays
  // no part here.
  if (frame.brushPrimitive) {
    float x = DotProduct(texturePosition, frame.sAxis);
    float y = DotProduct(texturePosition, frame.tAxis);
    s = side->textureMatrix[0][0] * x + side->textureMatrix[0][1] * y + side->textureMatrix[0][2];
    t = side->textureMatrix[1][0] * x + side->textureMatrix[1][1] * y + side->textureMatrix[1][2];
  } else {
    const float* sv = side->textureVectors[0];
    const float* tv = side->textureVectors[1];
    // Classic vectors count in image pixels: with sv = (1, 0, 0, 16), x = 112 and width 64, s =
    // 128 / 64 = 2.
    s = (texturePosition[0] * sv[0] + texturePosition[1] * sv[1] + texturePosition[2] * sv[2] + sv[3]) / frame.width;
    t = (texturePosition[0] * tv[0] + texturePosition[1] * tv[1] + texturePosition[2] * tv[2] + tv[3]) / frame.height;
  }
}

DrawSurf* DrawSurfaceForSide(Brush* brush, BrushSide* side, const Winding* w, const Vec3& originOffset) {
  if (side->culled) return nullptr;
  if (w->numPoints > MAX_POINTS_ON_WINDING) {
    LimitExceeded({FormatString("DrawSurfaceForSide: w->numpoints = %i", w->numPoints), "MAX_POINTS_ON_WINDING",
                   w->numPoints, MAX_POINTS_ON_WINDING, "points", BrushPlace(brush->entityNumber, brush->brushNumber)});
  }

  ShaderInfo* shader = side->shader;
  DrawSurf* ds = NewDrawSurf();
  ds->shader = shader;
  ds->brush = brush;
  ds->side = side;
  ds->fogNum = -1;
  AllocDrawSurfVerts(ds, w->numPoints);

  SideTextureFrame frame = TextureFrameForSide(side);
  float minS = 99999.0f, minT = 99999.0f;
  for (int i = 0; i < w->numPoints; i++) {
    DrawVert& dv = ds->verts[i];
    Vec3 position;
    // 10.07 becomes floor(81.06) / 8 = 10.125. Texture coordinates come from the snapped position
    // too, so they match the stored vertex; originOffset moves only the texture, not xyz.
    for (int k = 0; k < 3; k++) position[k] = SnapToEighth(w->p[i][k]);
    float s, t;
    SideTextureCoords(frame, VectorAdd(position, originOffset), s, t);
    for (int k = 0; k < 3; k++) {
      dv.xyz[k] = position[k];
      dv.normal[k] = frame.normal[k];
    }
    dv.st[0] = s;
    dv.st[1] = t;
    if (s < minS) minS = s;
    if (t < minT) minT = t;
  }

  // Shifting all vertices by the same whole number of repeats leaves a tiled image in place and
  // keeps the coordinates small: a minimum of 5.25 becomes 0.25, and -0.25 becomes 0.75. A
  // globalTexture shader keeps its absolute coordinates.
  if (!shader || !shader->globalTexture) {
    float baseS = std::floor(minS), baseT = std::floor(minT);
    for (int i = 0; i < ds->numVerts; i++) {
      ds->verts[i].st[0] -= baseS;
      ds->verts[i].st[1] -= baseT;
    }
  }
  return ds;
}

Winding* WindingFromDrawSurf(const DrawSurf* ds) {
  if (ds->numVerts > MAX_POINTS_ON_WINDING - 1) {
    float points[256][3];
    // The feedback shows at most the first 256 points, the size of the local buffer, while the
    // message reports the full count.
    int count = ds->numVerts < 256 ? ds->numVerts : 256;
    for (int i = 0; i < count; i++) memcpy(points[i], ds->verts[i].xyz, sizeof(points[i]));
    const std::string message =
        LimitMessage({"WindingFromDrawSurf failed: MAX_POINTS_ON_WINDING exceeded", "MAX_POINTS_ON_WINDING",
                      ds->numVerts, MAX_POINTS_ON_WINDING - 1, "points", DrawSurfPlace(ds)});
    FeedbackWinding(message.c_str(), points, count, true);
    FatalError("%s", message.c_str());
  }
  Winding* w = AllocWinding(ds->numVerts);
  w->numPoints = ds->numVerts;
  for (int i = 0; i < ds->numVerts; i++) w->p[i] = {ds->verts[i].xyz[0], ds->verts[i].xyz[1], ds->verts[i].xyz[2]};
  return w;
}
