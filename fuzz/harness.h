// What every fuzz harness shares: output thrown away, a fatal error that stops the input instead
// of the process, a clean process state for each input, and input files in a directory of the
// fuzzing process's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Runs one input: every process-wide table is reset first, and a fatal error (a clean refusal of
// the input) ends only this call. Anything else, a crash or a sanitizer report, ends the fuzzer.
template <class Parse>
void RunInput(Parse parse);

// Writes the input to a file of that name in the harness's directory and returns its path.
std::string WriteInputFile(const uint8_t* data, size_t size, const std::string& name);

// The input as text with a zero byte after it, as loaded files are.
std::string InputText(const uint8_t* data, size_t size);

// --- implementation ---

struct FatalInput {};
void PrepareInput();

template <class Parse>
void RunInput(Parse parse) {
  PrepareInput();
  try {
    parse();
  } catch (const FatalInput&) {
  }
}
