#include "common/files.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/testsupport.h"

namespace {

TEST(Files, PaddedLoadsRoundToWholePagesPlusOne) {
  TempDir dir;
  for (size_t length : {0u, 5u, 4096u, 4097u}) {
    SCOPED_TRACE(length);
    std::string path = dir / "f.bin";
    WriteTextFile(path, std::string(length, 'a'));
    FileBuffer buffer;
    EXPECT_EQ(LoadFilePadded(path, buffer), static_cast<long>(length));
    size_t expected = (length + 4095) / 4096 * 4096 + 1;
    EXPECT_EQ(buffer.size() + 1, expected);
    for (size_t i = length; i < expected; i++) ASSERT_EQ(buffer.data()[i], 0) << i;
  }
}

TEST(Files, WholeFileLoadsEndWithAZeroByte) {
  TempDir dir;
  WriteTextFile(dir / "t.txt", "abc");
  FileBuffer buffer;
  EXPECT_EQ(ReadWholeFile(dir / "t.txt", buffer), 3);
  EXPECT_STREQ(buffer.text(), "abc");

  CaptureOutput out;
  EXPECT_EQ(LoadFileIfExists(dir / "missing", buffer), -1);
  EXPECT_TRUE(buffer.empty());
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
