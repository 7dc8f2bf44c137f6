/*
 * Turns one light's contribution and a surface's pixel areas into bytes and back, each reader
 * taking the fields in the order its writer put them. Block offsets are not written; the reader
 * rebuilds them from the block sizes in the level, so both sides need the same surfaces. Pixel
 * areas are copied straight from and to the shared array, which must have its full size
 * beforehand.
 */
#include "light/volume/vlhandover.h"

#include <cstdint>

#include "common/levelfile.h"
#include "light/volume/vlsurfaces.h"

namespace {

// Whether the surface's block lies within the pixel areas (every lightmapped surface's does).
bool HasAreaBlock(const LevelSurface& s) {
  if (s.lightmapNum < 0 || s.lightmapWidth <= 0 || s.lightmapHeight <= 0) return false;
  // The last pixel stands for the block: at column 10 with width 4 it is column 13.
  return PixelIndex(s.lightmapNum, s.lightmapX + s.lightmapWidth - 1, s.lightmapY + s.lightmapHeight - 1) <
         volumeSurfaces.pixelAreas.size();
}

}  // namespace

void EncodeCastLight(const CastLightResult& result, ByteWriter& out) {
  const LightContribution& c = result.contribution;
  out.Put(static_cast<int32_t>(result.inSolid));
  out.PutVector(c.surfaces);
  out.PutVector(c.litCounts);
  out.PutVector(c.values);
}

// On failure the contribution may already be partly overwritten, so the caller must discard it.
bool DecodeCastLight(ByteReader& in, CastLightResult& result) {
  LightContribution& c = result.contribution;
  int32_t inSolid = 0;
  const size_t surfaces = static_cast<size_t>(level.numDrawSurfaces);
  if (!in.Get(inSolid) || (inSolid != 0 && inSolid != 1)) return false;
  if (!in.GetVector(c.surfaces, surfaces) || !in.GetVector(c.litCounts, surfaces)) return false;
  if (c.litCounts.size() != c.surfaces.size()) return false;
  // The blocks follow one another in the order of the surfaces, each width x height x 3 floats.
  size_t offset = 0;
  c.offsets.clear();
  for (int surfaceNum : c.surfaces) {
    if (surfaceNum < 0 || surfaceNum >= level.numDrawSurfaces) return false;
    const LevelSurface& s = level.drawSurfaces[surfaceNum];
    // This also ensures positive sizes, which the casts below need: a negative one would become
    // huge.
    if (!HasAreaBlock(s)) return false;
    c.offsets.push_back(offset);
    // A 4 x 2 block takes 24 floats, so the next one starts 24 further on.
    offset += static_cast<size_t>(s.lightmapWidth) * static_cast<size_t>(s.lightmapHeight) * 3;
  }
  if (!in.GetVector(c.values, offset) || c.values.size() != offset) return false;
  result.inSolid = inSolid;
  return true;
}

void PackPixelAreas(int surfaceNum, ByteWriter& out) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  if (!HasAreaBlock(s)) return;
  // Row by row, because a block narrower than its lightmap is not contiguous in the array.
  for (int j = 0; j < s.lightmapHeight; j++)
    out.PutArray(&volumeSurfaces.pixelAreas[PixelIndex(s.lightmapNum, s.lightmapX, s.lightmapY + j)],
                 static_cast<size_t>(s.lightmapWidth));
}

bool UnpackPixelAreas(int surfaceNum, ByteReader& in) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  // Nothing was packed for such a surface, so reading nothing counts as success.
  if (!HasAreaBlock(s)) return true;
  for (int j = 0; j < s.lightmapHeight; j++) {
    if (!in.GetArray(&volumeSurfaces.pixelAreas[PixelIndex(s.lightmapNum, s.lightmapX, s.lightmapY + j)],
                     static_cast<size_t>(s.lightmapWidth)))
      return false;
  }
  return true;
}
