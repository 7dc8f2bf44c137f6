// Shader scripts: every keyword the compiler reads, and the images the shaders then look up.
#include "compiler/shaders/shaders.h"

#include "common/tokenizer.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = InputText(data, size);
  RunInput([&] {
    OpenScriptMemory(text.c_str(), static_cast<int>(text.size()), "input.shader");
    ParseShaderScript();
    for (int i = 0; i < NumShaderInfo(); i++) FindShaderInfo(ShaderInfoAt(i)->shader);
  });
  return 0;
}
