/*
 * TGA files are assembled from a header and literal pixel bytes, then decoded by DecodeTGA, which
 * returns an empty string or the error text. ValidCases holds files with their expected RGBA
 * output and feeds the decoding test, the truncation test and the file test. The last two tests
 * mount a temporary directory and go through LoadTGAFile, where a missing or damaged file ends the
 * process. They reset the file system first and last, so that no mount carries over between tests.
 */
#include "common/images/tga.h"

#include <gtest/gtest.h>

#include "common/vfs.h"
#include "tests/common/images/imagefixtures.h"
#include "tests/support/testsupport.h"

namespace {
std::string Decode(const Bytes& file, RgbaImage& image) { return DecodeTGA(file.data(), file.size(), "t.tga", image); }

// One decodable file with the size and pixels it must give; rgba has four bytes a pixel even where
// the file stores one or three.
struct TgaCase {
  const char* what;
  Bytes file;
  int width, height;
  Bytes rgba;  // expected output, first output row first
};

// The first n bytes of b; n must not exceed b.size(), or the end iterator lies outside the vector.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// The header is taken by value, so the data is appended to a copy and the result can be used
// directly in a table entry.
Bytes With(Bytes header, const Bytes& data) {
  Append(header, data);
  return header;
}

// Stored rows are bottom row first: the output starts with the last stored row.
std::vector<TgaCase> ValidCases() {
  // Colours are stored blue, green, red, so 7, 8, 9 comes out as 9, 8, 7 with alpha 255; 32-bit
  // files keep their fourth byte as alpha. A packet byte of 0x80 or more repeats one pixel (byte &
  // 0x7f) + 1 times, a smaller one precedes byte + 1 literal pixels: 0x82, 0x01 and 0x80 give 3 +
  // 2 + 1 = 6 pixels, the whole 2 x 3 image.
  return {
      {"24-bit, 2x2",
       With(TgaHeader(2, 2, 2, 24), {1, 2, 3, 4, 5, 6, /* row 2 */ 7, 8, 9, 10, 11, 12}),
       2,
       2,
       {9, 8, 7, 255, 12, 11, 10, 255, /* */ 3, 2, 1, 255, 6, 5, 4, 255}},
      {"32-bit with identifier",
       With(TgaHeader(2, 1, 2, 32, 0, 5), {1, 2, 3, 4, 5, 6, 7, 8}),
       1,
       2,
       {7, 6, 5, 8, 3, 2, 1, 4}},
      {"grey 8-bit",
       With(TgaHeader(3, 3, 1, 8), {0, 128, 255}),
       3,
       1,
       {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
      {"grey 24-bit", With(TgaHeader(3, 1, 1, 24), {1, 2, 3}), 1, 1, {3, 2, 1, 255}},
      // A 3-pixel run crosses from the first stored row into the second, then two literals.
      {"run-length 24-bit across rows",
       With(TgaHeader(10, 2, 3, 24), {0x82, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6, 0x80, 7, 8, 9}),
       2,
       3,
       {6,        5,  4,  255, 9,  8,  7,  255, /* */ 30, 20, 10, 255, 3, 2, 1, 255,
        /* */ 30, 20, 10, 255, 30, 20, 10, 255}},
      {"run-length 32-bit",
       With(TgaHeader(10, 2, 1, 32), {0x00, 1, 2, 3, 4, 0x80, 5, 6, 7, 8}),
       2,
       1,
       {3, 2, 1, 4, 7, 6, 5, 8}},
      // The run of 128 pixels is cut at the image's last pixel; the bytes after it are ignored.
      {"run past the image end is cut",
       With(TgaHeader(10, 2, 1, 24), {0xff, 1, 2, 3, 0xff}),
       2,
       1,
       {3, 2, 1, 255, 3, 2, 1, 255}},
  };
}

TEST(LoadTGA, DecodesEveryAcceptedVariant) {
  for (const TgaCase& c : ValidCases()) {
    RgbaImage image;
    EXPECT_EQ(Decode(c.file, image), "") << c.what;
    EXPECT_EQ(image.width, c.width) << c.what;
    EXPECT_EQ(image.height, c.height) << c.what;
    EXPECT_EQ(image.pixels, c.rgba) << c.what;
  }
}

TEST(LoadTGA, RejectsUnsupportedAndDamagedFiles) {
  const std::string truncated = "LoadTGA: t.tga is truncated\n";
  struct Case {
    const char* what;
    Bytes file;
    // Several entries are a bare header yet expect a format message, so the format checks must
    // come before the search for pixel data. The cut identifier has 23 - 18 = 5 of its 10 bytes
    // and must be reported as truncated although the image is also 0 x 0.
    std::string error;
  } cases[] = {
      {"colour-mapped type 1", TgaHeader(1, 2, 2, 8, 1),
       "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
      {"run-length grey type 11", TgaHeader(11, 2, 2, 8),
       "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported\n"},
      {"colour map on a true-colour image", TgaHeader(2, 2, 2, 24, 1), "LoadTGA: colormaps not supported\n"},
      {"16-bit true colour", TgaHeader(2, 2, 2, 16), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
      {"8-bit true colour", TgaHeader(10, 2, 2, 8), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)\n"},
      {"16-bit grey", With(TgaHeader(3, 1, 1, 16), {1, 2}), "LoadTGA: Only 8, 24 or 32 bit gray images supported\n"},
      {"short header", Bytes(17, 0), truncated},
      {"identifier past the end", Prefix(TgaHeader(2, 0, 0, 24, 0, 10), 23), truncated},
      {"last pixel missing", With(TgaHeader(2, 2, 1, 24), {1, 2, 3, 4, 5}), truncated},
      {"8192 x 8192 with one pixel", With(TgaHeader(2, 8192, 8192, 32), {1, 2, 3, 4}), truncated},
      {"8192 x 8192 run-length, one packet", With(TgaHeader(10, 8192, 8192, 24), {0xff, 1, 2, 3}), truncated},
      {"run-length data ends mid-image", With(TgaHeader(10, 4, 1, 24), {0x81, 1, 2, 3, 0x01, 4, 5, 6}), truncated},
  };
  for (const Case& c : cases) {
    RgbaImage image;
    EXPECT_EQ(Decode(c.file, image), c.error) << c.what;
  }
}

TEST(LoadTGA, EveryTruncatedPrefixDecodesOrFails) {
  for (const TgaCase& c : ValidCases()) {
    SCOPED_TRACE(c.what);
    // A single text is accepted, wherever the cut falls: in the header, the identifier or the
    // pixels.
    ExpectPrefixesDecodeOrFail(c.file,
                               [](const unsigned char* data, size_t length) {
                                 RgbaImage image;
                                 return DecodeTGA(data, length, "t.tga", image);
                               },
                               {"LoadTGA: t.tga is truncated\n"});
  }
}

TEST(LoadTGAFile, ReadsTheGameFile) {
  TempDir dir;
  // The temporary vector from ValidCases() lives until the end of the full statement, so its
  // element can be passed by reference.
  WriteBinaryFile(dir / "textures/a.tga", ValidCases()[0].file);
  ResetVfs();
  MountDirectory(dir.path());
  RgbaImage image;
  LoadTGAFile("textures/a.tga", image);
  EXPECT_EQ(image.pixels, ValidCases()[0].rgba);
  // The mount refers to dir, which is destroyed when the test returns, so it must be dropped here.
  ResetVfs();
}

TEST(LoadTGAFileDeathTest, MissingAndDamagedFilesAreFatal) {
  TempDir dir;
  // A 2 x 2 image of 24 bits needs 12 bytes and gets 3.
  WriteBinaryFile(dir / "cut.tga", With(TgaHeader(2, 2, 2, 24), {1, 2, 3}));
  ResetVfs();
  MountDirectory(dir.path());
  RgbaImage image;
  // EXPECT_EXIT runs the statement in a child process, so the redirection of fatal messages has to
  // be part of it and is repeated for the second check.
  EXPECT_EXIT((FatalMessagesToStderr(), LoadTGAFile("none.tga", image)), testing::ExitedWithCode(1),
              "ERROR \\*+\nCouldn't read none.tga\n");
  EXPECT_EXIT((FatalMessagesToStderr(), LoadTGAFile("cut.tga", image)), testing::ExitedWithCode(1),
              "LoadTGA: cut.tga is truncated\n");
  ResetVfs();
}
}  // namespace
