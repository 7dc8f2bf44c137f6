// Patch surfaces and lightmap allocation against the whole BSP stage, on a generated sealed map
// of 100 rooms with five curved floor patches each: 500 patches and about 5,300 brush faces.
//
// Each run is a child process that compiles the map (the whole stage, as the zcomp binary runs
// it) and then times the two steps again on what the compile left behind: the world's patches
// made into surfaces, and the world's surfaces given their lightmap blocks from an empty first
// page (the same work the compile did). The stage with -nocurves shows what the patches cost
// in all (surfaces, leaf references, writing). Best of three runs.
//
//   build/bench/bench_patches [path/to/genmap]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench/benchsupport.h"
#include "common/entities.h"
#include "compiler/map/mapfile.h"
#include "compiler/map/patch.h"
#include "compiler/options.h"
#include "compiler/surfaces/drawsurf.h"
#include "compiler/surfaces/entitypasses.h"
#include "compiler/surfaces/lightmaps.h"
#include "compiler/surfaces/patchsurfs.h"

namespace {

struct Figures {
  double stage = 0;       // the whole BSP stage
  double patches = 0;     // PatchMapDrawSurfs for the world
  double lightmaps = 0;   // AllocateLightmaps for the world
  int patchCount = 0;     // patches of the world
  int faces = 0;          // textured brush sides of the map
  int lightmapPages = 0;  // pages the world's surfaces fill
  int status = -1;
};

// Times one step `repeats` times and keeps the fastest.
template <typename F>
double Fastest(int repeats, F step) {
  double best = 1e30;
  for (int i = 0; i < repeats; i++) {
    double start = NowSeconds();
    step();
    best = std::min(best, NowSeconds() - start);
  }
  return best;
}

Figures CompileInChild(const std::string& map, bool nocurves) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    Figures f;
    std::vector<std::string> args;
    if (nocurves) args.push_back("-nocurves");
    args.push_back(map);
    double start = NowSeconds();
    f.status = ZcompMain(args);
    f.stage = NowSeconds() - start;
    if (!nocurves && f.status == 0) {
      Entity* world = &entityTable.entities[0];
      for (const MapPatch* p = world->patches; p; p = p->next) f.patchCount++;
      f.faces = mapState.sidesAndPatches - mapState.patches;
      // The world's surfaces end where the first brush model's begin.
      int worldEnd = drawSurfTable.numMapDrawSurfs;
      for (int i = 1; i < entityTable.numEntities; i++) {
        if (EntityHasGeometry(&entityTable.entities[i])) {
          worldEnd = entityTable.entities[i].firstDrawSurf;
          break;
        }
      }
      f.patches = Fastest(5, [&] { PatchMapDrawSurfs(world); });
      int saved = drawSurfTable.numMapDrawSurfs;
      drawSurfTable.numMapDrawSurfs = worldEnd;
      f.lightmaps = Fastest(5, [&] {
        ResetLightmapAllocation();
        AllocateLightmaps(world, bspOptions.sampleSize);
      });
      f.lightmapPages = lightmapPages.numPages;
      drawSurfTable.numMapDrawSurfs = saved;
    }
    ssize_t written = write(channel[1], &f, sizeof(f));
    _exit(written == sizeof(f) ? 0 : 1);
  }
  close(channel[1]);
  Figures f;
  ssize_t got = read(channel[0], &f, sizeof(f));
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof(f) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) f.status = -1;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path self = std::filesystem::absolute(argv[0]).parent_path();
  std::string genmap = argc > 1 ? argv[1] : (self / "../../tools/genmap").string();
  BenchGame bench;
  std::string map = bench.Generate(genmap, "patches", "--rooms 100 --patches 5");

  Figures best, flat;
  for (int repeat = 0; repeat < 3; repeat++) {
    Figures f = CompileInChild(map, false);
    if (f.status != 0) {
      fprintf(stderr, "the compile failed\n");
      return 1;
    }
    if (repeat == 0 || f.stage < best.stage) best.stage = f.stage;
    if (repeat == 0 || f.patches < best.patches) best.patches = f.patches;
    if (repeat == 0 || f.lightmaps < best.lightmaps) best.lightmaps = f.lightmaps;
    best.patchCount = f.patchCount;
    best.faces = f.faces;
    best.lightmapPages = f.lightmapPages;
    Figures n = CompileInChild(map, true);
    if (repeat == 0 || n.stage < flat.stage) flat.stage = n.stage;
  }
  printf("map: %d patches, %d brush faces; the world's surfaces fill %d lightmap pages\n", best.patchCount, best.faces,
         best.lightmapPages);
  printf("%-28s %10s %10s\n", "", "seconds", "of stage");
  printf("%-28s %10.4f %9.1f%%\n", "BSP stage", best.stage, 100.0);
  printf("%-28s %10.4f %9.1f%%\n", "  PatchMapDrawSurfs (world)", best.patches, 100 * best.patches / best.stage);
  printf("%-28s %10.4f %9.1f%%\n", "  AllocateLightmaps (world)", best.lightmaps, 100 * best.lightmaps / best.stage);
  printf("%-28s %10.4f %9.1f%%\n", "BSP stage with -nocurves", flat.stage, 100 * flat.stage / best.stage);
  return 0;
}
