// Texture images as plain pixel arrays, and the entries that pick a decoder by file extension.
// Every decoder has two forms: Decode...() works on bytes in memory and returns the error text
// (empty on success) so callers and tests can inspect it; the Load/Read entries read the file
// through the game file system and end the process with that text on failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// width x height pixels of 4 bytes R, G, B, A; rows one after another.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// width x height palette indices with a palette of 256 R, G, B triples (768 bytes).
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> palette;
};

// The largest side of an image any engine of this level format loads. Every decoder refuses a
// larger image, and one without pixels, from its header alone, before anything is allocated, so a
// small file that claims a huge size (a decompression bomb) costs no memory.
constexpr int MAX_IMAGE_DIMENSION = 8192;
// The decoder's error text for an image of that size (naming it), or empty when it is acceptable.
std::string CheckImageSize(const std::string& name, long long width, long long height);
// Sizes a pixel array filled with fill; false, with the array empty, when memory runs out.
bool AllocatePixels(std::vector<unsigned char>& pixels, size_t bytes, unsigned char fill = 0);
// The error text for a failed AllocatePixels.
std::string OutOfMemoryText(const std::string& name, long long width, long long height);

// Chooses the 8-bit decoder by the extension (ignoring case): "lbm", "pcx" or "bmp"; any other
// extension is fatal.
void LoadIndexedImage(const std::string& path, IndexedImage& image);
// "tga" (ignoring case) is read as TGA; anything else through LoadIndexedImage with every index
// replaced by its palette colour and alpha 255.
void LoadRGBAImage(const std::string& path, RgbaImage& image);

// A decoder of bytes in memory: returns the error text, empty on success.
using IndexedDecoder = std::string (*)(const unsigned char* data, size_t length, const std::string& name,
                                       IndexedImage& image);
using RgbaDecoder = std::string (*)(const unsigned char* data, size_t length, const std::string& name,
                                    RgbaImage& image);
// Reads the game file whole and decodes it: fatal "Couldn't read %s" when it is missing, or
// the decoder's text when that fails.
void DecodeGameFile(const std::string& path, IndexedImage& image, IndexedDecoder decode);
void DecodeGameFile(const std::string& path, RgbaImage& image, RgbaDecoder decode);

// Replaces each index by its palette colour with alpha 255.
void ExpandIndexedImage(const IndexedImage& indexed, RgbaImage& image);
