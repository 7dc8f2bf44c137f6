// The whole BSP stage on generated sealed maps: wall time and peak memory of each compile (a
// child process each, the best of three), the growth exponent of the time between the sizes of
// a series (1 is linear), and on the largest blocked map the time of the T-junction and fog
// steps against the whole stage (measured inside one compile, so the machine's noise does not
// swamp a step of a few percent); then merged surfaces (-meta, -patchmeta) on the blocked and
// textured maps and a map with patches: surfaces and draw calls (the surfaces an eye in a cluster
// draws: those of every leaf of every cluster it may see, by -vis, averaged over the clusters; "-"
// where the map has more clusters than a visibility lump holds), lightmap pages, and the stage's
// time with and without merging, in runs taken by turns (the best of three each).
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
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench/benchsupport.h"
#include "common/levelfile.h"
#include "compiler/surfaces/surfacestate.h"
#include "tests/support/jpegwriter.h"
#include "tests/support/tgawriter.h"

namespace {

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  int status = -1;
};

// Runs zcomp with the arguments (its output thrown away).
Run Compile(const std::string& zcomp, const std::vector<std::string>& args) {
  fflush(stdout);
  std::vector<char*> argv{const_cast<char*>(zcomp.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execv(zcomp.c_str(), argv.data());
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
    Run run = Compile(zcomp, {map});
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

// What a compiled level draws, from the level file after -vis.
struct DrawCounts {
  int surfaces = 0;
  int merged = 0;
  double drawsPerCluster = -1;  // distinct surfaces in the leafs of the clusters a cluster sees; -1: no vis
  int lightmapPages = 0;
};

DrawCounts CountDraws(const std::string& zcomp, const std::string& map, std::vector<std::string> options, int pages) {
  options.push_back(map);
  DrawCounts d;
  if (Compile(zcomp, options).status != 0) return d;
  std::string base = map.substr(0, map.size() - 4);
  bool vis = Compile(zcomp, {"-vis", base}).status == 0;
  LoadBSPFile(base + ".bsp");
  d.surfaces = level.numDrawSurfaces;
  d.lightmapPages = pages;
  for (int i = 0; i < level.numDrawSurfaces; i++) d.merged += IsMergedSurface(level.drawSurfaces[i]);
  if (!vis) return d;
  int clusters = 0, rowBytes = 0;
  if (level.numVisBytes >= 8) {
    memcpy(&clusters, level.visBytes.data(), 4);
    memcpy(&rowBytes, level.visBytes.data() + 4, 4);
  }
  std::vector<std::vector<int>> clusterSurfaces(clusters);
  for (int i = 0; i < level.numLeafs; i++) {
    const LevelLeaf& leaf = level.leafs[i];
    if (leaf.cluster < 0 || leaf.cluster >= clusters) continue;
    for (int k = 0; k < leaf.numLeafSurfaces; k++)
      clusterSurfaces[leaf.cluster].push_back(level.leafSurfaces[leaf.firstLeafSurface + k]);
  }
  std::vector<int> seen(level.numDrawSurfaces, -1);
  long long draws = 0;
  for (int c = 0; c < clusters; c++) {
    const unsigned char* row = &level.visBytes[8 + static_cast<size_t>(c) * rowBytes];
    for (int o = 0; o < clusters; o++) {
      if (!((row[o / 8] >> (o % 8)) & 1)) continue;
      for (int s : clusterSurfaces[o]) {
        if (seen[s] == c) continue;
        seen[s] = c;
        draws++;
      }
    }
  }
  d.drawsPerCluster = clusters ? static_cast<double>(draws) / clusters : 0;
  return d;
}

// The lightmap pages a compile opens, from its verbose output.
int LightmapPages(const std::string& zcomp, const std::string& map, std::vector<std::string> options) {
  options.insert(options.begin(), "-v");
  options.push_back(map);
  std::string command = zcomp;
  for (const std::string& o : options) command += " " + o;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return 0;
  char line[512];
  long long texels = 0;
  while (fgets(line, sizeof(line), p)) {
    long long n = 0;
    if (sscanf(line, "%lld block lightmap texels", &n) == 1 && strstr(line, "block lightmap texels")) texels = n;
  }
  pclose(p);
  return static_cast<int>(texels / (128 * 128));
}

// The stage's time without and with the options, the best of three each, taken by turns.
std::pair<Run, Run> BestPair(const std::string& zcomp, const std::string& map,
                             const std::vector<std::string>& options) {
  std::vector<std::string> with = options;
  with.push_back(map);
  Run plain, merged;
  for (int repeat = 0; repeat < 3; repeat++) {
    Run a = Compile(zcomp, {map});
    Run b = Compile(zcomp, with);
    if (repeat == 0 || a.seconds < plain.seconds) plain = a;
    if (repeat == 0 || b.seconds < merged.seconds) merged = b;
  }
  return {plain, merged};
}

struct Case {
  const char* series;
  int rooms;
  std::string options;  // for genmap
  int textures;         // images written for genmap/tex000...
};

// Merged surfaces on the blocked and textured maps of the cases and on a map with patches: the
// surfaces, draw calls and lightmap pages without and with merging, and the stage's time.
void PrintMergedSurfaces(const GeneratedLevelArgs& args, const BenchGame& bench, std::span<const Case> cases) {
  printf("\nmerged surfaces\n%-22s %9s %9s %7s %10s %10s %7s %7s %7s %9s %9s %7s\n", "map", "surfaces", "merged",
         "ratio", "draws", "merged", "ratio", "pages", "merged", "seconds", "merged", "ratio");
  auto draws = [](double d) {
    char text[32];
    snprintf(text, sizeof(text), d < 0 ? "-" : "%.1f", d);
    return std::string(text);
  };
  struct MetaCase {
    std::string name, map;
    std::vector<std::string> options;
  };
  std::vector<MetaCase> metaCases;
  for (const Case& c : cases) {
    std::string series = c.series;
    if (series == "unblocked") continue;
    metaCases.push_back(
        {series + " " + std::to_string(c.rooms), bench.MapPath(series + std::to_string(c.rooms)), {"-meta"}});
  }
  std::string patches = bench.Generate(args.genmap, "patches450", "--rooms 450 --patches 2 --fog 8");
  metaCases.push_back({"patches 450", patches, {"-meta"}});
  metaCases.push_back({"patches 450 patchmeta", patches, {"-patchmeta"}});
  const std::string& zcomp = args.zcomp;
  for (const MetaCase& m : metaCases) {
    DrawCounts plain = CountDraws(zcomp, m.map, {}, LightmapPages(zcomp, m.map, {}));
    DrawCounts merged = CountDraws(zcomp, m.map, m.options, LightmapPages(zcomp, m.map, m.options));
    auto [a, b] = BestPair(zcomp, m.map, m.options);
    printf("%-22s %9d %9d %6.2fx %10s %10s %6.2fx %7d %7d %9.3f %9.3f %6.2fx\n", m.name.c_str(), plain.surfaces,
           merged.surfaces, merged.surfaces ? static_cast<double>(plain.surfaces) / merged.surfaces : 0.0,
           draws(plain.drawsPerCluster).c_str(), draws(merged.drawsPerCluster).c_str(),
           merged.drawsPerCluster > 0 ? plain.drawsPerCluster / merged.drawsPerCluster : 0.0, plain.lightmapPages,
           merged.lightmapPages, a.seconds, b.seconds, a.seconds > 0 ? b.seconds / a.seconds : 0.0);
  }
  printf("(ratio: fewer surfaces and draws by that factor; the stage's time with merging over without)\n");
}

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
  PrintMergedSurfaces(args, bench, cases);
  return 0;
}
