/*
 * Holds the level in memory and moves it between its arrays and a file. One table describes each
 * lump's array, count, record size and capacity, so reading, writing, resetting and size reports
 * are loops over that table. Loading copies the lumps, swaps them to host order and only then
 * validates them; writing swaps the arrays to file order, writes them and swaps them back. An
 * array's size is its capacity, while a separate count says how many records are in use, and code
 * that adds records has to keep the two in step.
 */
#include "common/levelfile.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "common/byteorder.h"
#include "common/console.h"
#include "common/distribute.h"
#include "common/entities.h"
#include "common/files.h"
#include "common/limits.h"
#include "common/outputfile.h"
#include "common/report.h"
#include "common/state.h"

LevelData& level = *new LevelData;  // never destroyed: worker threads may read it while the process ends

namespace {

const StateReset kReset(STATE_COMMON, ResetLevelData);

constexpr int kFirstDrawVertCapacity = 14169;

// Builds one table entry. The array and its count are template arguments, so the lambdas need no
// captures. RecordBytes is the record's size in the file, which may differ from the size of the
// array's element.
template <auto Array, auto Count, int RecordBytes>
constexpr LumpInfo DescribeLump(const char* recordName, const char* reportName, int capacity, const char* limitName) {
  return LumpInfo{
      recordName,
      reportName,
      RecordBytes,
      capacity,
      limitName,
      [](LevelData& l) { return reinterpret_cast<unsigned char*>((l.*Array).data()); },
      [](LevelData& l) -> int& { return l.*Count; },
      [](LevelData& l, size_t n) {
        auto& array = l.*Array;
        using Element = typename std::remove_reference_t<decltype(array)>::value_type;
        // Turns records into array elements: 10 grid points of 8 bytes kept in a byte array need
        // 10 * 8 / 1 = 80 elements, while an array of whole records needs just n.
        size_t elements = n * RecordBytes / sizeof(Element);
        // Emptying the array first means no old record is copied to the new storage, and every
        // element then starts zeroed or default-made.
        array.clear();
        array.shrink_to_fit();
        array.resize(elements);
      },
  };
}

}  // namespace

// Entries are looked up by lump number, so each must stand at the position of its LUMP_ constant.
// Counts and capacities are in records of the given size, not in array elements, which matters for
// the grid points.
const LumpInfo lumpInfo[HEADER_LUMPS] = {
    DescribeLump<&LevelData::entData, &LevelData::entDataSize, 1>("entity text", "entdata", MAX_MAP_ENTSTRING,
                                                                  "MAX_MAP_ENTSTRING"),
    DescribeLump<&LevelData::shaders, &LevelData::numShaders, sizeof(LevelShader)>("shader", "shaders", MAX_MAP_SHADERS,
                                                                                   "MAX_MAP_SHADERS"),
    DescribeLump<&LevelData::planes, &LevelData::numPlanes, sizeof(LevelPlane)>("plane", "planes", MAX_MAP_PLANES,
                                                                                "MAX_MAP_PLANES"),
    DescribeLump<&LevelData::nodes, &LevelData::numNodes, sizeof(LevelNode)>("node", "nodes", MAX_MAP_NODES,
                                                                             "MAX_MAP_NODES"),
    DescribeLump<&LevelData::leafs, &LevelData::numLeafs, sizeof(LevelLeaf)>("leaf", "leafs", MAX_MAP_LEAFS,
                                                                             "MAX_MAP_LEAFS"),
    DescribeLump<&LevelData::leafSurfaces, &LevelData::numLeafSurfaces, 4>("leaf surface", "leafsurfaces",
                                                                           MAX_MAP_LEAFFACES, "MAX_MAP_LEAFFACES"),
    DescribeLump<&LevelData::leafBrushes, &LevelData::numLeafBrushes, 4>("leaf brush", "leafbrushes",
                                                                         MAX_MAP_LEAFBRUSHES, "MAX_MAP_LEAFBRUSHES"),
    DescribeLump<&LevelData::models, &LevelData::numModels, sizeof(LevelModel)>("model", "models", MAX_MAP_MODELS,
                                                                                "MAX_MAP_MODELS"),
    DescribeLump<&LevelData::brushes, &LevelData::numBrushes, sizeof(LevelBrush)>("brush", "brushes", MAX_MAP_BRUSHES,
                                                                                  "MAX_MAP_BRUSHES"),
    DescribeLump<&LevelData::brushSides, &LevelData::numBrushSides, sizeof(LevelBrushSide)>(
        "brush side", "brushsides", MAX_MAP_BRUSHSIDES, "MAX_MAP_BRUSHSIDES"),
    DescribeLump<&LevelData::drawVerts, &LevelData::numDrawVerts, sizeof(DrawVert)>(
        "vertex", "drawverts", MAX_MAP_DRAW_VERTS, "MAX_MAP_DRAW_VERTS"),
    DescribeLump<&LevelData::drawIndexes, &LevelData::numDrawIndexes, 4>("index", "drawindexes", MAX_MAP_DRAW_INDEXES,
                                                                         "MAX_MAP_DRAW_INDEXES"),
    DescribeLump<&LevelData::fogs, &LevelData::numFogs, sizeof(LevelFog)>("fog", "fogs", MAX_MAP_FOGS, "MAX_MAP_FOGS"),
    DescribeLump<&LevelData::drawSurfaces, &LevelData::numDrawSurfaces, sizeof(LevelSurface)>(
        "surface", "drawsurfaces", MAX_MAP_DRAW_SURFS, "MAX_MAP_DRAW_SURFS"),
    DescribeLump<&LevelData::lightBytes, &LevelData::numLightBytes, 1>("lightmap byte", "lightmaps", MAX_MAP_LIGHTING,
                                                                       "MAX_MAP_LIGHTING"),
    DescribeLump<&LevelData::gridData, &LevelData::numGridPoints, 8>("grid point", "lightgrid", MAX_MAP_LIGHTGRID,
                                                                     "MAX_MAP_LIGHTGRID"),
    DescribeLump<&LevelData::visBytes, &LevelData::numVisBytes, 1>("visibility byte", "visibility", MAX_MAP_VISIBILITY,
                                                                   "MAX_MAP_VISIBILITY"),
};

// Returns element n, growing the array by half or up to n, whichever is more, and to 64 at least:
// from 100 elements, n = 100 gives 150 and n = 400 gives 401. Growth moves the elements, so
// references taken earlier no longer hold. Neither the level's count nor the lump's limit is
// looked at here; both are left to the caller. n must not be negative.
template <typename T>
T& LevelSlot(std::vector<T>& array, int n) {
  size_t index = static_cast<size_t>(n);
  if (index >= array.size()) {
    size_t wanted = array.size() + array.size() / 2;
    if (wanted < index + 1) wanted = index + 1;
    if (wanted < 64) wanted = 64;
    try {
      array.resize(wanted);
    } catch (const std::bad_alloc&) {
      FatalError("Out of memory growing a level array to %zu records of %zu bytes", wanted, sizeof(T));
    }
  }
  return array[index];
}

// The template's body is in this file alone, so other files can link only against the element
// types listed here; an array of a new type needs its own line.
template LevelShader& LevelSlot(std::vector<LevelShader>&, int);
template LevelPlane& LevelSlot(std::vector<LevelPlane>&, int);
template LevelNode& LevelSlot(std::vector<LevelNode>&, int);
template LevelLeaf& LevelSlot(std::vector<LevelLeaf>&, int);
template int32_t& LevelSlot(std::vector<int32_t>&, int);
template LevelModel& LevelSlot(std::vector<LevelModel>&, int);
template LevelBrush& LevelSlot(std::vector<LevelBrush>&, int);
template LevelBrushSide& LevelSlot(std::vector<LevelBrushSide>&, int);
template DrawVert& LevelSlot(std::vector<DrawVert>&, int);
template LevelFog& LevelSlot(std::vector<LevelFog>&, int);
template LevelSurface& LevelSlot(std::vector<LevelSurface>&, int);
template unsigned char& LevelSlot(std::vector<unsigned char>&, int);
template char& LevelSlot(std::vector<char>&, int);

namespace {

// Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
template <typename T>
void Release(std::vector<T>& array) {
  std::vector<T>().swap(array);
}

// The old storage goes before the new is asked for, so the two are not held at the same time; the
// old contents are lost and the new elements start out value-initialised.
template <typename T>
void ResizeOrFail(std::vector<T>& array, size_t count, const char* tag) {
  try {
    Release(array);
    array.resize(count);
  } catch (const std::bad_alloc&) {
    FatalError("%s: safe_malloc failed on allocation of %lld bytes", tag,
               static_cast<long long>(count) * static_cast<long long>(sizeof(T)));
  }
}

// Swaps every 4-byte field of an array of records made only of 4-byte fields.
void SwapWords(void* records, size_t bytes) {
  // Copying each word out and back avoids any demand on the alignment or the type of the records.
  // Up to 3 bytes left at the end stay as they are.
  unsigned char* p = static_cast<unsigned char*>(records);
  for (size_t k = 0; k + 4 <= bytes; k += 4) {
    int32_t v;
    memcpy(&v, p + k, 4);
    v = LittleInt32(v);
    memcpy(p + k, &v, 4);
  }
}

void SwapInt(int32_t& v) { v = LittleInt32(v); }
void SwapFloat(float& v) { v = LittleFloat32(v); }

// The lumps in the order a file's lumps are read, and in the order they are written.
constexpr int kLoadOrder[HEADER_LUMPS] = {
    LUMP_SHADERS,     LUMP_MODELS,     LUMP_PLANES,     LUMP_LEAFS,     LUMP_NODES,    LUMP_LEAFSURFACES,
    LUMP_LEAFBRUSHES, LUMP_BRUSHES,    LUMP_BRUSHSIDES, LUMP_DRAWVERTS, LUMP_SURFACES, LUMP_FOGS,
    LUMP_DRAWINDEXES, LUMP_VISIBILITY, LUMP_LIGHTMAPS,  LUMP_ENTITIES,  LUMP_LIGHTGRID};
// The order the lumps lie in the file. A reader finds them through the header's offsets, so it
// does not depend on this order, but each lump must appear once: one left out would keep a zero
// header entry and load as empty.
constexpr int kWriteOrder[HEADER_LUMPS] = {
    LUMP_SHADERS,      LUMP_PLANES,      LUMP_LEAFS,    LUMP_NODES,     LUMP_BRUSHES,    LUMP_BRUSHSIDES,
    LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES, LUMP_MODELS,   LUMP_DRAWVERTS, LUMP_SURFACES,   LUMP_VISIBILITY,
    LUMP_LIGHTMAPS,    LUMP_LIGHTGRID,   LUMP_ENTITIES, LUMP_FOGS,      LUMP_DRAWINDEXES};

// The allocation tag of the arrays that report their failures by name.
const char* AllocationTag(int lump) {
  // The four named tags are the ones the functions that size these arrays fail under, so a failed
  // allocation carries the same tag when loading as when building.
  switch (lump) {
    case LUMP_DRAWVERTS:
      return "IncDrawVerts";
    case LUMP_SURFACES:
      return "IncDrawSurfaces";
    case LUMP_LIGHTMAPS:
      return "SetLightBytes";
    case LUMP_LIGHTGRID:
      return "SetGridPoints";
    default:
      return lumpInfo[lump].limitName;
  }
}

// What the lump readers need of the file being loaded. It owns nothing: the path, bytes and header
// belong to LoadBSPFile and must outlive it.
struct LoadedFile {
  const std::string& path;
  const unsigned char* data;
  long size;
  const LevelHeader& header;
};

// Checks the lump's place in the file and its size against its capacity; returns the record
// count.
int LumpCount(const LoadedFile& file, int lump) {
  const LumpInfo& info = lumpInfo[lump];
  const Lump& l = file.header.lumps[lump];
  // A negative length that is a multiple of the record size gets past this test and is caught by
  // the place check below.
  if (l.fileLength % info.recordBytes)
    FatalError("LoadBSPFile: odd lump size in %s: lump %i (%s) is %i bytes, not a whole number of %i-byte records",
               file.path.c_str(), lump, info.reportName, l.fileLength, info.recordBytes);
  // An empty lump returns before its offset is looked at, so that offset may hold anything.
  if (l.fileLength == 0) return 0;
  // In 64 bits, an offset and a length both near the int limit add up without wrapping, so the sum
  // can be compared with the file size.
  long long offset = l.fileOffset;
  long long length = l.fileLength;
  if (offset < 0 || length < 0 || offset + length > file.size)
    FatalError("LoadBSPFile: %s: lump %i (offset %lld, length %lld) lies outside the file of %ld bytes",
               file.path.c_str(), lump, offset, length, file.size);
  long long count = length / info.recordBytes;
  if (count > info.capacity)
    FatalError("LoadBSPFile: %s: lump %i holds %lld records, more than its capacity of %d", file.path.c_str(), lump,
               count, info.capacity);
  // The cast loses nothing, since the count is no more than the capacity, which is an int.
  return static_cast<int>(count);
}

void ReadLump(const LoadedFile& file, int lump) {
  const LumpInfo& info = lumpInfo[lump];
  int count = LumpCount(file, lump);
  size_t bytes = static_cast<size_t>(count) * info.recordBytes;
  // The entity text keeps one more byte, so it stays terminated whatever the file holds.
  size_t records = lump == LUMP_ENTITIES ? static_cast<size_t>(count) + 1 : static_cast<size_t>(count);
  try {
    info.resize(level, records);
  } catch (const std::bad_alloc&) {
    FatalError("%s: safe_malloc failed on allocation of %lld bytes", AllocationTag(lump),
               static_cast<long long>(bytes));
  }
  // The count is the file's, not the array's size: entity text of 100 bytes has count 100 in an
  // array of 101.
  info.count(level) = count;
  // With no bytes the copy is skipped: the array's data pointer may be null then, and the lump's
  // offset was not checked.
  if (bytes) memcpy(info.data(level), file.data + file.header.lumps[lump].fileOffset, bytes);
}

// The checks name the record by its lump ("node 12 has plane 40 out of range").
[[noreturn]] void BadRecord(const std::string& path, int lump, int index, const char* field, long long value) {
  FatalError("LoadBSPFile: %s: %s %i has %s %lld out of range", path.c_str(), lumpInfo[lump].recordName, index, field,
             value);
}

// Valid values run from 0 to count - 1, so with a count of 0 every value is refused.
void CheckIndex(const std::string& path, int lump, int index, const char* field, long long value, long long count) {
  if (value < 0 || value >= count) BadRecord(path, lump, index, field, value);
}

// A reference from a record of one lump into the records of another.
void CheckReference(const std::string& path, int lump, int index, const char* field, long long value, int target) {
  // Compares with the count now in the level, so all lumps must have been read before the first
  // check; LoadBSPFile validates only after its read loop.
  CheckIndex(path, lump, index, field, value, lumpInfo[target].count(level));
}

void CheckRange(const std::string& path, int lump, int index, const char* field, long long first, long long num,
                int target) {
  long long count = lumpInfo[target].count(level);
  // The end may equal the count: 5 + 3 fits in 8 records, and so does the empty range 8 + 0.
  if (first < 0 || num < 0 || first + num > count) {
    FatalError("LoadBSPFile: %s: %s %i has %s range %lld + %lld outside the %lld records", path.c_str(),
               lumpInfo[lump].recordName, index, field, first, num, count);
  }
}

void ValidateVisibility(const std::string& path) {
  // A level without visibility data is accepted.
  if (level.numVisBytes == 0) return;
  if (level.numVisBytes < 8)
    FatalError("LoadBSPFile: %s: visibility lump of %i bytes is too short", path.c_str(), level.numVisBytes);
  // The lump starts with the cluster count and the bytes per row, already in host order here. Rows
  // are padded to 8 bytes: 100 clusters give (100 + 63) / 64 = 2 groups, so 16 bytes a row and at
  // least 8 + 100 * 16 = 1608 bytes in all. A longer lump is accepted.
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
    CheckReference(path, LUMP_NODES, i, "plane", n.planeNum, LUMP_PLANES);
    for (int side = 0; side < 2; side++) {
      // A child of 0 or more is a node; a negative one is leaf -(c + 1), so -1 is leaf 0 and -2 is
      // leaf 1.
      int c = n.children[side];
      if (c >= 0)
        CheckReference(path, LUMP_NODES, i, "child node", c, LUMP_NODES);
      else
        CheckReference(path, LUMP_NODES, i, "child leaf", -(static_cast<long long>(c) + 1), LUMP_LEAFS);
    }
  }
  for (int i = 0; i < level.numLeafs; i++) {
    const LevelLeaf& l = level.leafs[i];
    // -1 is allowed for both the cluster and the area; only smaller values are refused.
    if (l.cluster < -1) BadRecord(path, LUMP_LEAFS, i, "cluster", l.cluster);
    if (l.area < -1) BadRecord(path, LUMP_LEAFS, i, "area", l.area);
    CheckRange(path, LUMP_LEAFS, i, "leaf surface", l.firstLeafSurface, l.numLeafSurfaces, LUMP_LEAFSURFACES);
    CheckRange(path, LUMP_LEAFS, i, "leaf brush", l.firstLeafBrush, l.numLeafBrushes, LUMP_LEAFBRUSHES);
  }
  for (int i = 0; i < level.numLeafSurfaces; i++)
    CheckReference(path, LUMP_LEAFSURFACES, i, "surface", level.leafSurfaces[i], LUMP_SURFACES);
  for (int i = 0; i < level.numLeafBrushes; i++)
    CheckReference(path, LUMP_LEAFBRUSHES, i, "brush", level.leafBrushes[i], LUMP_BRUSHES);
  for (int i = 0; i < level.numModels; i++) {
    const LevelModel& m = level.models[i];
    CheckRange(path, LUMP_MODELS, i, "surface", m.firstSurface, m.numSurfaces, LUMP_SURFACES);
    CheckRange(path, LUMP_MODELS, i, "brush", m.firstBrush, m.numBrushes, LUMP_BRUSHES);
  }
  for (int i = 0; i < level.numBrushes; i++) {
    const LevelBrush& b = level.brushes[i];
    CheckRange(path, LUMP_BRUSHES, i, "side", b.firstSide, b.numSides, LUMP_BRUSHSIDES);
    CheckReference(path, LUMP_BRUSHES, i, "shader", b.shaderNum, LUMP_SHADERS);
  }
  for (int i = 0; i < level.numBrushSides; i++) {
    const LevelBrushSide& s = level.brushSides[i];
    CheckReference(path, LUMP_BRUSHSIDES, i, "plane", s.planeNum, LUMP_PLANES);
    CheckReference(path, LUMP_BRUSHSIDES, i, "shader", s.shaderNum, LUMP_SHADERS);
  }
  for (int i = 0; i < level.numFogs; i++) {
    const LevelFog& f = level.fogs[i];
    // Must come before the visible side test, which uses this number to index the brushes.
    CheckReference(path, LUMP_FOGS, i, "brush", f.brushNum, LUMP_BRUSHES);
    // The visible side counts within the fog's own brush, so it is compared with that brush's side
    // count and not with the whole lump; -1 skips the test.
    if (f.visibleSide != -1)
      CheckIndex(path, LUMP_FOGS, i, "visible side", f.visibleSide, level.brushes[f.brushNum].numSides);
  }
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    CheckReference(path, LUMP_SURFACES, i, "shader", s.shaderNum, LUMP_SHADERS);
    if (s.fogNum != -1) CheckReference(path, LUMP_SURFACES, i, "fog", s.fogNum, LUMP_FOGS);
    CheckRange(path, LUMP_SURFACES, i, "vertex", s.firstVert, s.numVerts, LUMP_DRAWVERTS);
    CheckRange(path, LUMP_SURFACES, i, "index", s.firstIndex, s.numIndexes, LUMP_DRAWINDEXES);
    // Indexes are offsets from the surface's first vertex: a surface of 4 vertices starting at 100
    // may hold only 0 to 3. The range check above keeps firstIndex + k inside the array.
    for (int k = 0; k < s.numIndexes; k++)
      CheckIndex(path, LUMP_SURFACES, i, "vertex offset", level.drawIndexes[s.firstIndex + k], s.numVerts);
  }
}

}  // namespace

std::string LumpUnit(int lump) {
  std::string unit = lumpInfo[lump].recordName;
  // Names ending in x, h or s take "es": "brush" becomes "brushes" and "vertex" becomes
  // "vertexes", while "leaf" becomes "leafs".
  unit += unit.back() == 'x' || unit.back() == 'h' || unit.back() == 's' ? "es" : "s";
  return unit;
}

// Reports the count in use plus the records still needed, so call it before raising the count, or
// the new records are counted twice.
void LumpFull(int lump, const char* text, int needed, const std::string& where) {
  const LumpInfo& info = lumpInfo[lump];
  // Kept in a local because the report is handed a bare pointer to its text, which has to stay
  // valid during the call.
  const std::string unit = LumpUnit(lump);
  LimitExceeded(
      {text, info.limitName, static_cast<long long>(info.count(level)) + needed, info.capacity, unit.c_str(), where});
}

void ResetLevelData() {
  // The counts are kept apart from the vectors' sizes, so both must be cleared together.
  for (const LumpInfo& info : lumpInfo) {
    info.resize(level, 0);
    info.count(level) = 0;
  }
}

// The size of the array, including the records not yet in use; level.numDrawVerts is the number
// used.
int DrawVertCapacity() { return static_cast<int>(level.drawVerts.size()); }

void IncDrawVerts() {
  // The limit is tested while the count still holds the old number, as LumpFull expects.
  if (level.numDrawVerts >= MAX_MAP_DRAW_VERTS) LumpFull(LUMP_DRAWVERTS, "MAX_MAP_DRAW_VERTS");
  level.numDrawVerts++;
  size_t capacity = level.drawVerts.size();
  if (capacity == 0 || static_cast<size_t>(level.numDrawVerts) > capacity) {
    // Starts at the fixed size and then grows by half, rounded down: 14169 goes to 21253.
    size_t wanted = capacity == 0 ? kFirstDrawVertCapacity : capacity * 3 / 2;
    // Growing by half is not enough for tiny arrays: a capacity of 1 gives 1 * 3 / 2 = 1, so the
    // size is raised to the 2 vertices needed. The cap below cannot undercut the count, which is
    // at most the limit by now.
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
  // The slot may have been used before if the count was lowered since, so it is cleared rather
  // than taken to be zero. Growth above may also have moved the array, so pointers to vertices
  // must not be kept across this call.
  level.drawVerts[level.numDrawVerts - 1] = DrawVert{};
}

void InitDrawSurfaces() {
  Release(level.drawSurfaces);
  level.numDrawSurfaces = 0;
}

// Drops the old surfaces and makes count value-initialised ones, all counted as in use at once,
// for the caller to fill.
void SetDrawSurfaces(int count) {
  ResizeOrFail(level.drawSurfaces, count, "IncDrawSurfaces");
  level.numDrawSurfaces = count;
}

// The old bytes go even when n is 0, which leaves an empty array and a count of 0.
void SetLightBytes(int n) {
  Release(level.lightBytes);
  level.numLightBytes = n;
  if (n > 0) ResizeOrFail(level.lightBytes, n, "SetLightBytes");
}

// n counts grid points, not bytes: 100 points make an array of 800 bytes.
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

// Swaps in place between host and file order and is its own inverse, so each call must be paired
// with the state the data is in. The counts stay in host order throughout and can be used either
// way. A record that gains a field other than a 4-byte number needs a case of its own, since the
// default case swaps every word.
void SwapLevelData() {
  for (int lump = 0; lump < HEADER_LUMPS; lump++) {
    const LumpInfo& info = lumpInfo[lump];
    int count = info.count(level);
    switch (lump) {
      case LUMP_ENTITIES:
      case LUMP_LIGHTMAPS:
      case LUMP_LIGHTGRID:
        break;  // bytes
      case LUMP_VISIBILITY:
        // A lump too short for the two numbers is left alone here; ValidateVisibility refuses it
        // afterwards.
        if (count >= 8) SwapWords(info.data(level), 8);  // the two numbers before the rows
        break;
      case LUMP_SHADERS:
        // Only the two flag words are numbers; the name is text and must keep its byte order.
        for (int i = 0; i < count; i++) {
          SwapInt(level.shaders[i].surfaceFlags);
          SwapInt(level.shaders[i].contentFlags);
        }
        break;
      case LUMP_FOGS:
        for (int i = 0; i < count; i++) {
          SwapInt(level.fogs[i].brushNum);
          SwapInt(level.fogs[i].visibleSide);
        }
        break;
      case LUMP_DRAWVERTS:
        for (int i = 0; i < count; i++) {
          DrawVert& v = level.drawVerts[i];
          for (float& f : v.xyz) SwapFloat(f);
          for (float& f : v.st) SwapFloat(f);
          for (float& f : v.lightmap) SwapFloat(f);
          for (float& f : v.normal) SwapFloat(f);
        }
        break;
      default:  // records of 4-byte fields only
        SwapWords(info.data(level), static_cast<size_t>(count) * info.recordBytes);
        break;
    }
  }
}

void LoadBSPFile(const std::string& path) {
  FileBuffer buffer;
  long size = ReadWholeFile(path, buffer);
  const unsigned char* data = buffer.data();
  NoteInputBytes(path, data, static_cast<size_t>(size));
  // Refused before the header is copied, which would otherwise read past the end of a short file.
  if (size < LEVEL_HEADER_BYTES) FatalError("%s is not a RLVL file", path.c_str());
  LevelHeader header;
  memcpy(&header, data, sizeof(header));
  // Swaps the version and each lump's offset and length, which follow each other after the ident:
  // with 17 lumps, 1 + 2 * 17 = 35 words. The ident is characters and stays as read.
  SwapWords(&header.version, 4 * (1 + 2 * HEADER_LUMPS));
  if (memcmp(header.ident, LEVEL_IDENT, LEVEL_IDENT_LENGTH) != 0) FatalError("%s is not a RLVL file", path.c_str());
  if (header.version != LEVEL_VERSION)
    FatalError("%s is version %i, not %i", path.c_str(), header.version, LEVEL_VERSION);

  LoadedFile file{path, data, size, header};
  for (int lump : kLoadOrder) ReadLump(file, lump);
  // The index equals the count, which is inside the array only because ReadLump asks for one
  // element more.
  level.entData[level.entDataSize] = 0;
  // The lumps have all been copied out by now; file.data must not be used after this.
  buffer.clear();

  // Must come before the two validations, which compare the numbers in host order.
  SwapLevelData();
  ValidateVisibility(path);
  ValidateIndexes(path);
}

namespace {

[[noreturn]] void WriteFailure(const OutputFile& out) {
  FatalError("File write failure: %s: %s", out.path().c_str(), out.error().c_str());
}

// Appends one lump and notes its place in the header, in file byte order. It relies on the level
// having been swapped already, as it copies the array's bytes unchanged.
void WriteLump(OutputFile& out, LevelHeader& header, int lump) {
  static constexpr unsigned char kZeros[4] = {0, 0, 0, 0};
  const LumpInfo& info = lumpInfo[lump];
  long long length = static_cast<long long>(info.count(level)) * info.recordBytes;
  // Taken before anything is written, as this is where the lump begins.
  long position = out.Position();
  if (position < 0) WriteFailure(out);
  header.lumps[lump].fileOffset = LittleInt32(static_cast<int32_t>(position));
  header.lumps[lump].fileLength = LittleInt32(static_cast<int32_t>(length));
  // Pads the lump with zeros to a multiple of 4: a length of 10 rounds up to 12, so 2 are added,
  // and a length of 12 gets none. The header keeps the unpadded length.
  if (!out.Write(info.data(level), static_cast<size_t>(length)) ||
      !out.Write(kZeros, static_cast<size_t>(((length + 3) & ~3) - length)))
    WriteFailure(out);
}

}  // namespace

// From the first swap to the last the level is in file order, so no other code may read its
// numbers in between.
void WriteBSPFile(const std::string& path, bool replaceAtOnce) {
  SwapLevelData();
  LevelHeader header;
  memset(&header, 0, sizeof(header));
  memcpy(header.ident, LEVEL_IDENT, LEVEL_IDENT_LENGTH);
  header.version = LittleInt32(LEVEL_VERSION);

  // Written beside the old file and renamed over it only once complete.
  OutputFile out;
  if (!out.Open(path)) FatalError("Error opening %s: %s", path.c_str(), out.error().c_str());
  // Holds the header's place at the front; its lump entries are still zero, since the offsets are
  // known only once the lumps are written.
  if (!out.Write(&header, sizeof(header))) WriteFailure(out);
  for (int lump : kWriteOrder) WriteLump(out, header, lump);
  // Goes back to write the finished header over the first one, then closes. Each step runs only if
  // the one before it succeeded, so after a failed write neither closing call is made.
  if (!out.SeekStart() || !out.Write(&header, sizeof(header)) || !(replaceAtOnce ? out.CloseAndReplace() : out.Close()))
    WriteFailure(out);
  SwapLevelData();  // back to host order
  ReportLevelWritten(path);
}

void PrintLevelSizes() {
  // The number of entities is known only from the parsed table, so the text is parsed now if that
  // has not been done.
  if (entityTable.numEntities == 0) ParseEntityText();
  auto line = [](int lump) {
    const LumpInfo& info = lumpInfo[lump];
    int count = info.count(level);
    // Worked out before the count is replaced below: the entity line shows the number of entities
    // beside the bytes of their text, and the lightmap line shows whole pages beside the bytes of
    // all of them.
    long long bytes = static_cast<long long>(count) * info.recordBytes;
    if (lump == LUMP_ENTITIES) count = entityTable.numEntities;
    if (lump == LUMP_LIGHTMAPS) count /= LIGHTMAP_PAGE_BYTES;
    Print("%6i %-12s %7lld\n", count, info.reportName, bytes);
  };
  for (int lump : {LUMP_MODELS, LUMP_SHADERS, LUMP_BRUSHES, LUMP_BRUSHSIDES, LUMP_FOGS, LUMP_PLANES, LUMP_ENTITIES})
    line(lump);
  Print("\n");
  for (int lump : {LUMP_NODES, LUMP_LEAFS, LUMP_LEAFSURFACES, LUMP_LEAFBRUSHES, LUMP_DRAWVERTS, LUMP_DRAWINDEXES,
                   LUMP_SURFACES, LUMP_LIGHTMAPS})
    line(lump);
  // Visibility is a block of bytes without a record count worth showing, so that column stays
  // blank.
  Print("       visibility   %7i\n", level.numVisBytes);
}
