// BMP images, as palette indices and expanded to RGBA.
#include "common/images/bmp.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    IndexedImage indexed;
    if (!DecodeBMP(data, size, "input.bmp", indexed).empty()) return;
    RgbaImage rgba;
    ExpandIndexedImage(indexed, rgba);
  });
  return 0;
}
