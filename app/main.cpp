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
    return ZcompMain(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory: an allocation failed");
  } catch (const std::length_error& e) {
    FatalError("Out of memory: %s", e.what());
  }
}
