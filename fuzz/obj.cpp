// OBJ triangle models; the input is also what every material library it names reads as, so that
// one input reaches both parsers.
#include "compiler/models/obj.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = InputText(data, size);
  RunInput([&] {
    ModelFileReader read = [&](const std::string&, std::vector<unsigned char>& bytes) {
      bytes.assign(data, data + size);
      return true;
    };
    ParseObj(std::string_view(text.data(), size), "models/input.obj", "models/", "/game/maingame/", read);
  });
  return 0;
}
