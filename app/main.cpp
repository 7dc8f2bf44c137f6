#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/startup.h"
#include "common/console.h"

int main(int argc, char** argv) {
  // The allocations that can fail on outside input are checked where they are made, with
  // messages that say what was being built; any other failed allocation still ends the stage
  // with an error instead of an abort.
  try {
    const int status = ZcompMain(std::vector<std::string>(argv + 1, argv + argc));
#ifndef __SANITIZE_ADDRESS__
    // The stage has written, closed and renamed its outputs; what it holds in memory goes with the
    // process. Handing every block back first, as the exit handlers and the tables' destructors
    // would, took 10 ms of the 330 that -vis runs on a 4,000-cluster grid at 15 threads, on one
    // thread. The sanitizer build exits as usual, so that its leak check still runs.
    fflush(nullptr);
    _exit(status);
#endif
    return status;
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory: an allocation failed");
  } catch (const std::length_error& e) {
    FatalError("Out of memory: %s", e.what());
  }
}
