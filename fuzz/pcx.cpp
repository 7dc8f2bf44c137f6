// PCX images, as palette indices and expanded to RGBA.
#include "common/images/pcx.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    IndexedImage indexed;
    if (!DecodePCX(data, size, "input.pcx", indexed).empty()) return;
    RgbaImage rgba;
    ExpandIndexedImage(indexed, rgba);
  });
  return 0;
}
