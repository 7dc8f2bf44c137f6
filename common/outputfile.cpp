#include "common/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/console.h"
#include "common/distribute.h"
#include "common/state.h"

namespace {

struct TemporaryFile {
  std::string path;  // the final name
  std::string temp;
  bool closed = false;  // complete, waiting for the set's commit
};

// Every temporary file that exists, and the set of the running stage. The mutex guards against
// a fatal error on a worker thread while the main thread writes an output.
struct OutputState {
  std::mutex mutex;
  bool inSet = false;
  std::vector<TemporaryFile> temps;
  std::vector<std::string> removals;  // stale files to delete when the set commits
  unsigned serial = 0;                // makes temporary names unique within the process
};

OutputState& outputs = *new OutputState;  // never destroyed: the fatal path may run at any time
const StateReset kReset(STATE_COMMON, ResetOutputs);

std::string Reason() { return strerror(errno); }

// The name the output replaces: a symbolic link is followed to the file it points at.
std::string FinalName(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string target = resolved;
  free(resolved);
  return target;
}

// ".<name>.<pid>-<serial>.tmp" in the directory of path.
std::string TemporaryName(const std::string& path, unsigned serial) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(serial) + ".tmp";
}

void Forget(const std::string& temp) {
  std::lock_guard<std::mutex> lock(outputs.mutex);
  auto& t = outputs.temps;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const TemporaryFile& f) { return f.temp == temp; }), t.end());
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ || !temp_.empty()) Abandon();
}

bool OutputFile::Fail() {
  if (!failed_) error_ = Reason();
  failed_ = true;
  return false;
}

void OutputFile::Abandon() {
  if (file_) fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    Forget(temp_);
  }
  temp_.clear();
}

bool OutputFile::Open(const std::string& path) {
  if (file_ || !temp_.empty()) Abandon();
  path_ = FinalName(path);
  error_.clear();
  failed_ = false;
  discarded_ = !WritesOutputs();
  if (discarded_) {
    // A rank of a distributed run other than 0 computes what rank 0 writes: its output goes nowhere.
    file_ = fopen("/dev/null", "wb");
    return file_ ? true : Fail();
  }
  unsigned serial;
  {
    std::lock_guard<std::mutex> lock(outputs.mutex);
    serial = ++outputs.serial;
  }
  std::string temp = TemporaryName(path_, serial);
  // A new file only (never through a link someone left there), readable as the file it replaces.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Fail();
  struct stat old;
  if (stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    Fail();
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  temp_ = temp;
  std::lock_guard<std::mutex> lock(outputs.mutex);
  outputs.temps.push_back({path_, temp_, false});
  return true;
}

bool OutputFile::Write(const void* data, size_t n) {
  if (failed_ || !file_) return failed_ ? false : (errno = EBADF, Fail());
  if (n && fwrite(data, 1, n, file_) != n) return Fail();
  return true;
}

bool OutputFile::SeekStart() {
  if (failed_ || !file_) return failed_ ? false : (errno = EBADF, Fail());
  if (fseek(file_, 0, SEEK_SET) != 0) return Fail();
  return true;
}

long OutputFile::Position() {
  if (failed_ || !file_) return -1;
  long position = ftell(file_);
  if (position < 0) Fail();
  return position;
}

bool OutputFile::Close() { return Finish(true); }

bool OutputFile::CloseAndReplace() { return Finish(false); }

bool OutputFile::Finish(bool joinSet) {
  if (!file_) {
    if (!failed_) {
      errno = EBADF;
      Fail();
    }
    Abandon();
    return false;
  }
  bool ok = !failed_;
  if (fflush(file_) != 0 && ok) ok = Fail();
  // A failed write may only show when the file is closed.
  if (fclose(file_) != 0 && ok) ok = Fail();
  file_ = nullptr;
  if (!ok) {
    Abandon();
    return false;
  }
  if (discarded_) return true;
  std::unique_lock<std::mutex> lock(outputs.mutex);
  if (joinSet && outputs.inSet) {
    for (TemporaryFile& t : outputs.temps)
      if (t.temp == temp_) t.closed = true;
    temp_.clear();
    return true;
  }
  lock.unlock();
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail();
    Abandon();
    return false;
  }
  Forget(temp_);
  temp_.clear();
  return true;
}

void BeginOutputSet() {
  std::lock_guard<std::mutex> lock(outputs.mutex);
  outputs.inSet = true;
}

void CommitOutputSet() {
  std::vector<TemporaryFile> ready;
  std::vector<std::string> removals;
  {
    std::lock_guard<std::mutex> lock(outputs.mutex);
    outputs.inSet = false;
    for (const TemporaryFile& t : outputs.temps)
      if (t.closed) ready.push_back(t);
    removals.swap(outputs.removals);
  }
  for (const TemporaryFile& t : ready) {
    if (rename(t.temp.c_str(), t.path.c_str()) != 0) {
      std::string reason = Reason();
      FatalError("Error renaming %s to %s: %s", t.temp.c_str(), t.path.c_str(), reason.c_str());
    }
    Forget(t.temp);
  }
  for (const std::string& path : removals) {
    std::string target = FinalName(path);
    bool written = std::any_of(ready.begin(), ready.end(), [&](const TemporaryFile& t) { return t.path == target; });
    if (!written) remove(path.c_str());
  }
}

void RemoveOnCommit(const std::string& path) {
  if (!WritesOutputs()) return;
  std::unique_lock<std::mutex> lock(outputs.mutex);
  if (outputs.inSet) {
    outputs.removals.push_back(path);
    return;
  }
  lock.unlock();
  remove(path.c_str());
}

void RemoveUncommittedOutputs() {
  std::lock_guard<std::mutex> lock(outputs.mutex);
  for (const TemporaryFile& t : outputs.temps) unlink(t.temp.c_str());
  outputs.temps.clear();
}

void ResetOutputs() {
  RemoveUncommittedOutputs();
  std::lock_guard<std::mutex> lock(outputs.mutex);
  outputs.inSet = false;
  outputs.removals.clear();
}
