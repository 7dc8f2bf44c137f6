/*
 * Carries the results of lighting items from the rank that computed them to the others. Both run
 * functions give RunSharedWorkItems a RayWork maker, the item, a packer that reads what the item
 * left in the shared level, texel light and counters, and an unpacker that writes the same places
 * on the receiving side. The stream holds no tags, so both must visit the same fields in the same
 * order over the same level. An unpacker returns false when a read fails or a size or count is
 * refused.
 */
#include "light/handover.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "common/distribute.h"
#include "common/levelfile.h"
#include "light/lightmaps.h"
#include "light/passdata.h"
#include "light/texellight.h"
#include "light/trace.h"

namespace {

// The byte of texel (column i, row j) of a surface's lightmap block.
size_t BlockByte(const LevelSurface& s, int i, int j) {
  // Lightmaps follow one another as rows of LIGHTMAP_SIZE texels, three bytes a texel. Were
  // LIGHTMAP_SIZE 128, texel (3, 5) of a block at (4, 2) in lightmap 1 would lie in row 128 + 2 +
  // 5 = 135, at byte 3 * (135 * 128 + 7) = 51861.
  return 3 * ((static_cast<size_t>(s.lightmapNum) * LIGHTMAP_SIZE + s.lightmapY + j) * LIGHTMAP_SIZE + s.lightmapX + i);
}

// The block's last texel has its highest offset, so testing that one covers the rest. Packer and
// unpacker both ask this, which keeps them agreed on whether block bytes are in the stream.
bool HasBlock(const LevelSurface& s) {
  return s.lightmapNum >= 0 && s.lightmapWidth > 0 && s.lightmapHeight > 0 &&
         BlockByte(s, s.lightmapWidth - 1, s.lightmapHeight - 1) + 3 <= level.lightBytes.size();
}

// A surface's kept texel light: its size, then each of its arrays (empty ones too).
void PackTexelLight(const TexelLight& t, ByteWriter& out) {
  out.Put(t.width);
  out.Put(t.height);
  out.PutVector(t.direct);
  out.PutVector(t.dirt);
  out.PutVector(t.bounced);
  out.PutVector(t.lastBounce);
}

// Refused unless the size is the surface's block (or none) and every array holds a value per texel
// or none.
bool UnpackTexelLight(const LevelSurface& s, TexelLight& t, ByteReader& in) {
  TexelLight got;
  if (!in.Get(got.width) || !in.Get(got.height)) return false;
  // A size of 0 x 0 makes the texel count 0, so the arrays must then be empty too.
  const bool none = got.width == 0 && got.height == 0;
  if (!none && (got.width != s.lightmapWidth || got.height != s.lightmapHeight)) return false;
  const size_t texels = static_cast<size_t>(got.width) * static_cast<size_t>(got.height);
  auto array = [&](auto& values) {
    return in.GetVector(values, texels) && (values.empty() || values.size() == texels);
  };
  if (!array(got.direct) || !array(got.dirt) || !array(got.bounced) || !array(got.lastBounce)) return false;
  // Moved in once everything has passed, so a refusal leaves the surface's old light untouched.
  t = std::move(got);
  return true;
}

void PackSurface(int surfaceNum, bool withBlock, ByteWriter& out) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  for (int v = 0; v < s.numVerts; v++) out.Put(level.drawVerts[s.firstVert + v].color);
  if (withBlock && HasBlock(s)) {
    for (int j = 0; j < s.lightmapHeight; j++)
      out.PutArray(&level.lightBytes[BlockByte(s, 0, j)], static_cast<size_t>(s.lightmapWidth) * 3);
  }
  // Taking resets this thread's counter, so this must run on the thread that lit the surface,
  // before its next item, or the counts go out with the wrong surface.
  const SampleCounts counts = TakeThreadSampleCounts();
  out.Put(counts.visible);
  out.Put(counts.occluded);
}

bool UnpackSurface(int surfaceNum, bool withBlock, ByteReader& in) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  for (int v = 0; v < s.numVerts; v++) {
    if (!in.Get(level.drawVerts[s.firstVert + v].color)) return false;
  }
  if (withBlock && HasBlock(s)) {
    for (int j = 0; j < s.lightmapHeight; j++) {
      if (!in.GetArray(&level.lightBytes[BlockByte(s, 0, j)], static_cast<size_t>(s.lightmapWidth) * 3)) return false;
    }
  }
  SampleCounts counts;
  if (!in.Get(counts.visible) || !in.Get(counts.occluded) || counts.visible < 0 || counts.occluded < 0) return false;
  // The rank that lit the surface added these to its own totals in LightSampleRange; adding them
  // here brings this rank's totals level.
  lightPassStats.visibleSamples += counts.visible;
  lightPassStats.occludedSamples += counts.occluded;
  return true;
}

}  // namespace

void RunSurfaceLightItems(const char* pass, const std::function<void(int, RayWork&)>& item, bool withBlock,
                          bool withTexelLight) {
  RunSharedWorkItems(
      level.numDrawSurfaces, pass, NewRayWork,
      [&item](int surfaceNum, std::unique_ptr<RayWork>& work) { item(surfaceNum, *work); },
      [withBlock, withTexelLight](int surfaceNum, const std::unique_ptr<RayWork>&, ByteWriter& out) {
        PackSurface(surfaceNum, withBlock, out);
        if (withTexelLight) PackTexelLight(texelLight.surfaces[static_cast<size_t>(surfaceNum)], out);
      },
      [withBlock, withTexelLight](int surfaceNum, ByteReader& in) {
        if (!UnpackSurface(surfaceNum, withBlock, in)) return false;
        return !withTexelLight || UnpackTexelLight(level.drawSurfaces[surfaceNum],
                                                   texelLight.surfaces[static_cast<size_t>(surfaceNum)], in);
      });
}

void RunGridLightItems(int items, int pointsPerItem, const char* pass, const std::function<void(int, RayWork&)>& item) {
  auto points = [pointsPerItem](int index) {
    // With 10 points and 4 per item, item 2 starts at point 8 and its end is cut from 12 to 10,
    // giving bytes 64 to 80.
    const int first = index * pointsPerItem;
    return std::pair<size_t, size_t>(static_cast<size_t>(first) * 8,
                                     static_cast<size_t>(std::min(first + pointsPerItem, level.numGridPoints)) * 8);
  };
  RunSharedWorkItems(
      items, pass, NewRayWork, [&item](int index, std::unique_ptr<RayWork>& work) { item(index, *work); },
      [points](int index, const std::unique_ptr<RayWork>&, ByteWriter& out) {
        auto [from, to] = points(index);
        out.PutArray(level.gridData.data() + from, to - from);
      },
      [points](int index, ByteReader& in) {
        auto [from, to] = points(index);
        return to <= level.gridData.size() && in.GetArray(level.gridData.data() + from, to - from);
      });
}
