#include "common/state.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxResets = 128;

struct Registration {
  StateLayer layer;
  void (*reset)();
};

// Constant-initialised, so registrations made during static initialisation of any file find the
// table ready whatever the order in which files are initialised.
Registration registrations[kMaxResets];
int numRegistrations = 0;

}  // namespace

StateReset::StateReset(StateLayer layer, void (*reset)()) {
  if (numRegistrations == kMaxResets) {
    std::fputs("StateReset: more than 128 resets registered\n", stderr);
    std::abort();
  }
  registrations[numRegistrations++] = {layer, reset};
}

void ResetAllState() {
  for (int layer = STATE_LAYERS - 1; layer >= 0; layer--) {
    for (int i = 0; i < numRegistrations; i++) {
      if (registrations[i].layer == layer) registrations[i].reset();
    }
  }
}
