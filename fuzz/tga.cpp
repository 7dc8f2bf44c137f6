// TGA images.
#include "common/images/tga.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    RgbaImage image;
    // The image is dropped unread, so this exercises the decoder alone.
    DecodeTGA(data, size, "input.tga", image);
  });
  return 0;
}
