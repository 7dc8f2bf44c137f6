// PCX images: version 5, run-length encoded, 8 bits per pixel, one plane, at most 640 x 480,
// with the palette in the file's last 768 bytes. Output rows are top row first.
#pragma once

#include <cstddef>
#include <string>

#include "common/images/image.h"

// Decodes a PCX file held in memory; returns the error text, empty on success. `name` is the
// file name used in the messages.
std::string DecodePCX(const unsigned char* data, size_t length, const std::string& name, IndexedImage& image);
// Reads the first match of the game file name; fatal "Couldn't read %s" when missing, and on
// any decoding error.
void Skin_Cache(const std::string& path, IndexedImage& image);
