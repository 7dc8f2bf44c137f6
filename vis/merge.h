// Simplifying the portal graph before visibility: neighbouring clusters whose union is convex
// become one, then portals side by side in one plane leading to the same cluster become one.
#pragma once

#include <memory>

#include "vis/visdata.h"

void MergeConvexLeaves();
void MergeCoplanarPortals();

// Exposed for tests.
bool TryJoinLeaves(int a, int b);
bool WindingsFormConcavity(const VisWinding* w1, const VisWinding* w2, const VisPlane& plane1, const VisPlane& plane2);
void RedirectMergedPortals();
// normal is the side from which the windings' points run so that normal x edge points out of
// them. Returns the joined polygon, or nullptr when they share no edge or the union is not convex.
std::unique_ptr<VisWinding> TryJoinPortalWindings(const VisWinding& f1, const VisWinding& f2, const VisVec& normal);
