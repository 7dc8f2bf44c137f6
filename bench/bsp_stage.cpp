// The whole BSP stage on generated sealed maps of about 1,000, 4,000 and 16,000 brushes (every
// eighth room holds a fog volume): wall time and peak memory of each compile (a child process
// each), the growth exponent of the time between sizes (1 is linear), and on the largest map the
// time of the T-junction and fog steps against the whole stage (measured inside one compile, so
// the machine's noise does not swamp a step of a few percent).
//
//   bench_bsp_stage [path/to/zcomp [path/to/genmap]]
//
// By default zcomp is the build's binary next to bench/, and genmap is tools/genmap of the
// source tree the build directory sits in.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "compiler/surfaces/surfacestate.h"

namespace {

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = -1;
};

Run Compile(const std::string& zcomp, const std::string& map) {
  fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execl(zcomp.c_str(), zcomp.c_str(), map.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Run run;
  int status = 0;
  rusage usage = {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

int CountBrushes(const std::string& map) {
  // genmap reports the count on standard error; counting brush blocks is simpler to trust.
  FILE* f = fopen(map.c_str(), "r");
  if (!f) return 0;
  int count = 0, depth = 0, c, previous = '\n';
  while ((c = fgetc(f)) != EOF) {
    if (c == '{' && previous == '\n') {
      if (++depth == 2) count++;
    } else if (c == '}' && previous == '\n') {
      depth--;
    }
    previous = c;
  }
  fclose(f);
  return count;
}

// The fastest of three runs.
Run Best(const std::string& zcomp, const std::string& map) {
  Run best;
  for (int repeat = 0; repeat < 3; repeat++) {
    Run run = Compile(zcomp, map);
    if (repeat == 0 || run.seconds < best.seconds) best = run;
  }
  return best;
}

// Seconds of the whole stage and of two of its steps, from one compile in a child process.
struct StepTimes {
  double stage = 0, tjunctions = 0, fog = 0;
};

StepTimes TimeSteps(const std::string& map) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    freopen("/dev/null", "w", stdout);
    auto start = std::chrono::steady_clock::now();
    ZcompMain({map});
    StepTimes t;
    t.stage = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.tjunctions = surfaceState.tjunctions.seconds;
    t.fog = surfaceState.fog.seconds;
    ssize_t written = write(fds[1], &t, sizeof(t));
    _exit(written == sizeof(t) ? 0 : 1);
  }
  close(fds[1]);
  StepTimes t;
  if (read(fds[0], &t, sizeof(t)) != sizeof(t)) t = {};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path self = std::filesystem::absolute(argv[0]).parent_path();
  std::string zcomp = argc > 1 ? argv[1] : (self / "../zcomp").string();
  std::string genmap = argc > 2 ? argv[2] : (self / "../../tools/genmap").string();
  char pattern[] = "/tmp/zcomp-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::filesystem::path root = pattern;
  std::filesystem::path game = root / "vexon/maingame";
  std::filesystem::create_directories(game / "maps");

  // About 8.9 brushes a room.
  const int rooms[] = {112, 450, 1800};
  std::vector<std::pair<int, Run>> results;
  std::string largest;
  printf("%8s %8s %10s %12s %8s\n", "rooms", "brushes", "seconds", "peak MB", "status");
  for (int r : rooms) {
    std::string map = (game / "maps" / ("grid" + std::to_string(r) + ".map")).string();
    std::string command = "python3 " + genmap + " --rooms " + std::to_string(r) + " --fog 8 -o " + map + " --scripts " +
                          (game / "scripts").string() + " > /dev/null 2>&1";
    fflush(stdout);
    if (std::system(command.c_str()) != 0) {
      fprintf(stderr, "could not run %s\n", command.c_str());
      return 1;
    }
    int brushes = CountBrushes(map);
    Run best = Best(zcomp, map);
    largest = map;
    printf("%8d %8d %10.3f %12.1f %8d\n", r, brushes, best.seconds, best.peakKilobytes / 1024.0, best.status);
    results.emplace_back(brushes, best);
  }
  for (size_t i = 1; i < results.size(); i++) {
    double n = static_cast<double>(results[i].first) / results[i - 1].first;
    double t = results[i].second.seconds / results[i - 1].second.seconds;
    double m = static_cast<double>(results[i].second.peakKilobytes) / results[i - 1].second.peakKilobytes;
    printf("growth %d -> %d brushes: time exponent %.2f, memory exponent %.2f\n", results[i - 1].first,
           results[i].first, std::log(t) / std::log(n), std::log(m) / std::log(n));
  }
  StepTimes best;
  for (int repeat = 0; repeat < 3; repeat++) {
    StepTimes t = TimeSteps(largest);
    if (repeat == 0 || t.stage < best.stage) best = t;
  }
  if (best.stage > 0) {
    printf("%d brushes: T-junction fixing %.3f s, fog %.3f s of the stage's %.3f s (%.1f%%, %.1f%%)\n",
           results.back().first, best.tjunctions, best.fog, best.stage, 100.0 * best.tjunctions / best.stage,
           100.0 * best.fog / best.stage);
  }
  std::filesystem::remove_all(root);
  return 0;
}
