// IFF "PBM " images (packed 8-bit LBM): a BMHD header, an optional CMAP palette and a BODY of
// rows that are raw or ByteRun1-packed. Interlaced "ILBM" bodies are refused. Output rows are
// top row first.
#pragma once

#include <cstddef>
#include <string>

#include "common/images/image.h"

// Decodes an LBM file held in memory; returns the error text, empty on success. `name` is the
// file name used in the messages.
std::string DecodeLBM(const unsigned char* data, size_t length, const std::string& name, IndexedImage& image);
// Reads the first match of the game file name (like every other texture, so a name from the
// map source cannot reach outside the game directories); fatal "Couldn't read %s" when
// missing, and on any decoding error.
void ReadLBM(const std::string& path, IndexedImage& image);
