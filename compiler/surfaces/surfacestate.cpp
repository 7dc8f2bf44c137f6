/*
 * Holds the surface stage's shared state and registers the function that resets it.
 */
#include "compiler/surfaces/surfacestate.h"

#include "common/state.h"
#include "compiler/geometry/brush.h"

SurfaceState& surfaceState = *new SurfaceState;

namespace {
const StateReset kReset(STATE_SURFACES, ResetSurfaceState);
}  // namespace

void ResetSurfaceState() {
  for (auto& side : surfaceState.sideCopies) {
    // Free these hulls first; the assignment below drops the copies.
    if (side->visibleHull) FreeWinding(side->visibleHull);
  }
  surfaceState = SurfaceState{};
}
