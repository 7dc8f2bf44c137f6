/*
 * Exercises the file loading, opening and writing helpers on real files in a temporary directory
 * and on device files. Loads are judged by the returned length and by the zero bytes after the
 * data. Failures come in two kinds: the quiet calls report them through a return value, while
 * OpenForRead and CloseWritten end the process and so run in a child whose exit code and output
 * are checked.
 */
#include "common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/testsupport.h"

namespace {

// The rounding gives 1, 4097, 4097 and 8193 bytes for the four lengths. An exact page gains no
// extra page, and an empty file still has its one zero byte.
TEST(Files, PaddedLoadsRoundToWholePagesPlusOne) {
  TempDir dir;
  for (size_t length : {0u, 5u, 4096u, 4097u}) {
    SCOPED_TRACE(length);
    std::string path = dir / "f.bin";
    WriteTextFile(path, std::string(length, 'a'));
    FileBuffer buffer;
    EXPECT_EQ(LoadFilePadded(path, buffer), static_cast<long>(length));
    size_t expected = (length + 4095) / 4096 * 4096 + 1;
    // The buffer's size leaves out the final zero byte, yet that byte must be readable, so the
    // loop below runs up to index size() itself.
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
  // The buffer still holds "abc" from the load above; a failed load must empty it, not leave old
  // data behind, and must print nothing.
  EXPECT_EQ(LoadFileIfExists(dir / "missing", buffer), -1);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(out.text(), "");
}

// Only regular files are read; the others are refused at once (a pipe without a writer would
// block a plain open for ever).
TEST(Files, OnlyRegularFilesAreOpenedForReading) {
  TempDir dir;
  WriteTextFile(dir / "file", "data");
  std::filesystem::create_directories(dir / "dir");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  struct Case {
    std::string path;
    const char* reason;  // null: opens
  };
  const Case cases[] = {
      {dir / "file", nullptr},
      {dir / "dir", "is a directory, not a file"},
      {dir / "pipe", "not a regular file"},
      {"/dev/null", "not a regular file"},
      {dir / "missing", "No such file or directory"},
  };
  // The three quiet entry points must agree on each path: a null reason means it opens, is
  // readable and loads the 4 bytes of "data", and otherwise all three refuse.
  for (const Case& c : cases) {
    std::string reason;
    FILE* f = OpenRegularFile(c.path, "rb", &reason);
    EXPECT_EQ(f != nullptr, c.reason == nullptr) << c.path;
    if (f) fclose(f);
    if (c.reason) {
      EXPECT_EQ(reason, c.reason) << c.path;
    }
    EXPECT_EQ(FileIsReadable(c.path), c.reason == nullptr) << c.path;
    FileBuffer buffer;
    EXPECT_EQ(LoadFileIfExists(c.path, buffer), c.reason ? -1 : 4) << c.path;
  }
  // The lambda captures nothing, so the path reaches the child through the context pointer.
  std::string directory = dir / "dir";
  RunResult r = RunInChild([](void* d) { OpenForRead(*static_cast<std::string*>(d)); }, &directory);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Error opening " + (dir / "dir") + ": is a directory, not a file"), std::string::npos)
      << r.output;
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
        // Three bytes fit in the stream's buffer, so the device's refusal may first appear at this
        // flush. Ignoring the result of the close would lose the data unnoticed.
        CloseWritten(f);
      },
      nullptr);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("File write failure"), std::string::npos) << r.output;
}

}  // namespace
