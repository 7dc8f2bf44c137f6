// The bytes results travel in between ranks: what is written reads back the same, and a message
// that is short, claims more than it holds or has bytes left over is refused.
#include "common/itembytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<unsigned char> Sample() {
  std::vector<unsigned char> bytes;
  ByteWriter w(bytes);
  w.Put(int32_t{-7});
  w.PutVector(std::vector<uint64_t>{1, 2, 0xffffffffffffffffull});
  const float block[2] = {0.5f, -1.0f};
  w.PutArray(block, 2);
  return bytes;
}

TEST(ItemBytes, WhatIsWrittenReadsBack) {
  std::vector<unsigned char> bytes = Sample();
  ByteReader r(bytes.data(), bytes.size());
  int32_t v = 0;
  std::vector<uint64_t> words;
  float block[2] = {};
  ASSERT_TRUE(r.Get(v));
  ASSERT_TRUE(r.GetVector(words, 3));
  ASSERT_TRUE(r.GetArray(block, 2));
  EXPECT_TRUE(r.Finished());
  EXPECT_EQ(v, -7);
  EXPECT_EQ(words, (std::vector<uint64_t>{1, 2, 0xffffffffffffffffull}));
  EXPECT_EQ(block[1], -1.0f);
}

TEST(ItemBytes, DamagedMessagesAreRefused) {
  struct Case {
    const char* name;
    size_t cut;         // bytes taken off the end
    size_t limit;       // most words the reader takes
    size_t arrayCount;  // elements the reader expects in the array
    bool extraByte;     // one byte more at the end
  };
  const Case cases[] = {
      {"cut inside the last array", 3, 3, 2, false},
      {"more words than the reader takes", 0, 2, 2, false},
      {"an array of another length", 0, 3, 3, false},
      {"a byte left over", 0, 3, 2, true},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = Sample();
    bytes.resize(bytes.size() - c.cut);
    if (c.extraByte) bytes.push_back(0);
    ByteReader r(bytes.data(), bytes.size());
    int32_t v = 0;
    std::vector<uint64_t> words;
    float block[3] = {};
    bool ok = r.Get(v) && r.GetVector(words, c.limit) && r.GetArray(block, c.arrayCount) && r.Finished();
    EXPECT_FALSE(ok) << c.name;
  }
  // A count far beyond the message is refused before anything is allocated.
  std::vector<unsigned char> bytes;
  ByteWriter w(bytes);
  w.Put(static_cast<unsigned long long>(1) << 60);
  ByteReader r(bytes.data(), bytes.size());
  std::vector<uint64_t> words;
  EXPECT_FALSE(r.GetVector(words, static_cast<size_t>(-1)));
  EXPECT_TRUE(words.empty());
}

}  // namespace
