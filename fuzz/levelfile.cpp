// Level files: the header, every lump and the checks of their indexes, and the size report.
#include "common/levelfile.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    LoadBSPFile(WriteInputFile(data, size, "input.bsp"));
    PrintLevelSizes();
  });
  return 0;
}
