// Shadow rays per second of the lighting stage's tracer on a generated level of real size
// (genmap --rooms 400 --ramps 2 --patches 1, compiled by the BSP stage), beside a reference CPU
// ray tracer on the same level and the same rays.
//
//   bench_light_trace [--zcomp PATH] [--genmap PATH] [--rooms N] [--rays N] [--threads N]
//                     [--rounds N] [--reference PROGRAM | --ray-file FILE]
//
// The reference is the embree-rays program of the shared bench folder (found by walking up from
// the source tree, or given with --reference): it traces its own shadow rays on the level, prints
// its rates per thread, and writes the rays and its answers with --dump. We trace the same
// segments (patches cast shadows, as they do for the reference) at 1 thread and on every core,
// print both rates per core, and count and classify the answers that differ. --threads sets the
// second thread count (default: every core); --rounds (default 3) how often the reference and our
// tracer are timed in turn, the best of each counting. --ray-file reads a
// dump written earlier instead (rates of the reference are then unknown). Without either, the
// rays are random segments of up to 512 units between open points, as before.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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
#include "light/lightstate.h"
#include "light/trace.h"

namespace {

struct Segment {
  Vec3 start, end;
  int referenceBlocked = -1;  // the reference tracer's answer, -1 when unknown
};

// Traces every segment as a shadow ray, 2048 rays per work item, into blocked (one byte per ray,
// as the reference keeps its answers); returns the seconds it took.
double TraceAll(const std::vector<Segment>& segments, int threads, std::vector<uint8_t>& blocked) {
  constexpr size_t kRaysPerItem = 2048;
  settings.numthreads = threads;
  blocked.assign(segments.size(), 0);
  int items = static_cast<int>((segments.size() + kRaysPerItem - 1) / kRaysPerItem);
  double start = NowSeconds();
  RunRayWorkItems(items, false, [&](int item, RayWork& work) {
    size_t first = static_cast<size_t>(item) * kRaysPerItem;
    size_t last = std::min(segments.size(), first + kRaysPerItem);
    for (size_t i = first; i < last; i++) {
      Vec3 filter;
      int solid = TraceShadowRay(segments[i].start, segments[i].end, filter, work);
      blocked[i] = solid || (filter[0] == 0 && filter[1] == 0 && filter[2] == 0);
    }
  });
  return NowSeconds() - start;
}

Vec3 RandomPoint(std::mt19937& rng, const LevelModel& world) {
  Vec3 p;
  for (int k = 0; k < 3; k++) p[k] = std::uniform_real_distribution<float>(world.mins[k], world.maxs[k])(rng);
  return p;
}

std::vector<Segment> RandomSegments(int count) {
  std::mt19937 rng(12345);
  const LevelModel& world = level.models[0];
  std::vector<Segment> segments;
  segments.reserve(count);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), length(0.0f, 512.0f);
  while (static_cast<int>(segments.size()) < count) {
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
  return segments;
}

// A dump line: origin, unit direction, length, whether the end is in front of the origin's
// surface, and the reference's answer.
std::vector<Segment> ReadRayFile(const std::string& path) {
  std::vector<Segment> segments;
  FILE* f = fopen(path.c_str(), "r");
  if (!f) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    exit(1);
  }
  float o[3], d[3], length;
  int front, occluded;
  while (fscanf(f, "%f %f %f %f %f %f %f %d %d", &o[0], &o[1], &o[2], &d[0], &d[1], &d[2], &length, &front,
                &occluded) == 9) {
    Segment s;
    for (int k = 0; k < 3; k++) {
      s.start[k] = o[k];
      s.end[k] = o[k] + length * d[k];
    }
    s.referenceBlocked = occluded;
    segments.push_back(s);
  }
  fclose(f);
  return segments;
}

struct ReferenceRates {
  double one = 0, all = 0;  // M rays/s per thread
  int allThreads = 0;
};

// Runs the reference on the level, keeping its best rates; with dump, it writes count rays and its
// answers to rayFile.
bool RunReference(const std::string& program, const std::string& bsp, int count, const std::string& rayFile, bool dump,
                  ReferenceRates& rates) {
  std::string out = rayFile + ".log";
  std::string command = program + " " + bsp + " --light-like --packets 1 --threads 1,all --rays " +
                        std::to_string(count) + (dump ? " --dump " + std::to_string(count) + " " + rayFile : "") +
                        " > " + out + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    fprintf(stderr, "could not run %s\n", command.c_str());
    return false;
  }
  FILE* f = fopen(out.c_str(), "r");
  if (!f) return false;
  char line[1024];
  while (fgets(line, sizeof(line), f)) {
    int threads, runs;
    double best, rate, median, perThread;
    if (sscanf(line, "occ1 %d %d %lf %lf %lf %lf", &threads, &runs, &best, &rate, &median, &perThread) != 6) continue;
    if (threads == 1) {
      rates.one = std::max(rates.one, perThread);
    } else {
      rates.all = std::max(rates.all, perThread);
      rates.allThreads = threads;
    }
  }
  fclose(f);
  return rates.one > 0;
}

// The reference program beside the source tree: shared/bench/embree-rays in a parent directory.
std::string FindReference(const std::filesystem::path& source) {
  for (std::filesystem::path dir = std::filesystem::absolute(source); !dir.empty(); dir = dir.parent_path()) {
    std::filesystem::path script = dir / "shared/bench/embree-rays/build.sh";
    if (std::filesystem::exists(script)) {
      std::string output = "/tmp/zcomp-bench-reference.txt";
      std::string command = script.string() + " > " + output + " 2> /dev/null";
      if (std::system(command.c_str()) != 0) return "";
      FILE* f = fopen(output.c_str(), "r");
      char line[1024] = "";
      if (f) {
        if (!fgets(line, sizeof(line), f)) line[0] = 0;
        fclose(f);
      }
      std::filesystem::remove(output);
      std::string program = line;
      while (!program.empty() && (program.back() == '\n' || program.back() == '\r')) program.pop_back();
      return program;
    }
    if (dir == dir.parent_path()) break;
  }
  return "";
}

// Why two tracers disagree on a segment: what the segment does at our facets, measured without
// tolerances.
struct FacetCrossing {
  bool any = false;        // crosses a facet's plane strictly inside it
  bool nearStart = false;  // ... a facet whose plane is within a unit of the start
  bool nearEnd = false;    // ... or of the end
  bool edge = false;       // crosses a plane within 0.2 of the facet's edges, not inside it
  bool patch = false;      // a crossing or grazing facet belongs to a patch
  bool nearPatch = false;  // passes through a patch's bounding sphere
};

FacetCrossing CrossFacets(const Segment& s) {
  FacetCrossing c;
  Vec3 delta = VectorSubtract(s.end, s.start);
  for (int surface = 0; surface < level.numDrawSurfaces; surface++) {
    const OccluderSurface* o = SurfaceOccluder(surface);
    if (!o) continue;
    Vec3 v = VectorSubtract(o->origin, s.start);
    float along = DotProduct(v, delta) / DotProduct(delta, delta);
    along = std::clamp(along, 0.0f, 1.0f);
    if (VectorLength(VectorSubtract(o->origin, VectorMA(s.start, along, delta))) > o->radius + 1) continue;
    if (o->isPatch) c.nearPatch = true;
    for (const TraceFacet& f : o->facets) {
      if (f.numBoundaries < 3) continue;
      float d1 = DotProduct(s.start, f.plane.normal) - f.plane.dist;
      float d2 = DotProduct(s.end, f.plane.normal) - f.plane.dist;
      if ((d1 > 0) == (d2 > 0) || d1 == d2) continue;
      Vec3 p = VectorMA(s.start, d1 / (d1 - d2), delta);
      float outside = -1e30f;
      for (int b = 0; b < f.numBoundaries; b++)
        outside = std::max(outside, DotProduct(p, f.boundaries[b].normal) - f.boundaries[b].dist);
      if (outside > 0.2f) continue;
      if (outside > -0.2f) {
        c.edge = true;
      } else {
        c.any = true;
        if (std::fabs(d1) < 1) c.nearStart = true;
        if (std::fabs(d2) < 1) c.nearEnd = true;
      }
      if (o->isPatch) c.patch = true;
    }
  }
  return c;
}

const char* ClassifyDifference(const Segment& s, bool ours, RayWork& work) {
  FacetCrossing c = CrossFacets(s);
  if (c.edge) return "the ray grazes a facet edge (tolerances differ)";
  if (c.patch) return "a patch: its facets and the reference's tessellation differ";
  if (!ours) {
    if (c.nearStart) return "the ray starts within a unit of the surface it hits (our rule passes it)";
    if (c.nearEnd) return "the ray ends within a unit of the surface it hits (our rule passes it)";
    if (c.nearPatch) return "a patch: its facets and the reference's tessellation differ";
    return "unexplained: blocked for the reference only";
  }
  lightSettings.nosurf = true;
  RayResult r;
  TraceRay(s.start, s.end, r, false, work);
  lightSettings.nosurf = false;
  if (r.passSolid && !c.any) return "our tree's solid leaf where the reference finds no triangle";
  return "unexplained: blocked for us only";
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path self = std::filesystem::absolute(argv[0]).parent_path();
  std::string zcomp = (self / "../zcomp").string();
  std::filesystem::path source = self / "../..";
  std::string genmap = (source / "tools/genmap").string();
  std::string reference, rayFile;
  int rooms = 400, count = 2000000, threads = 0, rounds = 3;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--zcomp" && more) {
      zcomp = argv[++i];
    } else if (a == "--genmap" && more) {
      genmap = argv[++i];
    } else if (a == "--rooms" && more) {
      rooms = atoi(argv[++i]);
    } else if (a == "--rays" && more) {
      count = atoi(argv[++i]);
    } else if (a == "--reference" && more) {
      reference = argv[++i];
    } else if (a == "--rounds" && more) {
      rounds = std::max(1, atoi(argv[++i]));
    } else if (a == "--threads" && more) {
      threads = atoi(argv[++i]);
    } else if (a == "--ray-file" && more) {
      rayFile = argv[++i];
    } else {
      fprintf(stderr,
              "usage: %s [--zcomp PATH] [--genmap PATH] [--rooms N] [--rays N] [--threads N] [--rounds N] [--reference "
              "PROGRAM | "
              "--ray-file FILE]\n",
              argv[0]);
      return 1;
    }
  }
  BenchGame bench;
  const std::filesystem::path& game = bench.game();
  const std::filesystem::path& root = game.parent_path().parent_path();
  std::string map =
      bench.Generate(genmap, "level", "--rooms " + std::to_string(rooms) + " --ramps 2 --patches 1", zcomp);
  std::string bsp = (game / "maps/level.bsp").string();

  // Load the level as the lighting stage does, without its console chatter.
  double prepareSeconds = 0;
  Quietly([&] {
    settings.gamedir = game.string() + "/";
    MountDirectory(settings.gamedir);
    LoadShaderScripts(false);
    LoadBSPFile(bsp);
    ParseEntityText();
    CheckLevelReferences(bsp);
    double prepare = NowSeconds();
    PrepareTracing();
    prepareSeconds = NowSeconds() - prepare;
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
  printf(
      "level: %d surfaces, %ld triangles, %ld facets (%ld patches with %ld), %d leafs, %d nodes; tracer set up in "
      "%.3f s\n",
      level.numDrawSurfaces, triangles, facets, patches, patchFacets, level.numLeafs, level.numNodes, prepareSeconds);

  ReferenceRates rates;
  if (rayFile.empty()) {
    if (reference.empty()) reference = FindReference(source);
    if (!reference.empty()) {
      rayFile = (root / "rays.txt").string();
      if (!RunReference(reference, bsp, count, rayFile, true, rates)) return 1;
    }
  }
  std::vector<Segment> segments = rayFile.empty() ? RandomSegments(count) : ReadRayFile(rayFile);
  if (segments.empty()) {
    fprintf(stderr, "no rays\n");
    return 1;
  }
  const int rays = static_cast<int>(segments.size());
  // The reference's occluders include the patches.
  if (!rayFile.empty()) lightSettings.patchShadows = true;

  int cores = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  if (cores > MAX_THREADS) cores = MAX_THREADS;
  std::vector<uint8_t> blocked;    // our answers, one byte per ray
  TraceAll(segments, 1, blocked);  // warm up
  // In each round, after a run of the reference, the best of at least three runs and a second of
  // them at one thread, then at all: the runs at one count follow one another, as the reference
  // measures (a run at all threads just after a long one at one finds the other cores idle and
  // slow to wake). The best of the rounds counts, so that both see the machine's quiet moments.
  double one = 1e30, all = 1e30;
  for (int round = 0; round < rounds; round++) {
    if (round > 0 && !reference.empty() && !RunReference(reference, bsp, count, rayFile, false, rates)) return 1;
    for (int n : {1, cores}) {
      double& best = n == 1 ? one : all;
      double spent = 0;
      for (int repeat = 0; repeat < 50 && (repeat < 3 || spent < 1.0); repeat++) {
        double t = TraceAll(segments, n, blocked);
        best = std::min(best, t);
        spent += t;
      }
    }
  }
  long blockedCount = 0;
  for (uint8_t b : blocked) blockedCount += b;
  double perCore = rays / one, atAll = rays / all;
  printf("%d rays%s, %.1f%% blocked\n", rays, rayFile.empty() ? " (random segments)" : " (the reference's)",
         100.0 * blockedCount / rays);
  printf("ours:       1 thread %6.2f M rays/s; %2d threads %6.2f M rays/s per thread (scaling %.2f of linear)\n",
         perCore / 1e6, cores, atAll / cores / 1e6, atAll / (perCore * cores));
  if (rates.one > 0) {
    printf("reference:  1 thread %6.2f M rays/s; %2d threads %6.2f M rays/s per thread\n", rates.one, rates.allThreads,
           rates.all);
    printf("ratio ours / reference: %.2f at 1 thread, %.2f at %d threads\n", perCore / 1e6 / rates.one,
           atAll / cores / 1e6 / (rates.all > 0 ? rates.all : rates.one), cores);
  }

  if (segments[0].referenceBlocked >= 0) {
    std::map<std::string, long> causes;
    long differ = 0, oursOnly = 0;
    std::unique_ptr<RayWork> work = NewRayWork();
    for (int i = 0; i < rays; i++) {
      bool ours = blocked[i] != 0;
      if (ours == (segments[i].referenceBlocked != 0)) continue;
      differ++;
      oursOnly += ours;
      causes[ClassifyDifference(segments[i], ours, *work)]++;
    }
    printf("answers that differ: %ld of %d (%.4f%%); blocked for us only %ld, for the reference only %ld\n", differ,
           rays, 100.0 * differ / rays, oursOnly, differ - oursOnly);
    for (const auto& [cause, n] : causes) printf("  %8ld  %s\n", n, cause.c_str());
  }
  return 0;
}
