// Numbers as text for the portal, leak and view files: always the C locale's form, whatever
// locale the process runs in, and files written byte for byte ("\n" line ends everywhere).
#pragma once

#include <string>

#include "common/outputfile.h"

// printf's "%.*f" of the value, padded on the left with blanks to width.
void AppendFixed(std::string& out, double value, int precision, int width = 0);
void AppendInt(std::string& out, long long value);
// Opens the output for writing byte for byte (through a temporary file beside it); false on
// failure, with the reason in file.error().
bool OpenTextOutput(OutputFile& file, const std::string& path);
// Writes the text and closes the output; false when anything of it failed.
bool FinishTextOutput(OutputFile& file, const std::string& text);
