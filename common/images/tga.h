// TGA images: uncompressed true-colour and grey (types 2 and 3) and run-length true-colour
// (type 10), 24 or 32 bits (8 for grey). The output's first row is the file's last stored row.
#pragma once

#include <cstddef>
#include <string>

#include "common/images/image.h"

// Decodes a TGA file held in memory; returns the error text, empty on success. `name` is used
// in the messages about truncated data.
std::string DecodeTGA(const unsigned char* data, size_t length, const std::string& name, RgbaImage& image);
// The width and height a TGA file's header gives (DecodeTGA's image has them when it decodes);
// false when the data is too short for a header.
bool ReadTGASize(const unsigned char* data, size_t length, int* width, int* height);
// As DecodeTGA, fatal on error.
void LoadTGA(const unsigned char* data, size_t length, RgbaImage& image, const std::string& name = "TGA data");
// Reads the first match of the game file name; fatal "Couldn't read %s" when missing.
void LoadTGAFile(const std::string& path, RgbaImage& image);
