#include "compiler/surfaces/pendingsteps.h"

void PendingFogDrawsurfs() {}
void PendingFixTJunctions(Entity*) {}
