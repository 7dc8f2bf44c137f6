// Reading back the PNG images zcomp writes (8-bit RGB, one IDAT stream, filter 0 on every row),
// checking every chunk's CRC on the way.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top, 3 bytes a pixel
  std::string error;               // empty when the file was read
};

inline PngImage DecodePng(const std::vector<unsigned char>& file) {
  PngImage image;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
    image.error = "no PNG signature";
    return image;
  }
  auto word = [&](size_t at) {
    return (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) | (uint32_t(file[at + 2]) << 8) | file[at + 3];
  };
  std::vector<unsigned char> packed;
  bool ended = false;
  for (size_t at = 8; at + 12 <= file.size() && !ended;) {
    uint32_t length = word(at);
    if (at + 12 + length > file.size()) break;
    std::string type(file.begin() + at + 4, file.begin() + at + 8);
    uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data() + at + 4, 4 + length);
    if (crc != word(at + 8 + length)) {
      image.error = "bad CRC in " + type;
      return image;
    }
    const unsigned char* data = file.data() + at + 8;
    if (type == "IHDR") {
      image.width = static_cast<int>(word(at + 8));
      image.height = static_cast<int>(word(at + 12));
      if (data[8] != 8 || data[9] != 2) {
        image.error = "not 8-bit RGB";
        return image;
      }
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (!ended) {
    image.error = "no IEND";
    return image;
  }
  const size_t row = static_cast<size_t>(image.width) * 3 + 1;
  std::vector<unsigned char> raw(row * image.height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, packed.data(), packed.size()) != Z_OK || size != raw.size()) {
    image.error = "bad image data";
    return image;
  }
  for (int y = 0; y < image.height; y++) {
    if (raw[y * row] != 0) {
      image.error = "a row filter other than 0";
      return image;
    }
    image.rgb.insert(image.rgb.end(), raw.begin() + y * row + 1, raw.begin() + (y + 1) * row);
  }
  return image;
}
