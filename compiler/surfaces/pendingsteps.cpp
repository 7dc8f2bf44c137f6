#include "compiler/surfaces/pendingsteps.h"

void PendingPatchMapDrawSurfs(Entity*) {}
void PendingExtendBoundsByPatches(const Entity*, Vec3&, Vec3&) {}
void PendingAddTriangleModels(Entity*) {}
void PendingAllocateLightmaps(Entity*) {}
