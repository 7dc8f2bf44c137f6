// Portal files, through the visibility stage's loader (with the solid faces when the file ends in
// an odd byte, as -merge reads them).
#include "fuzz/harness.h"
#include "vis/portals.h"
#include "vis/visdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    ResetVisData();
    bool withFaces = size > 0 && (data[size - 1] & 1);
    LoadPortals(WriteInputFile(data, size, "input.prt"), withFaces);
  });
  return 0;
}
