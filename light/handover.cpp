#include "light/handover.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "common/distribute.h"
#include "common/levelfile.h"
#include "light/lightmaps.h"
#include "light/passdata.h"
#include "light/trace.h"

namespace {

// The byte of texel (column i, row j) of a surface's lightmap block.
size_t BlockByte(const LevelSurface& s, int i, int j) {
  return 3 * ((static_cast<size_t>(s.lightmapNum) * LIGHTMAP_SIZE + s.lightmapY + j) * LIGHTMAP_SIZE + s.lightmapX + i);
}

bool HasBlock(const LevelSurface& s) {
  return s.lightmapNum >= 0 && s.lightmapWidth > 0 && s.lightmapHeight > 0 &&
         BlockByte(s, s.lightmapWidth - 1, s.lightmapHeight - 1) + 3 <= level.lightBytes.size();
}

void PackSurface(int surfaceNum, bool withBlock, ByteWriter& out) {
  const LevelSurface& s = level.drawSurfaces[surfaceNum];
  for (int v = 0; v < s.numVerts; v++) out.Put(level.drawVerts[s.firstVert + v].color);
  if (withBlock && HasBlock(s)) {
    for (int j = 0; j < s.lightmapHeight; j++)
      out.PutArray(&level.lightBytes[BlockByte(s, 0, j)], static_cast<size_t>(s.lightmapWidth) * 3);
  }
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
  lightPassStats.visibleSamples += counts.visible;
  lightPassStats.occludedSamples += counts.occluded;
  return true;
}

}  // namespace

void RunSurfaceLightItems(const char* pass, void (*item)(int, RayWork&), bool withBlock) {
  RunSharedWorkItems(
      level.numDrawSurfaces, pass, NewRayWork,
      [item](int surfaceNum, std::unique_ptr<RayWork>& work) { item(surfaceNum, *work); },
      [withBlock](int surfaceNum, const std::unique_ptr<RayWork>&, ByteWriter& out) {
        PackSurface(surfaceNum, withBlock, out);
      },
      [withBlock](int surfaceNum, ByteReader& in) { return UnpackSurface(surfaceNum, withBlock, in); });
}

void RunGridLightItems(int items, int pointsPerItem, const char* pass, void (*item)(int, RayWork&)) {
  auto points = [pointsPerItem](int index) {
    const int first = index * pointsPerItem;
    return std::pair<size_t, size_t>(static_cast<size_t>(first) * 8,
                                     static_cast<size_t>(std::min(first + pointsPerItem, level.numGridPoints)) * 8);
  };
  RunSharedWorkItems(
      items, pass, NewRayWork, [item](int index, std::unique_ptr<RayWork>& work) { item(index, *work); },
      [points](int index, const std::unique_ptr<RayWork>&, ByteWriter& out) {
        auto [from, to] = points(index);
        out.PutArray(level.gridData.data() + from, to - from);
      },
      [points](int index, ByteReader& in) {
        auto [from, to] = points(index);
        return to <= level.gridData.size() && in.GetArray(level.gridData.data() + from, to - from);
      });
}
