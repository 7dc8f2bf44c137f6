// VTM triangle models.
#include "compiler/models/vtm.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes go in from memory; no file of this name is written.
  RunInput([&] { DecodeVtm(data, size, "models/input.vtm"); });
  return 0;
}
