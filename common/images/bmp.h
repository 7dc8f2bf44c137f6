// BMP images: 8 bits per pixel, one plane, uncompressed, with a 40-byte (Windows) or 12-byte
// (OS/2) info header. The output's first row is the image's bottom row.
#pragma once

#include <cstddef>
#include <string>

#include "common/images/image.h"

// Decodes a BMP file held in memory; returns the error text, empty on success. `name` is the
// file name used in the messages.
std::string DecodeBMP(const unsigned char* data, size_t length, const std::string& name, IndexedImage& image);
// Reads the first match of the game file name; fatal "Couldn't read %s" when missing, and on
// any decoding error.
void ReadBMP(const std::string& path, IndexedImage& image);
