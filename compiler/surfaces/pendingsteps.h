// Steps of the compile sequence whose subsystems are not part of this build yet: fog and
// T-junction fixing. Each does nothing; the level file is complete without them.
#pragma once

#include "compiler/geometry/vecmath.h"

struct Entity;

void PendingFogDrawsurfs();
void PendingFixTJunctions(Entity* ent);
