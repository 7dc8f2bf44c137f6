// Patches of the map source: grids of control points kept on their entity until they are
// compiled into draw surfaces.
#pragma once

#include "compiler/mesh/mesh.h"

struct Entity;
struct ShaderInfo;

struct MapPatch {
  MapPatch* next;  // the entity's next patch (the list runs from the last patch read to the first)
  Mesh* mesh;      // the control grid as read
  ShaderInfo* shader;
  int grouped;       // set once the patch's draw surface exists
  int entityNumber;  // where the map source has it, for messages: the entity's slot
  int patchNumber;   // and the block number within the entity (brushes and patches count alike)
};

// Reads the rest of a patch block after "patchDef2" and puts the patch at the head of the
// current entity's patch list. A grid whose width or height is not odd and at least 3 is read
// and dropped with a warning; so is every patch with -nocurves.
void ParsePatch();
// Releases a patch list.
void ReleasePatchList(MapPatch* first);
// Grows the bounds by every control point of the entity's patches.
void ExtendBoundsByPatches(const Entity* ent, Vec3& mins, Vec3& maxs);
