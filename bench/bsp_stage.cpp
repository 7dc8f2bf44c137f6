// The whole BSP stage on generated sealed maps: wall time and peak memory of each compile (a
// child process each, the best of three), the growth exponent of the time between the sizes of
// a series (1 is linear), and on the largest blocked map the time of the T-junction and fog
// steps against the whole stage (measured inside one compile, so the machine's noise does not
// swamp a step of a few percent).
//
//   blocked    grids of about 1,000, 4,000 and 16,000 brushes with the default 1024-unit blocks,
//              every eighth room holding a fog volume
//   unblocked  grids of 456, 912 and 1,824 rooms with "_blocksize" "0": the split choice alone
//              shapes the tree
//   textured   450 rooms painted with 200 textures (JPEG 512 x 512 and TGA 256 x 256), so that
//              the shaders' images take their share of the stage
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
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench/benchsupport.h"
#include "compiler/surfaces/surfacestate.h"
#include "tests/support/jpegwriter.h"
#include "tests/support/tgawriter.h"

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

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A texture-like picture: a colour gradient with a little pattern, different for each seed.
std::vector<unsigned char> Picture(int size, int seed) {
  std::vector<unsigned char> rgb(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * size + x) * 3];
      p[0] = static_cast<unsigned char>(x + seed * 37);
      p[1] = static_cast<unsigned char>(y * 3 + seed * 11);
      p[2] = static_cast<unsigned char>(((x ^ y) & 31) * 8 + seed);
    }
  }
  return rgb;
}

std::vector<unsigned char> Jpeg(int size, int seed) {
  return EncodeJpeg(size, size, 3, JCS_RGB, Picture(size, seed), false, 90);
}

// Uncompressed 24-bit, the picture's first row at the bottom.
std::vector<unsigned char> Tga(int size, int seed) { return EncodeTga(size, size, 3, Picture(size, seed)); }

struct Case {
  const char* series;
  int rooms;
  std::string options;  // for genmap
  int textures;         // images written for genmap/tex000...
};

}  // namespace

int main(int argc, char** argv) {
  const GeneratedLevelArgs args = ReadGeneratedLevelArgs(argc, argv, 0);  // the series give the rooms
  BenchGame bench;
  const std::filesystem::path& game = bench.game();

  // About 8.9 brushes a room.
  const Case cases[] = {
      {"blocked", 112, "--fog 8", 0},           {"blocked", 450, "--fog 8", 0},
      {"blocked", 1800, "--fog 8", 0},          {"unblocked", 456, "--blocksize 0", 0},
      {"unblocked", 912, "--blocksize 0", 0},   {"unblocked", 1824, "--blocksize 0", 0},
      {"textured", 450, "--textures 200", 200},
  };
  for (int i = 0; i < 200; i++) {
    std::filesystem::path name = game / "textures/genmap" / ("tex" + std::to_string(1000 + i).substr(1));
    if (i % 4 == 3)
      WriteFile(name.string() + ".tga", Tga(256, i));
    else
      WriteFile(name.string() + ".jpg", Jpeg(512, i));
  }

  struct Result {
    const char* series;
    int brushes;
    Run run;
  };
  std::vector<Result> results;
  std::string largest;
  printf("%-10s %8s %8s %10s %12s %8s\n", "series", "rooms", "brushes", "seconds", "peak MB", "status");
  for (const Case& c : cases) {
    std::string map = bench.Generate(args.genmap, std::string(c.series) + std::to_string(c.rooms),
                                     "--rooms " + std::to_string(c.rooms) + " " + c.options);
    int brushes = CountBrushes(map);
    Run best = Best(args.zcomp, map);
    if (std::string(c.series) == "blocked") largest = map;
    printf("%-10s %8d %8d %10.3f %12.1f %8d\n", c.series, c.rooms, brushes, best.seconds, best.peakKilobytes / 1024.0,
           best.status);
    results.push_back({c.series, brushes, best});
  }
  for (size_t i = 1; i < results.size(); i++) {
    if (std::string(results[i].series) != results[i - 1].series) continue;
    double n = static_cast<double>(results[i].brushes) / results[i - 1].brushes;
    double t = results[i].run.seconds / results[i - 1].run.seconds;
    double m = static_cast<double>(results[i].run.peakKilobytes) / results[i - 1].run.peakKilobytes;
    printf("%s growth %d -> %d brushes: time exponent %.2f, memory exponent %.2f\n", results[i].series,
           results[i - 1].brushes, results[i].brushes, std::log(t) / std::log(n), std::log(m) / std::log(n));
  }
  StepTimes best;
  for (int repeat = 0; repeat < 3; repeat++) {
    StepTimes t = TimeSteps(largest);
    if (repeat == 0 || t.stage < best.stage) best = t;
  }
  if (best.stage > 0) {
    printf("%d brushes: T-junction fixing %.3f s, fog %.3f s of the stage's %.3f s (%.1f%%, %.1f%%)\n",
           results[2].brushes, best.tjunctions, best.fog, best.stage, 100.0 * best.tjunctions / best.stage,
           100.0 * best.fog / best.stage);
  }
  return 0;
}
