// Benchmark of the visibility stage on generated inputs: a grid of rooms and a long corridor
// with many right-angle bends, at 1 thread, 2 threads and all processors.
//   bench_vis [quick]
#include "vis/vis.h"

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
#include "vis/flow.h"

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
  bool exact;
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
  for (int n : quick ? std::vector<int>{8, 16} : std::vector<int>{8, 16, 24, 32})
    inputs.push_back({"grid " + std::to_string(n) + "x" + std::to_string(n), visgen::RoomGrid(n, n)});
  for (int n : quick ? std::vector<int>{200} : std::vector<int>{200, 600, 1500})
    inputs.push_back({"corridor " + std::to_string(n), visgen::WindingCorridor(n, 3, true)});
  inputs.push_back({"corridor 2000/40", visgen::WindingCorridor(2000, 40, true)});
  for (int n : quick ? std::vector<int>{8} : std::vector<int>{8, 12, 16})
    inputs.push_back({"hall " + std::to_string(n) + "x" + std::to_string(n), visgen::OpenHall(n, n, 3)});

  const std::vector<Mode> modes = {
      {"-fast", {"-fast"}, false}, {"passage", {}, true}, {"-nopassage", {"-nopassage"}, true}};

  // The exact methods run twice at all threads: with the deterministic rule (a flow waits for
  // portals of lower rank and uses their exact sets) and letting timing decide.
  std::string header = "input            mode        ";
  for (int t : threadCounts) header += "  " + std::to_string(t) + " thr (s)";
  header += "  speedup  timing rule (s)  rule cost  waited (thread-s)\n";
  WriteConsole(header.c_str());
  for (const Mode& mode : modes) {
    for (const Input& in : inputs) {
      std::vector<double> times;
      double waited = 0;
      for (int t : threadCounts) {
        times.push_back(RunOnce(dir, in, mode, t));
      }
      char line[512];
      int n = snprintf(line, sizeof(line), "%-16s %-11s", in.name.c_str(), mode.name);
      for (double t : times) n += snprintf(line + n, sizeof(line) - n, "  %10.3f", t);
      n += snprintf(line + n, sizeof(line) - n, "  %6.2fx", times.back() > 0 ? times.front() / times.back() : 0.0);
      if (mode.exact) {
        double timing = RunOnce(dir, in, mode, all);
        n += snprintf(line + n, sizeof(line) - n, "  %15.3f  %8.2fx  %17.3f", timing,
                      timing > 0 ? times.back() / timing : 0.0, waited);
      }
      snprintf(line + n, sizeof(line) - n, "\n");
      WriteConsole(line);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
