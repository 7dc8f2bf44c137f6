#include "common/images/tga.h"

#include <cstdlib>

#include "common/console.h"
#include "common/images/bytereader.h"

namespace {
// Stored B, G, R(, A) or a grey value to R, G, B, A.
void ConvertPixel(const unsigned char* in, unsigned bits, unsigned char* out) {
  if (bits == 8) {
    out[0] = out[1] = out[2] = in[0];
    out[3] = 255;
    return;
  }
  out[0] = in[2];
  out[1] = in[1];
  out[2] = in[0];
  out[3] = bits == 32 ? in[3] : 255;
}
}  // namespace

std::string DecodeTGA(const unsigned char* data, size_t length, const std::string& name, RgbaImage& image) {
  image = RgbaImage();
  const std::string truncated = "LoadTGA: " + name + " is truncated\n";
  ByteReader r(data, length);
  unsigned idLength, colorMapType, imageType, colorMapFirst, colorMapLength, colorMapBits;
  unsigned xOrigin, yOrigin, width, height, bits, descriptor;
  if (!(r.U8(&idLength) && r.U8(&colorMapType) && r.U8(&imageType) && r.LittleU16(&colorMapFirst) &&
        r.LittleU16(&colorMapLength) && r.U8(&colorMapBits) && r.LittleU16(&xOrigin) && r.LittleU16(&yOrigin) &&
        r.LittleU16(&width) && r.LittleU16(&height) && r.U8(&bits) && r.U8(&descriptor)))
    return truncated;

  if (imageType != 2 && imageType != 3 && imageType != 10)
    return "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n";
  if (colorMapType != 0) return "LoadTGA: colormaps not supported\n";
  if (bits != 32 && bits != 24 && imageType != 3) return "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n";
  // A grey image of any other size has no defined conversion.
  if (imageType == 3 && bits != 8 && bits != 24 && bits != 32)
    return "LoadTGA: Only 8, 24 or 32 bit gray images supported\n";
  if (!r.Skip(idLength)) return truncated;
  std::string size = CheckImageSize("LoadTGA: " + name, width, height);
  if (!size.empty()) return size;

  const size_t pixelBytes = bits / 8;
  const size_t total = static_cast<size_t>(width) * height;
  // Check the data can describe every pixel before allocating for them: an uncompressed image
  // stores each one, a run-length packet covers at most 128.
  if (imageType == 10) {
    if (r.remaining() / (1 + pixelBytes) < (total + 127) / 128) return truncated;
  } else if (r.remaining() / pixelBytes < total) {
    return truncated;
  }

  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  if (!AllocatePixels(image.pixels, total * 4)) return OutOfMemoryText(name, width, height);
  // File pixel i (rows stored last output row first) to its place in the output.
  auto destination = [&](size_t i) {
    size_t row = height - 1 - i / width;
    return image.pixels.data() + (row * width + i % width) * 4;
  };

  const unsigned char* in = nullptr;
  if (imageType != 10) {
    for (size_t i = 0; i < total; i++) {
      r.Take(pixelBytes, &in);
      ConvertPixel(in, bits, destination(i));
    }
    return "";
  }

  // Packets run on across row ends; a packet reaching past the last pixel is cut there.
  size_t i = 0;
  while (i < total) {
    unsigned header;
    if (!r.U8(&header)) return truncated;
    size_t count = (header & 127) + 1;
    if (header & 128) {
      if (!r.Take(pixelBytes, &in)) return truncated;
      unsigned char rgba[4];
      ConvertPixel(in, bits, rgba);
      for (; count > 0 && i < total; count--, i++) {
        unsigned char* out = destination(i);
        for (int c = 0; c < 4; c++) out[c] = rgba[c];
      }
    } else {
      for (; count > 0 && i < total; count--, i++) {
        if (!r.Take(pixelBytes, &in)) return truncated;
        ConvertPixel(in, bits, destination(i));
      }
    }
  }
  return "";
}

void LoadTGA(const unsigned char* data, size_t length, RgbaImage& image, const std::string& name) {
  std::string error = DecodeTGA(data, length, name, image);
  if (!error.empty()) FatalError("%s", error.c_str());
}

void LoadTGAFile(const std::string& path, RgbaImage& image) { DecodeGameFile(path, image, DecodeTGA); }

bool ReadTGASize(const unsigned char* data, size_t length, int* width, int* height) {
  ByteReader r(data, length);
  unsigned w, h;
  if (!(r.Skip(12) && r.LittleU16(&w) && r.LittleU16(&h))) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}
