// Byte-order conversions: every file format of the program is little-endian.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Each byte is moved and masked on its own, then the four are joined: 0x11223344 becomes
// 0x44332211. Swapping twice restores the value, so the conversions below serve for reading and
// writing alike.
inline uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
inline uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

inline int32_t LittleInt32(int32_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return static_cast<int32_t>(SwapBytes32(static_cast<uint32_t>(v)));
}
inline int16_t LittleInt16(int16_t v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return static_cast<int16_t>(SwapBytes16(static_cast<uint16_t>(v)));
}
// bit_cast carries the bit pattern through the swap; a numeric conversion to an integer would drop
// the fraction.
inline float LittleFloat32(float v) {
  if constexpr (std::endian::native == std::endian::little) return v;
  return std::bit_cast<float>(SwapBytes32(std::bit_cast<uint32_t>(v)));
}
inline int32_t BigInt32(int32_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return static_cast<int32_t>(SwapBytes32(static_cast<uint32_t>(v)));
}
inline int16_t BigInt16(int16_t v) {
  if constexpr (std::endian::native == std::endian::big) return v;
  return static_cast<int16_t>(SwapBytes16(static_cast<uint16_t>(v)));
}

// Reads a little-endian 32-bit integer from unaligned bytes.
inline int32_t ReadLittleInt32(const unsigned char* p) {
  // The bytes are widened to unsigned before shifting, since a top byte of 0x80 or more would
  // reach the sign bit of an int. FE FF FF FF gives 0xFFFFFFFE, which is -2.
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
               (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(v);
}
// Storing byte by byte gives the same order on every host and needs no alignment of p.
inline void WriteLittleInt32(unsigned char* p, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}
