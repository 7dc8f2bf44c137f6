// PNG images: encoding 8-bit RGB pixels with libpng and writing them to a file.
#pragma once

#include <string>
#include <vector>

// The PNG file of a width x height image of RGB pixels, rows from the top, 3 bytes a pixel.
std::vector<unsigned char> EncodePng(int width, int height, const unsigned char* rgb);
// Writes that file to path; a failure is fatal, naming the path.
void WritePng(const std::string& path, int width, int height, const unsigned char* rgb);
