// Bounds-checked reading of a byte buffer for the image decoders.
#pragma once

#include <cstddef>
#include <cstdint>

// Walks a cursor over bytes it does not own, so the buffer must outlive the reader and any pointer
// from Take. The cursor never passes the length, which keeps remaining() from wrapping below zero;
// each read compares its size with remaining() before moving. A read that fails leaves both the
// cursor and the output untouched, so calls can be chained with && and tested once. The bytes 12
// 34 (hex) read as 3412 by LittleU16 and as 1234 by BigU16.
class ByteReader {
 public:
  ByteReader(const unsigned char* data, size_t length) : data_(data), length_(length) {}

  size_t position() const { return pos_; }
  size_t remaining() const { return length_ - pos_; }
  bool Seek(size_t position) {
    if (position > length_) return false;
    pos_ = position;
    return true;
  }
  bool Skip(size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }
  // Points *bytes at the next n bytes and moves past them; false when fewer remain.
  bool Take(size_t n, const unsigned char** bytes) {
    if (n > remaining()) return false;
    *bytes = data_ + pos_;
    pos_ += n;
    return true;
  }
  bool U8(unsigned* v) {
    if (remaining() < 1) return false;
    *v = data_[pos_++];
    return true;
  }
  bool LittleU16(unsigned* v) {
    const unsigned char* p;
    if (!Take(2, &p)) return false;
    *v = p[0] | (p[1] << 8);
    return true;
  }
  bool LittleU32(uint32_t* v) {
    const unsigned char* p;
    if (!Take(4, &p)) return false;
    *v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
    return true;
  }
  bool BigU16(unsigned* v) {
    const unsigned char* p;
    if (!Take(2, &p)) return false;
    *v = (p[0] << 8) | p[1];
    return true;
  }
  bool BigU32(uint32_t* v) {
    const unsigned char* p;
    if (!Take(4, &p)) return false;
    *v = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
    return true;
  }

 private:
  const unsigned char* data_;
  size_t length_;
  size_t pos_ = 0;
};
