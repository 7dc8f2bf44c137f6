// Shadow rays per second of the lighting stage's tracer on a generated level of real size
// (genmap --rooms 400 --ramps 2 --patches 1, compiled by the BSP stage): random segments of up
// to 512 units between open points, traced on one thread and on every core, with the rate per
// core and the scaling between the two.
//
//   bench_light_trace [path/to/zcomp [path/to/genmap [rooms]]]
//
// By default zcomp is the build's binary next to bench/, and genmap is tools/genmap of the
// source tree the build directory sits in.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "common/console.h"
#include "common/entities.h"
#include "common/levelcheck.h"
#include "common/levelfile.h"
#include "common/settings.h"
#include "common/threads.h"
#include "common/vfs.h"
#include "compiler/shaders/shaders.h"
#include "light/trace.h"

namespace {

struct Segment {
  Vec3 start, end;
};

// Traces every segment into results, 2048 rays per work item; returns the seconds it took.
double TraceAll(const std::vector<Segment>& segments, int threads, std::vector<RayResult>& results) {
  constexpr size_t kRaysPerItem = 2048;
  settings.numthreads = threads;
  results.assign(segments.size(), RayResult{});
  int items = static_cast<int>((segments.size() + kRaysPerItem - 1) / kRaysPerItem);
  auto start = std::chrono::steady_clock::now();
  RunRayWorkItems(items, false, [&](int item, RayWork& work) {
    size_t first = static_cast<size_t>(item) * kRaysPerItem;
    size_t last = std::min(segments.size(), first + kRaysPerItem);
    for (size_t i = first; i < last; i++) TraceRay(segments[i].start, segments[i].end, results[i], false, work);
  });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Vec3 RandomPoint(std::mt19937& rng, const LevelModel& world) {
  Vec3 p;
  for (int k = 0; k < 3; k++) p[k] = std::uniform_real_distribution<float>(world.mins[k], world.maxs[k])(rng);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  auto [zcomp, genmap, rooms] = ReadGeneratedLevelArgs(argc, argv, 400);
  BenchGame bench;
  const std::filesystem::path& game = bench.game();
  bench.Generate(genmap, "level", "--rooms " + std::to_string(rooms) + " --ramps 2 --patches 1", zcomp);

  // Load the level as the lighting stage does, without its console chatter.
  Quietly([&] {
    settings.gamedir = game.string() + "/";
    MountDirectory(settings.gamedir);
    LoadShaderScripts(false);
    std::string path = (game / "maps/level.bsp").string();
    LoadBSPFile(path);
    ParseEntityText();
    CheckLevelReferences(path);
    PrepareTracing();
  });
  long triangles = 0, facets = 0, patches = 0, patchFacets = 0;
  for (int s = 0; s < level.numDrawSurfaces; s++) {
    triangles += level.drawSurfaces[s].numIndexes / 3;
    const OccluderSurface* o = SurfaceOccluder(s);
    if (o) facets += o->numFacets;
    if (level.drawSurfaces[s].surfaceType == SURFACE_PATCH) {
      patches++;
      if (o) patchFacets += o->numFacets;
    }
  }

  // Segments of up to 512 units between open points.
  std::mt19937 rng(12345);
  const LevelModel& world = level.models[0];
  const int kRays = 2000000;
  std::vector<Segment> segments;
  segments.reserve(kRays);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), length(0.0f, 512.0f);
  while (static_cast<int>(segments.size()) < kRays) {
    Vec3 a = RandomPoint(rng, world);
    if (PointInSolidLeaf(a)) continue;
    for (int tries = 0; tries < 16; tries++) {
      Vec3 d = {unit(rng), unit(rng), unit(rng)};
      if (NormalizeVector(d) == 0.0f) continue;
      Vec3 b = VectorMA(a, length(rng), d);
      if (PointInSolidLeaf(b)) continue;
      segments.push_back({a, b});
      break;
    }
  }

  int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores > MAX_THREADS) cores = MAX_THREADS;
  printf("level: %d surfaces, %ld triangles, %ld facets (%ld patches with %ld), %d leafs, %d nodes\n",
         level.numDrawSurfaces, triangles, facets, patches, patchFacets, level.numLeafs, level.numNodes);
  std::vector<RayResult> results;
  TraceAll(segments, 1, results);  // warm up
  double one = 1e30, all = 1e30;
  for (int repeat = 0; repeat < 3; repeat++) {
    one = std::min(one, TraceAll(segments, 1, results));
    all = std::min(all, TraceAll(segments, cores, results));
  }
  long blocked = 0;
  for (const RayResult& r : results) blocked += r.passSolid;
  double perCore = kRays / one, atAll = kRays / all;
  printf("%d rays, %.1f%% blocked\n", kRays, 100.0 * blocked / kRays);
  printf("1 thread:   %8.2f M rays/s\n", perCore / 1e6);
  printf("%2d threads: %8.2f M rays/s (%.2f M per thread, scaling %.2f of linear)\n", cores, atAll / 1e6,
         atAll / cores / 1e6, atAll / (perCore * cores));
  return 0;
}
