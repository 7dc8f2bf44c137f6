// How the stages that share their passes out scale: the zcomp binary run on generated levels,
//   1. the exact visibility at 1, 2 and all threads on levels of about 4,000 clusters (a room grid,
//      an open hall with pillars): efficiency T1 / (n x Tn), goal 0.85 at all threads;
//   2. R ranks x (all / R) threads under mpirun against one process with the same total of threads
//      (-vis, -vis -nopassage, -light, -vlight): the overhead of the distribution, goal under 10%;
//   3. the lighting stage at 1, 2 and all threads.
//
//   bench_scaling [quick] [path/to/zcomp [path/to/genmap]]
//
// quick uses smaller levels. Every figure is the fastest of two runs of the whole process (mpirun
// included), since the machine is shared; the load average is printed at the start and the end,
// with the efficiency at all threads of a loop that only computes: what the machine itself
// allows at the time (other work on it, a lower clock with every core busy), the ceiling of
// every efficiency below.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "common/threads.h"
#include "tests/support/mpirun.h"
#include "tests/support/visgen.h"

namespace {

constexpr int kRepeats = 2;

struct Level {
  std::string name;
  std::string dir;   // where the level is
  std::string base;  // the level without extension
  std::vector<unsigned char> bsp, prt;
};

std::vector<unsigned char> Read(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  std::vector<unsigned char> bytes;
  if (!f) return bytes;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

void Write(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

Level Keep(const std::string& name, const std::string& dir, const std::string& base) {
  return {name, dir, base, Read(base + ".bsp"), Read(base + ".prt")};
}

// Runs the command quietly in dir; its wall seconds, or -1 when it failed.
double Run(const std::vector<std::string>& command, const std::string& dir) {
  std::vector<std::string> copies = command;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  double start = NowSeconds();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = NowSeconds() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The stage on a fresh copy of the level: the fastest of the runs, and the level it wrote.
struct Timed {
  double seconds = -1;
  std::vector<unsigned char> bsp;
};

Timed Stage(const std::string& zcomp, const Level& level, const std::vector<std::string>& stage, int threads,
            int ranks) {
  Timed best;
  for (int r = 0; r < kRepeats; r++) {
    Write(level.base + ".bsp", level.bsp);
    Write(level.base + ".prt", level.prt);
    std::vector<std::string> command;
    if (ranks > 0) command = LocalMpirun(ranks);
    command.push_back(zcomp);
    if (ranks > 0) command.push_back("-mpi");
    command.insert(command.end(), stage.begin(), stage.end());
    command.insert(command.end(), {"-threads", std::to_string(threads), level.base});
    double s = Run(command, level.dir);
    if (s < 0) {
      fprintf(stderr, "failed: %s ... on %s\n", command[0].c_str(), level.name.c_str());
      return best;
    }
    if (best.seconds < 0 || s < best.seconds) best.seconds = s;
    best.bsp = Read(level.base + ".bsp");
  }
  return best;
}

std::string Joined(const std::vector<std::string>& stage) {
  std::string s;
  for (const std::string& a : stage) s += (s.empty() ? "" : " ") + a;
  return s;
}

void Efficiency(const std::string& zcomp, const Level& level, const std::vector<std::string>& stage, int all) {
  const std::vector<int> counts = {1, 2, all};
  std::vector<Timed> t;
  for (int n : counts) t.push_back(Stage(zcomp, level, stage, n, 0));
  bool same = true;
  for (const Timed& x : t) same = same && x.bsp == t[0].bsp;
  printf("%-18s %-20s %8.2f", level.name.c_str(), Joined(stage).c_str(), t[0].seconds);
  for (size_t i = 1; i < counts.size(); i++) printf(" %7.2f", t[0].seconds / (counts[i] * t[i].seconds));
  printf(" %8.2f%s\n", t.back().seconds, same ? "" : "  DIFFERENT BYTES");
  fflush(stdout);
}

void Overhead(const std::string& zcomp, const Level& level, const std::vector<std::string>& stage, int all) {
  for (int ranks : {2, 3}) {
    const int threads = std::max(1, all / ranks);
    Timed one = Stage(zcomp, level, stage, ranks * threads, 0);
    Timed many = Stage(zcomp, level, stage, threads, ranks);
    printf("%-18s %-20s %2d x %-3d %8.2f %8.2f %+7.1f%%%s\n", level.name.c_str(), Joined(stage).c_str(), ranks, threads,
           one.seconds, many.seconds, 100.0 * (many.seconds / one.seconds - 1.0),
           one.bsp == many.bsp ? "" : "  DIFFERENT BYTES");
    fflush(stdout);
  }
}

volatile double g_computed = 0;  // where the arithmetic's results go, so that it is done

// Seconds for threads workers to share a fixed amount of arithmetic that touches no memory.
double ComputeSeconds(int threads) {
  constexpr long kSteps = 1L << 31;
  std::vector<double> results(static_cast<size_t>(threads));
  double start = NowSeconds();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&results, t, threads] {
      double x = 1.0;
      for (long i = 0; i < kSteps / threads; i++) x = x * 1.0000001 + 1e-9;
      results[static_cast<size_t>(t)] = x;
    });
  }
  for (std::thread& w : workers) w.join();
  double seconds = NowSeconds() - start;
  for (double r : results) g_computed = g_computed + r;
  return seconds;
}

// The efficiency at all threads of the arithmetic alone, the fastest of two runs each.
double MachineCeiling(int all) {
  double one = std::min(ComputeSeconds(1), ComputeSeconds(1));
  double many = std::min(ComputeSeconds(all), ComputeSeconds(all));
  return one / (all * many);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && strcmp(argv[1], "quick") == 0;
  std::vector<char*> rest = {argv[0]};
  for (int i = quick ? 2 : 1; i < argc; i++) rest.push_back(argv[i]);
  GeneratedLevelArgs args = ReadGeneratedLevelArgs(static_cast<int>(rest.size()), rest.data(), 0);
  const int all = ClampThreadCount(-1);
  printf("processors %d, load average at the start %s, arithmetic alone at %d threads: efficiency %.2f\n\n", all,
         LoadAverage().c_str(), all, MachineCeiling(all));
  BenchGame game;
  const std::string maps = (game.game() / "maps").string();
  // The visibility inputs: a room grid and an open hall of boxes, about 4,000 clusters each.
  const int side = quick ? 30 : 63;
  visgen::RoomGrid(side, side).Write(maps, "grid");
  visgen::OpenHall(side, side, 4).Write(maps, "hall");
  std::vector<Level> vis = {Keep("grid " + std::to_string(side) + "x" + std::to_string(side), maps, maps + "/grid"),
                            Keep("hall " + std::to_string(side) + "x" + std::to_string(side), maps, maps + "/hall")};
  const int rooms = quick ? 36 : 144;
  game.Generate(args.genmap, "lit", "--rooms " + std::to_string(rooms) + " --lights 2 --sky --lamps --patches 1",
                args.zcomp);
  Level lit = Keep("genmap " + std::to_string(rooms) + " rooms", maps, maps + "/lit");

  printf("Exact visibility, one process: seconds at 1 thread, efficiency at 2 and %d threads, seconds at %d\n", all,
         all);
  printf("%-18s %-20s %8s %7s %7s %8s\n", "level", "stage", "1 thr", "E 2", "E all", "all (s)");
  for (const Level& level : vis) {
    Efficiency(args.zcomp, level, {"-vis", "-saveprt"}, all);
    Efficiency(args.zcomp, level, {"-vis", "-saveprt", "-nopassage"}, all);
  }
  printf("\nLighting, one process:\n");
  Efficiency(args.zcomp, lit, {"-light"}, all);
  Efficiency(args.zcomp, lit, {"-vlight"}, all);

  printf("\nRanks x threads under mpirun against one process with as many threads (overhead goal: under 10%%):\n");
  printf("%-18s %-20s %-8s %8s %8s %8s\n", "level", "stage", "ranks", "one (s)", "mpi (s)", "overhead");
  for (const Level& level : vis) {
    Overhead(args.zcomp, level, {"-vis", "-saveprt"}, all);
    Overhead(args.zcomp, level, {"-vis", "-saveprt", "-nopassage"}, all);
  }
  Overhead(args.zcomp, lit, {"-light"}, all);
  Overhead(args.zcomp, lit, {"-vlight"}, all);
  printf("\nload average at the end %s, arithmetic alone at %d threads: efficiency %.2f\n", LoadAverage().c_str(), all,
         MachineCeiling(all));
  return 0;
}
