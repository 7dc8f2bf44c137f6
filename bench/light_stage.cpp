// The lighting stage on generated levels of real size (tools/genmap, compiled by the BSP stage):
// the grid pass, the lightmap pass (which lights the vertices of lightmapped surfaces too) and
// the vertex and triangle-soup passes on their own, each on 1 thread, 2 threads and every core,
// with the speedup over one thread, and a check that every thread count gives the same bytes.
//
//   bench_light_stage [path/to/zcomp [path/to/genmap [rooms]]]
//
// Two levels: --lights 1 (a light per room) and --lights 4 --sky (four per room and a sun), the
// second also with -extra (four samples a texel).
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
#include "light/light.h"
#include "light/lightpasses.h"
#include "light/lightstate.h"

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

}  // namespace

int main(int argc, char** argv) {
  auto [zcomp, genmap, rooms] = ReadGeneratedLevelArgs(argc, argv, 400);
  printf("load average at the start %s, %u cores\n", LoadAverage().c_str(), std::thread::hardware_concurrency());
  BenchLevel(zcomp, genmap, rooms, "--lights 1 --ramps 2 --patches 1", false);
  BenchLevel(zcomp, genmap, rooms, "--lights 4 --sky --ramps 2 --patches 1", false);
  BenchLevel(zcomp, genmap, rooms, "--lights 4 --sky --ramps 2 --patches 1", true);
  return 0;
}
