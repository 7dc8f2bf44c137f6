// The level file: its header, the seventeen lumps and their records, the process-wide level
// arrays, and loading, writing and the size report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The number of identifier bytes in the file. LEVEL_IDENT is a five-byte array because of its zero
// byte, while LevelHeader::ident has room for four, so copies and comparisons between them must be
// limited to this length.
constexpr int LEVEL_IDENT_LENGTH = 4;
constexpr char LEVEL_IDENT[] = "RLVL";
constexpr int LEVEL_VERSION = 46;
// Four identifier bytes, four version bytes and seventeen lumps of eight bytes: 4 + 4 + 17 x 8 =
// 144. A static_assert below ties the struct to this number.
constexpr int LEVEL_HEADER_BYTES = 144;

// The values index LevelHeader::lumps, so their order is part of the file format. HEADER_LUMPS
// must stay last, because it sizes that array; adding a lump before it makes the header 152 bytes
// and stops the build at the size check.
enum LumpNumber {
  LUMP_ENTITIES = 0,
  LUMP_SHADERS,
  LUMP_PLANES,
  LUMP_NODES,
  LUMP_LEAFS,
  LUMP_LEAFSURFACES,
  LUMP_LEAFBRUSHES,
  LUMP_MODELS,
  LUMP_BRUSHES,
  LUMP_BRUSHSIDES,
  LUMP_DRAWVERTS,
  LUMP_DRAWINDEXES,
  LUMP_FOGS,
  LUMP_SURFACES,
  LUMP_LIGHTMAPS,
  LUMP_LIGHTGRID,
  LUMP_VISIBILITY,
  HEADER_LUMPS
};

// Capacities are counted in records of the matching array, except for the entity text, lighting
// and visibility, which are counted in bytes.
constexpr int MAX_MAP_ENTSTRING = 262144;
constexpr int MAX_MAP_SHADERS = 1024;
constexpr int MAX_MAP_PLANES = 131072;
constexpr int MAX_MAP_NODES = 131072;
constexpr int MAX_MAP_LEAFS = 131072;
constexpr int MAX_MAP_LEAFFACES = 131072;
constexpr int MAX_MAP_LEAFBRUSHES = 262144;
constexpr int MAX_MAP_MODELS = 1024;
constexpr int MAX_MAP_BRUSHES = 32768;
constexpr int MAX_MAP_BRUSHSIDES = 131072;
constexpr int MAX_MAP_DRAW_VERTS = 524288;
constexpr int MAX_MAP_DRAW_INDEXES = 524288;
constexpr int MAX_MAP_FOGS = 256;
constexpr int MAX_MAP_DRAW_SURFS = 131072;
constexpr int MAX_MAP_LIGHTING = 8388608;
constexpr int MAX_MAP_LIGHTGRID = 1048575;  // points; points x 8 must stay below 8388608
constexpr int MAX_MAP_VISIBILITY = 2097152;

constexpr int LIGHTMAP_SIZE = 128;
// Three bytes for each of 128 x 128 samples, 49152 bytes a page. MAX_MAP_LIGHTING therefore has
// room for 170 whole pages, with a remainder too small for another.
constexpr int LIGHTMAP_PAGE_BYTES = LIGHTMAP_SIZE * LIGHTMAP_SIZE * 3;

// Values for LevelSurface::surfaceType. Zero is the bad type, so a record that was only cleared
// does not pass for a usable surface.
constexpr int SURFACE_BAD = 0;
constexpr int SURFACE_PLANAR = 1;
constexpr int SURFACE_PATCH = 2;
constexpr int SURFACE_TRIANGLES = 3;
constexpr int SURFACE_FLARE = 4;

constexpr int LEVEL_NAME_BYTES = 64;

struct Lump {
  int32_t fileOffset;
  int32_t fileLength;
};

struct LevelHeader {
  char ident[4];
  int32_t version;
  Lump lumps[HEADER_LUMPS];
};

struct LevelShader {
  char shader[LEVEL_NAME_BYTES];
  int32_t surfaceFlags;
  int32_t contentFlags;
};

struct LevelPlane {
  float normal[3];
  float dist;
};

struct LevelNode {
  int32_t planeNum;
  // The offset of one keeps leaf 0 apart from node 0: leaf 0 is stored as -1, and a stored -5
  // means leaf -(-5 + 1) = 4.
  int32_t children[2];  // >= 0 a node, negative v the leaf -(v + 1)
  int32_t mins[3];
  int32_t maxs[3];
};

struct LevelLeaf {
  int32_t cluster;
  int32_t area;
  int32_t mins[3];
  int32_t maxs[3];
  int32_t firstLeafSurface;
  int32_t numLeafSurfaces;
  int32_t firstLeafBrush;
  int32_t numLeafBrushes;
};

struct LevelModel {
  float mins[3];
  float maxs[3];
  int32_t firstSurface;
  int32_t numSurfaces;
  int32_t firstBrush;
  int32_t numBrushes;
};

struct LevelBrush {
  int32_t firstSide;
  int32_t numSides;
  int32_t shaderNum;
};

struct LevelBrushSide {
  int32_t planeNum;
  int32_t shaderNum;
};

// 12 + 8 + 8 + 12 bytes of floats and 4 colour bytes make 44. Keeping the colour at four bytes
// leaves no padding between array elements.
struct DrawVert {
  float xyz[3];
  float st[2];
  float lightmap[2];
  float normal[3];
  unsigned char color[4];
};

struct LevelFog {
  char shader[LEVEL_NAME_BYTES];
  int32_t brushNum;
  int32_t visibleSide;
};

// Twelve integers (48 bytes), twelve floats (48) and the two patch sizes (8) add up to the 104
// bytes checked below.
struct LevelSurface {
  int32_t shaderNum;
  int32_t fogNum;
  int32_t surfaceType;
  int32_t firstVert;
  int32_t numVerts;
  int32_t firstIndex;
  int32_t numIndexes;
  int32_t lightmapNum;
  int32_t lightmapX, lightmapY;
  int32_t lightmapWidth, lightmapHeight;
  float lightmapOrigin[3];
  float lightmapVecs[3][3];
  int32_t patchWidth;
  int32_t patchHeight;
};

// Triangle surfaces are of two kinds. Triangle models and terrain are triangle soups, lit at their
// vertices only; they leave lightmapVecs all zero. Merged surfaces (the BSP stage's -meta) join
// brush faces and tessellated patches; they carry their normal in lightmapVecs[2] and are lit
// as faces are: lightmapNum -1 none, -3 at the vertices only, else a lightmap block. A merged
// surface whose block is one plane's projection has a frame (lightmapOrigin and the steps in
// lightmapVecs[0] and [1]) as a planar surface does; one laid out in charts has none (both steps
// zero), and each of its texels lies on the triangle that its lightmap coordinates put nearest.
inline bool IsMergedSurface(const LevelSurface& s) {
  return s.surfaceType == SURFACE_TRIANGLES &&
         (s.lightmapVecs[2][0] != 0.0f || s.lightmapVecs[2][1] != 0.0f || s.lightmapVecs[2][2] != 0.0f);
}
inline bool IsTriangleSoup(const LevelSurface& s) { return s.surfaceType == SURFACE_TRIANGLES && !IsMergedSurface(s); }
// A merged surface with a lightmap block laid out in charts, without a frame.
inline bool HasChartLightmap(const LevelSurface& s) {
  if (!IsMergedSurface(s) || s.lightmapNum < 0) return false;
  for (int k = 0; k < 3; k++)
    if (s.lightmapVecs[0][k] != 0.0f || s.lightmapVecs[1][k] != 0.0f) return false;
  return true;
}

// These checks fix the record sizes at build time. Every member is a four-byte value or a char
// array whose length is a multiple of four, so no padding is needed; a new field or a wider type
// would shift what follows it and fail here.
static_assert(sizeof(LevelHeader) == LEVEL_HEADER_BYTES);
static_assert(sizeof(LevelShader) == 72);
static_assert(sizeof(LevelPlane) == 16);
static_assert(sizeof(LevelNode) == 36);
static_assert(sizeof(LevelLeaf) == 48);
static_assert(sizeof(LevelModel) == 40);
static_assert(sizeof(LevelBrush) == 12);
static_assert(sizeof(LevelBrushSide) == 8);
static_assert(sizeof(DrawVert) == 44);
static_assert(sizeof(LevelFog) == 72);
static_assert(sizeof(LevelSurface) == 104);

// The level arrays: for every lump an array and its count. Arrays grow as they are filled
// (LevelSlot) and are sized to their count when a file is loaded; the count, never the array's
// size, tells how many records are in use. The capacities of lumpInfo bound every count.
struct LevelData {
  std::vector<char> entData;  // entDataSize includes the zero byte
  int entDataSize = 0;

  std::vector<LevelShader> shaders;
  int numShaders = 0;
  std::vector<LevelPlane> planes;
  int numPlanes = 0;
  std::vector<LevelNode> nodes;
  int numNodes = 0;
  std::vector<LevelLeaf> leafs;
  int numLeafs = 0;
  std::vector<int32_t> leafSurfaces;
  int numLeafSurfaces = 0;
  std::vector<int32_t> leafBrushes;
  int numLeafBrushes = 0;
  std::vector<LevelModel> models;
  int numModels = 0;
  std::vector<LevelBrush> brushes;
  int numBrushes = 0;
  std::vector<LevelBrushSide> brushSides;
  int numBrushSides = 0;
  std::vector<DrawVert> drawVerts;  // size() is the allocated capacity (IncDrawVerts)
  int numDrawVerts = 0;
  std::vector<int32_t> drawIndexes;
  int numDrawIndexes = 0;
  std::vector<LevelFog> fogs;
  int numFogs = 0;
  std::vector<LevelSurface> drawSurfaces;
  int numDrawSurfaces = 0;
  std::vector<unsigned char> lightBytes;
  int numLightBytes = 0;
  std::vector<unsigned char> gridData;  // 8 bytes a point
  int numGridPoints = 0;
  std::vector<unsigned char> visBytes;
  int numVisBytes = 0;
};

// A reference, so it cannot be pointed at another LevelData later; code that uses this name shares
// one set of arrays.
extern LevelData& level;

// What there is to know about one lump: the names its records and the size report use, the
// record size, the most records a level may hold, and the array and count that hold it.
struct LumpInfo {
  const char* recordName;  // a record in messages: "node", "brush side"
  const char* reportName;  // its line of the size report: "nodes"
  int recordBytes;
  int capacity;           // records
  const char* limitName;  // "MAX_MAP_NODES"
  // The bytes of the lump's array (for writing), its record count, and making the array hold
  // exactly n zeroed records (for loading).
  unsigned char* (*data)(LevelData&);
  int& (*count)(LevelData&);
  void (*resize)(LevelData&, size_t n);
};
// Indexed by lump number.
extern const LumpInfo lumpInfo[HEADER_LUMPS];

// The record at index n of a level array, growing the array (zero-filled, at least by half its
// size) when n lies past its end. Callers check the lump's capacity first, with its message.
template <typename T>
T& LevelSlot(std::vector<T>& array, int n);
// The next record of a level array, zeroed and counted.
template <typename T>
T& AppendLevelRecord(std::vector<T>& array, int& count) {
  T& record = LevelSlot(array, count);
  record = T{};
  count++;
  return record;
}

// Back to the start state: every count 0, every array released.
void ResetLevelData();

// A lump's records in the plural: "brush sides", "vertexes".
std::string LumpUnit(int lump);
// Fatal limit error: the lump cannot take `needed` more records (text: the message as it always read,
// where: the place it applies, or empty).
[[noreturn]] void LumpFull(int lump, const char* text, int needed = 1, const std::string& where = "");

void LoadBSPFile(const std::string& path);
// Writes the level file: to a temporary file beside it, renamed into place with the stage's other
// outputs when the stage completes, or with replaceAtOnce as soon as it is written (a stage that
// writes the level more than once, each a complete level).
void WriteBSPFile(const std::string& path, bool replaceAtOnce = false);
void PrintLevelSizes();

// The vertex array's allocated capacity in records.
int DrawVertCapacity();
void IncDrawVerts();
// Starts the BSP stage's empty surface array (it grows as surfaces are written).
void InitDrawSurfaces();
void SetDrawSurfaces(int count);
void SetLightBytes(int n);
void SetGridPoints(int n);
void FreeBSPData();
void SwapLevelData();

// Explicit instantiations live in levelfile.cpp.
extern template LevelShader& LevelSlot(std::vector<LevelShader>&, int);
extern template LevelPlane& LevelSlot(std::vector<LevelPlane>&, int);
extern template LevelNode& LevelSlot(std::vector<LevelNode>&, int);
extern template LevelLeaf& LevelSlot(std::vector<LevelLeaf>&, int);
extern template int32_t& LevelSlot(std::vector<int32_t>&, int);
extern template LevelModel& LevelSlot(std::vector<LevelModel>&, int);
extern template LevelBrush& LevelSlot(std::vector<LevelBrush>&, int);
extern template LevelBrushSide& LevelSlot(std::vector<LevelBrushSide>&, int);
extern template DrawVert& LevelSlot(std::vector<DrawVert>&, int);
extern template LevelFog& LevelSlot(std::vector<LevelFog>&, int);
extern template LevelSurface& LevelSlot(std::vector<LevelSurface>&, int);
extern template unsigned char& LevelSlot(std::vector<unsigned char>&, int);
extern template char& LevelSlot(std::vector<char>&, int);
