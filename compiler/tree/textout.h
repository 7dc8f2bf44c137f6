// Numbers as text for the portal, leak and view files: always the C locale's form, whatever
// locale the process runs in, and files written byte for byte ("\n" line ends everywhere).
#pragma once

#include <cstdio>
#include <string>

// printf's "%.*f" of the value, padded on the left with blanks to width.
void AppendFixed(std::string& out, double value, int precision, int width = 0);
void AppendInt(std::string& out, long long value);
// Opens the file for writing byte for byte; null on failure.
std::FILE* OpenTextOutput(const std::string& path);
// Writes the text and closes the file; false when anything of it failed.
bool FinishTextOutput(std::FILE* file, const std::string& text);
