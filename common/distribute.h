// Distributed runs: with -mpi under mpirun, the jobs of the worker threads (common/threads.h) run
// on every rank of the MPI job at once. Every rank runs the same stage on the same inputs and
// takes items from rank 0, which hands them out in the order a single process would and prints
// the progress; each item runs once, on one rank, and its result travels as bytes to rank 0,
// which passes it on to every other rank. Every rank applies every result in item order, so after
// each job all ranks hold the same state as one process would. Only rank 0 writes outputs.
//
// The ranks check at their first job that they run the same program on the same inputs (the
// options, the level and portal files and every game file read so far). A control thread on every
// rank keeps the ranks in touch: a rank that fails sends its error to rank 0, which ends the run
// naming it; one that stops answering for the timeout ends the run the same way. A rank accepts
// messages only from the ranks of its own MPI job, and checks every message (type, job, item
// numbers in range and handed to the sender, sizes) before it uses it.
//
// Without -mpi, or with one rank, nothing of this runs: the jobs are the thread pool's.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/itembytes.h"
#include "common/threads.h"

constexpr double DEFAULT_RANK_TIMEOUT_SECONDS = 60.0;

// The process start-up with -mpi: starts this rank of the MPI job; options are the command line
// that every rank must share. A rank other than 0 prints nothing from then on except its errors.
void StartDistributedRun(const std::vector<std::string>& options, double timeoutSeconds);
// The end of a distributed run, after the stage and its outputs: every rank calls it last.
void FinishDistributedRun();
// Whether -mpi started the MPI job, and whether the jobs run on several ranks.
bool DistributedRunStarted();
bool DistributedJobs();
// Whether this process writes the stage's outputs: rank 0 of a distributed run, or any process
// without -mpi.
bool WritesOutputs();
int ThisRank();
int NumRanks();

// The inputs the ranks must agree on, noted as they are read (nothing is kept without -mpi).
void NoteInputFile(const std::string& path);
void NoteInputBytes(const std::string& name, const void* data, size_t size);

// A 64-bit digest of bytes (FNV-1a), for comparing inputs between ranks.
unsigned long long DigestBytes(const void* data, size_t size, unsigned long long digest = 14695981039346656037ull);

namespace distribute_internal {

// What a worker thread takes its items from and gives their results to.
class ItemFeed {
 public:
  virtual ~ItemFeed() = default;
  // The next item for this rank, or -1 when there are no more.
  virtual int Next() = 0;
  virtual void Finished(int item, std::vector<unsigned char>&& bytes) = 0;
};

struct RankJob {
  Progress progress;  // its pass names the job in messages too
  int count;
  const std::vector<int>* handOut;  // hand-out order, or null for increasing order
  bool applyOwn;                    // the rank that made a result applies it too (in item order)
  void* job;
  void (*worker)(void* job, ItemFeed& feed);
  // Puts a result in place; false when its bytes are not what the pass writes.
  bool (*apply)(void* job, int item, ByteReader& bytes);
};

void RunRankJob(const RankJob& job);

}  // namespace distribute_internal

// RunWorkItems over the ranks. work(item, scratch) writes what belongs to the item, as for the
// thread pool; on a distributed run pack(item, scratch, ByteWriter&) then writes it out, and
// unpack(item, ByteReader&) -> bool puts it in place on every other rank.
template <class MakeScratch, class Work, class Pack, class Unpack>
void RunSharedWorkItems(int count, Progress progress, MakeScratch makeScratch, Work work, Pack pack, Unpack unpack) {
  if (!DistributedJobs()) {
    RunWorkItems(count, progress, makeScratch, work);
    return;
  }
  struct Job {
    MakeScratch& makeScratch;
    Work& work;
    Pack& pack;
    Unpack& unpack;
  } job{makeScratch, work, pack, unpack};
  distribute_internal::RankJob rankJob{
      progress,
      count,
      nullptr,
      false,
      &job,
      [](void* p, distribute_internal::ItemFeed& feed) {
        Job& j = *static_cast<Job*>(p);
        auto scratch = j.makeScratch();
        for (int item = feed.Next(); item != -1; item = feed.Next()) {
          j.work(item, scratch);
          std::vector<unsigned char> bytes;
          ByteWriter writer(bytes);
          j.pack(item, scratch, writer);
          feed.Finished(item, std::move(bytes));
        }
      },
      [](void* p, int item, ByteReader& bytes) -> bool { return static_cast<Job*>(p)->unpack(item, bytes); }};
  distribute_internal::RunRankJob(rankJob);
}

// RunWorkItemsInOrder over the ranks: produce(item, scratch) makes a result on some rank; on a
// distributed run encode(result, ByteWriter&) writes it out and decode(ByteReader&, Result&) ->
// bool reads it back on every rank, where consume(item, std::move(result)) takes the results in
// increasing item order.
template <class MakeScratch, class Produce, class Consume, class Encode, class Decode>
void RunWorkItemsInOrderOnRanks(int count, Progress progress, MakeScratch makeScratch, Produce produce, Consume consume,
                                Encode encode, Decode decode, const std::vector<int>* handOut = nullptr) {
  if (!DistributedJobs()) {
    RunWorkItemsInOrder(count, progress, makeScratch, produce, consume, handOut);
    return;
  }
  using Scratch = decltype(makeScratch());
  using Result = std::decay_t<decltype(produce(0, std::declval<Scratch&>()))>;
  struct Job {
    MakeScratch& makeScratch;
    Produce& produce;
    Consume& consume;
    Encode& encode;
    Decode& decode;
  } job{makeScratch, produce, consume, encode, decode};
  distribute_internal::RankJob rankJob{progress,
                                       count,
                                       handOut,
                                       true,
                                       &job,
                                       [](void* p, distribute_internal::ItemFeed& feed) {
                                         Job& j = *static_cast<Job*>(p);
                                         auto scratch = j.makeScratch();
                                         for (int item = feed.Next(); item != -1; item = feed.Next()) {
                                           Result result = j.produce(item, scratch);
                                           std::vector<unsigned char> bytes;
                                           ByteWriter writer(bytes);
                                           j.encode(result, writer);
                                           feed.Finished(item, std::move(bytes));
                                         }
                                       },
                                       [](void* p, int item, ByteReader& bytes) -> bool {
                                         Job& j = *static_cast<Job*>(p);
                                         Result result{};
                                         if (!j.decode(bytes, result)) return false;
                                         j.consume(item, std::move(result));
                                         return true;
                                       }};
  distribute_internal::RunRankJob(rankJob);
}
