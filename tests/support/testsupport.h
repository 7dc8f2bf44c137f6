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

// Returns the path of a file of the source tree (relative to the repository root).
std::string SourcePath(const std::string& relative);
