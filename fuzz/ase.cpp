// ASE triangle models: the text, then the triangle sets of every object.
#include "compiler/models/ase.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = InputText(data, size);
  RunInput([&] {
    AseParseResult result = ParseAse(text, "models/input.ase", "/game/maingame/");
    if (!result.ok) return;
    for (int i = 0; i < ASE_GetNumSurfaces(result.model); i++) ASE_GetSurfaceAnimation(result.model, i);
  });
  return 0;
}
