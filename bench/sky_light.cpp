// The lighting stage under the sky: a generated outdoor level (tools/genmap --outdoor, a
// checkerboard of courtyards under a sky of zcomp_skylight and a sun) lit with the sky dome at
// several numbers of rings, and with a soft sun of 16 directions. For each: the stage's passes
// (grid and lightmaps) on 1 thread, 2 and every core, the efficiency (speedup per thread), the seconds each
// direction of the sky adds on one thread (the dome's cost should grow linearly with its
// directions), and a check that every thread count gives the same bytes.
//
//   bench_sky_light [path/to/zcomp [path/to/genmap [rooms]]]
#include <cstdio>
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

struct Result {
  std::string what;
  int directions = 0;  // parallel lights: the sun's and the dome's
  double one = 0, two = 0, all = 0;
  bool same = true;
};

std::vector<unsigned char> Output() {
  std::vector<unsigned char> out = level.lightBytes;
  out.insert(out.end(), level.gridData.begin(), level.gridData.end());
  const unsigned char* v = reinterpret_cast<const unsigned char*>(level.drawVerts.data());
  out.insert(out.end(), v, v + sizeof(DrawVert) * level.numDrawVerts);
  return out;
}

Result BenchSky(const std::string& zcomp, const std::string& genmap, int rooms, const std::string& what,
                const std::string& options, int cores) {
  BenchGame bench;
  bench.Generate(genmap, "level", "--rooms " + std::to_string(rooms) + " --outdoor --ramps 2 --patches 1 " + options,
                 zcomp);
  ResetAllState();
  settings.gamedir = bench.game().string() + "/";
  settings.numthreads = 1;
  Quietly([&] {
    MountDirectory(settings.gamedir);
    PrepareLevelForLighting((bench.game() / "maps/level.bsp").string());
  });
  Result r;
  r.what = what;
  r.directions = static_cast<int>(lightWorld.parallelLights.size());
  std::vector<unsigned char> first;
  for (int threads : {1, 2, cores}) {
    settings.numthreads = threads;
    const double seconds = Quietly([] {
      RunGridPass();
      RunLightmapPass();
    });
    (threads == 1 ? r.one : threads == 2 ? r.two : r.all) = seconds;
    if (threads == 1) {
      first = Output();
    } else {
      r.same = r.same && Output() == first;
    }
  }
  printf("  %-30s %4d directions: %7.2f s, %6.2f s, %6.2f s on 1, 2, %d threads (load %s)\n", what.c_str(),
         r.directions, r.one, r.two, r.all, cores, LoadAverage().c_str());
  fflush(stdout);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  auto [zcomp, genmap, rooms] = ReadGeneratedLevelArgs(argc, argv, 200);
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > MAX_THREADS) cores = MAX_THREADS;
  printf("load average at the start %s, %d cores; genmap --rooms %d --outdoor, -light's grid and lightmap passes\n",
         LoadAverage().c_str(), cores, rooms);
  std::vector<Result> results;
  for (int rings : {0, 2, 4, 8}) {
    const std::string what = rings ? "sky dome of " + std::to_string(rings) + " rings" : "sun only (no sky light)";
    results.push_back(BenchSky(zcomp, genmap, rooms, what, "--sky-iterations " + std::to_string(rings), cores));
  }
  results.push_back(
      BenchSky(zcomp, genmap, rooms, "soft sun of 16, no sky light", "--sky-iterations 0 --sun-samples 16", cores));

  const Result& base = results[0];
  printf("\n%-30s %10s %9s %9s %9s %7s %9s %14s %s\n", "", "directions", "1 thread", "2", "all", "eff. 2", "eff. all",
         "s / direction", "bytes");
  for (const Result& r : results) {
    const int added = r.directions - base.directions;
    printf("%-30s %10d %9.2f %9.2f %9.2f %7.2f %9.2f", r.what.c_str(), r.directions, r.one, r.two, r.all,
           r.one / r.two / 2, r.one / r.all / cores);
    if (added > 0) {
      printf(" %14.4f", (r.one - base.one) / added);
    } else {
      printf(" %14s", "-");
    }
    printf(" %s\n", r.same ? "identical" : "DIFFERENT");
  }
  return 0;
}
