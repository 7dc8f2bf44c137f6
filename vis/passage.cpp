#include "vis/passage.h"

#include "common/console.h"

void ReportPassageMemory() {}
void BuildPassages(int) { FatalError("exact visibility is not available yet; use -fast"); }
void RunPassageFlow(int) { FatalError("exact visibility is not available yet; use -fast"); }
