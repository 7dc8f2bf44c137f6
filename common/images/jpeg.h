// JPEG images through libjpeg, decoded from memory to RGBA with the top row first.
#pragma once

#include <cstddef>
#include <string>

#include "common/images/image.h"

// Returns 0 with the image, or -1 when the decoder reports an error: the image is then empty
// and *message (when given) holds the decoder's text. Data ending before the last row is an
// error, and so is an image whose decoding needs more than 1 GB of decoder memory; grey and
// CMYK images are converted to RGB; alpha is always 255.
int LoadJPEGBuffer(const unsigned char* data, size_t length, RgbaImage& image, std::string* message = nullptr);
// The width and height LoadJPEGBuffer's image has when the data decodes, read from the header
// alone (without a word about it); false when the header does not read.
bool ReadJPEGSize(const unsigned char* data, size_t length, int* width, int* height);
// Reads the first match of the game file name; fatal "Couldn't read %s" when missing and
// "LoadJPEG: %s: <decoder text>" when it does not decode.
void LoadJPEGFile(const std::string& path, RgbaImage& image);
