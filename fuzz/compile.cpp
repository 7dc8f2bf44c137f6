// A map source through the whole BSP stage: the map reader, then the trees, portals, flood,
// surfaces and the level and portal files written into the harness's directory; then once more
// with its faces and patches merged (-patchmeta).
#include "compiler/bspstage.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] { RunBSPStage({WriteInputFile(data, size, "input.map")}); });
  RunInput([&] { RunBSPStage({"-patchmeta", WriteInputFile(data, size, "input.map")}); });
  return 0;
}
