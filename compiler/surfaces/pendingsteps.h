// Steps of the compile sequence whose subsystems are not part of this build yet: patch surfaces,
// triangle models and lightmap allocation. Each does nothing; the level
// file is complete without them.
#pragma once

#include "compiler/geometry/vecmath.h"

struct Entity;

void PendingPatchMapDrawSurfs(Entity* ent);
void PendingExtendBoundsByPatches(const Entity* ent, Vec3& mins, Vec3& maxs);
void PendingAddTriangleModels(Entity* ent);
void PendingAllocateLightmaps(Entity* ent);
