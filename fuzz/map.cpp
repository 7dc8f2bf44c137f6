// The map source: entities, brushes in both formats, patches, through the map reader.
#include "compiler/map/mapfile.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] { LoadMapFile(WriteInputFile(data, size, "input.map")); });
  return 0;
}
