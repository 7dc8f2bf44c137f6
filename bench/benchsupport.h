// Helpers shared by the benchmarks: a steady clock, the machine's load average, a step run with
// its console output thrown away, and a game tree with a level made by tools/genmap.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Seconds on a steady clock: only differences mean anything.
inline double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The 1, 5 and 15 minute load averages ("?" when they cannot be read), printed beside figures
// measured on a shared machine.
inline std::string LoadAverage() {
  FILE* f = fopen("/proc/loadavg", "r");
  char text[128] = "?";
  if (f) {
    if (!fgets(text, sizeof(text), f)) text[0] = 0;
    fclose(f);
  }
  std::string s = text;
  return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// Runs fn with standard output thrown away; returns its wall seconds.
template <typename F>
double Quietly(F fn) {
  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  double start = NowSeconds();
  fn();
  double seconds = NowSeconds() - start;
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return seconds;
}

// The command line of a benchmark on generated levels, [path/to/zcomp [path/to/genmap [rooms]]]: by
// default the build's zcomp next to bench/, tools/genmap of the source tree the build directory
// sits in, and defaultRooms.
struct GeneratedLevelArgs {
  std::string zcomp, genmap;
  int rooms;
};
inline GeneratedLevelArgs ReadGeneratedLevelArgs(int argc, char** argv, int defaultRooms) {
  std::filesystem::path self = std::filesystem::absolute(argv[0]).parent_path();
  return {argc > 1 ? argv[1] : (self / "../zcomp").string(),
          argc > 2 ? argv[2] : (self / "../../tools/genmap").string(), argc > 3 ? atoi(argv[3]) : defaultRooms};
}

// A game tree below a fresh temporary directory, <root>/vexon/maingame with maps/, removed with
// everything in it when the object goes.
class BenchGame {
 public:
  BenchGame() {
    char pattern[] = "/tmp/zcomp-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
      perror("mkdtemp");
      exit(1);
    }
    root_ = pattern;
    game_ = root_ / "vexon/maingame";
    std::filesystem::create_directories(game_ / "maps");
  }
  ~BenchGame() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  BenchGame(const BenchGame&) = delete;
  BenchGame& operator=(const BenchGame&) = delete;

  const std::filesystem::path& game() const { return game_; }
  std::string MapPath(const std::string& name) const { return (game_ / "maps" / (name + ".map")).string(); }

  // Writes maps/<name>.map with genmap and these options (its shader scripts into scripts/) and
  // returns its path; with zcomp given, the BSP stage then compiles it. Both run quietly; when
  // either fails the benchmark ends with a message.
  std::string Generate(const std::string& genmap, const std::string& name, const std::string& options,
                       const std::string& zcomp = "") const {
    std::string map = MapPath(name);
    std::string command = "python3 " + genmap + " " + options + " -o " + map + " --scripts " +
                          (game_ / "scripts").string() + " > /dev/null 2>&1";
    if (!zcomp.empty()) command += " && " + zcomp + " " + map + " > /dev/null 2>&1";
    fflush(stdout);
    if (std::system(command.c_str()) != 0) {
      fprintf(stderr, "could not run %s\n", command.c_str());
      exit(1);
    }
    return map;
  }

 private:
  std::filesystem::path root_, game_;
};
