// Reading a map file: entities, the brush format of the map, origins, grouping entities and
// the statistics and debugging maps.
#include "compiler/map/mapfile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/entities.h"
#include "common/files.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "common/paths.h"
#include "common/state.h"
#include "common/tokenizer.h"
#include "compiler/map/patch.h"
#include "compiler/shaders/shaders.h"
#include "feedback/feedback.h"

// Reads a map text into the entity table. LoadMapFile opens the script, clears the state and calls
// ReadMapEntity until the text ends; each nested block goes through ReadBlock to the brush or
// patch reader. An entity's geometry is moved by its origin only after its closing brace, and the
// entity is then kept, merged into the world or dropped. The shared mapState tells the readers
// which entity and brush they are on and collects the counts, so it must be reset before a new
// map.
MapState mapState;
MapOptions mapOptions;

namespace {

const StateReset kStateReset(STATE_MAP, ResetMapState);
// The options have a reset of their own because LoadMapFile calls ResetMapState itself, and would
// otherwise wipe what was set before loading.
const StateReset kOptionsReset(STATE_MAP, [] { mapOptions = MapOptions{}; });

// Entered with the opening brace just read. The first brush fixes the format for the whole map,
// and a later brush in the other one is fatal; patches and empty blocks leave it undecided.
void ReadBlock() {
  mapState.blockLine = tokenizer.scriptLine;
  if (!NextToken(true)) FatalError("ParseEntity: EOF without closing brace");
  if (strcmp(tokenizer.token, "}") == 0) {
    // "{ }": nothing to read, and nothing that tells the brush format.
    FeedbackSelect("brush without sides", mapState.entityNumber, mapState.brushNumber, false);
  } else if (strcmp(tokenizer.token, "patchDef2") == 0) {
    mapState.patches++;
    ParsePatch();
  } else if (strcmp(tokenizer.token, "brushDef") == 0) {
    if (mapState.format == BRUSH_FORMAT_CLASSIC) FatalError("new brush format not allowed in old brush format map");
    mapState.format = BRUSH_FORMAT_PRIMITIVE;
    ReadBrush();
  } else {
    if (mapState.format == BRUSH_FORMAT_PRIMITIVE) FatalError("old brush format not allowed in new brush format map");
    mapState.format = BRUSH_FORMAT_CLASSIC;
    // A classic brush has no keyword: this token already belongs to its first side and goes back
    // for ReadBrush.
    PushBackToken();
    ReadBrush();
  }
  // Empty and dropped blocks count too, so the number in a message matches the block's place in
  // the entity, and ReadMapEntity can tell an entity that lost its geometry from one that had
  // none.
  mapState.brushNumber++;
}

// The heads are cleared after the release, so a slot can pass through here again without freeing
// anything twice.
void ReleaseEntityGeometry(Entity& ent) {
  ReleaseBrushList(ent.brushes);
  ent.brushes = nullptr;
  ReleasePatchList(ent.patches);
  ent.patches = nullptr;
}

}  // namespace

Entity* CurrentMapEntity() { return &entityTable.entities[mapState.entityNumber]; }

std::string MapTextureName(const char* name, int line) {
  std::string full = std::string("textures/") + name;
  std::string stripped = full;
  RemoveExtension(stripped);
  // The length is checked without the extension but includes the "textures/" prefix, which uses 9
  // of the 63 characters and leaves 54. The name is returned with its extension.
  if (stripped.size() >= static_cast<size_t>(SHADER_NAME_CHARS)) {
    FatalError("Texture name on line %i too long (%zu characters, at most %i): %s", line, stripped.size(),
               SHADER_NAME_CHARS - 1, stripped.c_str());
  }
  return full;
}

namespace {

// The first `coordinates` values must be finite and within the limit, the rest only finite.
// CheckMapNumbers passes 0, so none of its values has a range.
void CheckNumbers(const float* values, int n, int coordinates, const char* what) {
  for (int i = 0; i < n; i++) {
    float v = values[i];
    bool position = i < coordinates;
    if (std::isfinite(v) && (!position || std::fabs(v) <= MAP_COORDINATE_LIMIT)) continue;
    // Infinity and NaN fail the range test as well, so they are sorted out first to get the right
    // message.
    if (!std::isfinite(v)) {
      FatalError("%s, line %i: a %s %s %g is not a finite number", CurrentScriptName(), tokenizer.scriptLine, what,
                 position ? "coordinate" : "number", v);
    }
    FatalError("%s, line %i: a %s coordinate %g lies far beyond the world (at most %.0f from the centre on each axis)",
               CurrentScriptName(), tokenizer.scriptLine, what, v, MAP_COORDINATE_LIMIT);
  }
}

}  // namespace

void ParseMapNumbers(int n, float* out, int coordinates, const char* what) {
  ParseVector1D(n, out);
  CheckNumbers(out, n, coordinates, what);
}

void CheckMapNumbers(const float* values, int n, const char* what) { CheckNumbers(values, n, 0, what); }

void CountSideOrPatch() {
  // Sides are counted as they are read, so those of a brush dropped later use up the limit, while
  // bevels do not pass through here.
  if (mapState.sidesAndPatches == MAX_MAP_BRUSHSIDES) {
    LimitExceeded(
        {"MAX_MAP_BRUSHSIDES", "MAX_MAP_BRUSHSIDES", mapState.sidesAndPatches + 1, MAX_MAP_BRUSHSIDES,
         "brush sides and patches",
         BrushPlace(mapState.entityNumber, mapState.brushNumber) + ", line " + std::to_string(tokenizer.scriptLine)});
  }
  mapState.sidesAndPatches++;
}

bool ReadMapEntity() {
  // The text may end only here, between entities; an end after the opening brace is fatal.
  if (!NextToken(true)) return false;
  if (strcmp(tokenizer.token, "{") != 0) {
    FatalError("ParseEntity: { not found, found %s on line %d - last entity was at: <%4.2f, %4.2f, %4.2f>...",
               tokenizer.token, tokenizer.scriptLine, mapState.lastOrigin[0], mapState.lastOrigin[1],
               mapState.lastOrigin[2]);
  }
  // A slot given back by a grouping entity is reused: drop what it kept.
  if (entityTable.numEntities < static_cast<int>(entityTable.entities.size()))
    ReleaseEntityGeometry(entityTable.entities[entityTable.numEntities]);
  Entity* ent = AllocEntity();
  // This is a slot, not a running count: an entity that is merged or dropped gives its slot back,
  // and the next one gets the same number.
  mapState.entityNumber = entityTable.numEntities - 1;
  mapState.brushNumber = 0;

  for (;;) {
    if (!NextToken(true)) FatalError("ParseEntity: EOF without closing brace");
    if (strcmp(tokenizer.token, "}") == 0) break;
    if (strcmp(tokenizer.token, "{") == 0) {
      ReadBlock();
      continue;
    }
    Epair* ep = ParseEpar();
    // Pairs are linked at the head, so the list runs backwards through the text.
    ep->next = ent->epairs;
    ent->epairs = ep;
  }

  // This must wait for the closing brace, since the key may follow the brushes and an origin brush
  // writes it while they are read.
  GetKeyVector(ent, "origin", ent->origin);
  // NaN also differs from 0, so an unusable origin reaches the check in ShiftEntityToOrigin.
  if (ent->origin[0] != 0 || ent->origin[1] != 0 || ent->origin[2] != 0) ShiftEntityToOrigin(ent);
  for (int i = 0; i < 3; i++) mapState.lastOrigin[i] = ent->origin[i];

  const char* classname = GetKeyValue(ent, "classname");
  if (strcmp(classname, "group_info") == 0) {
    entityTable.numEntities--;
  } else if (strcmp(classname, "func_group") == 0) {
    if (strcmp(GetKeyValue(ent, "terrain"), "1") == 0) {
      // Comes before the merge, which takes the patches and brushes away from the entity.
      SetTerrainTextures(ent, mapOptions.terrain, mapState.terrainSurfaces);
    }
    MergeEntityIntoWorld(ent);
    entityTable.numEntities--;
  } else if (mapState.entityNumber > 0 && mapState.brushNumber > 0 && !ent->brushes && !ent->patches) {
    // Written without a "model" key, the entity would make the engine refuse the level.
    Print(
        "WARNING: Entity %i (%s): all of its %i brushes and patches were dropped; the entity is left out of the "
        "level\n",
        mapState.entityNumber, classname[0] ? classname : "no classname", mapState.brushNumber);
    // The world is kept even when empty, and so are entities without blocks, such as lights or
    // spawn points.
    entityTable.numEntities--;
  }
  return true;
}

void ShiftEntityToOrigin(Entity* ent) {
  Vec3 origin = {ent->origin[0], ent->origin[1], ent->origin[2]};
  bool finite = std::isfinite(origin[0]) && std::isfinite(origin[1]) && std::isfinite(origin[2]);
  // A bad origin is fatal only when there is geometry to move by it.
  if (!finite && (ent->brushes || ent->patches)) {
    FatalError("Entity %i: its \"origin\" \"%s\" is not a point, so its brushes and patches can't be moved to it",
               EntityNumber(ent), GetKeyValue(ent, "origin"));
  }
  // A brush the origin moves out of the world is dropped, as when it was read there.
  Brush** link = &ent->brushes;
  // The link is the pointer that leads to the current brush, be it the list head or a next field,
  // so a dropped brush is unlinked the same way in both cases.
  while (Brush* b = *link) {
    bool placed = true;
    for (int i = 0; i < b->sideCount && placed; i++) {
      BrushSide& side = b->sides[i];
      Vec3 normal = planeTable.mapPlanes[side.planeNum].normal;
      // Points move by -origin, so the distance drops by the origin's part along the normal: a
      // side at x 100 with an origin at x 64 lands at 36.
      float dist = planeTable.mapPlanes[side.planeNum].dist - DotProduct(normal, origin);
      int planeNum = FloatPlane(normal, dist);
      placed = planeNum >= 0;
      if (placed) side.planeNum = planeNum;
    }
    // The windings still fit the old planes and must be built again; a brush that fails here is
    // dropped too.
    if (placed) placed = BuildBrushWindings(b);
    if (!placed) {
      FeedbackSelect("the entity origin moves the brush outside the world", b->entityNumber, b->brushNumber, false);
      *link = b->next;
      ReleaseBrush(b);
      continue;
    }
    link = &b->next;
  }
  for (MapPatch* p = ent->patches; p; p = p->next) {
    // Patches hold points instead of planes, so subtracting the origin is enough and none is
    // dropped.
    int count = p->mesh->width * p->mesh->height;
    for (int i = 0; i < count; i++) {
      for (int k = 0; k < 3; k++) p->mesh->verts[i].xyz[k] -= origin[k];
    }
  }
}

void MergeEntityIntoWorld(Entity* ent) {
  Entity* world = &entityTable.entities[0];
  // Without this the loop below would take a brush off the world's list and put it straight back,
  // forever.
  if (ent == world) return;
  // Moving brushes one by one reverses them: C, B, A ends up as A, B, C ahead of the world's own.
  // Their entityNumber stays, so later messages still name the entity they came from.
  while (Brush* b = ent->brushes) {
    ent->brushes = b->next;
    b->next = world->brushes;
    world->brushes = b;
  }
  if (ent->patches) {
    MapPatch* last = ent->patches;
    while (last->next) last = last->next;
    // The patches move as one chain, so their order is kept.
    last->next = world->patches;
    world->patches = ent->patches;
    ent->patches = nullptr;
  }
}

void WriteExpandedMap() {
  for (Brush* b = entityTable.entities[0].brushes; b; b = b->next) {
    for (int i = 0; i < b->sideCount; i++) {
      BrushSide& side = b->sides[i];
      Vec3 normal = planeTable.mapPlanes[side.planeNum].normal;
      // A box reaching 16 units each way touches a slanted plane with a corner, so the push grows
      // with the slant: 16 for an axial side, about 22.6 for a normal of (0.707 0.707 0).
      float dist = planeTable.mapPlanes[side.planeNum].dist +
                   16.0f * (std::fabs(normal[0]) + std::fabs(normal[1]) + std::fabs(normal[2]));
      side.planeNum = FloatPlane(normal, dist);
    }
  }
  DumpBrushesAsMap("expanded.map", entityTable.entities[0].brushes);
  // Only the planes were moved; windings and bounds still have the old size, so no later stage may
  // use these brushes.
  FatalError("can't proceed after expanding brushes");
}

void LoadMapFile(const std::string& path) {
  PrintMessage(MSG_VERBOSE, "--- LoadMapFile ---\n");
  Print("Loading map file %s\n", path.c_str());
  fclose(OpenForRead(path));  // fatal unless it is a file that can be read
  OpenScript(path.c_str(), -1);

  ResetMapState();
  // Allocated after the reset, which frees the build brush of the map before and clears the
  // pointer.
  mapState.buildBrush = NewBrush(MAX_BUILD_SIDES);

  // The shaders' images are decoded together once the map is read.
  BeginShaderImageBatch();
  while (ReadMapEntity()) {
  }
  FinishShaderImageBatch();

  ResetBounds(mapState.mapMins, mapState.mapMaxs);
  int worldBrushes = 0;
  if (entityTable.numEntities > 0) {
    // World brushes alone make up the size, including those merged from groups; patches and other
    // entities do not extend it.
    for (const Brush* b = entityTable.entities[0].brushes; b; b = b->next) {
      ExtendBounds(b->mins, mapState.mapMins, mapState.mapMaxs);
      ExtendBounds(b->maxs, mapState.mapMins, mapState.mapMaxs);
      worldBrushes++;
    }
  }

  PrintMessage(MSG_VERBOSE, "%5i total world brushes\n", worldBrushes);
  PrintMessage(MSG_VERBOSE, "%5i detail brushes\n", mapState.detailBrushes);
  PrintMessage(MSG_VERBOSE, "%5i patches\n", mapState.patches);
  PrintMessage(MSG_VERBOSE, "%5i boxbevels\n", mapState.boxBevels);
  PrintMessage(MSG_VERBOSE, "%5i edgebevels\n", mapState.edgeBevels);
  PrintMessage(MSG_VERBOSE, "%5i entities\n", entityTable.numEntities);
  PrintMessage(MSG_VERBOSE, "%5i planes\n", planeTable.numMapPlanes);
  Print("%5i areaportals\n", mapState.areaPortals);
  // Adding 0 turns a negative zero from clipping into 0, so it never prints as "-0".
  const Vec3& mins = mapState.mapMins;
  const Vec3& maxs = mapState.mapMaxs;
  Print("size: %5.0f,%5.0f,%5.0f to %5.0f,%5.0f,%5.0f\n", mins[0] + 0.0f, mins[1] + 0.0f, mins[2] + 0.0f,
        maxs[0] + 0.0f, maxs[1] + 0.0f, maxs[2] + 0.0f);

  if (mapOptions.fakemap)
    DumpBrushesAsMap("fakemap.map", entityTable.numEntities > 0 ? entityTable.entities[0].brushes : nullptr);
  // Comes last because it does not return: the statistics and fakemap.map are out by then.
  if (mapOptions.expand) WriteExpandedMap();
}

void ResetMapState() {
  // The build brush is not in an entity's list, so its windings and then its memory are freed
  // here.
  if (mapState.buildBrush) {
    for (int i = 0; i < mapState.buildBrush->sideCount; i++) FreeWinding(mapState.buildBrush->sides[i].winding);
    free(mapState.buildBrush);
  }
  // This also clears the buildBrush pointer, so a second call does not free it again.
  mapState = MapState{};
  // Walks the whole table rather than the first numEntities slots, because a slot given back can
  // still hold geometry.
  for (Entity& ent : entityTable.entities) ReleaseEntityGeometry(ent);
  entityTable.numEntities = 0;
}
