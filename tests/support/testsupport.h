// Helpers shared by the tests: temporary directories, files, and running the zcomp binary.
#pragma once

#include <string>
#include <vector>

// A fresh directory that is removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// A game tree below a temporary directory: <root>/vexon/maingame/ with maps/ and scripts/.
struct GameTree {
  TempDir root;
  std::string gameDir() const { return root / "vexon/maingame"; }
  std::string mapsDir() const { return root / "vexon/maingame/maps"; }
  GameTree();
};

// Writes maps/<name>.map into the game tree with tools/genmap, given its other options ("--rooms 6
// --fog 2"), and the shaders the map uses into scripts/; false when the generator fails.
bool GenerateGameMap(const GameTree& game, const std::string& name, const std::string& options);

void WriteTextFile(const std::string& path, const std::string& text);
void WriteBinaryFile(const std::string& path, const std::vector<unsigned char>& bytes);
std::string ReadTextFile(const std::string& path);
std::vector<unsigned char> ReadBinaryFile(const std::string& path);
bool FileExists(const std::string& path);

struct RunResult {
  int exitCode = -1;   // exit status, or -1 when the process did not exit normally
  int signal = 0;      // the signal that ended it, if any
  std::string output;  // standard output and standard error together
};

// Runs the zcomp binary with the arguments in the working directory.
RunResult RunZcomp(const std::vector<std::string>& args, const std::string& workingDir = ".");

// Limits for one run of the binary.
struct RunLimits {
  // Largest file the process may write (0: no limit): writes beyond it fail as on a full disk.
  long long fileSizeBytes = 0;
  // The process is killed (RunResult::signal SIGALRM) when it runs longer (0: no limit), so a
  // run that would block for ever ends the test instead.
  unsigned seconds = 0;
};
RunResult RunZcompLimited(const std::vector<std::string>& args, const std::string& workingDir, const RunLimits& limits);

// Runs the zcomp binary as an MPI job of that many ranks on this machine (mpirun, allowed as root,
// ranks beyond the processors allowed, not bound to cores, shared memory between the ranks), with mpirunOptions
// before the program. With killRank >= 0, that rank's process gets killSignal as soon as the
// output holds killAfter. The run is ended after limitSeconds.
struct RankRun {
  std::vector<std::string> mpirunOptions;
  int killRank = -1;
  int killSignal = 9;
  std::string killAfter;
  unsigned limitSeconds = 300;
};
RunResult RunZcompOnRanks(int ranks, const std::vector<std::string>& args, const std::string& workingDir,
                          const RankRun& how = {});

// Every file name in the directory (not recursive), sorted.
std::vector<std::string> ListDirectory(const std::string& path);

// Returns the path of a file of the source tree (relative to the repository root).
std::string SourcePath(const std::string& relative);

// Collects everything printed while it exists (instead of writing it to standard output).
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
  const std::string& text() const;
  // The levels of the messages in print order.
  const std::vector<int>& levels() const;
};

// For death tests: printed messages go to standard error, where the death test matches them.
void FatalMessagesToStderr();

// Fills the level arrays with a few valid records in every lump (indexes consistent).
void FillSampleLevel();

// Runs fn in a forked child (output captured) and reports how it ended: exit 0 when fn returns.
RunResult RunInChild(void (*fn)(void*), void* context);

// Runs several command lines at once.
std::vector<RunResult> RunZcompAll(const std::vector<std::vector<std::string>>& commandLines,
                                   const std::string& workingDir = ".");
