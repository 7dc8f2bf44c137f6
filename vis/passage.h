// Passages: for every directed portal e and every portal t of the cluster e leads into, the
// portals that a line of sight through both can reach; and the flow that is guided by them.
#pragma once

#include "vis/visdata.h"

constexpr int MAX_PASSAGE_SEPARATORS = 128;

// Prints the estimate of the passages' memory.
void ReportPassageMemory();
// Work item over the sorted portal list; all passages are built before any flow runs.
void BuildPassages(int k);
// BuildPassages for every entry of the sorted list, with the progress display.
void BuildAllPassages();

// The separators between source and pass (at most one per source edge), appended to planes.
int CollectSeparators(const VisWinding& source, const VisWinding& pass, bool flip, VisPlane* planes, int capacity);

// The clip of the flow's stack windings into the caller's buffer: returns &in, &out or nullptr.
const VisWinding* ChopPassageWinding(const VisWinding& in, VisWinding& out, const VisPlane& plane);
