// The tokenizer on its own: the first byte seeds the choice of calls (tokens across lines or on
// the line, the same-line test, push-back, number lists), the rest is the text.
#include "common/tokenizer.h"

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string text = InputText(data + 1, size - 1);
  RunInput([&] {
    OpenScriptMemory(text.c_str(), static_cast<int>(text.size()), "input.txt");
    uint32_t state = data[0] * 2654435761u + 1;
    for (int step = 0; step < (1 << 16); step++) {
      state = state * 1103515245u + 12345u;
      float numbers[6];
      switch ((state >> 16) % 8) {
        case 0:
          TokenOnLine();
          break;
        case 1:
          ParseVector1D(3, numbers);
          break;
        case 2:
          ParseMatrix2D(2, 3, numbers);
          break;
        case 3:
          PushBackToken();
          break;
        case 4:
          if (!NextToken(false)) return;
          break;
        default:
          if (!NextToken(true)) return;
          break;
      }
    }
  });
  return 0;
}
