#include "compiler/surfaces/pendingsteps.h"

void PendingAddTriangleModels(Entity*) {}
void PendingFogDrawsurfs() {}
void PendingFixTJunctions(Entity*) {}
