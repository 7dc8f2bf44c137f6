// The bytes a work item's result travels in between the ranks of a distributed run: plain values
// and arrays appended in order, read back in the same order. The reader checks every length
// against what is left, so a short or damaged message is refused instead of read past its end.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<unsigned char>& out) : out_(out) {}
  template <class T>
  void Put(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    PutBytes(&value, sizeof(T));
  }
  // A count, then the elements.
  template <class T>
  void PutArray(const T* values, size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    Put(static_cast<unsigned long long>(count));
    PutBytes(values, count * sizeof(T));
  }
  template <class T>
  void PutVector(const std::vector<T>& values) {
    PutArray(values.data(), values.size());
  }

 private:
  void PutBytes(const void* data, size_t n) {
    if (!n) return;
    const size_t at = out_.size();
    out_.resize(at + n);
    memcpy(out_.data() + at, data, n);
  }
  std::vector<unsigned char>& out_;
};

class ByteReader {
 public:
  ByteReader(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  template <class T>
  bool Get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(&value, sizeof(T));
  }
  // An array written by PutArray of exactly count elements.
  template <class T>
  bool GetArray(T* values, size_t count) {
    unsigned long long n = 0;
    if (!Get(n) || n != count) return false;
    return GetBytes(values, count * sizeof(T));
  }
  // An array written by PutArray of at most limit elements.
  template <class T>
  bool GetVector(std::vector<T>& values, size_t limit) {
    unsigned long long n = 0;
    if (!Get(n) || n > limit || n > Left() / (sizeof(T) ? sizeof(T) : 1)) return false;
    values.resize(static_cast<size_t>(n));
    return GetBytes(values.data(), values.size() * sizeof(T));
  }
  size_t Left() const { return size_ - at_; }
  // True when everything was read: a message with bytes left over is refused too.
  bool Finished() const { return at_ == size_; }

 private:
  bool GetBytes(void* out, size_t n) {
    if (n > Left()) return false;
    if (n) memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  const unsigned char* data_;
  size_t size_;
  size_t at_ = 0;
};
