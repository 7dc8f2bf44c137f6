#include "common/levelfile.h"

#include <cstring>
#include <new>

#include "common/byteorder.h"
#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"

LevelData& level = *new LevelData;  // never destroyed: worker threads may read it while the process ends

namespace {

constexpr int kFirstDrawVertCapacity = 14169;

template <typename T>
void EnsureFixed(std::vector<T>& array, size_t capacity) {
  if (array.size() != capacity) array.assign(capacity, T{});
}

void EnsureFixedArrays() {
  EnsureFixed(level.entData, MAX_MAP_ENTSTRING + 1);  // one more byte keeps the text terminated
  EnsureFixed(level.shaders, MAX_MAP_SHADERS);
  EnsureFixed(level.planes, MAX_MAP_PLANES);
  EnsureFixed(level.nodes, MAX_MAP_NODES);
  EnsureFixed(level.leafs, MAX_MAP_LEAFS);
  EnsureFixed(level.leafSurfaces, MAX_MAP_LEAFFACES);
  EnsureFixed(level.leafBrushes, MAX_MAP_LEAFBRUSHES);
  EnsureFixed(level.models, MAX_MAP_MODELS);
  EnsureFixed(level.brushes, MAX_MAP_BRUSHES);
  EnsureFixed(level.brushSides, MAX_MAP_BRUSHSIDES);
  EnsureFixed(level.drawIndexes, MAX_MAP_DRAW_INDEXES);
  EnsureFixed(level.fogs, MAX_MAP_FOGS);
  EnsureFixed(level.visBytes, MAX_MAP_VISIBILITY);
}

template <typename T>
void Release(std::vector<T>& array) {
  std::vector<T>().swap(array);
}

template <typename T>
void ResizeOrFail(std::vector<T>& array, size_t count, const char* tag) {
  try {
    array.assign(count, T{});
  } catch (const std::bad_alloc&) {
    FatalError("%s: safe_malloc failed on allocation of %i bytes", tag, static_cast<int>(count * sizeof(T)));
  }
}

// Swaps every 4-byte field of an array of records made only of 4-byte fields.
template <typename T>
void SwapWords(T* records, int count) {
  static_assert(sizeof(T) % 4 == 0);
  for (int i = 0; i < count; i++) {
    unsigned char* p = reinterpret_cast<unsigned char*>(&records[i]);
    for (size_t k = 0; k < sizeof(T); k += 4) {
      int32_t v;
      memcpy(&v, p + k, 4);
      v = LittleInt32(v);
      memcpy(p + k, &v, 4);
    }
  }
}

void SwapInt(int32_t& v) { v = LittleInt32(v); }
void SwapFloat(float& v) { v = LittleFloat32(v); }

struct LoadedFile {
  const std::string& path;
  const unsigned char* data;
  long size;
  const LevelHeader& header;
};

// Checks the lump's place in the file and its size against the destination's capacity;
// returns the record count.
int LumpCount(const LoadedFile& file, int lump, size_t recordSize, long long capacity) {
  const Lump& l = file.header.lumps[lump];
  if (l.fileLength % static_cast<int32_t>(recordSize)) FatalError("LoadBSPFile: odd lump size");
  if (l.fileLength == 0) return 0;
  long long offset = l.fileOffset;
  long long length = l.fileLength;
  if (offset < 0 || length < 0 || offset + length > file.size)
    FatalError("LoadBSPFile: %s: lump %i (offset %lld, length %lld) lies outside the file of %ld bytes",
               file.path.c_str(), lump, offset, length, file.size);
  long long count = length / static_cast<long long>(recordSize);
  if (count > capacity)
    FatalError("LoadBSPFile: %s: lump %i holds %lld records, more than its capacity of %lld", file.path.c_str(), lump,
               count, capacity);
  return static_cast<int>(count);
}

template <typename T>
int ReadLump(const LoadedFile& file, int lump, std::vector<T>& destination, long long capacity) {
  int count = LumpCount(file, lump, sizeof(T), capacity);
  if (count) memcpy(destination.data(), file.data + file.header.lumps[lump].fileOffset, count * sizeof(T));
  return count;
}

[[noreturn]] void BadRecord(const std::string& path, const char* what, int index, const char* field, long long value) {
  FatalError("LoadBSPFile: %s: %s %i has %s %lld out of range", path.c_str(), what, index, field, value);
}

void CheckIndex(const std::string& path, const char* what, int index, const char* field, long long value,
                long long count) {
  if (value < 0 || value >= count) BadRecord(path, what, index, field, value);
}

void CheckRange(const std::string& path, const char* what, int index, const char* field, long long first, long long num,
                long long count) {
  if (first < 0 || num < 0 || first + num > count) {
    FatalError("LoadBSPFile: %s: %s %i has %s range %lld + %lld outside the %lld records", path.c_str(), what, index,
               field, first, num, count);
  }
}

void ValidateVisibility(const std::string& path) {
  if (level.numVisBytes == 0) return;
  if (level.numVisBytes < 8)
    FatalError("LoadBSPFile: %s: visibility lump of %i bytes is too short", path.c_str(), level.numVisBytes);
  int32_t clusters, rowBytes;
  memcpy(&clusters, level.visBytes.data(), 4);
  memcpy(&rowBytes, level.visBytes.data() + 4, 4);
  // In 64 bits: a cluster count near the int limit must not overflow the row size.
  if (clusters < 0 || rowBytes != ((static_cast<long long>(clusters) + 63) / 64) * 8 ||
      8 + static_cast<long long>(clusters) * rowBytes > level.numVisBytes) {
    FatalError("LoadBSPFile: %s: visibility lump of %i bytes does not hold %i clusters of %i bytes", path.c_str(),
               level.numVisBytes, clusters, rowBytes);
  }
}

// Every index inside the records must stay within its lump, so later stages can trust them.
void ValidateIndexes(const std::string& path) {
  for (int i = 0; i < level.numNodes; i++) {
    const LevelNode& n = level.nodes[i];
    CheckIndex(path, "node", i, "plane", n.planeNum, level.numPlanes);
    for (int side = 0; side < 2; side++) {
      int c = n.children[side];
      if (c >= 0)
        CheckIndex(path, "node", i, "child node", c, level.numNodes);
      else
        CheckIndex(path, "node", i, "child leaf", -(static_cast<long long>(c) + 1), level.numLeafs);
    }
  }
  for (int i = 0; i < level.numLeafs; i++) {
    const LevelLeaf& l = level.leafs[i];
    if (l.cluster < -1) BadRecord(path, "leaf", i, "cluster", l.cluster);
    if (l.area < -1) BadRecord(path, "leaf", i, "area", l.area);
    CheckRange(path, "leaf", i, "leaf surface", l.firstLeafSurface, l.numLeafSurfaces, level.numLeafSurfaces);
    CheckRange(path, "leaf", i, "leaf brush", l.firstLeafBrush, l.numLeafBrushes, level.numLeafBrushes);
  }
  for (int i = 0; i < level.numLeafSurfaces; i++)
    CheckIndex(path, "leaf surface", i, "surface", level.leafSurfaces[i], level.numDrawSurfaces);
  for (int i = 0; i < level.numLeafBrushes; i++)
    CheckIndex(path, "leaf brush", i, "brush", level.leafBrushes[i], level.numBrushes);
  for (int i = 0; i < level.numModels; i++) {
    const LevelModel& m = level.models[i];
    CheckRange(path, "model", i, "surface", m.firstSurface, m.numSurfaces, level.numDrawSurfaces);
    CheckRange(path, "model", i, "brush", m.firstBrush, m.numBrushes, level.numBrushes);
  }
  for (int i = 0; i < level.numBrushes; i++) {
    const LevelBrush& b = level.brushes[i];
    CheckRange(path, "brush", i, "side", b.firstSide, b.numSides, level.numBrushSides);
    CheckIndex(path, "brush", i, "shader", b.shaderNum, level.numShaders);
  }
  for (int i = 0; i < level.numBrushSides; i++) {
    const LevelBrushSide& s = level.brushSides[i];
    CheckIndex(path, "brush side", i, "plane", s.planeNum, level.numPlanes);
    CheckIndex(path, "brush side", i, "shader", s.shaderNum, level.numShaders);
  }
  for (int i = 0; i < level.numFogs; i++) {
    const LevelFog& f = level.fogs[i];
    CheckIndex(path, "fog", i, "brush", f.brushNum, level.numBrushes);
    if (f.visibleSide != -1)
      CheckIndex(path, "fog", i, "visible side", f.visibleSide, level.brushes[f.brushNum].numSides);
  }
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    CheckIndex(path, "surface", i, "shader", s.shaderNum, level.numShaders);
    if (s.fogNum != -1) CheckIndex(path, "surface", i, "fog", s.fogNum, level.numFogs);
    CheckRange(path, "surface", i, "vertex", s.firstVert, s.numVerts, level.numDrawVerts);
    CheckRange(path, "surface", i, "index", s.firstIndex, s.numIndexes, level.numDrawIndexes);
    for (int k = 0; k < s.numIndexes; k++)
      CheckIndex(path, "surface", i, "vertex offset", level.drawIndexes[s.firstIndex + k], s.numVerts);
  }
}

}  // namespace

void ResetLevelData() {
  EnsureFixedArrays();
  level.entDataSize = 0;
  level.entData[0] = 0;
  level.numShaders = level.numPlanes = level.numNodes = level.numLeafs = 0;
  level.numLeafSurfaces = level.numLeafBrushes = level.numModels = level.numBrushes = 0;
  level.numBrushSides = level.numDrawVerts = level.numDrawIndexes = level.numFogs = 0;
  level.numDrawSurfaces = level.numLightBytes = level.numGridPoints = level.numVisBytes = 0;
  FreeBSPData();
}

int DrawVertCapacity() { return static_cast<int>(level.drawVerts.size()); }

void IncDrawVerts() {
  if (level.numDrawVerts >= MAX_MAP_DRAW_VERTS) FatalError("MAX_MAP_DRAW_VERTS");
  level.numDrawVerts++;
  size_t capacity = level.drawVerts.size();
  if (capacity == 0 || static_cast<size_t>(level.numDrawVerts) > capacity) {
    size_t wanted = capacity == 0 ? kFirstDrawVertCapacity : capacity * 3 / 2;
    if (wanted < static_cast<size_t>(level.numDrawVerts)) wanted = level.numDrawVerts;
    if (wanted > MAX_MAP_DRAW_VERTS) wanted = MAX_MAP_DRAW_VERTS;
    try {
      level.drawVerts.resize(wanted);
    } catch (const std::bad_alloc&) {
      if (capacity != 0) FatalError("realloc() failed (IncDrawVerts)");
      FatalError("IncDrawVerts: safe_malloc failed on allocation of %i bytes",
                 static_cast<int>(wanted * sizeof(DrawVert)));
    }
  }
  level.drawVerts[level.numDrawVerts - 1] = DrawVert{};
}

void InitDrawSurfaces() { ResizeOrFail(level.drawSurfaces, MAX_MAP_DRAW_SURFS, "IncDrawSurfaces"); }

void SetDrawSurfaces(int count) {
  ResizeOrFail(level.drawSurfaces, count, "IncDrawSurfaces");
  level.numDrawSurfaces = count;
}

void SetLightBytes(int n) {
  Release(level.lightBytes);
  level.numLightBytes = n;
  if (n > 0) ResizeOrFail(level.lightBytes, n, "SetLightBytes");
}

void SetGridPoints(int n) {
  Release(level.gridData);
  level.numGridPoints = n;
  if (n > 0) ResizeOrFail(level.gridData, static_cast<size_t>(n) * 8, "SetGridPoints");
}

void FreeBSPData() {
  Release(level.drawVerts);
  Release(level.drawSurfaces);
  Release(level.lightBytes);
  Release(level.gridData);
}

void SwapLevelData() {
  for (int i = 0; i < level.numShaders; i++) {
    SwapInt(level.shaders[i].surfaceFlags);
    SwapInt(level.shaders[i].contentFlags);
  }
  SwapWords(level.planes.data(), level.numPlanes);
  SwapWords(level.nodes.data(), level.numNodes);
  SwapWords(level.leafs.data(), level.numLeafs);
  SwapWords(level.leafSurfaces.data(), level.numLeafSurfaces);
  SwapWords(level.leafBrushes.data(), level.numLeafBrushes);
  SwapWords(level.models.data(), level.numModels);
  SwapWords(level.brushes.data(), level.numBrushes);
  SwapWords(level.brushSides.data(), level.numBrushSides);
  for (int i = 0; i < level.numDrawVerts; i++) {
    DrawVert& v = level.drawVerts[i];
    for (float& f : v.xyz) SwapFloat(f);
    for (float& f : v.st) SwapFloat(f);
    for (float& f : v.lightmap) SwapFloat(f);
    for (float& f : v.normal) SwapFloat(f);
  }
  SwapWords(level.drawIndexes.data(), level.numDrawIndexes);
  for (int i = 0; i < level.numFogs; i++) {
    SwapInt(level.fogs[i].brushNum);
    SwapInt(level.fogs[i].visibleSide);
  }
  SwapWords(level.drawSurfaces.data(), level.numDrawSurfaces);
  if (level.numVisBytes >= 8) SwapWords(reinterpret_cast<int32_t*>(level.visBytes.data()), 2);
}

void LoadBSPFile(const std::string& path) {
  void* buffer = nullptr;
  long size = ReadWholeFile(path, &buffer);
  const unsigned char* data = static_cast<const unsigned char*>(buffer);
  if (size < LEVEL_HEADER_BYTES) FatalError("%s is not a RLVL file", path.c_str());
  LevelHeader header;
  memcpy(&header, data, sizeof(header));
  SwapWords(reinterpret_cast<int32_t*>(&header.version), 1 + 2 * HEADER_LUMPS);
  if (memcmp(header.ident, LEVEL_IDENT, LEVEL_IDENT_LENGTH) != 0) FatalError("%s is not a RLVL file", path.c_str());
  if (header.version != LEVEL_VERSION)
    FatalError("%s is version %i, not %i", path.c_str(), header.version, LEVEL_VERSION);

  EnsureFixedArrays();
  LoadedFile file{path, data, size, header};
  level.numShaders = ReadLump(file, LUMP_SHADERS, level.shaders, MAX_MAP_SHADERS);
  level.numModels = ReadLump(file, LUMP_MODELS, level.models, MAX_MAP_MODELS);
  level.numPlanes = ReadLump(file, LUMP_PLANES, level.planes, MAX_MAP_PLANES);
  level.numLeafs = ReadLump(file, LUMP_LEAFS, level.leafs, MAX_MAP_LEAFS);
  level.numNodes = ReadLump(file, LUMP_NODES, level.nodes, MAX_MAP_NODES);
  level.numLeafSurfaces = ReadLump(file, LUMP_LEAFSURFACES, level.leafSurfaces, MAX_MAP_LEAFFACES);
  level.numLeafBrushes = ReadLump(file, LUMP_LEAFBRUSHES, level.leafBrushes, MAX_MAP_LEAFBRUSHES);
  level.numBrushes = ReadLump(file, LUMP_BRUSHES, level.brushes, MAX_MAP_BRUSHES);
  level.numBrushSides = ReadLump(file, LUMP_BRUSHSIDES, level.brushSides, MAX_MAP_BRUSHSIDES);

  int verts = LumpCount(file, LUMP_DRAWVERTS, sizeof(DrawVert), MAX_MAP_DRAW_VERTS);
  ResizeOrFail(level.drawVerts, verts, "IncDrawVerts");
  level.numDrawVerts = verts;
  if (verts) memcpy(level.drawVerts.data(), data + header.lumps[LUMP_DRAWVERTS].fileOffset, verts * sizeof(DrawVert));

  int surfaces = LumpCount(file, LUMP_SURFACES, sizeof(LevelSurface), MAX_MAP_DRAW_SURFS);
  SetDrawSurfaces(surfaces);
  if (surfaces)
    memcpy(level.drawSurfaces.data(), data + header.lumps[LUMP_SURFACES].fileOffset, surfaces * sizeof(LevelSurface));

  level.numFogs = ReadLump(file, LUMP_FOGS, level.fogs, MAX_MAP_FOGS);
  level.numDrawIndexes = ReadLump(file, LUMP_DRAWINDEXES, level.drawIndexes, MAX_MAP_DRAW_INDEXES);
  level.numVisBytes = ReadLump(file, LUMP_VISIBILITY, level.visBytes, MAX_MAP_VISIBILITY);

  int lightBytes = LumpCount(file, LUMP_LIGHTMAPS, 1, MAX_MAP_LIGHTING);
  SetLightBytes(lightBytes);
  if (lightBytes) memcpy(level.lightBytes.data(), data + header.lumps[LUMP_LIGHTMAPS].fileOffset, lightBytes);

  level.entDataSize = ReadLump(file, LUMP_ENTITIES, level.entData, MAX_MAP_ENTSTRING);
  level.entData[level.entDataSize] = 0;

  int gridPoints = LumpCount(file, LUMP_LIGHTGRID, 8, MAX_MAP_LIGHTGRID);
  SetGridPoints(gridPoints);
  if (gridPoints)
    memcpy(level.gridData.data(), data + header.lumps[LUMP_LIGHTGRID].fileOffset, static_cast<size_t>(gridPoints) * 8);

  free(buffer);
  SwapLevelData();
  ValidateVisibility(path);
  ValidateIndexes(path);
}

namespace {

void WriteLump(FILE* f, LevelHeader& header, int lump, const void* data, int length) {
  static const unsigned char zeros[4] = {0, 0, 0, 0};
  long position = ftell(f);
  if (position < 0) FatalError("File write failure");
  header.lumps[lump].fileOffset = LittleInt32(static_cast<int32_t>(position));
  header.lumps[lump].fileLength = LittleInt32(length);
  WriteExact(f, data, length);
  WriteExact(f, zeros, ((length + 3) & ~3) - length);
}

}  // namespace

void WriteBSPFile(const std::string& path) {
  SwapLevelData();
  LevelHeader header;
  memset(&header, 0, sizeof(header));
  memcpy(header.ident, LEVEL_IDENT, LEVEL_IDENT_LENGTH);
  header.version = LittleInt32(LEVEL_VERSION);

  FILE* f = OpenForWrite(path);
  WriteExact(f, &header, sizeof(header));
  WriteLump(f, header, LUMP_SHADERS, level.shaders.data(), level.numShaders * sizeof(LevelShader));
  WriteLump(f, header, LUMP_PLANES, level.planes.data(), level.numPlanes * sizeof(LevelPlane));
  WriteLump(f, header, LUMP_LEAFS, level.leafs.data(), level.numLeafs * sizeof(LevelLeaf));
  WriteLump(f, header, LUMP_NODES, level.nodes.data(), level.numNodes * sizeof(LevelNode));
  WriteLump(f, header, LUMP_BRUSHES, level.brushes.data(), level.numBrushes * sizeof(LevelBrush));
  WriteLump(f, header, LUMP_BRUSHSIDES, level.brushSides.data(), level.numBrushSides * sizeof(LevelBrushSide));
  WriteLump(f, header, LUMP_LEAFSURFACES, level.leafSurfaces.data(), level.numLeafSurfaces * 4);
  WriteLump(f, header, LUMP_LEAFBRUSHES, level.leafBrushes.data(), level.numLeafBrushes * 4);
  WriteLump(f, header, LUMP_MODELS, level.models.data(), level.numModels * sizeof(LevelModel));
  WriteLump(f, header, LUMP_DRAWVERTS, level.drawVerts.data(), level.numDrawVerts * sizeof(DrawVert));
  WriteLump(f, header, LUMP_SURFACES, level.drawSurfaces.data(), level.numDrawSurfaces * sizeof(LevelSurface));
  WriteLump(f, header, LUMP_VISIBILITY, level.visBytes.data(), level.numVisBytes);
  WriteLump(f, header, LUMP_LIGHTMAPS, level.lightBytes.data(), level.numLightBytes);
  WriteLump(f, header, LUMP_LIGHTGRID, level.gridData.data(), level.numGridPoints * 8);
  WriteLump(f, header, LUMP_ENTITIES, level.entData.data(), level.entDataSize);
  WriteLump(f, header, LUMP_FOGS, level.fogs.data(), level.numFogs * sizeof(LevelFog));
  WriteLump(f, header, LUMP_DRAWINDEXES, level.drawIndexes.data(), level.numDrawIndexes * 4);
  SeekStartForWrite(f);
  WriteExact(f, &header, sizeof(header));
  CloseWritten(f);
  SwapLevelData();  // back to host order
}

void PrintLevelSizes() {
  if (numEntities == 0) ParseEntityText();
  Print("%6i models       %7i\n", level.numModels, level.numModels * static_cast<int>(sizeof(LevelModel)));
  Print("%6i shaders      %7i\n", level.numShaders, level.numShaders * static_cast<int>(sizeof(LevelShader)));
  Print("%6i brushes      %7i\n", level.numBrushes, level.numBrushes * static_cast<int>(sizeof(LevelBrush)));
  Print("%6i brushsides   %7i\n", level.numBrushSides, level.numBrushSides * static_cast<int>(sizeof(LevelBrushSide)));
  Print("%6i fogs         %7i\n", level.numFogs, level.numFogs * static_cast<int>(sizeof(LevelFog)));
  Print("%6i planes       %7i\n", level.numPlanes, level.numPlanes * static_cast<int>(sizeof(LevelPlane)));
  Print("%6i entdata      %7i\n", numEntities, level.entDataSize);
  Print("\n");
  Print("%6i nodes        %7i\n", level.numNodes, level.numNodes * static_cast<int>(sizeof(LevelNode)));
  Print("%6i leafs        %7i\n", level.numLeafs, level.numLeafs * static_cast<int>(sizeof(LevelLeaf)));
  Print("%6i leafsurfaces %7i\n", level.numLeafSurfaces, level.numLeafSurfaces * 4);
  Print("%6i leafbrushes  %7i\n", level.numLeafBrushes, level.numLeafBrushes * 4);
  Print("%6i drawverts    %7i\n", level.numDrawVerts, level.numDrawVerts * static_cast<int>(sizeof(DrawVert)));
  Print("%6i drawindexes  %7i\n", level.numDrawIndexes, level.numDrawIndexes * 4);
  Print("%6i drawsurfaces %7i\n", level.numDrawSurfaces,
        level.numDrawSurfaces * static_cast<int>(sizeof(LevelSurface)));
  Print("%6i lightmaps    %7i\n", level.numLightBytes / LIGHTMAP_PAGE_BYTES, level.numLightBytes);
  Print("       visibility   %7i\n", level.numVisBytes);
}
