/*
 * Fills the flat `level` arrays, whose records refer to one another by index instead of by
 * pointer. After StartLevelOutput, a model is opened by BeginModel and closed by EndModel, and the
 * draw surfaces added between the two become that model's surfaces. Brushes go out first, because
 * that is when they get the outputNumber that OutputLeaf stores; the tree goes out last, when the
 * leafs must already hold their surface references. FinishLevelOutput runs after the models, since
 * it writes the file.
 */
#include "compiler/surfaces/emit.h"

#include <cstring>

#include "common/console.h"
#include "common/entities.h"
#include "common/levelfile.h"
#include "common/limits.h"
#include "compiler/geometry/brush.h"
#include "compiler/geometry/planes.h"
#include "compiler/map/patch.h"
#include "compiler/shaders/shaders.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/filter.h"
#include "compiler/surfaces/shaderlookup.h"
#include "compiler/surfaces/surfacestate.h"
#include "compiler/tree/tree.h"

namespace {

// The cast drops the fraction toward zero: -10.5 becomes -10 and 10.5 becomes 10.
int Truncate(float v) { return static_cast<int>(v); }

}  // namespace

void StartLevelOutput() {
  level.numModels = 0;
  level.numNodes = 0;
  level.numBrushSides = 0;
  level.numLeafSurfaces = 0;
  level.numLeafBrushes = 0;
  level.numLeafs = 0;
  AppendLevelRecord(level.leafs, level.numLeafs);  // leaf 0 is reserved
  ResetSurfaceOutputCounts();
}

int OutputShaderIndex(const ShaderInfo* shader) {
  const char* name = shader ? shader->shader : "noshader";
  // Neighbouring sides mostly share a shader: try the entry found last before searching.
  int& lastIndex = surfaceState.lastShaderIndex;
  // The remembered index can outlive the entries it was found among, so it is checked against the
  // current count first.
  if (lastIndex >= 0 && lastIndex < level.numShaders && !CompareNoCase(name, level.shaders[lastIndex].shader))
    return lastIndex;
  for (int i = 0; i < level.numShaders; i++) {
    if (!CompareNoCase(name, level.shaders[i].shader)) return lastIndex = i;
  }
  if (level.numShaders >= MAX_MAP_SHADERS) LumpFull(LUMP_SHADERS, "MAX_MAP_SHADERS", 1, std::string("shader ") + name);
  const ShaderInfo* info = LookUpShaderForOutput(name, shader);
  LevelShader& out = LevelSlot(level.shaders, level.numShaders);
  out = LevelShader{};
  // At most LEVEL_NAME_BYTES - 1 characters are copied, which leaves the terminator to the fresh
  // record assigned above.
  size_t length = strnlen(name, LEVEL_NAME_BYTES - 1);
  memcpy(out.shader, name, length);
  out.surfaceFlags = info ? info->surfaceFlags : 0;
  // A shader that the lookup does not find counts as solid, without surface flags.
  out.contentFlags = info ? info->contentFlags : CONTENTS_SOLID;
  return lastIndex = level.numShaders++;
}

void OutputBrushes(Brush* list) {
  for (Brush* b = list; b; b = b->next) {
    if (level.numBrushes >= MAX_MAP_BRUSHES)
      LumpFull(LUMP_BRUSHES, "MAX_MAP_BRUSHES", 1, BrushPlace(b->entityNumber, b->brushNumber));
    // Leafs refer to the brush by this number, so it is taken before the append raises the count.
    b->outputNumber = level.numBrushes;
    LevelBrush& out = AppendLevelRecord(level.brushes, level.numBrushes);
    out.shaderNum = OutputShaderIndex(b->contentShader);
    out.firstSide = level.numBrushSides;
    for (int i = 0; i < b->sideCount; i++) {
      const BrushSide& side = b->sides[i];
      // Back sides take no record, so numSides can be lower than sideCount. `out` stays usable
      // meanwhile, because the loop grows only the side and shader arrays.
      if (side.backSide) continue;
      if (level.numBrushSides >= MAX_MAP_BRUSHSIDES)
        LumpFull(LUMP_BRUSHSIDES, "MAX_MAP_BRUSHSIDES ", 1, BrushPlace(b->entityNumber, b->brushNumber));
      LevelBrushSide& s = AppendLevelRecord(level.brushSides, level.numBrushSides);
      s.planeNum = side.planeNum;
      s.shaderNum = OutputShaderIndex(side.shader);
      out.numSides++;
    }
  }
}

void ModelBounds(const Entity* ent, Vec3& mins, Vec3& maxs) {
  ResetBounds(mins, maxs);
  for (const Brush* b = ent->brushes; b; b = b->next) {
    // A brush without sides must not stretch the model by its bounds.
    if (b->sideCount == 0) continue;
    ExtendBounds(b->mins, mins, maxs);
    ExtendBounds(b->maxs, mins, maxs);
  }
  ExtendBoundsByPatches(ent, mins, maxs);
}

void BeginModel(Entity* ent) {
  if (level.numModels >= MAX_MAP_MODELS) LumpFull(LUMP_MODELS, "MAX_MAP_MODELS", 1, EntityPlace(ent));
  Vec3 mins, maxs;
  ModelBounds(ent, mins, maxs);

  // EndModel finds this slot by the same uncounted number, so models cannot be nested: a second
  // BeginModel before EndModel would overwrite the record.
  LevelModel& model = LevelSlot(level.models, level.numModels);  // counted when the model is complete
  model = LevelModel{};
  for (int k = 0; k < 3; k++) {
    model.mins[k] = mins[k];
    model.maxs[k] = maxs[k];
  }
  // Both starting counts are read before anything of this model is written; EndModel subtracts
  // them from the final counts.
  model.firstSurface = level.numDrawSurfaces;
  model.firstBrush = level.numBrushes;
  OutputBrushes(ent->brushes);
}

void OutputLeaf(Node* leaf) {
  if (level.numLeafs >= MAX_MAP_LEAFS) LumpFull(LUMP_LEAFS, "MAX_MAP_LEAFS");
  LevelLeaf& out = AppendLevelRecord(level.leafs, level.numLeafs);
  out.cluster = leaf->cluster;
  out.area = leaf->area;
  for (int k = 0; k < 3; k++) {
    out.mins[k] = Truncate(leaf->mins[k]);
    out.maxs[k] = Truncate(leaf->maxs[k]);
  }
  out.firstLeafBrush = level.numLeafBrushes;
  for (const Brush* b = leaf->brushList; b; b = b->next) {
    if (level.numLeafBrushes >= MAX_MAP_LEAFBRUSHES) LumpFull(LUMP_LEAFBRUSHES, "MAX_MAP_LEAFBRUSHES");
    // A piece cut from another brush was not written itself, so the leaf names the brush it came
    // from.
    const Brush* source = b->sourceBrush ? b->sourceBrush : b;
    AppendLevelRecord(level.leafBrushes, level.numLeafBrushes) = source->outputNumber;
    out.numLeafBrushes++;
  }
  // An opaque leaf lists its brushes but no surfaces.
  if (leaf->opaque) return;
  out.firstLeafSurface = level.numLeafSurfaces;
  // AddRef puts new references at the front, so the surfaces are listed with the last one added
  // first.
  for (const SurfaceRef* ref = leaf->surfaceRefs; ref; ref = ref->next) {
    if (level.numLeafSurfaces >= MAX_MAP_LEAFFACES) LumpFull(LUMP_LEAFSURFACES, "MAX_MAP_LEAFFACES");
    AppendLevelRecord(level.leafSurfaces, level.numLeafSurfaces) = ref->outputNumber;
    out.numLeafSurfaces++;
  }
}

int WriteDrawNodes_r(Node* node) {
  if (node->planeNum == -1) {
    OutputLeaf(node);
    // The count is already one past the new leaf: leaf 1 leaves numLeafs at 2 and returns -2.
    return -level.numLeafs;
  }
  if (level.numNodes >= MAX_MAP_NODES) LumpFull(LUMP_NODES, "MAX_MAP_NODES");
  int n = level.numNodes;
  LevelNode& out = AppendLevelRecord(level.nodes, level.numNodes);
  for (int k = 0; k < 3; k++) {
    out.mins[k] = Truncate(node->mins[k]);
    out.maxs[k] = Truncate(node->maxs[k]);
  }
  // Planes come in opposite pairs differing in the lowest bit, and a node has to use the even one,
  // so that children[0] is the front of the stored plane.
  if (node->planeNum & 1) FatalError("WriteDrawNodes_r: odd planenum");
  out.planeNum = node->planeNum;
  for (int i = 0; i < 2; i++) {
    Node* child = node->children[i];
    // Writing the child grows the node array, so the record is found by its number again.
    if (child->planeNum == -1) {
      // The number is worked out before OutputLeaf raises the count: with numLeafs at 1 the child
      // becomes leaf 1, stored as -2.
      level.nodes[n].children[i] = -(level.numLeafs + 1);
      OutputLeaf(child);
    } else {
      // The recursive call takes the next free node number first thing, so the current count is
      // the child's index.
      level.nodes[n].children[i] = level.numNodes;
      WriteDrawNodes_r(child);
    }
  }
  return n;
}

void EndModel(Node* headNode) {
  PrintMessage(MSG_VERBOSE, "--- EndModel ---\n");
  WriteDrawNodes_r(headNode);
  LevelModel& model = level.models[level.numModels];
  // Surfaces written since BeginModel belong to this model: firstSurface 40 and a count of 55 give
  // 15.
  model.numSurfaces = level.numDrawSurfaces - model.firstSurface;
  model.numBrushes = level.numBrushes - model.firstBrush;
  level.numModels++;
}

void FinishLevelOutput(const std::string& path) {
  level.numPlanes = 0;
  // The table is copied in its own order, because nodes and brush sides already hold indexes into
  // it.
  for (int i = 0; i < planeTable.numMapPlanes; i++) {
    LevelPlane& out = AppendLevelRecord(level.planes, level.numPlanes);
    for (int k = 0; k < 3; k++) out.normal[k] = planeTable.mapPlanes[i].normal[k];
    out.dist = planeTable.mapPlanes[i].dist;
  }
  WriteEntityText();
  Print("Writing %s\n", path.c_str());
  WriteBSPFile(path);
}
