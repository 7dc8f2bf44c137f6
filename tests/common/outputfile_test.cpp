#include "common/outputfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/state.h"
#include "tests/support/testsupport.h"

namespace {

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllState(); }
  void TearDown() override { ResetAllState(); }
  TempDir dir;
};

// Writes text to path through an output; returns what Close said.
bool WriteOutput(const std::string& path, const std::string& text) {
  OutputFile out;
  return out.Open(path) && out.Write(text) && out.Close();
}

// Writes past this many bytes fail as on a full disk (for the rest of the process).
void LimitFileSize(long long bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  const std::string path = dir / "m.bsp";
  WriteTextFile(path, "the old level");
  struct Context {
    std::string path;
  } context{path};
  // In a child: the size limit stays with the process. 64 KB do not fit under a 4 KB limit;
  // buffered writes may only fail at the close.
  RunResult run = RunInChild(
      [](void* p) {
        auto* c = static_cast<Context*>(p);
        LimitFileSize(4096);
        bool ok;
        {
          OutputFile out;
          ok = out.Open(c->path) && out.Write(std::string(65536, 'x')) && out.Close();
        }
        _exit(ok ? 2 : 0);
      },
      &context);
  EXPECT_EQ(run.exitCode, 0) << "the write did not fail";
  EXPECT_EQ(ReadTextFile(path), "the old level");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"m.bsp"});
}

TEST_F(OutputFileTest, OutsideASetAClosedOutputReplacesTheFileAtOnce) {
  const std::string path = dir / "m.prt";
  WriteTextFile(path, "old");
  EXPECT_TRUE(WriteOutput(path, "new"));
  EXPECT_EQ(ReadTextFile(path), "new");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"m.prt"});

  // An output never closed is abandoned, with its temporary file.
  {
    OutputFile out;
    ASSERT_TRUE(out.Open(path));
    ASSERT_TRUE(out.Write("half"));
  }
  EXPECT_EQ(ReadTextFile(path), "new");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"m.prt"});
}

TEST_F(OutputFileTest, ASetReplacesItsFilesTogetherAtTheCommit) {
  WriteTextFile(dir / "m.bsp", "old level");
  WriteTextFile(dir / "m.prt", "old portals");
  WriteTextFile(dir / "m.lin", "old leak");
  BeginOutputSet();
  RemoveOnCommit(dir / "m.prt");  // stale, but written again below: kept
  RemoveOnCommit(dir / "m.lin");  // stale and not written: removed
  EXPECT_TRUE(WriteOutput(dir / "m.prt", "new portals"));
  EXPECT_TRUE(WriteOutput(dir / "m.bsp", "new level"));
  // Nothing has changed before the commit.
  EXPECT_EQ(ReadTextFile(dir / "m.bsp"), "old level");
  EXPECT_EQ(ReadTextFile(dir / "m.prt"), "old portals");
  EXPECT_EQ(ReadTextFile(dir / "m.lin"), "old leak");
  CommitOutputSet();
  EXPECT_EQ(ReadTextFile(dir / "m.bsp"), "new level");
  EXPECT_EQ(ReadTextFile(dir / "m.prt"), "new portals");
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"m.bsp", "m.prt"}));
}

TEST_F(OutputFileTest, AFatalErrorInASetLeavesEveryEarlierFile) {
  const std::string level = dir / "m.bsp", portals = dir / "m.prt";
  WriteTextFile(level, "old level");
  WriteTextFile(portals, "old portals");
  struct Context {
    std::string level, portals;
  } context{level, portals};
  RunResult run = RunInChild(
      [](void* p) {
        auto* c = static_cast<Context*>(p);
        BeginOutputSet();
        RemoveOnCommit(c->portals);
        WriteOutput(c->portals, "new portals");
        OutputFile open;
        open.Open(c->level);
        open.Write("half a level");
        FatalError("Entity text too long");
      },
      &context);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadTextFile(level), "old level");
  EXPECT_EQ(ReadTextFile(portals), "old portals");
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"m.bsp", "m.prt"}));
}

TEST_F(OutputFileTest, ALinkIsWrittenThroughAndTheDirectoryMustTakeTheTemporaryFile) {
  const std::string target = dir / "real.bsp", link = dir / "m.bsp";
  WriteTextFile(target, "old");
  std::filesystem::create_symlink(target, link);
  EXPECT_TRUE(WriteOutput(link, "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadTextFile(target), "new");

  OutputFile out;
  EXPECT_FALSE(out.Open(dir / "no/such/dir/m.bsp"));
  EXPECT_FALSE(out.error().empty());
}

}  // namespace
