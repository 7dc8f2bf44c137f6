#include "vis/flow.h"

#include "common/console.h"

void RunPortalFlow(int) { FatalError("exact visibility is not available yet; use -fast"); }
