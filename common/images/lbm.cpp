/*
 * Decodes packed LBM files into palette indices and a 768-byte palette. DecodeLBM checks the FORM
 * wrapper, then walks its chunks in file order with pos as the cursor: BMHD fills the header, CMAP
 * the palette, and BODY goes to DecodeBody, which fills the image row by row, using UnpackRow for
 * compressed data. BMHD has to come before BODY, while CMAP may stand on either side because
 * pixels stay indices. Use the image only when the returned text is empty, since an error can
 * leave it partly filled.
 */
#include "common/images/lbm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"
#include "common/images/bytereader.h"

namespace {
bool IsId(const unsigned char* p, const char* id) { return memcmp(p, id, 4) == 0; }

struct BitmapHeader {
  unsigned width = 0, height = 0, x = 0, y = 0;
  unsigned planes = 0, masking = 0, compression = 0, pad = 0, transparentColour = 0;
  unsigned xAspect = 0, yAspect = 0, pageWidth = 0, pageHeight = 0;
};

// The fields are read in file order, 20 bytes in all, and the chain stops at the first one that
// doesn't fit in the chunk.
bool ReadBitmapHeader(ByteReader& r, BitmapHeader& h) {
  return r.BigU16(&h.width) && r.BigU16(&h.height) && r.BigU16(&h.x) && r.BigU16(&h.y) && r.U8(&h.planes) &&
         r.U8(&h.masking) && r.U8(&h.compression) && r.U8(&h.pad) && r.BigU16(&h.transparentColour) &&
         r.U8(&h.xAspect) && r.U8(&h.yAspect) && r.BigU16(&h.pageWidth) && r.BigU16(&h.pageHeight);
}

// Unpacks one ByteRun1 row of exactly `width` bytes; returns false when the data runs out, and
// sets *overrun when a run would go past the row's end.
bool UnpackRow(ByteReader& r, unsigned char* row, size_t width, bool* overrun) {
  size_t x = 0;
  while (x < width) {
    unsigned control;
    if (!r.U8(&control)) return false;
    // 128 is a no-op: it writes nothing, and the loop goes on to the next control byte.
    if (control == 128) continue;
    const unsigned char* bytes = nullptr;
    if (control < 128) {
      // Control 2 copies the next 3 bytes as they stand.
      size_t count = control + 1;
      if (count > width - x) return *overrun = true, false;
      if (!r.Take(count, &bytes)) return false;
      memcpy(row + x, bytes, count);
      x += count;
    } else {
      // Control 254 repeats the next byte 3 times; 129 gives the longest run, 128.
      size_t count = 257 - control;
      if (count > width - x) return *overrun = true, false;
      if (!r.Take(1, &bytes)) return false;
      memset(row + x, bytes[0], count);
      x += count;
    }
  }
  return true;
}

// The pixels of a packed bitmap's BODY chunk (chunkLength bytes in chunk), rows of the header's
// size; the problem, or an empty string.
std::string DecodeBody(ByteReader& chunk, uint32_t chunkLength, const BitmapHeader& header, const std::string& name,
                       IndexedImage& image) {
  const std::string truncated = "LBM file " + name + " is truncated";
  const size_t width = header.width, height = header.height;
  // A zero size would leave no rows to unpack into.
  std::string size = CheckImageSize("LBM file " + name, header.width, header.height);
  if (!size.empty()) return size;
  // Both length tests run before the allocation. At 320 x 200 a packed row needs at least 3 runs
  // of 2 bytes, so BODY must hold 1200 bytes; raw rows at 5 x 3 need 6 + 6 + 5 = 17.
  if (header.compression == 1) {
    // A packed row of w bytes takes at least 2 bytes per 128.
    if (chunkLength / 2 < height * ((width + 127) / 128)) return truncated;
  } else if (header.compression == 0) {
    // Raw rows are padded to an even length; the last one need not be.
    if (height > 0 && chunkLength < (height - 1) * ((width + 1) & ~size_t{1}) + width) return truncated;
  } else {
    return "LBM file " + name + " has unknown compression " + std::to_string(header.compression);
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  if (!AllocatePixels(image.pixels, width * height)) return OutOfMemoryText(name, header.width, header.height);
  for (size_t y = 0; y < height; y++) {
    unsigned char* row = image.pixels.data() + y * width;
    if (header.compression == 0) {
      const unsigned char* bytes = nullptr;
      // The length test above already covers these bytes, so the result isn't checked. Skipping
      // the pad may fail after the last row, where nothing more is read.
      chunk.Take(width, &bytes);
      memcpy(row, bytes, width);
      chunk.Skip(width & 1);
      continue;
    }
    bool overrun = false;
    if (!UnpackRow(chunk, row, width, &overrun)) return overrun ? "Decompression exceeded width!\n" : truncated;
  }
  return "";
}
}  // namespace

std::string DecodeLBM(const unsigned char* data, size_t length, const std::string& name, IndexedImage& image) {
  image = IndexedImage();
  const std::string truncated = "LBM file " + name + " is truncated";
  if (length < 4 || !IsId(data, "FORM")) return "No FORM ID at start of file!\n";
  ByteReader file(data, length);
  uint32_t formLength;
  const unsigned char* formType = nullptr;
  if (!(file.Skip(4) && file.BigU32(&formLength) && file.Take(4, &formType))) return truncated;
  const bool packed = IsId(formType, "PBM ");
  if (!packed && !IsId(formType, "ILBM")) {
    char text[64];
    snprintf(text, sizeof(text), "Unrecognized form type: %c%c%c%c\n", formType[0], formType[1], formType[2],
             formType[3]);
    return text;
  }
  // The form ends after its (even) length; a last pad byte missing from the file is tolerated.
  const uint64_t formEnd = 8 + ((static_cast<uint64_t>(formLength) + 1) & ~uint64_t{1});
  // The sum is 64-bit so that a formLength of 0xFFFFFFFF can't wrap; the file's real length then
  // caps it.
  const size_t end = static_cast<size_t>(std::min<uint64_t>(formEnd, length));

  BitmapHeader header;
  bool haveHeader = false, haveBody = false;
  image.palette.assign(768, 0);
  size_t pos = file.position();
  while (pos < end) {
    ByteReader chunkHeader(data + pos, end - pos);
    const unsigned char* id = nullptr;
    uint32_t chunkLength;
    if (!(chunkHeader.Take(4, &id) && chunkHeader.BigU32(&chunkLength))) return truncated;
    pos += 8;
    if (chunkLength > end - pos) return truncated;
    ByteReader chunk(data + pos, chunkLength);

    if (IsId(id, "BMHD")) {
      if (!ReadBitmapHeader(chunk, header)) return truncated;
      haveHeader = true;
    } else if (IsId(id, "CMAP")) {
      // Clearing first means a short CMAP leaves the remaining colours black, even after an
      // earlier, longer one; bytes past 768 are ignored.
      std::fill(image.palette.begin(), image.palette.end(), 0);
      memcpy(image.palette.data(), data + pos, std::min<size_t>(chunkLength, 768));
    } else if (IsId(id, "BODY")) {
      if (!packed) return name + " is an interlaced LBM, not packed";
      if (!haveHeader) return "LBM file " + name + " has a BODY before its BMHD";
      std::string problem = DecodeBody(chunk, chunkLength, header, name, image);
      if (!problem.empty()) return problem;
      haveBody = true;
    }
    // Chunks of other kinds are skipped here too. An odd chunk is followed by a pad byte, so
    // length 5 moves pos by 6. If that byte is missing, pos becomes end + 1 and the loop test
    // stops before end - pos could wrap.
    pos += chunkLength;
    pos += chunkLength & 1;
  }
  if (!haveBody) return "LBM file " + name + " has no BODY";
  return "";
}

void ReadLBM(const std::string& path, IndexedImage& image) { DecodeGameFile(path, image, DecodeLBM); }
