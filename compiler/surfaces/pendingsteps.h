// Steps of the compile sequence whose subsystems are not part of this build yet: triangle
// models. It does nothing; the level
// file is complete without them.
#pragma once

#include "compiler/geometry/vecmath.h"

struct Entity;

void PendingAddTriangleModels(Entity* ent);
