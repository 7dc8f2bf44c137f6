/*
 * Checks DecodeBMP against files built in memory by EncodeBmp, so no file on disk is involved.
 * ValidCases supplies layouts with their expected pixels and palette, and serves both the decoding
 * test and the truncation test. Damaged files are made by changing a layout before encoding or by
 * patching and cutting the encoded bytes. The decoder returns an error text that is empty on
 * success, and its pixels always start with the bottom row.
 */
#include "common/images/bmp.h"

#include <gtest/gtest.h>

#include "tests/common/images/imagefixtures.h"

namespace {
// The fixed name "b.bmp" is the one that the expected error texts begin with.
std::string Decode(const Bytes& file, IndexedImage& image) {
  return DecodeBMP(file.data(), file.size(), "b.bmp", image);
}

// Any 256 consecutive bytes of this pattern differ, because the step 7 is odd. Entry 0 is 1, 8,
// 15, so swapped channels or a shifted entry cannot go unnoticed.
Bytes Palette() {
  Bytes p(768);
  for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<unsigned char>(i * 7 + 1);
  return p;
}

// The rows are given in file order, and a negative height marks them as stored top-down.
BmpLayout Layout(int width, int height, Bytes rows) {
  BmpLayout s;
  s.width = width;
  s.height = height;
  s.rows = std::move(rows);
  s.palette = Palette();
  return s;
}

struct BmpCase {
  const char* what;
  BmpLayout layout;
  Bytes pixels;  // expected, bottom row first
  Bytes palette;
};

std::vector<BmpCase> ValidCases() {
  BmpCase core{"12-byte header", Layout(2, 2, {1, 2, 3, 4}), {1, 2, 3, 4}, Palette()};
  // With this header size EncodeBmp writes palette entries of 3 bytes instead of 4, so the decoder
  // must choose the entry size from the header.
  core.layout.infoSize = 12;
  // Only 3 palette entries stored; the others read as black.
  BmpCase few{"short palette", Layout(4, 1, {0, 1, 2, 2}), {0, 1, 2, 2}, Bytes(768, 0)};
  few.layout.coloursUsed = 3;
  // Three entries of three bytes are real and the rest stay 0. The pixels use only indices 0 to 2,
  // so they stay within the stored entries.
  std::copy_n(Palette().begin(), 9, few.palette.begin());
  return {
      // Stored bottom-up: file order is already bottom row first.
      {"bottom-up", Layout(4, 2, {1, 2, 3, 4, 5, 6, 7, 8}), {1, 2, 3, 4, 5, 6, 7, 8}, Palette()},
      // Stored top-down: flipped so the bottom row still comes first.
      {"top-down", Layout(4, -2, {1, 2, 3, 4, 5, 6, 7, 8}), {5, 6, 7, 8, 1, 2, 3, 4}, Palette()},
      // Rows of 3 pixels occupy 4 bytes in the file.
      {"padded rows", Layout(3, -3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), {7, 8, 9, 4, 5, 6, 1, 2, 3}, Palette()},
      core,
      few,
  };
}

TEST(ReadBMP, DecodesBottomRowFirstWithItsPalette) {
  for (const BmpCase& c : ValidCases()) {
    IndexedImage image;
    ASSERT_EQ(Decode(EncodeBmp(c.layout), image), "") << c.what;
    EXPECT_EQ(image.width, c.layout.width) << c.what;
    EXPECT_EQ(image.height, std::abs(c.layout.height)) << c.what;
    EXPECT_EQ(image.pixels, c.pixels) << c.what;
    EXPECT_EQ(image.palette, c.palette) << c.what;
  }
}

TEST(ReadBMP, LastRowMayLackItsPadding) {
  Bytes file = EncodeBmp(Layout(3, 2, {1, 2, 3, 4, 5, 6}));
  // Rows of 3 pixels are padded to 4 bytes, so the byte removed is padding and all six pixels
  // remain.
  file.pop_back();
  IndexedImage image;
  ASSERT_EQ(Decode(file, image), "");
  EXPECT_EQ(image.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(ReadBMP, RejectsOtherVariantsAndDamagedFiles) {
  const std::string end = "Unexpected buffer end";
  // Changes the layout before encoding, so the offsets and sizes that EncodeBmp derives still fit
  // the file and only the chosen property is unusual.
  auto with = [](auto change) {
    BmpLayout s = Layout(4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    change(s);
    return EncodeBmp(s);
  };
  auto cut = [](Bytes b, size_t n) {
    b.resize(n);
    return b;
  };
  // Overwrites a little-endian field after encoding, so the header disagrees with the data that
  // follows. Offset 10 holds the pixel offset, 18 the width and 22 the height.
  auto poke32 = [](Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    return b;
  };
  // This file has 54 header bytes, 1024 palette bytes and 8 pixel bytes, 1086 in all. Its rows are
  // 4 wide and need no padding, so cutting 2 bytes loses real pixels.
  const Bytes good = with([](BmpLayout&) {});
  // The order of checks shows in the errors. A height of 8192 is within the largest side and fails
  // only for lack of data, while 0x7fffffff is refused for its size. INT_MIN has no positive
  // counterpart in an int, so it counts as a bad size.
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  } cases[] = {
      {"4 bits per pixel", with([](BmpLayout& s) {
         s.bits = 4;
         s.coloursUsed = 16;
       }),
       "b.bmp was not an 8 bit image"},
      {"two planes", with([](BmpLayout& s) { s.planes = 2; }), "b.bmp was not a single plane image"},
      {"signature", poke32(good, 0, 0x4d42 + 1), "b.bmp is not a bmp file"},
      {"56-byte info header", with([](BmpLayout& s) { s.infoSize = 56; }), "b.bmp had strange struct size"},
      {"run-length compressed", with([](BmpLayout& s) { s.compression = 1; }),
       "b.bmp is a compressed bmp file (only uncompressed 8 bit images are supported)"},
      {"width 0", poke32(good, 18, 0), "b.bmp has a bad image size"},
      {"negative width", poke32(good, 18, 0xfffffffc), "b.bmp has a bad image size"},
      {"height 0", poke32(good, 22, 0), "b.bmp has a bad image size"},
      {"height INT_MIN", poke32(good, 22, 0x80000000u), "b.bmp has a bad image size"},
      {"one byte", Bytes{'B'}, end},
      {"cut in the info header", cut(good, 30), end},
      {"cut in the palette", cut(good, 54 + 1000), end},
      {"pixel rows past the data", cut(good, good.size() - 2), end},
      {"height far past the data", poke32(good, 22, 8192), end},
      {"top-down height far past the data", poke32(good, 22, static_cast<uint32_t>(-8192)), end},
      {"width x height past the largest image", poke32(poke32(good, 18, 0x7fffffff), 22, 0x7fffffff),
       "b.bmp is 2147483647 x 2147483647 pixels: no engine of this level format loads an image larger than 8192 on a "
       "side"},
      {"pixel offset past the end", poke32(good, 10, 0xfffffff0u), end},
  };
  for (const Case& c : cases) {
    IndexedImage image;
    EXPECT_EQ(Decode(c.file, image), c.error) << c.what;
  }
}

// Some shorter prefixes may decode, such as the "padded rows" file without its last padding byte,
// so success is accepted alongside the one allowed error.
TEST(ReadBMP, EveryTruncatedPrefixDecodesOrFails) {
  for (const BmpCase& c : ValidCases()) {
    SCOPED_TRACE(c.what);
    ExpectPrefixesDecodeOrFail(EncodeBmp(c.layout),
                               [](const unsigned char* data, size_t length) {
                                 IndexedImage image;
                                 return DecodeBMP(data, length, "b.bmp", image);
                               },
                               {"Unexpected buffer end"});
  }
}
}  // namespace
