#include "common/distribute.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "common/console.h"
#include "common/files.h"
#include "common/mpi/ranks.h"
#include "common/report.h"
#include "common/settings.h"
#include "common/state.h"

namespace {

using distribute_internal::ItemFeed;
using distribute_internal::RankJob;
using Bytes = std::vector<unsigned char>;

// What a message is; the first byte of every message.
enum MessageType : uint8_t {
  MESSAGE_HELLO = 1,  // worker -> 0: the digests of program, options and inputs
  MESSAGE_AGREE,      // 0 -> worker: the inputs agree, the first job may start
  MESSAGE_REQUEST,    // worker -> 0: items wanted
  MESSAGE_ITEMS,      // 0 -> worker: items to run (none: no more in this job)
  MESSAGE_RESULT,     // worker -> 0: an item's result
  MESSAGE_SHARE,      // 0 -> worker: a result made elsewhere
  MESSAGE_BEAT,       // either way, on the control channel: still here
  MESSAGE_TEXT,       // worker -> 0, control: a message printed by an item
  MESSAGE_FAILED,     // worker -> 0, control: the rank's fatal error
  MESSAGE_STOP,       // 0 -> worker, control: the run has failed on rank 0
  MESSAGE_BYE,        // worker -> 0, control: done, no more keep-alives
};

constexpr int kMaxItemsPerRequest = 1 << 16;
constexpr auto kBeatInterval = std::chrono::milliseconds(50);
constexpr long long kBeatMs = 50;
constexpr auto kControlPoll = std::chrono::milliseconds(20);
constexpr size_t kWorkerStackBytes = 4 * 1024 * 1024;

struct Input {
  std::string name;
  unsigned long long digest = 0;
  unsigned long long size = 0;
};

struct Distribution {
  bool started = false;
  int rank = 0;
  int ranks = 1;
  std::vector<std::string> hosts;
  double timeout = DEFAULT_RANK_TIMEOUT_SECONDS;
  std::vector<std::string> options;
  std::mutex inputLock;
  std::vector<Input> inputs;
  bool checked = false;
  uint32_t jobSerial = 0;
  // Work messages of the next job that came while this rank was finishing the last one.
  std::deque<std::pair<int, Bytes>> held;
  MessageSink previousSink{};
  std::thread control;
  std::thread watchdog;
  std::atomic<bool> stopControl{false};
  std::unique_ptr<std::atomic<long long>[]> lastHeard;  // milliseconds of the steady clock, by rank
  std::unique_ptr<std::atomic<bool>[]> finished;        // said bye
  // A rank other than 0 prints its own error only when rank 0 cannot: when rank 0 is what failed.
  std::atomic<bool> printErrorsHere{false};
  // For the signal handler: "rank N on HOST" of every rank, made at the start.
  std::vector<std::string> names;
};

Distribution& dist = *new Distribution;  // never destroyed: the control thread and the fatal path use it

// Set while a worker thread of a rank other than 0 runs an item: what it prints goes to rank 0.
thread_local bool t_inItem = false;

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const char* HostOf(int rank) {
  if (rank >= 0 && static_cast<size_t>(rank) < dist.hosts.size()) return dist.hosts[static_cast<size_t>(rank)].c_str();
  return "an unknown host";
}

Bytes Message(MessageType type, uint32_t job, int32_t item) {
  Bytes bytes;
  ByteWriter w(bytes);
  w.Put(static_cast<uint8_t>(type));
  w.Put(job);
  w.Put(item);
  return bytes;
}

struct Header {
  uint8_t type = 0;
  uint32_t job = 0;
  int32_t item = 0;
};

bool ReadHeader(ByteReader& r, Header& h) { return r.Get(h.type) && r.Get(h.job) && r.Get(h.item); }

[[noreturn]] void BadMessage(int from, const char* what) {
  FatalError("rank %d on %s sent a message that is not part of this run (%s): the ranks do not run the same program",
             from, HostOf(from), what);
}

// ---- the console of the ranks ----

void WorkerSend(int level, const char* text) {
  if (level == MSG_ERROR) {
    Bytes m = Message(MESSAGE_FAILED, 0, 0);
    ByteWriter w(m);
    w.PutArray(text, strlen(text));
    // Without waiting on a rank 0 that may be gone: the message gets a second to leave.
    bool sent = false;
    for (int i = 0; i < 100 && !sent; i++) {
      sent = SendToRankIfFree(0, RANK_CHANNEL_CONTROL, Bytes(m));
      if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (sent && !dist.printErrorsHere.load()) return;
    std::string line = FormatString("rank %d on %s: %s", dist.rank, HostOf(dist.rank), text);
    fputs(line.c_str(), stderr);
    fflush(stderr);
    return;
  }
  if (!t_inItem) return;
  Bytes m = Message(MESSAGE_TEXT, 0, level);
  ByteWriter w(m);
  w.PutArray(text, strlen(text));
  SendToRank(0, RANK_CHANNEL_CONTROL, std::move(m));
}

void WorkerClose() {}

void LeaderClose() {
  for (int r = 1; r < dist.ranks; r++) SendToRankIfFree(r, RANK_CHANNEL_CONTROL, Message(MESSAGE_STOP, 0, 0));
  if (dist.previousSink.close) dist.previousSink.close();
  // mpirun then ends every rank and exits with the status of rank 0's failure.
  fflush(nullptr);
  AbortRanks(1);
}

// mpirun ends every rank when one of them dies. Rank 0 then says which rank went silent first.
void OnTerminate(int) {
  long long now = NowMs();
  int oldest = -1;
  long long oldestAge = 0;
  for (int r = 1; r < dist.ranks; r++) {
    long long age = now - dist.lastHeard[r].load(std::memory_order_relaxed);
    if (!dist.finished[r].load(std::memory_order_relaxed) && age > oldestAge && age > 2 * kBeatMs) {
      oldest = r;
      oldestAge = age;
    }
  }
  const char* head =
      "************ ERROR ************\nThe MPI run was ended from outside (mpirun ends every rank when one of them "
      "fails)";
  ssize_t ignored = write(STDOUT_FILENO, head, strlen(head));
  if (oldest > 0) {
    const char* mid = ": the first rank to fall silent was ";
    ignored = write(STDOUT_FILENO, mid, strlen(mid));
    const std::string& name = dist.names[static_cast<size_t>(oldest)];
    ignored = write(STDOUT_FILENO, name.data(), name.size());
  }
  const char* tail = ". No output was replaced.\n";
  ignored = write(STDOUT_FILENO, tail, strlen(tail));
  (void)ignored;
  _exit(1);
}

// ---- the control thread ----

void HandleControl(int from, const Bytes& bytes) {
  ByteReader r(bytes.data(), bytes.size());
  Header h;
  if (!ReadHeader(r, h)) BadMessage(from, "a control message too short");
  dist.lastHeard[from].store(NowMs(), std::memory_order_relaxed);
  switch (h.type) {
    case MESSAGE_BEAT:
      return;
    case MESSAGE_BYE:
      if (dist.rank == 0) dist.finished[from].store(true);
      return;
    case MESSAGE_STOP:
      if (from != 0) BadMessage(from, "a stop from a rank other than 0");
      // Rank 0 has reported the failure; this rank ends quietly.
      std::_Exit(1);
    case MESSAGE_TEXT:
    case MESSAGE_FAILED: {
      if (dist.rank != 0) BadMessage(from, "printed text sent to a rank other than 0");
      std::vector<char> text;
      if (!r.GetVector(text, MAX_MESSAGE_CHARS) || !r.Finished()) BadMessage(from, "damaged text");
      std::string s(text.begin(), text.end());
      if (h.type == MESSAGE_FAILED) {
        dist.finished[from].store(true);
        FatalError("rank %d on %s failed:\n%s", from, HostOf(from), s.c_str());
      }
      if (h.item < MSG_VERBOSE || h.item > MSG_CONSOLE) BadMessage(from, "a message level out of range");
      PrintMessage(h.item, "%s", s.c_str());
      return;
    }
    default:
      BadMessage(from, "an unknown control message");
  }
}

// The watchdog: a rank silent for longer than the timeout ends the run. It makes no MPI call, so a
// call stuck on a rank that is gone does not keep it from seeing that. Rank 0 names the rank
// silent the longest; the others give rank 0 a few seconds more, so that it speaks first.
void CheckSilence() {
  const long long now = NowMs();
  const long long limit = static_cast<long long>(dist.timeout * 1000.0) + (dist.rank == 0 ? 0 : 3000);
  int silentRank = -1;
  long long longest = 0;
  for (int r = 0; r < dist.ranks; r++) {
    if (r == dist.rank || (dist.rank != 0 && r != 0) || dist.finished[r].load()) continue;
    long long silent = now - dist.lastHeard[r].load(std::memory_order_relaxed);
    if (silent > limit && silent > longest) {
      silentRank = r;
      longest = silent;
    }
  }
  if (silentRank < 0) return;
  dist.printErrorsHere.store(true);
  FatalError(
      "rank %d on %s has not answered for %.0f seconds: it has stopped, or its machine cannot be reached; the run "
      "ends and no output is replaced (-mpitimeout sets the wait)",
      silentRank, HostOf(silentRank), static_cast<double>(longest) / 1000.0);
}

void WatchLoop() {
  while (!dist.stopControl.load()) {
    CheckSilence();
    std::this_thread::sleep_for(kControlPoll);
  }
}

void ControlLoop() {
  auto nextBeat = std::chrono::steady_clock::now();
  Bytes bytes;
  while (!dist.stopControl.load()) {
    if (std::chrono::steady_clock::now() >= nextBeat) {
      nextBeat += kBeatInterval;
      for (int r = 0; r < dist.ranks; r++) {
        if (r == dist.rank || (dist.rank != 0 && r != 0)) continue;
        SendToRank(r, RANK_CHANNEL_CONTROL, Message(MESSAGE_BEAT, 0, 0));
      }
    }
    int from = 0;
    size_t size = 0;
    while (ReceiveFromAnyRank(RANK_CHANNEL_CONTROL, from, size, bytes)) {
      if (size > MAX_RANK_MESSAGE_BYTES) BadMessage(from, "a control message too long");
      HandleControl(from, bytes);
    }
    SendsFinished();
    std::this_thread::sleep_for(kControlPoll);
  }
}

// ---- the inputs the ranks must share ----

Bytes InputDigest() {
  Bytes m = Message(MESSAGE_HELLO, 0, 0);
  ByteWriter w(m);
  FileBuffer program;
  long size = LoadFileIfExists("/proc/self/exe", program);
  w.Put(DigestBytes(program.data(), size > 0 ? static_cast<size_t>(size) : 0));
  unsigned long long options = DigestBytes(nullptr, 0);
  for (const std::string& o : dist.options) options = DigestBytes(o.data(), o.size() + 1, options);
  w.Put(options);
  std::lock_guard<std::mutex> guard(dist.inputLock);
  w.Put(static_cast<unsigned long long>(dist.inputs.size()));
  for (const Input& in : dist.inputs) {
    w.PutArray(in.name.data(), in.name.size());
    w.Put(in.digest);
    w.Put(in.size);
  }
  return m;
}

// What differs between rank 0's digests (mine) and another's, or empty.
std::string Difference(const Bytes& mine, const Bytes& theirs) {
  ByteReader a(mine.data(), mine.size());
  ByteReader b(theirs.data(), theirs.size());
  Header ha, hb;
  unsigned long long pa = 0, pb = 0, oa = 0, ob = 0, na = 0, nb = 0;
  if (!ReadHeader(a, ha) || !ReadHeader(b, hb) || !a.Get(pa) || !b.Get(pb) || !a.Get(oa) || !b.Get(ob) || !a.Get(na) ||
      !b.Get(nb))
    return "its check message is damaged";
  if (pa != pb) return "it runs a different zcomp program";
  if (oa != ob) return "its command line differs";
  for (unsigned long long i = 0; i < std::min(na, nb); i++) {
    std::vector<char> nameA, nameB;
    unsigned long long da = 0, db = 0, sa = 0, sb = 0;
    if (!a.GetVector(nameA, 65536) || !b.GetVector(nameB, 65536) || !a.Get(da) || !b.Get(db) || !a.Get(sa) ||
        !b.Get(sb))
      return "its check message is damaged";
    std::string name(nameA.begin(), nameA.end());
    if (nameA != nameB) return "it read " + std::string(nameB.begin(), nameB.end()) + " where rank 0 read " + name;
    if (da != db || sa != sb) return "its " + name + " differs from rank 0's";
  }
  if (na != nb) return "it read a different number of input files";
  if (!b.Finished()) return "its check message is damaged";
  return "";
}

// Waits for the next work message (of any kind), keeping the sends moving.
void WaitWorkMessage(int& from, Bytes& bytes) {
  size_t size = 0;
  while (!ReceiveFromAnyRank(RANK_CHANNEL_WORK, from, size, bytes)) {
    SendsFinished();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (size > MAX_RANK_MESSAGE_BYTES) BadMessage(from, "a message too long");
}

void CheckInputs() {
  dist.checked = true;
  Bytes mine = InputDigest();
  if (dist.rank != 0) {
    SendToRank(0, RANK_CHANNEL_WORK, std::move(mine));
    int from = 0;
    Bytes bytes;
    WaitWorkMessage(from, bytes);
    ByteReader r(bytes.data(), bytes.size());
    Header h;
    if (from != 0 || !ReadHeader(r, h) || h.type != MESSAGE_AGREE || !r.Finished())
      BadMessage(from, "not the answer to the check of the inputs");
    return;
  }
  std::vector<bool> heard(static_cast<size_t>(dist.ranks), false);
  for (int left = dist.ranks - 1; left > 0; left--) {
    int from = 0;
    Bytes bytes;
    WaitWorkMessage(from, bytes);
    if (from <= 0 || heard[static_cast<size_t>(from)] || bytes.empty() || bytes[0] != MESSAGE_HELLO)
      BadMessage(from, "not the check of the inputs");
    heard[static_cast<size_t>(from)] = true;
    std::string difference = Difference(mine, bytes);
    if (!difference.empty())
      FatalError(
          "rank %d on %s does not run the same stage on the same inputs as rank 0: %s. Every rank needs the same "
          "program, command line and files at the same paths",
          from, HostOf(from), difference.c_str());
  }
  for (int r = 1; r < dist.ranks; r++) SendToRank(r, RANK_CHANNEL_WORK, Message(MESSAGE_AGREE, 0, 0));
}

// ---- jobs ----

// Results waiting to be applied in item order, and who made each.
struct ResultBook {
  std::vector<std::optional<Bytes>> waiting;
  std::vector<int> maker;  // rank, or -1 while unknown
  int nextToApply = 0;
  explicit ResultBook(int count) : waiting(static_cast<size_t>(count)), maker(static_cast<size_t>(count), -1) {}
  bool Complete() const { return nextToApply == static_cast<int>(waiting.size()); }
};

const char* JobName(const RankJob& job) { return job.progress.pass ? job.progress.pass : "unnamed"; }

// Applies every result that is next in item order.
void ApplyReady(const RankJob& job, ResultBook& book) {
  while (!book.Complete() && book.waiting[static_cast<size_t>(book.nextToApply)]) {
    const int item = book.nextToApply;
    Bytes& bytes = *book.waiting[static_cast<size_t>(item)];
    const int maker = book.maker[static_cast<size_t>(item)];
    if (job.applyOwn || maker != dist.rank) {
      ByteReader r(bytes.data(), bytes.size());
      if (!job.apply(job.job, item, r) || !r.Finished())
        FatalError("rank %d on %s sent a damaged result for item %d of the %s pass", maker, HostOf(maker), item,
                   JobName(job));
    }
    book.waiting[static_cast<size_t>(item)].reset();
    book.nextToApply++;
  }
}

// The local side of a job on every rank: the worker threads, the items they may take and the
// results they finished.
class LocalWorkers : public ItemFeed {
 public:
  LocalWorkers(const RankJob& job, threads_internal::WorkQueue* shared) : job_(job), shared_(shared) {}

  int Next() override {
    if (dist.rank != 0) t_inItem = true;
    if (shared_) {
      int item = shared_->Next();
      if (item >= 0) {
        std::lock_guard<std::mutex> guard(lock_);
        handedHere_.push_back(item);
      }
      return item;
    }
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait(guard, [&] { return !queue_.empty() || noMore_; });
    if (queue_.empty()) return -1;
    int item = queue_.front();
    queue_.pop_front();
    return item;
  }

  void Finished(int item, Bytes&& bytes) override {
    std::lock_guard<std::mutex> guard(lock_);
    finished_.emplace_back(item, std::move(bytes));
  }

  void Start(int threads) {
    threads_.resize(static_cast<size_t>(threads));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kWorkerStackBytes);
    for (pthread_t& t : threads_) {
      if (pthread_create(&t, &attr, Entry, this) != 0) FatalError("%s: cannot start a worker thread", JobName(job_));
    }
    pthread_attr_destroy(&attr);
  }
  void Join() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      noMore_ = true;
    }
    wake_.notify_all();
    for (pthread_t& t : threads_) pthread_join(t, nullptr);
    threads_.clear();
  }

  // Items for this rank's threads (a rank other than 0).
  void Add(const std::vector<int>& items) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.insert(queue_.end(), items.begin(), items.end());
    }
    wake_.notify_all();
  }
  size_t Queued() {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
  }
  std::vector<std::pair<int, Bytes>> TakeFinished() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::pair<int, Bytes>> out;
    out.swap(finished_);
    return out;
  }
  // Items rank 0's own threads took from the shared queue since the last call.
  std::vector<int> TakeHandedHere() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<int> out;
    out.swap(handedHere_);
    return out;
  }

 private:
  static void* Entry(void* p) {
    LocalWorkers* self = static_cast<LocalWorkers*>(p);
    try {
      self->job_.worker(self->job_.job, *self);
    } catch (const std::bad_alloc&) {
      FatalError("Out of memory: an allocation failed");
    } catch (const std::length_error& e) {
      FatalError("Out of memory: %s", e.what());
    }
    return nullptr;
  }

  const RankJob& job_;
  threads_internal::WorkQueue* shared_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<int> queue_;
  bool noMore_ = false;
  std::vector<std::pair<int, Bytes>> finished_;
  std::vector<int> handedHere_;
  std::vector<pthread_t> threads_;
};

// The next work message of the running job: one held back for it first, then what arrives.
// Messages of an earlier job (late answers) are dropped; those of the next job are held back
// for it.
bool ReceiveJobMessage(uint32_t serial, int& from, Bytes& bytes, Header& h) {
  for (size_t i = 0; i < dist.held.size(); i++) {
    ByteReader r(dist.held[i].second.data(), dist.held[i].second.size());
    if (!ReadHeader(r, h) || h.job != serial) continue;
    from = dist.held[i].first;
    bytes = std::move(dist.held[i].second);
    dist.held.erase(dist.held.begin() + static_cast<long>(i));
    return true;
  }
  size_t size = 0;
  while (ReceiveFromAnyRank(RANK_CHANNEL_WORK, from, size, bytes)) {
    if (size > MAX_RANK_MESSAGE_BYTES) BadMessage(from, "a message too long");
    ByteReader r(bytes.data(), bytes.size());
    if (!ReadHeader(r, h)) BadMessage(from, "a message too short");
    if (h.job == serial) return true;
    if (h.job == serial + 1) {
      dist.held.emplace_back(from, std::move(bytes));
      continue;
    }
    if (h.job > serial) BadMessage(from, "a message for a job not yet started");
  }
  return false;
}

void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(100)); }

void LeadJob(const RankJob& job, uint32_t serial, int threads) {
  const int count = std::max(0, job.count);
  threads_internal::WorkQueue queue(count, job.progress, job.handOut, threads * dist.ranks);
  ResultBook book(count);
  int handed = 0;
  const int workers = threads * dist.ranks;
  LocalWorkers local(job, &queue);
  local.Start(threads);
  while (!book.Complete()) {
    bool busy = false;
    for (int item : local.TakeHandedHere()) {
      if (book.maker[static_cast<size_t>(item)] < 0) book.maker[static_cast<size_t>(item)] = 0;
      handed++;
    }
    for (auto& [item, bytes] : local.TakeFinished()) {
      busy = true;
      // Made here: its hand-out may not have been noted yet.
      book.maker[static_cast<size_t>(item)] = 0;
      for (int r = 1; r < dist.ranks; r++) {
        Bytes m = Message(MESSAGE_SHARE, serial, item);
        ByteWriter w(m);
        w.PutVector(bytes);
        SendToRank(r, RANK_CHANNEL_WORK, std::move(m));
      }
      book.waiting[static_cast<size_t>(item)].emplace(std::move(bytes));
    }
    int from = 0;
    Bytes bytes;
    Header h;
    while (ReceiveJobMessage(serial, from, bytes, h)) {
      busy = true;
      ByteReader r(bytes.data(), bytes.size());
      ReadHeader(r, h);
      if (h.type == MESSAGE_REQUEST) {
        if (h.item < 1 || h.item > kMaxItemsPerRequest || !r.Finished()) BadMessage(from, "a request out of range");
        const int left = count - handed;
        // Fewer at a time as the job nears its end, so that no rank holds items the others could run.
        const int chunk = std::clamp(left / (2 * std::max(1, workers)), 1, h.item);
        std::vector<int> items;
        for (int i = 0; i < chunk; i++) {
          int item = queue.Next();
          if (item < 0) break;
          book.maker[static_cast<size_t>(item)] = from;
          handed++;
          items.push_back(item);
        }
        Bytes m = Message(MESSAGE_ITEMS, serial, 0);
        ByteWriter w(m);
        w.PutVector(items);
        SendToRank(from, RANK_CHANNEL_WORK, std::move(m));
      } else if (h.type == MESSAGE_RESULT) {
        const int item = h.item;
        if (item < 0 || item >= count || book.maker[static_cast<size_t>(item)] != from || item < book.nextToApply ||
            book.waiting[static_cast<size_t>(item)])
          BadMessage(from, "a result for an item it was not given");
        Bytes result;
        if (!r.GetVector(result, MAX_RANK_MESSAGE_BYTES) || !r.Finished()) BadMessage(from, "a damaged result");
        for (int to = 1; to < dist.ranks; to++) {
          if (to == from) continue;
          Bytes m = Message(MESSAGE_SHARE, serial, item);
          ByteWriter w(m);
          w.PutVector(result);
          SendToRank(to, RANK_CHANNEL_WORK, std::move(m));
        }
        book.waiting[static_cast<size_t>(item)].emplace(std::move(result));
      } else {
        BadMessage(from, "a message rank 0 does not take during a job");
      }
    }
    ApplyReady(job, book);
    SendsFinished();
    if (!busy) Pause();
  }
  local.Join();
}

void FollowJob(const RankJob& job, uint32_t serial, int threads) {
  const int count = std::max(0, job.count);
  ResultBook book(count);
  std::vector<bool> given(static_cast<size_t>(count), false);
  LocalWorkers local(job, nullptr);
  local.Start(threads);
  bool asked = false;
  bool noMore = false;
  while (!book.Complete()) {
    bool busy = false;
    // Items are asked for well before the threads run out, several at a time: a round trip to
    // rank 0 takes far longer than a small item.
    if (!asked && !noMore && local.Queued() < static_cast<size_t>(2 * threads)) {
      SendToRank(0, RANK_CHANNEL_WORK, Message(MESSAGE_REQUEST, serial, std::min(8 * threads, kMaxItemsPerRequest)));
      asked = true;
    }
    for (auto& [item, bytes] : local.TakeFinished()) {
      busy = true;
      Bytes m = Message(MESSAGE_RESULT, serial, item);
      ByteWriter w(m);
      w.PutVector(bytes);
      SendToRank(0, RANK_CHANNEL_WORK, std::move(m));
      book.maker[static_cast<size_t>(item)] = dist.rank;
      book.waiting[static_cast<size_t>(item)].emplace(std::move(bytes));
    }
    int from = 0;
    Bytes bytes;
    Header h;
    while (!book.Complete() && ReceiveJobMessage(serial, from, bytes, h)) {
      busy = true;
      if (from != 0) BadMessage(from, "work from a rank other than 0");
      ByteReader r(bytes.data(), bytes.size());
      ReadHeader(r, h);
      if (h.type == MESSAGE_ITEMS) {
        std::vector<int> items;
        if (!r.GetVector(items, static_cast<size_t>(kMaxItemsPerRequest)) || !r.Finished())
          BadMessage(from, "a damaged list of items");
        for (int item : items) {
          if (item < 0 || item >= count || given[static_cast<size_t>(item)] ||
              book.waiting[static_cast<size_t>(item)] || item < book.nextToApply)
            BadMessage(from, "an item out of range or given twice");
          given[static_cast<size_t>(item)] = true;
        }
        asked = false;
        if (items.empty()) noMore = true;
        local.Add(items);
      } else if (h.type == MESSAGE_SHARE) {
        const int item = h.item;
        if (item < 0 || item >= count || given[static_cast<size_t>(item)] || item < book.nextToApply ||
            book.waiting[static_cast<size_t>(item)])
          BadMessage(from, "a result out of range or sent twice");
        Bytes result;
        if (!r.GetVector(result, MAX_RANK_MESSAGE_BYTES) || !r.Finished()) BadMessage(from, "a damaged result");
        book.maker[static_cast<size_t>(item)] = 0;
        book.waiting[static_cast<size_t>(item)].emplace(std::move(result));
      } else {
        BadMessage(from, "a message a rank does not take during a job");
      }
      ApplyReady(job, book);
    }
    ApplyReady(job, book);
    SendsFinished();
    if (!busy) Pause();
  }
  local.Join();
}

// mpirun binds each rank to one core by default (to a few with --map-by ...:PE=N): the worker
// threads of a rank would then share those cores.
void WarnIfBound(int threads) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return;
  const int cores = CPU_COUNT(&set);
  if (cores >= threads) return;
  const std::string text = FormatString(
      "WARNING: rank %d on %s runs %d threads on %d processor%s: mpirun binds each rank to its cores; run mpirun "
      "with --bind-to none, or give each rank as many cores as threads (--map-by slot:PE=%d)\n",
      dist.rank, HostOf(dist.rank), threads, cores, cores == 1 ? "" : "s", threads);
  if (dist.rank == 0) {
    PrintMessage(MSG_WARNING, "%s", text.c_str());
    return;
  }
  Bytes m = Message(MESSAGE_TEXT, 0, MSG_WARNING);
  ByteWriter w(m);
  w.PutArray(text.data(), text.size());
  SendToRank(0, RANK_CHANNEL_CONTROL, std::move(m));
}

}  // namespace

unsigned long long DigestBytes(const void* data, size_t size, unsigned long long digest) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; i++) {
    digest ^= p[i];
    digest *= 1099511628211ull;
  }
  return digest;
}

void StartDistributedRun(const std::vector<std::string>& options, double timeoutSeconds) {
  std::string reason;
  if (!StartRanks(reason)) FatalError("-mpi: the MPI library could not be started: %s", reason.c_str());
  dist.started = true;
  dist.rank = RankNumber();
  dist.ranks = RankCount();
  dist.options = options;
  dist.timeout = timeoutSeconds;
  dist.hosts = GatherRankHosts();
  dist.lastHeard.reset(new std::atomic<long long>[static_cast<size_t>(dist.ranks)]);
  dist.finished.reset(new std::atomic<bool>[static_cast<size_t>(dist.ranks)]);
  for (int r = 0; r < dist.ranks; r++) {
    dist.lastHeard[r].store(NowMs());
    dist.finished[r].store(false);
    dist.names.push_back(FormatString("rank %d on %s", r, HostOf(r)));
  }
  // The default thread count shares each machine's processors among the ranks on it.
  if (settings.numthreads == -1) {
    int here = static_cast<int>(std::count(dist.hosts.begin(), dist.hosts.end(), HostOf(dist.rank)));
    settings.numthreads = std::max(1, ClampThreadCount(-1) / std::max(1, here));
  }
  if (dist.rank == 0) {
    MessageSink sink = SetMessageSink({nullptr, nullptr});
    dist.previousSink = sink;
    SetMessageSink({sink.send, LeaderClose});
    Print("MPI run: %d ranks (%s", dist.ranks, dist.hosts[0].c_str());
    for (int r = 1; r < dist.ranks; r++) Print(", %s", dist.hosts[static_cast<size_t>(r)].c_str());
    Print(")\n");
    signal(SIGTERM, OnTerminate);
  } else {
    dist.previousSink = SetMessageSink({WorkerSend, WorkerClose});
  }
  if (dist.ranks > 1) {
    dist.control = std::thread(ControlLoop);
    dist.watchdog = std::thread(WatchLoop);
  }
}

void FinishDistributedRun() {
  if (!dist.started) return;
  if (dist.rank != 0) SendToRank(0, RANK_CHANNEL_CONTROL, Message(MESSAGE_BYE, 0, 0));
  if (dist.rank == 0) {
    // Every other rank says goodbye once it has taken the last results; until then it is watched.
    for (;;) {
      bool all = true;
      for (int r = 1; r < dist.ranks; r++) all = all && dist.finished[r].load();
      if (all) break;
      std::this_thread::sleep_for(kControlPoll);
    }
  }
  dist.stopControl.store(true);
  if (dist.control.joinable()) dist.control.join();
  if (dist.watchdog.joinable()) dist.watchdog.join();
  signal(SIGTERM, SIG_DFL);
  FinishRanks();
  dist.started = false;
}

bool DistributedRunStarted() { return dist.started; }
bool DistributedJobs() { return dist.started && dist.ranks > 1; }
bool WritesOutputs() { return !dist.started || dist.rank == 0; }
int ThisRank() { return dist.rank; }
int NumRanks() { return dist.ranks; }

void NoteInputFile(const std::string& path) {
  if (!dist.started) return;
  FileBuffer buffer;
  long size = LoadFileIfExists(path, buffer);
  NoteInputBytes(path, buffer.data(), size > 0 ? static_cast<size_t>(size) : 0);
}

void NoteInputBytes(const std::string& name, const void* data, size_t size) {
  if (!dist.started) return;
  std::lock_guard<std::mutex> guard(dist.inputLock);
  dist.inputs.push_back({name, DigestBytes(data, size), size});
}

namespace distribute_internal {

void RunRankJob(const RankJob& job) {
  const bool first = !dist.checked;
  if (first) CheckInputs();
  const uint32_t serial = ++dist.jobSerial;
  if (settings.numthreads == -1) SetDefaultThreadCount();
  const int threads = ClampThreadCount(settings.numthreads);
  if (first) WarnIfBound(threads);
  const int start = static_cast<int>(WallClockSeconds());
  // As the thread pool shows and reports a pass, with every rank's threads counted.
  const Progress& progress = job.progress;
  if (progress.pass) ReportPassBegin(progress.pass);
  if (progress.show && progress.pass) Print("%s: ", progress.pass);
  if (dist.rank == 0)
    LeadJob(job, serial, threads);
  else
    FollowJob(job, serial, threads);
  if (progress.show) Print("%s\n", RunSecondsText(static_cast<int>(WallClockSeconds()) - start).c_str());
  if (progress.pass) ReportPassWork(progress.pass, job.count, threads * dist.ranks);
}

}  // namespace distribute_internal
