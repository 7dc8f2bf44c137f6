// Benchmark of the visibility stage on generated inputs: a grid of rooms and a long corridor
// with many right-angle bends, at 1 thread, 2 threads and all processors.
//   bench_vis [quick]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/console.h"
#include "tests/support/visgen.h"
#include "vis/vis.h"

namespace {

void Quiet(int, const char*) {}
void NoClose() {}

struct Input {
  std::string name;
  visgen::BoxWorld world;
};

struct Mode {
  const char* name;
  std::vector<std::string> options;
};

double RunOnce(const std::string& dir, const Input& in, const Mode& mode, int threads) {
  in.world.Write(dir, "bench");
  std::vector<std::string> args{"-vis", "-saveprt", "-threads", std::to_string(threads)};
  args.insert(args.end(), mode.options.begin(), mode.options.end());
  args.push_back(dir + "/bench.bsp");
  auto start = std::chrono::steady_clock::now();
  RunVisStage(args);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::string(argv[1]) == "quick";
  std::string dir = (std::filesystem::temp_directory_path() / ("zcomp-bench-vis-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  SetMessageSink(MessageSink{Quiet, NoClose});

  int all = static_cast<int>(std::thread::hardware_concurrency());
  if (all < 1) all = 1;
  std::vector<int> threadCounts{1, 2, all};

  std::vector<Input> inputs;
  for (int n : quick ? std::vector<int>{8, 16} : std::vector<int>{8, 16, 32, 48})
    inputs.push_back({"grid " + std::to_string(n) + "x" + std::to_string(n), visgen::RoomGrid(n, n)});
  for (int n : quick ? std::vector<int>{200} : std::vector<int>{200, 1000, 3000})
    inputs.push_back({"corridor " + std::to_string(n), visgen::WindingCorridor(n, 3, true)});

  const std::vector<Mode> modes = {{"-fast", {"-fast"}}};

  std::string header = "input            mode         ";
  for (int t : threadCounts) header += "  " + std::to_string(t) + " thr (s)";
  header += "  speedup\n";
  WriteConsole(header.c_str());
  for (const Mode& mode : modes) {
    for (const Input& in : inputs) {
      std::vector<double> times;
      for (int t : threadCounts) times.push_back(RunOnce(dir, in, mode, t));
      char line[256];
      int n = snprintf(line, sizeof(line), "%-16s %-12s", in.name.c_str(), mode.name);
      for (double t : times) n += snprintf(line + n, sizeof(line) - n, "  %10.3f", t);
      snprintf(line + n, sizeof(line) - n, "  %6.2fx\n", times.back() > 0 ? times.front() / times.back() : 0.0);
      WriteConsole(line);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
