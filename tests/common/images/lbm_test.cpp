/*
 * LBM files are built in memory from chunks and run through DecodeLBM, whose returned string is
 * empty on success and the error text otherwise. ValidCases pairs files with their expected pixels
 * and palette, and serves both the decoding test and the test that cuts each file at every length.
 * The rejection table covers wrong forms, chunk order, bad runs and lengths that disagree with the
 * data.
 */
#include "common/images/lbm.h"

#include <gtest/gtest.h>

#include "tests/common/images/imagefixtures.h"

namespace {
std::string Decode(const Bytes& file, IndexedImage& image) {
  return DecodeLBM(file.data(), file.size(), "l.lbm", image);
}

// 256 colours of three bytes. The values fall from 255 to 0 three times over, so neighbouring
// bytes differ and a palette read one byte off would not compare equal.
Bytes Cmap() {
  Bytes p(768);
  for (size_t i = 0; i < p.size(); i++) p[i] = static_cast<unsigned char>(255 - i % 256);
  return p;
}

// One decodable file and everything the decoder must produce from it; pixels holds width * height
// palette indexes without row padding.
struct LbmCase {
  const char* what;
  Bytes file;
  int width, height;
  Bytes pixels;
  Bytes palette;
};

std::vector<LbmCase> ValidCases() {
  // The expected palette of the second case: one colour from the file, then 255 black ones.
  Bytes shortMap = Bytes(768, 0);
  shortMap[0] = 9, shortMap[1] = 8, shortMap[2] = 7;
  return {
      // Row 1: literal 2 bytes, repeat 3 x 5, a no-op 128; row 2: repeat 5 x 1.
      {"ByteRun1",
       Form("PBM ", Chunk("BMHD", LbmHeader(5, 2, 1)) + Chunk("CMAP", Cmap()) + Chunk("ANNO", {'h', 'i', '!'}) +
                        Chunk("BODY", {0x01, 4, 6, 0xfe, 5, 0x80, 0xfc, 1})),
       5,
       2,
       {4, 6, 5, 5, 5, 1, 1, 1, 1, 1},
       Cmap()},
      // Raw rows of width 3 take 4 bytes; a 3-byte palette leaves the rest black.
      {"raw odd width",
       Form("PBM ",
            Chunk("BMHD", LbmHeader(3, 2, 0)) + Chunk("CMAP", {9, 8, 7}) + Chunk("BODY", {1, 2, 3, 0, 4, 5, 6, 0})),
       3,
       2,
       {1, 2, 3, 4, 5, 6},
       shortMap},
  };
}

TEST(ReadLBM, DecodesPackedAndRawBodies) {
  for (const LbmCase& c : ValidCases()) {
    IndexedImage image;
    ASSERT_EQ(Decode(c.file, image), "") << c.what;
    EXPECT_EQ(image.width, c.width) << c.what;
    EXPECT_EQ(image.height, c.height) << c.what;
    EXPECT_EQ(image.pixels, c.pixels) << c.what;
    EXPECT_EQ(image.palette, c.palette) << c.what;
  }
}

TEST(ReadLBM, RejectsOtherFormsAndDamagedFiles) {
  const std::string truncated = "LBM file l.lbm is truncated";
  // One packed row of 4 pixels. The bad-run cases overshoot it: {0x01, 1, 2} writes two pixels,
  // then 0x02 asks for three more, making 5.
  const Bytes header = Chunk("BMHD", LbmHeader(4, 1, 1));
  Bytes longChunk = Form("PBM ", header + Chunk("BODY", {0x03, 1, 2, 3, 4}));
  // Five data bytes and a pad byte follow the four length bytes, so this is the highest byte of
  // the length: 5 becomes 0x7f000005.
  longChunk[longChunk.size() - 10] = 0x7f;  // the BODY length, now far past the file
  // 0xfd repeats the next byte 257 - 253 = 4 times, which fills the row exactly, so the form
  // length is the only thing wrong with this file.
  Bytes hugeForm = Form("PBM ", header + Chunk("BODY", {0xfd, 1}));
  hugeForm[4] = 0xff;  // the form length, past the file: the chunks are still read
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  } cases[] = {
      {"no FORM", Bytes{'F', 'O', 'R', 'X', 0, 0, 0, 4, 'P', 'B', 'M', ' '}, "No FORM ID at start of file!\n"},
      {"three bytes", Bytes{'F', 'O', 'R'}, "No FORM ID at start of file!\n"},
      {"form type", Form("ACBM", header), "Unrecognized form type: ACBM\n"},
      {"interlaced", Form("ILBM", header + Chunk("BODY", {0})), "l.lbm is an interlaced LBM, not packed"},
      {"BODY before BMHD", Form("PBM ", Chunk("BODY", {0x03, 1, 2, 3, 4}) + header),
       "LBM file l.lbm has a BODY before its BMHD"},
      {"no BODY", Form("PBM ", header), "LBM file l.lbm has no BODY"},
      {"compression 2", Form("PBM ", Chunk("BMHD", LbmHeader(4, 1, 2)) + Chunk("BODY", {1, 2, 3, 4})),
       "LBM file l.lbm has unknown compression 2"},
      {"literal run past the row", Form("PBM ", header + Chunk("BODY", {0x01, 1, 2, 0x02, 3, 4, 5})),
       "Decompression exceeded width!\n"},
      {"repeat run past the row", Form("PBM ", header + Chunk("BODY", {0x02, 1, 2, 3, 0xfe, 4})),
       "Decompression exceeded width!\n"},
      {"packed data ends mid-row", Form("PBM ", header + Chunk("BODY", {0x02, 1, 2, 3, 0x00})), truncated},
      {"raw data ends mid-image", Form("PBM ", Chunk("BMHD", LbmHeader(4, 2, 0)) + Chunk("BODY", {1, 2, 3, 4, 5})),
       truncated},
      {"8192 x 8192 from a few bytes",
       Form("PBM ", Chunk("BMHD", LbmHeader(8192, 8192, 1)) + Chunk("BODY", {0x81, 1, 0x81, 1})), truncated},
      {"short BMHD", Form("PBM ", Chunk("BMHD", Bytes(19, 0)) + Chunk("BODY", {})), truncated},
      {"chunk length past the file", longChunk, truncated},
      {"form length past the file", hugeForm, ""},
  };
  for (const Case& c : cases) {
    // A new image for each case keeps one result from leaking into the next.
    IndexedImage image;
    EXPECT_EQ(Decode(c.file, image), c.error) << c.what;
  }
}

TEST(ReadLBM, EveryTruncatedPrefixDecodesOrFails) {
  for (const LbmCase& c : ValidCases()) {
    SCOPED_TRACE(c.what);
    // Three texts are accepted because the cut can fall in the FORM header, between chunks ahead
    // of the BODY, or inside a chunk.
    ExpectPrefixesDecodeOrFail(
        c.file,
        [](const unsigned char* data, size_t length) {
          IndexedImage image;
          return DecodeLBM(data, length, "l.lbm", image);
        },
        {"LBM file l.lbm is truncated", "LBM file l.lbm has no BODY", "No FORM ID at start of file!\n"});
  }
}
}  // namespace
