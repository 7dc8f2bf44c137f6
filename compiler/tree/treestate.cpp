/*
 * Holds the one TreeState; a reset assigns over it, so references stay valid.
 */
#include "compiler/tree/treestate.h"

#include "common/state.h"

TreeState& treeState = *new TreeState;

namespace {
const StateReset kReset(STATE_TREE, ResetTreeState);
}  // namespace

void ResetTreeState() { treeState = TreeState{}; }
