// Uncompressed true-colour TGA files (image type 2), for tests and benchmarks that need an image
// on disk.
#pragma once

#include <cstddef>
#include <vector>

// A TGA of width x height pixels, `channels` bytes a pixel: 3 (24-bit) or 4 (32-bit, 8 bits of
// alpha). pixels holds them as R, G, B (and A), rows from the bottom of the image up, the order
// the file stores them in.
inline std::vector<unsigned char> EncodeTga(int width, int height, int channels,
                                            const std::vector<unsigned char>& pixels) {
  std::vector<unsigned char> out(18, 0);
  out[2] = 2;
  out[12] = static_cast<unsigned char>(width);
  out[13] = static_cast<unsigned char>(width >> 8);
  out[14] = static_cast<unsigned char>(height);
  out[15] = static_cast<unsigned char>(height >> 8);
  out[16] = static_cast<unsigned char>(8 * channels);
  out[17] = channels == 4 ? 8 : 0;
  for (size_t i = 0; i + static_cast<size_t>(channels) <= pixels.size(); i += static_cast<size_t>(channels)) {
    out.insert(out.end(), {pixels[i + 2], pixels[i + 1], pixels[i]});
    if (channels == 4) out.push_back(pixels[i + 3]);
  }
  return out;
}

// A 32-bit TGA of one colour.
inline std::vector<unsigned char> SolidTga(int width, int height, unsigned char r, unsigned char g, unsigned char b,
                                           unsigned char a = 255) {
  std::vector<unsigned char> pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int i = 0; i < width * height; i++) pixels.insert(pixels.end(), {r, g, b, a});
  return EncodeTga(width, height, 4, pixels);
}
