// Benchmark of the visibility stage's exact methods on generated inputs of real size (room grids,
// winding corridors, open halls with pillars: thousands of portals), against the reference flow
// of tests/vis/flowmodel.h run the way the stage ran before its flows had a window: one flow at a
// time in rank order, each waiting for every lower-ranked portal whose exact set it uses.
//
//   bench_vis [quick]     speed of the flow, scaling at 1, 2, 4 and all processors, extra pairs
//   bench_vis flow        only the speed of the flow
//   bench_vis windows     the schedule's window against waits and extra pairs
//
// Times are of the whole stage in this process (level and portal file read and written) unless
// a column says otherwise, the fastest of three runs. Efficiency at n threads is T1 / (n x Tn) within one run; the
// machine is shared, so the load average is printed at the start and the end.
// Each input's scaling rows end with what stands in the way of an efficiency of 0.85 at all
// threads: the part of the stage that runs on one thread, the threaded passes, or the machine.
#include "vis/vis.h"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchsupport.h"
#include "common/console.h"
#include "common/levelfile.h"
#include "common/settings.h"
#include "common/state.h"
#include "common/threads.h"
#include "tests/support/visgen.h"
#include "tests/vis/flowmodel.h"
#include "vis/merge.h"
#include "vis/portals.h"
#include "vis/schedule.h"
#include "vis/visdata.h"
#include "vis/visstats.h"

namespace {

// Discards the stage's messages so they don't break up the results table, which main writes with
// WriteConsole.
void Quiet(int, const char*) {}
void NoClose() {}

struct Input {
  std::string name;
  visgen::BoxWorld world;
};

struct Mode {
  const char* name;
  bool passages;
};

struct Outcome {
  double seconds = 0;          // the whole stage
  double flowSeconds = 0;      // the passages and flows
  double parallelSeconds = 0;  // the passes that run on the worker threads: might-see, passages, flows
  double waitSeconds = 0;      // summed over the threads
  std::vector<unsigned char> lump;
  bool rowsAgree = true;  // every run measured gave these rows
};

std::vector<unsigned char> VisLump() { return {level.visBytes.begin(), level.visBytes.begin() + level.numVisBytes}; }

Outcome RunStage(const std::string& dir, const Input& in, const Mode& mode, int threads, FlowSchedule schedule) {
  ResetAllState();
  in.world.Write(dir, "bench");
  flowSchedule = schedule;
  std::vector<std::string> args{"-vis", "-saveprt", "-threads", std::to_string(threads)};
  if (!mode.passages) args.push_back("-nopassage");
  args.push_back(dir + "/bench.bsp");
  Outcome out;
  double start = NowSeconds();
  RunVisStage(args);
  out.seconds = NowSeconds() - start;
  out.flowSeconds = visstats.flowSeconds + visstats.passageSeconds;
  out.parallelSeconds = visstats.mightSeeSeconds + out.flowSeconds;
  out.waitSeconds = static_cast<double>(visstats.flowWaitNanoseconds.load()) * 1e-9;
  out.lump = VisLump();
  return out;
}

// The reference: the stage's steps with the reference might-see pass, passage builder and flow, the flows
// handed out in rank order and waiting for lower ranks.
void ReferenceFlow(int k, bool passages, std::atomic<long long>& waitNanoseconds, flowmodel::Levels& levels) {
  VisPortal& p = visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(k)])];
  if (!p.removed) flowmodel::Flow(k, passages, k, &waitNanoseconds, visdata.Vis(visdata.Index(&p)), levels);
  p.status.store(STATUS_DONE, std::memory_order_release);
  p.status.notify_all();
}

Outcome RunReference(const std::string& dir, const Input& in, const Mode& mode, int threads) {
  ResetAllState();
  in.world.Write(dir, "bench");
  settings.numthreads = threads;
  std::atomic<long long> waitNanoseconds{0};
  Outcome out;
  double start = NowSeconds();
  std::string path = dir + "/bench.bsp";
  LoadBSPFile(path);
  LoadPortals(dir + "/bench.prt", false);
  double parallelStart = NowSeconds();
  RunWorkItems(visdata.NumDirected(), false, flowmodel::MightSee);
  SortPortalsByMightSee();
  double flowStart = NowSeconds();
  if (mode.passages) {
    RunWorkItems(visdata.NumDirected(), false, [](int k) {
      visdata.portals[static_cast<size_t>(visdata.sorted[static_cast<size_t>(k)])].passages = flowmodel::Passages(k);
    });
  }
  RunWorkItems(
      visdata.NumDirected(), false, [] { return flowmodel::Levels{}; },
      [&](int k, flowmodel::Levels& levels) { ReferenceFlow(k, mode.passages, waitNanoseconds, levels); });
  out.flowSeconds = NowSeconds() - flowStart;
  out.parallelSeconds = NowSeconds() - parallelStart;
  BuildClusterRows();
  level.numVisBytes = static_cast<int>(visdata.visdatasize);
  WriteBSPFile(path);
  out.seconds = NowSeconds() - start;
  out.waitSeconds = static_cast<double>(waitNanoseconds.load()) * 1e-9;
  out.lump = VisLump();
  return out;
}

// Of several runs the fastest: the machine is shared, and other work only ever slows a run down.
Outcome Fastest(const Outcome& a, const Outcome& b) {
  Outcome o = a.seconds <= b.seconds ? a : b;
  o.flowSeconds = std::min(a.flowSeconds, b.flowSeconds);
  o.parallelSeconds = std::min(a.parallelSeconds, b.parallelSeconds);
  o.waitSeconds = std::min(a.waitSeconds, b.waitSeconds);
  o.rowsAgree = a.rowsAgree && b.rowsAgree && a.lump == b.lump;
  return o;
}

constexpr int kRepeats = 3;  // runs of every measurement, taken alternately; the fastest counts

long long VisiblePairs(const std::vector<unsigned char>& lump) {
  long long n = 0;
  for (size_t i = 8; i < lump.size(); i++) n += std::popcount(static_cast<unsigned>(lump[i]));
  return n;
}

// Pairs visible in a but not in b.
long long PairsOnlyIn(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  long long n = 0;
  for (size_t i = 8; i < a.size() && i < b.size(); i++) n += std::popcount(static_cast<unsigned>(a[i] & ~b[i] & 0xff));
  return n;
}

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof(buf), format, args);
  va_end(args);
  WriteConsole(buf);
}

// A pass of pure arithmetic on the worker threads: what the machine gives right now.
void ArithmeticItem(int item, std::atomic<long long>& sink) {
  float x = static_cast<float>(item) * 1e-3f + 1.0f;
  for (int k = 0; k < 2000000; k++) x = x * 0.9999999f + 1e-7f;
  sink.fetch_add(static_cast<long long>(x), std::memory_order_relaxed);
}

double MachineEfficiency(int threads) {
  std::atomic<long long> sink{0};
  auto run = [&sink](int n) {
    settings.numthreads = n;
    double start = NowSeconds();
    RunWorkItems(4 * ClampThreadCount(-1), false, [&sink](int item) { ArithmeticItem(item, sink); });
    return NowSeconds() - start;
  };
  double one = run(1);
  double many = run(threads);
  settings.numthreads = -1;
  return one / (threads * many);
}

std::vector<Input> Inputs(bool quick) {
  std::vector<Input> inputs;
  if (quick) {
    inputs.push_back({"grid 16x16", visgen::RoomGrid(16, 16)});
    inputs.push_back({"corridor 600/3", visgen::WindingCorridor(600, 3, true)});
    inputs.push_back({"hall 20x20", visgen::OpenHall(20, 20, 3)});
    return inputs;
  }
  inputs.push_back({"grid 40x40", visgen::RoomGrid(40, 40)});
  inputs.push_back({"corridor 1500/3", visgen::WindingCorridor(1500, 3, true)});
  inputs.push_back({"corridor 2000/40", visgen::WindingCorridor(2000, 40, true)});
  inputs.push_back({"hall 32x32", visgen::OpenHall(32, 32, 3)});
  inputs.push_back({"hall 40x40", visgen::OpenHall(40, 40, 4)});
  return inputs;
}

const Mode kModes[] = {{"passage", true}, {"-nopassage", false}};

// The efficiency the stage should reach at every thread count.
constexpr double kEfficiencyGoal = 0.85;

void MainTables(const std::string& dir, bool quick, bool flowOnly) {
  int all = ClampThreadCount(-1);
  const std::vector<int> counts{1, 2, 4, all};
  const FlowSchedule sequential{0};
  std::vector<Input> inputs = Inputs(quick);

  Line("Flow speed, same schedule (each flow uses the exact sets of all lower ranks), 1 thread:\n");
  Line("%-17s %-10s %8s %9s %9s %8s %9s %8s  %s\n", "input", "method", "records", "ref (s)", "new (s)", "speedup",
       "ref flow", "new flow", "rows");
  std::vector<std::vector<Outcome>> reference1(inputs.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    for (const Mode& mode : kModes) {
      Outcome ref = RunReference(dir, inputs[i], mode, 1);
      Outcome now = RunStage(dir, inputs[i], mode, 1, sequential);
      for (int r = 1; r < kRepeats; r++) {
        ref = Fastest(ref, RunReference(dir, inputs[i], mode, 1));
        now = Fastest(now, RunStage(dir, inputs[i], mode, 1, sequential));
      }
      Line("%-17s %-10s %8zu %9.3f %9.3f %7.2fx %8.3fs %7.3fs  %s\n", inputs[i].name.c_str(), mode.name,
           inputs[i].world.openings().size(), ref.seconds, now.seconds, ref.seconds / now.seconds, ref.flowSeconds,
           now.flowSeconds, ref.rowsAgree && now.rowsAgree && ref.lump == now.lump ? "identical" : "DIFFERENT");
      reference1[i].push_back(ref);
    }
  }

  if (flowOnly) return;
  const double machine = MachineEfficiency(all);
  Line("\nScaling: before (reference flow, rank rule with waits) and now (window of %d ranks).\n", DEFAULT_FLOW_WINDOW);
  Line("Times in seconds; E n = efficiency at n threads; waited = thread-seconds spent waiting.\n");
  Line(
      "After 'all (s)', at all threads: E pass = efficiency of the threaded passes alone (might-see,\n"
      "passages, flows); rest = seconds of the rest (reading, writing, sorting, rows).\n");
  Line("%-17s %-10s %-7s %8s %6s %6s %6s %9s %7s %8s %9s\n", "input", "method", "", "1 thr", "E 2", "E 4", "E all",
       "all (s)", "E pass", "rest (s)", "waited");
  for (size_t i = 0; i < inputs.size(); i++) {
    int m = 0;
    for (const Mode& mode : kModes) {
      std::vector<Outcome> before{reference1[i][static_cast<size_t>(m++)]};
      std::vector<Outcome> after;
      for (int t : counts) {
        if (t > 1) {
          Outcome o = RunReference(dir, inputs[i], mode, t);
          for (int r = 1; r < kRepeats; r++) o = Fastest(o, RunReference(dir, inputs[i], mode, t));
          before.push_back(o);
        }
        Outcome o = RunStage(dir, inputs[i], mode, t, FlowSchedule{});
        for (int r = 1; r < kRepeats; r++) o = Fastest(o, RunStage(dir, inputs[i], mode, t, FlowSchedule{}));
        after.push_back(o);
      }
      bool same = true;
      for (const Outcome& o : after) same = same && o.rowsAgree && o.lump == after[0].lump;
      for (int row = 0; row < 2; row++) {
        const std::vector<Outcome>& o = row ? after : before;
        Line("%-17s %-10s %-7s %8.3f", row ? "" : inputs[i].name.c_str(), row ? "" : mode.name, row ? "now" : "before",
             o[0].seconds);
        for (size_t k = 1; k < counts.size(); k++) Line(" %6.2f", o[0].seconds / (counts[k] * o[k].seconds));
        Line(" %9.3f %7.2f %8.3f %9s\n", o.back().seconds,
             o[0].parallelSeconds / (counts.back() * o.back().parallelSeconds),
             o.back().seconds - o.back().parallelSeconds,
             (std::to_string(o.back().waitSeconds).substr(0, 6) + (row && !same ? " DIFFERENT ROWS" : "")).c_str());
      }
      // What stands in the way of the efficiency goal at all threads: the rest of the stage that
      // runs on one thread (with the passes scaling perfectly, E all could be no more than `cap`),
      // or the threaded passes themselves, against what the machine gives for pure arithmetic.
      {
        const Outcome& one = after[0];
        const Outcome& many = after.back();
        double cap = one.seconds / (counts.back() * (many.seconds - many.parallelSeconds) + one.parallelSeconds);
        double pass = one.parallelSeconds / (counts.back() * many.parallelSeconds);
        double efficiency = one.seconds / (counts.back() * many.seconds);
        const bool restShort = cap < kEfficiencyGoal, passShort = pass < kEfficiencyGoal * machine;
        const char* limit = restShort && passShort         ? "the one-thread rest of the stage and the threaded passes"
                            : restShort                    ? "the one-thread rest of the stage"
                            : passShort                    ? "the threaded passes (their last items and waits)"
                            : efficiency < kEfficiencyGoal ? "the machine: pure arithmetic scales no better now"
                                                           : "nothing: the goal is met";
        Line(
            "%-17s %-10s %-7s in the way at %d threads: %s (rest %.0f%% of the %d-thread time, caps E at %.2f; E pass "
            "%.2f against the machine's %.2f)\n",
            "", "", "", counts.back(), limit, 100.0 * (many.seconds - many.parallelSeconds) / many.seconds,
            counts.back(), cap, pass, machine);
      }
      long long pairs = VisiblePairs(before[0].lump);
      long long extra = PairsOnlyIn(after[0].lump, before[0].lump);
      long long lost = PairsOnlyIn(before[0].lump, after[0].lump);
      Line("%-17s %-10s %-7s visible pairs %lld, +%lld with the window (%.3f%%)%s\n", "", "", "", pairs, extra,
           pairs ? 100.0 * static_cast<double>(extra) / static_cast<double>(pairs) : 0.0, lost ? " LOST PAIRS" : "");
    }
  }
}

void WindowTable(const std::string& dir) {
  int all = ClampThreadCount(-1);
  std::vector<Input> inputs;
  inputs.push_back({"grid 40x40", visgen::RoomGrid(40, 40)});
  inputs.push_back({"hall 32x32", visgen::OpenHall(32, 32, 3)});
  inputs.push_back({"hall 40x40", visgen::OpenHall(40, 40, 4)});
  const Mode& mode = kModes[0];
  Line(
      "Window (passage flow): extra pairs against the sequential rule, 1-thread and %d-thread flow time\n"
      "(passages and flows), efficiency of the flow, thread-seconds waited at %d threads.\n",
      all, all);
  Line("%-17s %6s %10s %9s %9s %7s %9s\n", "input", "window", "extra %", "flow 1", "flow all", "E all", "waited");
  for (const Input& in : inputs) {
    Outcome sequential = RunStage(dir, in, mode, 1, FlowSchedule{0});
    long long pairs = VisiblePairs(sequential.lump);
    for (int window : {0, 16, 32, 48, 64, 96, 128, 256}) {
      Outcome one = RunStage(dir, in, mode, 1, FlowSchedule{window});
      Outcome many = RunStage(dir, in, mode, all, FlowSchedule{window});
      long long extra = PairsOnlyIn(one.lump, sequential.lump);
      Line("%-17s %6d %9.3f%% %8.3fs %8.3fs %7.2f %9.3f%s\n", in.name.c_str(), window,
           100.0 * static_cast<double>(extra) / static_cast<double>(pairs), one.flowSeconds, many.flowSeconds,
           one.flowSeconds / (all * many.flowSeconds), many.waitSeconds,
           one.lump == many.lump ? "" : " DIFFERENT ROWS");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  std::string dir = (std::filesystem::temp_directory_path() / ("zcomp-bench-vis-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  SetMessageSink(MessageSink{Quiet, NoClose});
  int all = ClampThreadCount(-1);
  Line("processors %d, load average at start: %s; a pass of pure arithmetic runs at efficiency %.2f on %d threads\n\n",
       all, LoadAverage().c_str(), MachineEfficiency(all), all);
  if (what == "windows")
    WindowTable(dir);
  else
    MainTables(dir, what == "quick", what == "flow");
  Line("\nload average at the end: %s; pure arithmetic at efficiency %.2f on %d threads\n", LoadAverage().c_str(),
       MachineEfficiency(all), all);
  std::filesystem::remove_all(dir);
  return 0;
}
