#include "common/mpi/ranks.h"

#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace {

struct PendingSend {
  std::vector<unsigned char> bytes;
  MPI_Request request = MPI_REQUEST_NULL;
};

struct RankState {
  std::mutex lock;  // every MPI call is made under it
  bool started = false;
  int rank = 0;
  int count = 1;
  std::list<PendingSend> sends;
};

RankState& ranks = *new RankState;  // never destroyed: the failure path may send at any time

}  // namespace

// The MPI library keeps some of what it allocates to the end of the process, much of it in
// components it has unloaded by then, which no leak suppression can name: under the sanitizers a
// finished MPI run ends without the exit-time leak check (runs without -mpi keep it).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEndWithoutLeakCheck = true;
#else
constexpr bool kEndWithoutLeakCheck = false;
#endif

bool StartRanks(std::string& reason) {
  std::lock_guard<std::mutex> guard(ranks.lock);
  if (ranks.started) return true;
  int provided = MPI_THREAD_SINGLE;
  if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) {
    reason = "MPI_Init_thread failed";
    return false;
  }
  if (provided < MPI_THREAD_SERIALIZED) {
    reason = "the MPI library cannot be called from more than one thread";
    return false;
  }
  // Errors come back as return codes, which end the run with a message naming the call.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm_rank(MPI_COMM_WORLD, &ranks.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks.count);
  ranks.started = true;
  return true;
}

bool RanksStarted() { return ranks.started; }
int RankNumber() { return ranks.rank; }
int RankCount() { return ranks.count; }

std::string RankHost() {
  char name[MPI_MAX_PROCESSOR_NAME + 1] = {};
  int length = 0;
  std::lock_guard<std::mutex> guard(ranks.lock);
  if (MPI_Get_processor_name(name, &length) != MPI_SUCCESS || length <= 0) return "unknown host";
  return std::string(name, static_cast<size_t>(length));
}

std::vector<std::string> GatherRankHosts() {
  constexpr int kNameBytes = 256;
  std::string own = RankHost();
  std::vector<char> mine(kNameBytes, 0);
  own.copy(mine.data(), kNameBytes - 1);
  std::vector<char> all(static_cast<size_t>(kNameBytes) * static_cast<size_t>(ranks.count), 0);
  {
    std::lock_guard<std::mutex> guard(ranks.lock);
    MPI_Allgather(mine.data(), kNameBytes, MPI_CHAR, all.data(), kNameBytes, MPI_CHAR, MPI_COMM_WORLD);
  }
  std::vector<std::string> hosts;
  for (int r = 0; r < ranks.count; r++) {
    const char* name = all.data() + static_cast<size_t>(r) * kNameBytes;
    hosts.emplace_back(name, strnlen(name, kNameBytes - 1));
  }
  return hosts;
}

void SendToRank(int rank, int channel, std::vector<unsigned char>&& bytes) {
  std::lock_guard<std::mutex> guard(ranks.lock);
  PendingSend& send = ranks.sends.emplace_back();
  send.bytes = std::move(bytes);
  MPI_Isend(send.bytes.data(), static_cast<int>(send.bytes.size()), MPI_BYTE, rank, channel, MPI_COMM_WORLD,
            &send.request);
}

bool SendToRankIfFree(int rank, int channel, std::vector<unsigned char>&& bytes) {
  std::unique_lock<std::mutex> guard(ranks.lock, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  PendingSend& send = ranks.sends.emplace_back();
  send.bytes = std::move(bytes);
  MPI_Isend(send.bytes.data(), static_cast<int>(send.bytes.size()), MPI_BYTE, rank, channel, MPI_COMM_WORLD,
            &send.request);
  return true;
}

bool SendsFinished() {
  std::lock_guard<std::mutex> guard(ranks.lock);
  for (auto it = ranks.sends.begin(); it != ranks.sends.end();) {
    int done = 0;
    MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
    it = done ? ranks.sends.erase(it) : std::next(it);
  }
  return ranks.sends.empty();
}

bool ReceiveFromAnyRank(int channel, int& from, size_t& size, std::vector<unsigned char>& bytes) {
  std::lock_guard<std::mutex> guard(ranks.lock);
  int arrived = 0;
  MPI_Status status;
  if (MPI_Iprobe(MPI_ANY_SOURCE, channel, MPI_COMM_WORLD, &arrived, &status) != MPI_SUCCESS || !arrived) return false;
  int count = 0;
  MPI_Get_count(&status, MPI_BYTE, &count);
  from = status.MPI_SOURCE;
  size = count < 0 ? MAX_RANK_MESSAGE_BYTES + 1 : static_cast<size_t>(count);
  bytes.clear();
  if (size > MAX_RANK_MESSAGE_BYTES) {
    // Taken off the queue into a scrap byte so it is not offered again; its content is never read.
    unsigned char scrap = 0;
    MPI_Recv(&scrap, 0, MPI_BYTE, from, channel, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return true;
  }
  bytes.resize(size);
  MPI_Recv(bytes.data(), count, MPI_BYTE, from, channel, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return true;
}

void AbortRanks(int status) {
  // A call stuck on a rank that is gone may hold the library: the process ends on its own then.
  std::thread([status] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::_Exit(status);
  }).detach();
  std::unique_lock<std::mutex> guard(ranks.lock, std::try_to_lock);
  if (guard.owns_lock()) MPI_Abort(MPI_COMM_WORLD, status);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::_Exit(status);
}

void FinishRanks() {
  std::unique_lock<std::mutex> guard(ranks.lock);
  if (!ranks.started) return;
  for (PendingSend& send : ranks.sends) MPI_Wait(&send.request, MPI_STATUS_IGNORE);
  ranks.sends.clear();
  MPI_Finalize();
  ranks.started = false;
  if (kEndWithoutLeakCheck) {
    fflush(nullptr);
    std::_Exit(0);
  }
}
