/*
 * Decodes an uncompressed 8 bit BMP into a palette and one palette index per pixel. DecodeBMP
 * works on bytes already in memory: it reads the file header, one of two info headers, and the
 * palette, then jumps to the pixel rows. It returns an empty string on success and a message
 * otherwise, and image may be partly filled after a failure. ReadBMP passes it to DecodeGameFile
 * as the decoder for a path.
 */
#include "common/images/bmp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/console.h"
#include "common/images/bytereader.h"

std::string DecodeBMP(const unsigned char* data, size_t length, const std::string& name, IndexedImage& image) {
  image = IndexedImage();
  const std::string bufferEnd = "Unexpected buffer end";
  ByteReader r(data, length);
  unsigned signature, reserved1, reserved2;
  uint32_t fileSize, pixelOffset, infoSize;
  if (!r.LittleU16(&signature)) return bufferEnd;
  // The file starts with the letters B and M; read as a little-endian number, B is the low byte,
  // giving 0x4D42.
  if (signature != ('B' | ('M' << 8))) return name + " is not a bmp file";
  if (!(r.LittleU32(&fileSize) && r.LittleU16(&reserved1) && r.LittleU16(&reserved2) && r.LittleU32(&pixelOffset) &&
        r.LittleU32(&infoSize)))
    return bufferEnd;

  int64_t width, height;
  unsigned planes, bits;
  size_t paletteEntries = 256;
  size_t paletteEntryBytes;
  if (infoSize == 40) {
    uint32_t w, h, compression, imageSize, xPixelsPerMetre, yPixelsPerMetre, coloursUsed, important;
    if (!(r.LittleU32(&w) && r.LittleU32(&h) && r.LittleU16(&planes) && r.LittleU16(&bits) &&
          r.LittleU32(&compression) && r.LittleU32(&imageSize) && r.LittleU32(&xPixelsPerMetre) &&
          r.LittleU32(&yPixelsPerMetre) && r.LittleU32(&coloursUsed) && r.LittleU32(&important)))
      return bufferEnd;
    // The signed cast recovers a negative height: 0xFFFFFFF0 becomes -16, which marks a file
    // stored top row first.
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    // Tested only for single plane 8 bit images, so that other kinds get their own message further
    // down.
    if (planes == 1 && bits == 8 && compression != 0)
      return name + " is a compressed bmp file (only uncompressed 8 bit images are supported)";
    // Writers may store fewer than 256 palette entries; the count says how many.
    if (coloursUsed > 0 && coloursUsed < 256) paletteEntries = coloursUsed;
    paletteEntryBytes = 4;
  } else if (infoSize == 12) {
    unsigned w, h;
    if (!(r.LittleU16(&w) && r.LittleU16(&h) && r.LittleU16(&planes) && r.LittleU16(&bits))) return bufferEnd;
    // These sizes are unsigned 16 bit values, so the height cannot be negative with this header.
    width = w;
    height = h;
    paletteEntryBytes = 3;
  } else {
    return name + " had strange struct size";
  }
  if (planes != 1) return name + " was not a single plane image";
  if (bits != 8) return name + " was not an 8 bit image";
  // INT_MIN is refused because its magnitude, 2147483648, does not fit the int that holds the
  // image's height.
  if (width <= 0 || height == 0 || height == INT_MIN) return name + " has a bad image size";
  std::string size = CheckImageSize(name, width, height < 0 ? -height : height);
  if (!size.empty()) return size;

  // Entries the file leaves out stay black: with 16 colours, 48 bytes are set and 720 remain zero.
  image.palette.assign(768, 0);
  for (size_t i = 0; i < paletteEntries; i++) {
    const unsigned char* entry = nullptr;
    if (!r.Take(paletteEntryBytes, &entry)) return bufferEnd;
    // The file stores blue, green, red, so the order is turned round. A fourth byte, when present,
    // is ignored.
    image.palette[i * 3 + 0] = entry[2];
    image.palette[i * 3 + 1] = entry[1];
    image.palette[i * 3 + 2] = entry[0];
  }

  // Rows are stored bottom row first unless the height is negative, and each is padded to a
  // multiple of 4 bytes (the last one need not be).
  const bool topDown = height < 0;
  const size_t rows = static_cast<size_t>(topDown ? -height : height);
  const size_t columns = static_cast<size_t>(width);
  // Rounds up to a multiple of 4: a width of 5 takes 8 bytes a row, a width of 8 stays 8.
  const size_t stride = (columns + 3) & ~static_cast<size_t>(3);
  if (!r.Seek(pixelOffset)) return bufferEnd;
  // The first test keeps the subtraction from wrapping, and dividing avoids an overflowing
  // product. For 5 by 3 pixels the stride is 8 and 21 bytes are enough: (21 - 5) / 8 is 2, while
  // 20 bytes give 1 and fail.
  if (r.remaining() < columns || (r.remaining() - columns) / stride < rows - 1) return bufferEnd;

  const unsigned char* pixels = nullptr;
  r.Take(r.remaining(), &pixels);
  image.width = static_cast<int>(columns);
  image.height = static_cast<int>(rows);
  // Comes after the length check, so a short file that claims a large size fails before its pixels
  // are allocated.
  if (!AllocatePixels(image.pixels, columns * rows)) return OutOfMemoryText(name, width, height);
  for (size_t y = 0; y < rows; y++) {
    const unsigned char* in = pixels + y * stride;
    size_t outRow = topDown ? rows - 1 - y : y;
    std::copy(in, in + columns, image.pixels.begin() + static_cast<std::ptrdiff_t>(outRow * columns));
  }
  return "";
}

void ReadBMP(const std::string& path, IndexedImage& image) { DecodeGameFile(path, image, DecodeBMP); }
