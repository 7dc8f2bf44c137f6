#include "common/images/pcx.h"

#include <cstdlib>

#include "common/console.h"

namespace {
constexpr size_t kHeaderBytes = 128;
constexpr size_t kPaletteBytes = 768;

int SignedLittle16(const unsigned char* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
}  // namespace

std::string DecodePCX(const unsigned char* data, size_t length, const std::string& name, IndexedImage& image) {
  image = IndexedImage();
  const std::string bad = "Bad pcx file " + name;
  // The palette is the last 768 bytes, so a file must hold at least the header and those.
  if (length < kHeaderBytes + kPaletteBytes) return bad;
  const unsigned manufacturer = data[0], version = data[1], encoding = data[2], bits = data[3];
  const int xmax = SignedLittle16(data + 8);
  const int ymax = SignedLittle16(data + 10);
  const unsigned planes = data[65];
  const int bytesPerLine = data[66] | (data[67] << 8);
  if (manufacturer != 10 || version != 5 || encoding != 1 || bits != 8 || planes > 1 || xmax < 0 || xmax >= 640 ||
      ymax < 0 || ymax >= 480)
    return bad;

  const int width = xmax + 1;
  const int height = ymax + 1;
  // Each row is encoded with bytes-per-line bytes (even, so it may carry one pad byte beyond
  // the width); runs do not cross row ends.
  const int stride = bytesPerLine > width ? bytesPerLine : width;
  image.width = width;
  image.height = height;
  image.palette.assign(data + length - kPaletteBytes, data + length);
  std::string size = CheckImageSize(name, width, height);
  if (!size.empty()) return size;
  if (!AllocatePixels(image.pixels, static_cast<size_t>(width) * height)) return OutOfMemoryText(name, width, height);

  const std::string malformed = "PCX file " + name + " was malformed";
  // The pixel data lies between the header and the palette.
  const size_t dataEnd = length - kPaletteBytes;
  size_t pos = kHeaderBytes;
  for (int y = 0; y < height; y++) {
    unsigned char* row = image.pixels.data() + static_cast<size_t>(y) * width;
    int x = 0;
    while (x < stride) {
      if (pos >= dataEnd) return malformed;
      unsigned value = data[pos++];
      int count = 1;
      if (value >= 192) {
        count = value & 63;
        if (pos >= dataEnd) return malformed;
        value = data[pos++];
      }
      for (; count > 0 && x < stride; count--, x++)
        if (x < width) row[x] = static_cast<unsigned char>(value);
    }
  }
  return "";
}

void Skin_Cache(const std::string& path, IndexedImage& image) { DecodeGameFile(path, image, DecodePCX); }
