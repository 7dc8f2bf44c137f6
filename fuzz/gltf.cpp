// glTF triangle models, text or binary; the input is also what every buffer it names reads as.
#include "compiler/models/gltf.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    ModelFileReader read = [&](const std::string&, std::vector<unsigned char>& bytes) {
      bytes.assign(data, data + size);
      return true;
    };
    ParseGltf(data, size, "models/input.gltf", "models/", "/game/maingame/", read);
  });
  return 0;
}
