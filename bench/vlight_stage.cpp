// The volume lighting stage on generated levels of real size (tools/genmap, compiled by the BSP
// stage, portal file kept): the visible pixel areas, the casting of the light volumes and the
// storing of the lightmaps, each on 1 thread, 2 threads and every core, with the speedup over
// one thread; the casting also with the lights handed out in table order instead of the sky
// lights first; and a check that every thread count gives the same lightmaps.
//
//   bench_vlight_stage [path/to/zcomp [path/to/genmap [rooms]]]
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
#include "light/volume/vllights.h"
#include "light/volume/vlportals.h"
#include "light/volume/vlstage.h"
#include "light/volume/vlstate.h"
#include "light/volume/vlstore.h"
#include "light/volume/vlsurfaces.h"
#include "light/volume/vlvolumes.h"

namespace {

// The lights afresh (an area light moves its origin when it is cast) and no light yet.
void FreshLights() {
  vlightTable.lights.clear();
  vlightTable.lightFloats.assign(level.numLightBytes, 0.0f);
  for (auto& rec : volumeSurfaces.surfaces)
    if (rec) rec->litCount = 0;
  CreateEntityVolumeLights();
  CreateSurfaceVolumeLights();
  CreateSkyVolumeLights();
}

struct Times {
  double areas = 0, cast = 0, tableOrder = 0, store = 0;
};

void BenchLevel(const std::string& zcomp, const std::string& genmap, int rooms, const std::string& options) {
  BenchGame bench;
  const std::filesystem::path& game = bench.game();
  bench.Generate(genmap, "level", "--rooms " + std::to_string(rooms) + " " + options, zcomp);

  ResetAllState();
  settings.gamedir = game.string() + "/";
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > MAX_THREADS) cores = MAX_THREADS;
  settings.numthreads = cores;
  double setup = Quietly([&] {
    MountDirectory(settings.gamedir);
    PrepareLevelForVolumeLighting((game / "maps/level.bsp").string());
  });
  double surfaces = Quietly([] { BuildVolumeSurfaces(); });
  Quietly(FreshLights);
  long texels = 0;
  for (int i = 0; i < level.numDrawSurfaces; i++) {
    const LevelSurface& s = level.drawSurfaces[i];
    if (s.lightmapNum >= 0) texels += static_cast<long>(s.lightmapWidth) * s.lightmapHeight;
  }
  int sky = 0;
  for (const auto& light : vlightTable.lights) sky += light->type == LIGHT_SKY;
  printf(
      "\ngenmap --rooms %d %s: %d surfaces, %d facets, %ld lightmap texels in %d pages, %d clusters, %d lights "
      "(%d of them sky)\n",
      rooms, options.c_str(), level.numDrawSurfaces, volumeSurfaces.numFacets, texels,
      level.numLightBytes / LIGHTMAP_PAGE_BYTES, volumePortals.numClusters, static_cast<int>(vlightTable.lights.size()),
      sky);
  printf("set-up (load, portals, the lighting stage's passes; %d threads): %.2f s; volume surfaces: %.2f s\n", cores,
         setup, surfaces);

  std::vector<int> counts = {1, 2, cores};
  std::vector<Times> times;
  std::vector<std::vector<unsigned char>> outputs;
  for (int threads : counts) {
    settings.numthreads = threads;
    Times t;
    t.areas = Quietly(ComputeVisiblePixelAreas);
    Quietly(FreshLights);
    t.tableOrder = Quietly([] { CastAllLightVolumes(false); });
    Quietly(FreshLights);
    t.cast = Quietly([] { CastAllLightVolumes(true); });
    t.store = Quietly(StoreVolumeLightmaps);
    outputs.push_back(level.lightBytes);
    times.push_back(t);
    printf("  load average %s after %d thread(s)\n", LoadAverage().c_str(), threads);
  }
  printf("%-8s %10s %10s %12s %10s %10s %8s\n", "threads", "areas s", "cast s", "table order", "store s", "total s",
         "speedup");
  for (size_t k = 0; k < counts.size(); k++) {
    const Times& t = times[k];
    double total = t.areas + t.cast + t.store;
    double base = times[0].areas + times[0].cast + times[0].store;
    printf("%-8d %10.2f %10.2f %12.2f %10.3f %10.2f %8.2f (%.2f a thread; areas %.2f, cast %.2f)\n", counts[k], t.areas,
           t.cast, t.tableOrder, t.store, total, base / total, base / total / counts[k],
           times[0].areas / t.areas / counts[k], times[0].cast / t.cast / counts[k]);
  }
  bool same = true;
  for (const auto& o : outputs) same = same && o == outputs[0];
  printf("lightmaps at 1, 2 and %d threads: %s\n", cores, same ? "identical" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  auto [zcomp, genmap, rooms] = ReadGeneratedLevelArgs(argc, argv, 400);
  printf("load average at the start %s, %u cores\n", LoadAverage().c_str(), std::thread::hardware_concurrency());
  BenchLevel(zcomp, genmap, rooms, "--lights 4 --ramps 2 --patches 1");
  BenchLevel(zcomp, genmap, rooms, "--lights 4 --sky --ramps 2 --patches 1");
  return 0;
}
