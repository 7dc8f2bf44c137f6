/*
 * Formats numbers with to_chars, which ignores the locale, and writes finished text in binary
 * mode, so a newline stays one byte on any platform.
 */
#include "compiler/tree/textout.h"

#include <charconv>
#include <cstdio>

void AppendFixed(std::string& out, double value, int precision, int width) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
  // A failed conversion counts as length 0 and leaves only the padding.
  int length = result.ec == std::errc() ? static_cast<int>(result.ptr - buffer) : 0;
  if (length < width) out.append(static_cast<size_t>(width - length), ' ');
  out.append(buffer, static_cast<size_t>(length));
}

void AppendInt(std::string& out, long long value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

std::FILE* OpenTextOutput(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

bool FinishTextOutput(std::FILE* file, const std::string& text) {
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Buffered data may fail to reach the disk only here, so closing is checked too.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
