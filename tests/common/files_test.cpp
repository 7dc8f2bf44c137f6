/*
 * Checks loading and writing of whole files, including the zero bytes that follow loaded data.
 * Successful loads return a buffer that the test frees. Failures that end the process run in a
 * child, so its exit status and message can be examined.
 */
#include "common/files.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>

#include "tests/support/testsupport.h"

namespace {

TEST(Files, PaddedLoadsRoundToWholePagesPlusOne) {
  TempDir dir;
  for (size_t length : {0u, 5u, 4096u, 4097u}) {
    SCOPED_TRACE(length);
    std::string path = dir / "f.bin";
    WriteTextFile(path, std::string(length, 'a'));
    void* buffer = nullptr;
    EXPECT_EQ(LoadFilePadded(path, &buffer), static_cast<long>(length));
    // Length 0 needs 1 byte, 4096 needs 4097, and 4097 needs 8193. All bytes behind the file's
    // data must be zero.
    size_t expected = (length + 4095) / 4096 * 4096 + 1;
    // The allocator may round a request up, so the usable size is only a lower-bound check.
    EXPECT_GE(malloc_usable_size(buffer), expected);
    const char* bytes = static_cast<const char*>(buffer);
    for (size_t i = length; i < expected; i++) ASSERT_EQ(bytes[i], 0) << i;
    free(buffer);
  }
}

TEST(Files, WholeFileLoadsEndWithAZeroByte) {
  TempDir dir;
  WriteTextFile(dir / "t.txt", "abc");
  void* buffer = nullptr;
  EXPECT_EQ(ReadWholeFile(dir / "t.txt", &buffer), 3);
  EXPECT_STREQ(static_cast<char*>(buffer), "abc");
  free(buffer);

  CaptureOutput out;
  // Starting from a non-null pointer shows that the failed load itself sets it to null.
  buffer = reinterpret_cast<void*>(1);
  EXPECT_EQ(LoadFileIfExists(dir / "missing", &buffer), -1);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(out.text(), "");
}

TEST(Files, OpeningAMissingFileIsFatal) {
  RunResult r = RunInChild([](void*) { OpenForRead("/nonexistent/dir/file.bsp"); }, nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Error opening /nonexistent/dir/file.bsp: "), std::string::npos) << r.output;
}

TEST(Files, AFailedFlushAtCloseIsFatal) {
  // /dev/full accepts buffered writes and fails when they are flushed.
  RunResult r = RunInChild(
      [](void*) {
        FILE* f = OpenForWrite("/dev/full");
        WriteExact(f, "abc", 3);
        CloseWritten(f);
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("File write failure"), std::string::npos) << r.output;
}

}  // namespace
