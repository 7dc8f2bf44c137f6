// JPEG images through libjpeg.
#include "common/images/jpeg.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    RgbaImage image;
    std::string message;
    // Neither the image nor the message is checked; the decoder only has to survive.
    LoadJPEGBuffer(data, size, image, &message);
  });
  return 0;
}
