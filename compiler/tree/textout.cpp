/*
 * Formats numbers with std::to_chars into stack buffers and passes finished text to an OutputFile.
 */
#include "compiler/tree/textout.h"

#include <charconv>

void AppendFixed(std::string& out, double value, int precision, int width) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
  // A number that does not fit the buffer adds no digits, only the blanks up to width.
  int length = result.ec == std::errc() ? static_cast<int>(result.ptr - buffer) : 0;
  if (length < width) out.append(static_cast<size_t>(width - length), ' ');
  out.append(buffer, static_cast<size_t>(length));
}

void AppendInt(std::string& out, long long value) {
  // The longest 64-bit value takes 20 characters with its sign.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

bool OpenTextOutput(OutputFile& file, const std::string& path) { return file.Open(path); }

// Close is not reached when Write fails.
bool FinishTextOutput(OutputFile& file, const std::string& text) { return file.Write(text) && file.Close(); }
