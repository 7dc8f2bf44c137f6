// Stages run as MPI jobs (zcomp -mpi under mpirun) on this machine: every number of ranks writes
// the bytes one process writes, the ranks refuse to work on different inputs, and a rank that
// dies ends the run with an error that names it while the level stays as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "tests/support/visgen.h"

namespace {

class MpiRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(SourcePath("examples/vexon/maingame"), game_.gameDir(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    const std::string command = "python3 " + SourcePath("tools/genmap") +
                                " --rooms 12 --lights 2 --sky --lamps --patches 1 -o " + Map("grid") +
                                ".map --scripts " + game_.gameDir() + "/scripts >/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    for (const char* name : {"example", "grid"}) {
      RunResult bsp = RunZcomp({Map(name) + ".map"}, game_.mapsDir());
      ASSERT_EQ(bsp.exitCode, 0) << bsp.output;
      level_[name] = ReadBinaryFile(Map(name) + ".bsp");
      portals_[name] = ReadBinaryFile(Map(name) + ".prt");
    }
  }

  std::string Map(const std::string& name) const { return game_.mapsDir() + "/" + name; }

  // Puts the compiled level and portal file back.
  void Restore(const std::string& name) {
    WriteBinaryFile(Map(name) + ".bsp", level_[name]);
    WriteBinaryFile(Map(name) + ".prt", portals_[name]);
  }

  GameTree game_;
  std::map<std::string, std::vector<unsigned char>> level_, portals_;
};

// Each map on its own, so that a slow machine (or a sanitizer build) runs each within its time.
class MpiBytes : public MpiRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(MpiBytes, EveryNumberOfRanksWritesTheBytesOfOneProcess) {
  const std::string name = GetParam();
  const std::vector<std::vector<std::string>> stages = {{"-vis", "-saveprt"},
                                                        {"-vis", "-saveprt", "-nopassage"},
                                                        {"-light"},
                                                        {"-vlight"},
                                                        {"-light", "-bounce", "2", "-dirty", "-super", "2", "-filter"}};
  for (const std::vector<std::string>& stage : stages) {
    std::string what = name;
    for (const std::string& s : stage) what += " " + s;
    Restore(name);
    std::vector<std::string> args = stage;
    args.insert(args.end(), {"-threads", "2", Map(name)});
    RunResult one = RunZcomp(args, game_.mapsDir());
    ASSERT_EQ(one.exitCode, 0) << what << "\n" << one.output;
    const std::vector<unsigned char> expected = ReadBinaryFile(Map(name) + ".bsp");
    for (int ranks : {2, 3}) {
      Restore(name);
      std::vector<std::string> distributed = stage;
      distributed.insert(distributed.end(), {"-mpi", "-threads", ranks == 2 ? "2" : "1", Map(name)});
      RunResult run = RunZcompOnRanks(ranks, distributed, game_.mapsDir());
      ASSERT_EQ(run.exitCode, 0) << what << " on " << ranks << " ranks\n" << run.output;
      EXPECT_EQ(ReadBinaryFile(Map(name) + ".bsp"), expected) << what << " on " << ranks << " ranks";
      EXPECT_NE(run.output.find("MPI run: " + std::to_string(ranks) + " ranks"), std::string::npos) << run.output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Maps, MpiBytes, ::testing::Values("example", "grid"));

TEST_F(MpiRun, OneRankWithoutMpirunIsOneProcess) {
  Restore("grid");
  ASSERT_EQ(RunZcomp({"-vis", "-saveprt", Map("grid")}, game_.mapsDir()).exitCode, 0);
  const std::vector<unsigned char> expected = ReadBinaryFile(Map("grid") + ".bsp");
  Restore("grid");
  RunResult run = RunZcomp({"-vis", "-mpi", "-saveprt", Map("grid")}, game_.mapsDir());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadBinaryFile(Map("grid") + ".bsp"), expected);
}

TEST_F(MpiRun, RanksOnDifferentInputsAreRefusedNamingTheRankAndWhatDiffers) {
  // Rank 1 is given another command line (two programs of one job, mpirun's ":" form).
  Restore("grid");
  RunResult run = RunZcompOnRanks(1,
                                  {"-vis", "-mpi", "-saveprt", Map("grid"), ":", "-np", "1", ZCOMP_BINARY, "-vis",
                                   "-mpi", "-saveprt", "-nopassage", Map("grid")},
                                  game_.mapsDir());
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.output.find("rank 1 on "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("its command line differs"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBinaryFile(Map("grid") + ".bsp"), level_["grid"]);
}

TEST_F(MpiRun, OnlyTheStagesThatDistributeTakeMpi) {
  RunResult run = RunZcomp({"-mpi", Map("grid") + ".map"}, game_.mapsDir());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("-mpi: only -vis, -light and -vlight run as an MPI job, not the BSP stage"),
            std::string::npos)
      << run.output;
  run = RunZcomp({"-vis", "-mpi", "-mpitimeout", "0", Map("grid")}, game_.mapsDir());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("-mpitimeout 0: the wait must be from 1 to 86400 seconds"), std::string::npos)
      << run.output;
}

// A level heavy enough that the visibility stage is still working when its first pass starts.
class MpiFault : public ::testing::Test {
 protected:
  void SetUp() override {
    visgen::OpenHall(40, 40, 4).Write(dir_.path(), "hall");
    level_ = ReadBinaryFile(dir_ / "hall.bsp");
  }
  TempDir dir_;
  std::vector<unsigned char> level_;
};

TEST_F(MpiFault, ARankThatStopsEndsTheRunNamingItAndTheLevelStaysAsItWas) {
  // A rank that no longer answers (stopped here; a machine cut off looks the same): rank 0 waits
  // for it as long as -mpitimeout says.
  RankRun how;
  how.killRank = 1;
  how.killSignal = SIGSTOP;
  how.killAfter = "MB required passage memory";
  RunResult run = RunZcompOnRanks(
      3, {"-fs_basepath", dir_.path(), "-vis", "-mpi", "-mpitimeout", "2", "-threads", "1", "-saveprt", "hall"},
      dir_.path(), how);
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("rank 1 on "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("has not answered for 2 seconds"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBinaryFile(dir_ / "hall.bsp"), level_);
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"hall.bsp", "hall.prt"}));

  // A rank that dies: mpirun ends every rank, and rank 0 says which one fell silent.
  how.killSignal = SIGKILL;
  run = RunZcompOnRanks(3, {"-fs_basepath", dir_.path(), "-vis", "-mpi", "-threads", "1", "-saveprt", "hall"},
                        dir_.path(), how);
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("The MPI run was ended from outside"), std::string::npos) << run.output;
  // Rank 0 names it when it had fallen silent long enough before the end; mpirun always does.
  EXPECT_NE(run.output.find("rank 1"), std::string::npos) << run.output;
  EXPECT_EQ(ReadBinaryFile(dir_ / "hall.bsp"), level_);
  EXPECT_EQ(ListDirectory(dir_.path()), (std::vector<std::string>{"hall.bsp", "hall.prt"}));
}

}  // namespace
