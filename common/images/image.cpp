/*
 * Picks an image decoder from a file name's extension and holds the size check, pixel allocation
 * and error text that decoders share. A path goes to a reader such as ReadLBM, which comes back
 * through DecodeGameFile to load the file and run its decoder on the bytes. Palette images reach
 * RGBA callers through a temporary IndexedImage that ExpandIndexedImage widens to four bytes per
 * pixel. Decoders report failure as text, and DecodeGameFile turns a non-empty one into a
 * FatalError.
 */
#include "common/images/image.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "common/console.h"
#include "common/images/bmp.h"
#include "common/images/lbm.h"
#include "common/images/pcx.h"
#include "common/images/tga.h"
#include "common/vfs.h"

namespace {
// The text after the last '.', or empty.
std::string Extension(const std::string& path) {
  // The search covers the whole path, so a dot in a directory name counts when the file name has
  // none: "a.b/c" gives "b/c", which matches no decoder.
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "";
  return path.substr(dot + 1);
}
}  // namespace

// Taking long long lets callers pass unsigned or negative header values unchanged. A side of 8192
// passes and 8193 is refused.
std::string CheckImageSize(const std::string& name, long long width, long long height) {
  if (width <= 0 || height <= 0)
    return name + " has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  if (width > MAX_IMAGE_DIMENSION || height > MAX_IMAGE_DIMENSION)
    return name + " is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels: no engine of this level format loads an image larger than " + std::to_string(MAX_IMAGE_DIMENSION) +
           " on a side";
  return "";
}

bool AllocatePixels(std::vector<unsigned char>& pixels, size_t bytes, unsigned char fill) {
  try {
    pixels.assign(bytes, fill);
    return true;
  } catch (const std::bad_alloc&) {
    // Swapping with an empty vector gives back any storage the array still held, which clear()
    // would keep.
    std::vector<unsigned char>().swap(pixels);
    return false;
  }
}

std::string OutOfMemoryText(const std::string& name, long long width, long long height) {
  return "Out of memory decoding " + name + " (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
}

void LoadIndexedImage(const std::string& path, IndexedImage& image) {
  const std::string extension = Extension(path);
  if (CompareNoCase(extension.c_str(), "lbm") == 0)
    ReadLBM(path, image);
  else if (CompareNoCase(extension.c_str(), "pcx") == 0)
    Skin_Cache(path, image);
  else if (CompareNoCase(extension.c_str(), "bmp") == 0)
    ReadBMP(path, image);
  else
    FatalError("%s doesn't have a known image extension", path.c_str());
}

void ExpandIndexedImage(const IndexedImage& indexed, RgbaImage& image) {
  image = RgbaImage();
  image.width = indexed.width;
  image.height = indexed.height;
  // A zeroed table of 768 bytes keeps every index in range: index 255 reads bytes 765 to 767 even
  // when the image's palette is shorter, and absent colours come out black.
  unsigned char palette[768] = {};
  std::copy_n(indexed.palette.begin(), std::min<size_t>(indexed.palette.size(), 768), palette);
  if (!AllocatePixels(image.pixels, indexed.pixels.size() * 4))
    FatalError("Out of memory expanding an image of %i x %i pixels to RGBA", indexed.width, indexed.height);
  for (size_t i = 0; i < indexed.pixels.size(); i++) {
    const unsigned char* colour = palette + indexed.pixels[i] * 3;
    unsigned char* out = image.pixels.data() + i * 4;
    out[0] = colour[0];
    out[1] = colour[1];
    out[2] = colour[2];
    out[3] = 255;
  }
}

void LoadRGBAImage(const std::string& path, RgbaImage& image) {
  if (CompareNoCase(Extension(path).c_str(), "tga") == 0) {
    LoadTGAFile(path, image);
    return;
  }
  IndexedImage indexed;
  LoadIndexedImage(path, indexed);
  ExpandIndexedImage(indexed, image);
}

namespace {
template <typename Image>
void DecodeGameFileWith(const std::string& path, Image& image,
                        std::string (*decode)(const unsigned char*, size_t, const std::string&, Image&)) {
  FileBuffer buffer;
  long length = LoadGameFile(path, buffer, 0);
  // A negative length marks a failed read and must be caught before the cast, which would turn it
  // into a huge size.
  if (length < 0) FatalError("Couldn't read %s", path.c_str());
  std::string error = decode(buffer.data(), static_cast<size_t>(length), path, image);
  if (!error.empty()) FatalError("%s", error.c_str());
}
}  // namespace

void DecodeGameFile(const std::string& path, IndexedImage& image, IndexedDecoder decode) {
  DecodeGameFileWith(path, image, decode);
}

void DecodeGameFile(const std::string& path, RgbaImage& image, RgbaDecoder decode) {
  DecodeGameFileWith(path, image, decode);
}
