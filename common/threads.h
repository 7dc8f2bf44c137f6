// Worker threads for the heavy loops. A job runs one callable for every item 0 .. count - 1;
// the callable carries the job's context, and each worker may own a scratch object that it
// builds once and reuses for every item it runs. Items are handed out one at a time in
// increasing order under one lock, with a ten-step progress display and the run's seconds.
// Every worker has a 4 MB stack; with one thread the items run on the calling thread. The workers
// are started by the first job that needs them and wait for the next jobs (a job started from an
// item, or while another thread's job runs, starts threads of its own). A failed allocation on a
// worker ends the stage with "Out of memory: ..." instead of an abort.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

constexpr int MAX_THREADS = 64;

// What a job shows while it runs: nothing, or the name of its pass, the "%i..." step at each tenth
// of the items handed out and the seconds the run took, on one line:
//   TraceLtm: 0...1...2...3...4...5...6...7...8...9... (12 seconds)
// A run that goes on for more than a few seconds also says about how long it has left, between
// the steps: "3... (about 40 seconds left) 4...". The name, the steps and the seconds are each a
// message of their own, so a reader of the steps finds them as they always were.
struct Progress {
  Progress(bool show) : show(show) {}  // false: a quiet job; true: the steps without a name
  Progress(const char* pass) : pass(pass), show(pass != nullptr) {}
  const char* pass = nullptr;
  bool show = false;
};

// A run shows how long it has left once it has run this long, and again at every step or after
// kEstimateEverySeconds without one.
constexpr double kEstimateAfterSeconds = 3;
constexpr double kEstimateEverySeconds = 30;

// "about 40 seconds left" for a run that took elapsed seconds for done of its count items (the
// rest assumed to go as fast); empty when nothing is done yet or the rest is under a second.
std::string TimeLeftText(double elapsed, long long done, long long count);
// " (12 seconds)", " (1 second)": the figure after a run's steps.
std::string RunSecondsText(int seconds);

// The count actually used for a requested value: -1 means the processor count; everything
// is kept within 1..MAX_THREADS.
int ClampThreadCount(int requested);
// Decides the count when still -1 (processor count) and clamps it; prints "%i threads\n".
void SetDefaultThreadCount();

// The pieces the job templates below are made of; callers use RunWorkItems and
// RunWorkItemsInOrder.
namespace threads_internal {

// Seconds on a steady clock: what a run's estimates are measured with.
double SteadySeconds();

// The items of one job as the workers take them: the next position from one atomic counter, and,
// when the progress is shown, "%i..." at each tenth of the count and the time left, printed in
// order under a lock taken only when one of them is due.
// handOut, when given, lists the items in the order they are handed out (every item once);
// otherwise the items go in increasing order. workers is how many take items at once (the items
// handed out but not yet done); clock tells the time for the estimates.
class WorkQueue {
 public:
  WorkQueue(int count, Progress progress, const std::vector<int>* handOut, int workers = 1,
            double (*clock)() = SteadySeconds);
  // The next item, or -1 when all have been handed out.
  int Next();

 private:
  void ShowProgress(int position);
  void PrintTimeLeft(bool newStep, int position);
  std::mutex lock_;  // guards the printing
  std::atomic<int> next_{0};
  int count_ = 0;
  std::atomic<int> printedStep_{-1};
  bool progress_ = false;
  const std::vector<int>* handOut_ = nullptr;
  int workers_ = 1;
  double (*clock_)() = SteadySeconds;
  double start_ = 0;
  std::atomic<double> lastEstimate_{0};
};

// Decides the thread count when still -1, then runs worker(job, queue) on every worker thread
// (on the calling thread alone when there is one) and waits for them; with the progress shown,
// prints the pass's name first and its seconds after the steps.
void RunWorkers(int count, Progress progress, const std::vector<int>* handOut, void (*worker)(void*, WorkQueue&),
                void* job);

}  // namespace threads_internal

// Runs work(item, scratch) for every item, where scratch is what makeScratch() returned on the
// worker running the item: built there once before its first item, never shared between workers.
template <class MakeScratch, class Work>
void RunWorkItems(int count, Progress progress, MakeScratch makeScratch, Work work) {
  struct Job {
    MakeScratch& makeScratch;
    Work& work;
  } job{makeScratch, work};
  threads_internal::RunWorkers(
      count, progress, nullptr,
      [](void* p, threads_internal::WorkQueue& queue) {
        Job& j = *static_cast<Job*>(p);
        auto scratch = j.makeScratch();
        for (int item = queue.Next(); item != -1; item = queue.Next()) j.work(item, scratch);
      },
      &job);
}

// Runs work(item) for every item.
template <class Work>
void RunWorkItems(int count, Progress progress, Work work) {
  threads_internal::RunWorkers(
      count, progress, nullptr,
      [](void* p, threads_internal::WorkQueue& queue) {
        Work& w = *static_cast<Work*>(p);
        for (int item = queue.Next(); item != -1; item = queue.Next()) w(item);
      },
      &work);
}

// Results made out of order, taken in order: produce(item, scratch) makes each item's result on
// the workers (scratch as for RunWorkItems), and consume(item, std::move(result)) takes them one
// at a time in increasing item order, under one lock, each as soon as every item before it has
// been taken. A result waits in memory until then. The items are handed out in increasing order,
// or in the order handOut lists them (a permutation of 0 .. count - 1, which decides only which
// item runs when, never the order of consume).
template <class MakeScratch, class Produce, class Consume>
void RunWorkItemsInOrder(int count, Progress progress, MakeScratch makeScratch, Produce produce, Consume consume,
                         const std::vector<int>* handOut = nullptr) {
  using Scratch = decltype(makeScratch());
  using Result = std::decay_t<decltype(produce(0, std::declval<Scratch&>()))>;
  struct Job {
    MakeScratch& makeScratch;
    Produce& produce;
    Consume& consume;
    std::mutex lock{};  // guards finished and nextToConsume, and makes consume one at a time
    std::vector<std::optional<Result>> finished{};
    int nextToConsume = 0;
  } job{makeScratch, produce, consume};
  job.finished.resize(count > 0 ? static_cast<size_t>(count) : 0);
  threads_internal::RunWorkers(
      count, progress, handOut,
      [](void* p, threads_internal::WorkQueue& queue) {
        Job& j = *static_cast<Job*>(p);
        auto scratch = j.makeScratch();
        for (int item = queue.Next(); item != -1; item = queue.Next()) {
          Result result = j.produce(item, scratch);
          std::lock_guard<std::mutex> guard(j.lock);
          j.finished[static_cast<size_t>(item)].emplace(std::move(result));
          const int all = static_cast<int>(j.finished.size());
          while (j.nextToConsume < all && j.finished[static_cast<size_t>(j.nextToConsume)]) {
            std::optional<Result>& ready = j.finished[static_cast<size_t>(j.nextToConsume)];
            j.consume(j.nextToConsume, std::move(*ready));
            ready.reset();
            j.nextToConsume++;
          }
        }
      },
      &job);
}
