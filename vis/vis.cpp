#include "vis/vis.h"

#include "common/console.h"

void RunVisStage(const std::vector<std::string>&) { FatalError("The visibility stage is not available yet"); }
