#include "common/entities.h"

int numEntities = 0;

void ParseEntityText() {}
