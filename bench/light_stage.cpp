// The lighting stage on generated levels of real size (tools/genmap, compiled by the BSP stage):
// the grid pass, the lightmap pass (which lights the vertices of lightmapped surfaces too) and
// the vertex and triangle-soup passes on their own, each on 1 thread, 2 threads and every core,
// with the speedup over one thread, and a check that every thread count gives the same bytes.
//
//   bench_light_stage [path/to/zcomp [path/to/genmap [rooms [bounce]]]]
//
// With "bounce" last, only the direct light and -bounce 2 on both levels (each pass's seconds).
//
// Two levels: --lights 1 (a light per room) and --lights 4 --sky (four per room and a sun), the
// second also with -extra (four samples a texel).
//
// Then the stage's options on the first level: the direct light, -bounce 2 (each pass beside the
// direct light), -dirty, -super 2 and -fast, each at 1, 2 and every thread with its efficiency (the
// speedup over one thread divided by the threads); the direct light and -bounce 2 on the second;
// and -fast against the full run on --lamps, a lamp panel under every ceiling (many area lights).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "common/levelfile.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/threads.h"
#include "common/vfs.h"
#include "light/bounce.h"
#include "light/light.h"
#include "light/lightpasses.h"
#include "light/lightstate.h"
#include "light/reach.h"
#include "light/texellight.h"

namespace {

struct PassTimes {
  double grid = 0, lightmaps = 0, vertex = 0, models = 0;
};

struct Output {
  std::vector<unsigned char> light, grid, verts;
  bool operator==(const Output&) const = default;
};

Output Snapshot() {
  Output o;
  o.light = level.lightBytes;
  o.grid = level.gridData;
  const unsigned char* v = reinterpret_cast<const unsigned char*>(level.drawVerts.data());
  o.verts.assign(v, v + sizeof(DrawVert) * level.numDrawVerts);
  return o;
}

void BenchLevel(const std::string& zcomp, const std::string& genmap, int rooms, const std::string& options,
                bool extra) {
  BenchGame bench;
  const std::filesystem::path& game = bench.game();
  bench.Generate(genmap, "level", "--rooms " + std::to_string(rooms) + " " + options, zcomp);

  ResetAllState();
  settings.gamedir = game.string() + "/";
  settings.numthreads = 1;
  double setup = Quietly([&] {
    MountDirectory(settings.gamedir);
    PrepareLevelForLighting((game / "maps/level.bsp").string());
  });
  lightSettings.extra = extra;
  long texels = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.lightmapNum >= 0) texels += static_cast<long>(s.lightmapWidth) * s.lightmapHeight;
  }
  printf(
      "\ngenmap --rooms %d %s, -light%s: %d surfaces, %ld lightmap texels in %d pages, %d grid points, %d lights%s\n",
      rooms, options.c_str(), extra ? " -extra" : "", level.numDrawSurfaces, texels,
      level.numLightBytes / LIGHTMAP_PAGE_BYTES, level.numGridPoints, static_cast<int>(CountLights()),
      lightWorld.skyBrushes.empty() ? "" : " and the sun");
  printf("set-up (load, check, tracer, lights; one thread): %.2f s\n", setup);

  int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > MAX_THREADS) cores = MAX_THREADS;
  std::vector<int> counts = {1, 2, cores};
  std::vector<PassTimes> times;
  std::vector<Output> outputs;
  for (int threads : counts) {
    settings.numthreads = threads;
    PassTimes t;
    t.grid = Quietly(RunGridPass);
    t.lightmaps = Quietly(RunLightmapPass);
    outputs.push_back(Snapshot());
    t.vertex = Quietly(RunVertexPass);
    t.models = Quietly(RunModelPass);
    times.push_back(t);
    printf("  load average %s after %d thread(s)\n", LoadAverage().c_str(), threads);
  }
  printf("%-9s %10s %10s %10s %10s %10s\n", "threads", "grid s", "lightmap s", "vertex s", "stage s", "speedup");
  for (size_t k = 0; k < counts.size(); k++) {
    const PassTimes& t = times[k];
    double stage = t.grid + t.lightmaps;
    double base = times[0].grid + times[0].lightmaps;
    printf("%-9d %10.2f %10.2f %10.2f %10.2f %7.2f (%.2f a thread; grid %.2f, lightmaps %.2f)\n", counts[k], t.grid,
           t.lightmaps, t.vertex, stage, base / stage, base / stage / counts[k], times[0].grid / t.grid / counts[k],
           times[0].lightmaps / t.lightmaps / counts[k]);
  }
  bool same = true;
  for (const Output& o : outputs) same = same && o == outputs[0];
  printf("lightmaps, grid and vertex colours at 1, 2 and %d threads: %s\n", cores, same ? "identical" : "DIFFERENT");
}

// The stage's passes with the options as they are set: the grid, the lightmaps and (with -bounce)
// every bounce pass; seconds of each.
struct OptionTimes {
  double direct = 0;
  std::vector<double> bounces;
  double total() const {
    double t = direct;
    for (double b : bounces) t += b;
    return t;
  }
};

OptionTimes TimeStagePasses() {
  OptionTimes t;
  PrepareTexelLight();
  t.direct = Quietly([] {
    if (!sharedLightSettings.nogrid) RunGridPass();
    RunLightmapPass();
  });
  BouncePasses run = StartBouncePasses();
  for (int pass = 1; pass <= lightSettings.bounce; pass++)
    t.bounces.push_back(Quietly([&] { RunBouncePass(run, pass); }));
  return t;
}

// Sets one option on the loaded level (and clears the others).
void SetOption(const std::string& option) {
  lightSettings.bounce = option == "-bounce 2" ? 2 : 0;
  lightSettings.dirty = option == "-dirty";
  lightSettings.superSamples = option == "-super 2" ? 2 : 1;
  lightSettings.fast = option == "-fast";
  Quietly([] {
    SetLightReaches(lightWorld.lights, lightSettings.fast ? FAST_STEP : 0.0f);
    PrepareLightPasses();
  });
}

// Loads a generated level for the lighting stage (one thread), as PrepareLevelForLighting does.
void LoadGeneratedLevel(BenchGame& bench, const std::string& genmap, const std::string& zcomp, const std::string& name,
                        const std::string& options) {
  bench.Generate(genmap, name, options, zcomp);
  ResetAllState();
  settings.gamedir = bench.game().string() + "/";
  settings.numthreads = 1;
  Quietly([&] {
    MountDirectory(settings.gamedir);
    PrepareLevelForLighting((bench.game() / ("maps/" + name + ".bsp")).string());
  });
}

void BenchOptions(const std::string& zcomp, const std::string& genmap, int rooms, const std::string& mapOptions,
                  const std::vector<const char*>& switches) {
  BenchGame bench;
  const std::string options = "--rooms " + std::to_string(rooms) + " " + mapOptions;
  LoadGeneratedLevel(bench, genmap, zcomp, "options", options);
  printf("\ngenmap %s: the stage's options (stage seconds: grid, lightmaps and bounce passes)\n", options.c_str());
  int cores = std::min(static_cast<int>(std::thread::hardware_concurrency()), MAX_THREADS);
  const std::vector<int> counts = {1, 2, cores};
  printf("%-10s %9s %9s %9s %12s %12s  %s\n", "option", "1 thread", "2", "all", "efficiency 2", "efficiency all",
         "same bytes");
  double directAt[3] = {0, 0, 0};
  for (const char* option : switches) {
    SetOption(option);
    std::vector<OptionTimes> times;
    std::vector<Output> outputs;
    for (int threads : counts) {
      settings.numthreads = threads;
      times.push_back(TimeStagePasses());
      outputs.push_back(Snapshot());
    }
    bool same = true;
    for (const Output& o : outputs) same = same && o == outputs[0];
    const double t1 = times[0].total();
    printf("%-10s %9.2f %9.2f %9.2f %12.2f %12.2f  %s\n", option, t1, times[1].total(), times[2].total(),
           t1 / times[1].total() / 2, t1 / times[2].total() / cores, same ? "yes" : "NO");
    if (std::string(option) == "direct")
      for (int k = 0; k < 3; k++) directAt[k] = times[static_cast<size_t>(k)].direct;
    if (std::string(option) == "-bounce 2") {
      for (int k = 0; k < 3; k++) {
        printf("  %d thread(s): direct %.2f s", counts[static_cast<size_t>(k)], times[static_cast<size_t>(k)].direct);
        for (size_t p = 0; p < times[static_cast<size_t>(k)].bounces.size(); p++)
          printf(", bounce %zu %.2f s (%.2f of the direct pass)", p + 1, times[static_cast<size_t>(k)].bounces[p],
                 times[static_cast<size_t>(k)].bounces[p] / directAt[k]);
        printf("\n");
      }
    }
  }
  printf("  load average %s\n", LoadAverage().c_str());
}

// -fast against the full run on a level of many area lights, at every thread (the full run takes
// minutes even so).
void BenchFastOnLamps(const std::string& zcomp, const std::string& genmap, int rooms) {
  BenchGame bench;
  const std::string options = "--rooms " + std::to_string(rooms) + " --lamps --lights 1";
  LoadGeneratedLevel(bench, genmap, zcomp, "lamps", options);
  printf("\ngenmap %s: %d lights (area lights of the lamp panels)\n", options.c_str(), CountLights());
  int cores = std::min(static_cast<int>(std::thread::hardware_concurrency()), MAX_THREADS);
  {
    const int threads = cores;
    settings.numthreads = threads;
    SetOption("direct");
    const double full = TimeStagePasses().total();
    const Output exact = Snapshot();
    SetOption("-fast");
    const double fast = TimeStagePasses().total();
    const Output preview = Snapshot();
    int worst = 0;
    for (size_t k = 0; k < exact.light.size(); k++)
      worst = std::max(worst, std::abs(exact.light[k] - preview.light[k]));
    printf("  %2d threads: full %.2f s, -fast %.2f s: %.1f times faster; largest texel difference %d\n", threads, full,
           fast, full / fast, worst);
  }
  printf("  load average %s\n", LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  auto [zcomp, genmap, rooms] = ReadGeneratedLevelArgs(argc, argv, 400);
  printf("load average at the start %s, %u cores\n", LoadAverage().c_str(), std::thread::hardware_concurrency());
  if (argc > 4 && std::string(argv[4]) == "bounce") {
    BenchOptions(zcomp, genmap, rooms, "--lights 1 --ramps 2 --patches 1", {"direct", "-bounce 2"});
    BenchOptions(zcomp, genmap, rooms, "--lights 4 --sky --ramps 2 --patches 1", {"direct", "-bounce 2"});
    return 0;
  }
  BenchLevel(zcomp, genmap, rooms, "--lights 1 --ramps 2 --patches 1", false);
  BenchLevel(zcomp, genmap, rooms, "--lights 4 --sky --ramps 2 --patches 1", false);
  BenchLevel(zcomp, genmap, rooms, "--lights 4 --sky --ramps 2 --patches 1", true);
  BenchOptions(zcomp, genmap, rooms, "--lights 1 --ramps 2 --patches 1",
               {"direct", "-bounce 2", "-dirty", "-super 2", "-fast"});
  BenchOptions(zcomp, genmap, rooms, "--lights 4 --sky --ramps 2 --patches 1", {"direct", "-bounce 2"});
  BenchFastOnLamps(zcomp, genmap, rooms);
  return 0;
}
