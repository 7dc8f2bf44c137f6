/*
 * An empty body: the entity is neither read nor changed.
 */
#include "compiler/surfaces/pendingsteps.h"

void PendingAddTriangleModels(Entity*) {}
