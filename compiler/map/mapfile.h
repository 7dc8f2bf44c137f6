// The map source reader: entities with their key/value pairs, brush blocks in the classic and
// the brush-primitive format, and patch blocks, turned into the entity table, brushes with
// their planes, contents and bevels, and patches.
#pragma once

#include <string>
#include <vector>

#include "compiler/geometry/brush.h"
#include "compiler/map/terrain.h"

struct Entity;

// Room of the brush being read, bevels included.
constexpr int MAX_BUILD_SIDES = 300;

enum BrushFormat {
  BRUSH_FORMAT_UNDECIDED,
  BRUSH_FORMAT_CLASSIC,    // "( p ) ( p ) ( p ) name shift shift rotate scale scale"
  BRUSH_FORMAT_PRIMITIVE,  // "brushDef { ( p ) ( p ) ( p ) ( ( m ) ( m ) ) name }"
};

// The reader's process-wide state, reset by LoadMapFile.
struct MapState {
  BrushFormat format = BRUSH_FORMAT_UNDECIDED;
  Brush* buildBrush = nullptr;  // room for MAX_BUILD_SIDES, reused for every brush
  int entityNumber = 0;         // slot of the entity being read
  int brushNumber = 0;          // brush and patch blocks of that entity, from 0
  int blockLine = 0;            // line of the "{" that opened the brush or patch being read
  int sidesAndPatches = 0;      // textured sides and patches read (MAX_MAP_BRUSHSIDES)
  int detailBrushes = 0;
  int patches = 0;
  int boxBevels = 0;
  int edgeBevels = 0;
  int areaPortals = 0;
  Vec3 mapMins = {}, mapMaxs = {};
  float lastOrigin[3] = {0, 0, 0};  // origin of the entity read last, for messages
  // Surfaces of the terrain entities read, in the order they were made: the world's first
  // draw surfaces.
  std::vector<TerrainSurface> terrainSurfaces;
};

extern MapState mapState;

// Options of the reader (set from the command line by the BSP stage).
struct MapOptions {
  bool nodetail = false;
  bool nowater = false;
  bool fulldetail = false;
  bool nocurves = false;
  bool fakemap = false;
  bool expand = false;
  TerrainOptions terrain;
};
extern MapOptions mapOptions;

// Reads the whole map file into the entity table; prints the statistics. With -fakemap also
// writes "fakemap.map"; with -expand writes "expanded.map" and ends the process.
void LoadMapFile(const std::string& path);
// Reads one entity from the open script; false at the end of the text.
bool ReadMapEntity();
// The entity being read.
Entity* CurrentMapEntity();
// Reads "(" n numbers ")" of the map (ParseVector1D); the first `coordinates` of them are
// positions. Fatal, naming the map file and line, when a number is not finite or a position lies
// beyond MAP_COORDINATE_LIMIT: no level can hold it, and a level written from it would carry it.
void ParseMapNumbers(int n, float* out, int coordinates, const char* what);
// Fatal in the same words for numbers read otherwise (all of them, none a position).
void CheckMapNumbers(const float* values, int n, const char* what);
// Counts one textured side or patch; fatal "MAX_MAP_BRUSHSIDES" past the limit.
void CountSideOrPatch();

// "textures/" + name: fatal, naming the text and its line, when the shader name it makes
// (extension removed) does not fit 63 characters.
std::string MapTextureName(const char* name, int line);

// The brush steps, on the build brush.
void ReadBrush();
// Removes degenerate and duplicate sides; false (brush rejected) for mirrored planes or a
// brush left without sides.
bool CheckBrushPlanes(Brush* b);
void DecideBrushContents(Brush* b);
// Windings, origin and area portal rules, bevels; a kept brush is copied to the entity.
void CompleteBrush(Brush* b);
void AddBevelSides(Brush* b);

// Texture axes of the classic format for a plane normal.
void ClassicTextureAxes(const Vec3& normal, Vec3& sAxis, Vec3& tAxis);
void ClassicTextureVectors(const Vec3& normal, const float shift[2], float rotate, const float scale[2],
                           float vectors[2][4]);

// Moves every brush and patch of the entity by -origin.
void ShiftEntityToOrigin(Entity* ent);
// Moves the entity's brushes and patches into the world.
void MergeEntityIntoWorld(Entity* ent);
// Pushes every world brush side out by 16 units, writes "expanded.map" and ends the process.
[[noreturn]] void WriteExpandedMap();

// Releases the reader's state and every entity's brushes and patches (tests).
void ResetMapState();
