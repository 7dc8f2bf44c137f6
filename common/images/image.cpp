#include "common/images/image.h"

#include <algorithm>
#include <cstdlib>

#include "common/console.h"
#include "common/images/bmp.h"
#include "common/images/lbm.h"
#include "common/images/pcx.h"
#include "common/images/tga.h"
#include "common/vfs.h"

namespace {
// The text after the last '.', or empty.
std::string Extension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return "";
  return path.substr(dot + 1);
}
}  // namespace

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
  unsigned char palette[768] = {};
  std::copy_n(indexed.palette.begin(), std::min<size_t>(indexed.palette.size(), 768), palette);
  image.pixels.resize(indexed.pixels.size() * 4);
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
