// Helper for death tests of fatal errors: the console writes to standard output, which a
// death test does not look at, so the child sends it to standard error.
#pragma once

#include <unistd.h>

#include "common/console.h"

inline void PrepareFatalChild() {
  SetFatalPauseMilliseconds(0);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}
