// Byte-level writers of small image files for the decoder tests, and the checks they share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/console.h"

using Bytes = std::vector<unsigned char>;

inline void PutLittle16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void PutLittle32(Bytes& b, uint32_t v) {
  PutLittle16(b, v & 0xffff);
  PutLittle16(b, v >> 16);
}
inline void PutBig16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v));
}
inline void PutBig32(Bytes& b, uint32_t v) {
  PutBig16(b, v >> 16);
  PutBig16(b, v & 0xffff);
}
inline void PutText(Bytes& b, const char* text) {
  for (; *text; text++) b.push_back(static_cast<unsigned char>(*text));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  Append(a, b);
  return a;
}

// An 18-byte TGA header followed by an identifier of idLength bytes.
inline Bytes TgaHeader(unsigned type, unsigned width, unsigned height, unsigned bits, unsigned colorMapType = 0,
                       unsigned idLength = 0) {
  Bytes b = {static_cast<unsigned char>(idLength), static_cast<unsigned char>(colorMapType),
             static_cast<unsigned char>(type)};
  PutLittle16(b, 0);
  PutLittle16(b, colorMapType ? 256 : 0);
  b.push_back(colorMapType ? 24 : 0);
  PutLittle16(b, 0);
  PutLittle16(b, 0);
  PutLittle16(b, width);
  PutLittle16(b, height);
  b.push_back(static_cast<unsigned char>(bits));
  b.push_back(bits == 32 ? 8 : 0);
  for (unsigned i = 0; i < idLength; i++) b.push_back(static_cast<unsigned char>('a' + i));
  return b;
}

// A PCX file: 128-byte header, rows encoded with bytesPerLine bytes each (pixels beyond the
// width are 0), then the 0x0C marker and the palette.
struct PcxLayout {
  int width = 2, height = 2;
  Bytes pixels;  // width x height, top row first
  Bytes palette = Bytes(768, 0);
  int bytesPerLine = 0;  // 0: the width rounded up to even
  unsigned manufacturer = 10, version = 5, encoding = 1, bits = 8, planes = 1;
  int xmax = -1, ymax = -1;  // -1: from width and height
};

inline Bytes EncodePcx(const PcxLayout& s) {
  Bytes b;
  const int stride = s.bytesPerLine ? s.bytesPerLine : (s.width + 1) & ~1;
  b.push_back(static_cast<unsigned char>(s.manufacturer));
  b.push_back(static_cast<unsigned char>(s.version));
  b.push_back(static_cast<unsigned char>(s.encoding));
  b.push_back(static_cast<unsigned char>(s.bits));
  PutLittle16(b, 0);
  PutLittle16(b, 0);
  PutLittle16(b, static_cast<unsigned>(s.xmax != -1 ? s.xmax : s.width - 1) & 0xffff);
  PutLittle16(b, static_cast<unsigned>(s.ymax != -1 ? s.ymax : s.height - 1) & 0xffff);
  PutLittle16(b, 72);
  PutLittle16(b, 72);
  b.resize(65, 0);
  b.push_back(static_cast<unsigned char>(s.planes));
  PutLittle16(b, static_cast<unsigned>(stride));
  PutLittle16(b, 1);
  b.resize(128, 0);
  for (int y = 0; y < s.height; y++) {
    Bytes row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < s.width && x < stride; x++)
      row[static_cast<size_t>(x)] = s.pixels[static_cast<size_t>(y * s.width + x)];
    for (size_t x = 0; x < row.size();) {
      size_t run = 1;
      while (x + run < row.size() && row[x + run] == row[x] && run < 63) run++;
      if (run > 1 || row[x] >= 192) b.push_back(static_cast<unsigned char>(192 + run));
      b.push_back(row[x]);
      x += run;
    }
  }
  b.push_back(12);
  Append(b, s.palette);
  return b;
}

// A BMP with a 40-byte (or 12-byte) info header, 8 bits per pixel, rows padded to 4 bytes.
struct BmpLayout {
  int width = 2, height = 2;      // a negative height stores the rows top-down
  Bytes rows;                     // |height| rows of width bytes in file order
  Bytes palette = Bytes(768, 0);  // R, G, B triples
  unsigned infoSize = 40, planes = 1, bits = 8, compression = 0;
  uint32_t coloursUsed = 0;  // palette entries written; 0 writes all 256
  bool padRows = true;
};

inline Bytes EncodeBmp(const BmpLayout& s) {
  const size_t entries = s.coloursUsed ? s.coloursUsed : 256;
  const size_t entryBytes = s.infoSize == 12 ? 3 : 4;
  const size_t rows = static_cast<size_t>(s.height < 0 ? -s.height : s.height);
  const size_t width = static_cast<size_t>(s.width);
  const size_t stride = s.padRows ? (width + 3) & ~size_t{3} : width;
  const uint32_t offset = static_cast<uint32_t>(14 + s.infoSize + entries * entryBytes);
  Bytes b;
  PutText(b, "BM");
  PutLittle32(b, static_cast<uint32_t>(offset + stride * rows));
  PutLittle16(b, 0);
  PutLittle16(b, 0);
  PutLittle32(b, offset);
  PutLittle32(b, s.infoSize);
  if (s.infoSize == 12) {
    PutLittle16(b, static_cast<unsigned>(s.width));
    PutLittle16(b, static_cast<unsigned>(s.height));
    PutLittle16(b, s.planes);
    PutLittle16(b, s.bits);
  } else {
    PutLittle32(b, static_cast<uint32_t>(s.width));
    PutLittle32(b, static_cast<uint32_t>(s.height));
    PutLittle16(b, s.planes);
    PutLittle16(b, s.bits);
    PutLittle32(b, s.compression);
    PutLittle32(b, static_cast<uint32_t>(stride * rows));
    PutLittle32(b, 2835);
    PutLittle32(b, 2835);
    PutLittle32(b, s.coloursUsed);
    PutLittle32(b, 0);
    b.resize(14 + s.infoSize, 0);
  }
  for (size_t i = 0; i < entries; i++) {
    b.push_back(s.palette[i * 3 + 2]);
    b.push_back(s.palette[i * 3 + 1]);
    b.push_back(s.palette[i * 3 + 0]);
    if (entryBytes == 4) b.push_back(0);
  }
  for (size_t y = 0; y < rows; y++) {
    for (size_t x = 0; x < stride; x++) b.push_back(x < width ? s.rows[y * width + x] : 0);
  }
  return b;
}

// One IFF chunk with its pad byte.
inline Bytes Chunk(const char* id, const Bytes& data) {
  Bytes b;
  PutText(b, id);
  PutBig32(b, static_cast<uint32_t>(data.size()));
  Append(b, data);
  if (data.size() & 1) b.push_back(0);
  return b;
}

inline Bytes LbmHeader(unsigned width, unsigned height, unsigned compression) {
  Bytes b;
  PutBig16(b, width);
  PutBig16(b, height);
  PutBig16(b, 0);
  PutBig16(b, 0);
  b.push_back(8);
  b.push_back(0);
  b.push_back(static_cast<unsigned char>(compression));
  b.push_back(0);
  PutBig16(b, 0);
  b.push_back(1);
  b.push_back(1);
  PutBig16(b, width);
  PutBig16(b, height);
  return b;
}

inline Bytes Form(const char* type, const Bytes& chunks) {
  Bytes b;
  PutText(b, "FORM");
  PutBig32(b, static_cast<uint32_t>(4 + chunks.size()));
  PutText(b, type);
  Append(b, chunks);
  return b;
}

// Every prefix of a valid file (each copied into a buffer of exactly its size, so the
// sanitizers see any read past it) must decode or fail with one of the allowed texts.
template <class Decode>
void ExpectPrefixesDecodeOrFail(const Bytes& file, Decode decode, const std::vector<std::string>& allowed) {
  for (size_t n = 0; n <= file.size(); n++) {
    Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    std::string error = decode(prefix.data(), prefix.size());
    if (n == file.size()) {
      EXPECT_EQ(error, "") << "the whole file";
      continue;
    }
    bool known = error.empty();
    for (const std::string& text : allowed) known = known || error == text;
    EXPECT_TRUE(known) << "prefix of " << n << " bytes: " << error;
  }
}
