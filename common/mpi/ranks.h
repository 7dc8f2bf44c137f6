// The MPI job this process is one rank of: its start and end, who it is, and messages of bytes
// between the ranks. This is the only place that calls MPI. Every call is made under one lock, so
// any thread may use these functions (the library is started for serialised calls). Nothing here
// runs unless StartRanks was called (zcomp -mpi).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The two channels between ranks: the items and results of a job, and the control messages
// (keep-alive, failures, printed text) that a thread of their own serves at any time.
constexpr int RANK_CHANNEL_WORK = 1;
constexpr int RANK_CHANNEL_CONTROL = 2;

// The largest message a rank accepts; a larger one is refused before anything is allocated.
constexpr size_t MAX_RANK_MESSAGE_BYTES = size_t(1) << 30;

// Starts the library; false (with the reason) when it cannot run with threads.
bool StartRanks(std::string& reason);
bool RanksStarted();
int RankNumber();
int RankCount();
// The name of the machine this rank runs on.
std::string RankHost();
// Every rank's machine name, by rank; every rank calls it at the same point (once, at the start).
std::vector<std::string> GatherRankHosts();

// Sends without waiting: the bytes are kept until the message has gone.
void SendToRank(int rank, int channel, std::vector<unsigned char>&& bytes);
// As SendToRank, but only when no other call is under way (false then): for the failure path,
// where a call may be stuck on a rank that is gone.
bool SendToRankIfFree(int rank, int channel, std::vector<unsigned char>&& bytes);
// Moves sends along and releases those that have gone; true when none is left.
bool SendsFinished();
// The next message that has arrived on the channel, from any rank: false when there is none.
// A message above MAX_RANK_MESSAGE_BYTES is refused: size gets its length and bytes stay empty.
bool ReceiveFromAnyRank(int channel, int& from, size_t& size, std::vector<unsigned char>& bytes);

// Ends every rank of the job at once with the exit status.
[[noreturn]] void AbortRanks(int status);
// Waits for the sends still under way, then ends the library (every rank calls it once, as the
// last thing it does: under the sanitizers the process ends here, with status 0).
void FinishRanks();
