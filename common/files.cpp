/*
 * Opens, reads and writes whole binary files, ending the run through FatalError on most failures.
 * Reading by path goes through OpenRegularFile, which refuses anything but a regular file;
 * ReadOpenFile then measures the file, fills a FileBuffer and closes it. OpenRegularFile,
 * FileIsReadable and LoadFileIfExists report a file that cannot be opened to the caller instead.
 */
#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/console.h"
#include "common/outputfile.h"

// Puts the read position back afterwards. A failed ftell comes back as -1, which ReadOpenFile
// checks for.
long FileLength(FILE* f) {
  long pos = ftell(f);
  fseek(f, 0, SEEK_END);
  long end = ftell(f);
  fseek(f, pos, SEEK_SET);
  return end;
}

// Mode "wb" empties an existing file at once, before anything new is written.
FILE* OpenForWrite(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) FatalError("Error opening %s: %s", path.c_str(), strerror(errno));
  return f;
}

// The mode must be a reading one, because the descriptor is opened with O_RDONLY.
FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* reason) {
  // Non-blocking, so that opening a named pipe returns at once; the flag is cleared again for
  // the reads of a regular file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (reason) *reason = strerror(errno);
    return nullptr;
  }
  struct stat st;
  const char* refused = nullptr;
  // Asks about the open descriptor, not the path, so the check covers the very file that will be
  // read.
  if (fstat(fd, &st) != 0)
    refused = strerror(errno);
  else if (S_ISDIR(st.st_mode))
    refused = "is a directory, not a file";
  else if (!S_ISREG(st.st_mode))
    refused = "not a regular file";
  int flags = refused ? 0 : fcntl(fd, F_GETFL);
  if (!refused && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) refused = strerror(errno);
  FILE* f = refused ? nullptr : fdopen(fd, mode);
  if (!f) {
    // The reason is copied before close, which may change errno. When fdopen fails, the descriptor
    // still belongs to this function.
    if (reason) *reason = refused ? refused : strerror(errno);
    close(fd);
  }
  return f;
}

FILE* OpenForRead(const std::string& path) {
  std::string reason;
  FILE* f = OpenRegularFile(path, "rb", &reason);
  if (!f) FatalError("Error opening %s: %s", path.c_str(), reason.c_str());
  return f;
}

// A file that ends early counts as a failure too, as fewer than n bytes arrive.
void ReadExact(FILE* f, void* buffer, size_t n) {
  if (n && fread(buffer, 1, n, f) != n) FatalError("File read failure");
}

void WriteExact(FILE* f, const void* data, size_t n) {
  if (n && fwrite(data, 1, n, f) != n) FatalError("File write failure");
}

void ReadExact(FILE* f, void* buffer, size_t n, const std::string& path) {
  if (n && fread(buffer, 1, n, f) != n) FatalError("File read failure: %s", path.c_str());
}

void WriteExact(FILE* f, const void* data, size_t n, const std::string& path) {
  if (n && fwrite(data, 1, n, f) != n) FatalError("File write failure: %s", path.c_str());
}

void SeekStartForWrite(FILE* f) {
  if (fseek(f, 0, SEEK_SET) != 0) FatalError("File write failure");
}

void CloseWritten(FILE* f) {
  bool ok = fflush(f) == 0;
  // fclose stands left of && so that it runs even after a failed flush. Buffered data may first
  // fail here, after the write calls succeeded.
  ok = (fclose(f) == 0) && ok;
  if (!ok) FatalError("File write failure");
}

bool FileIsReadable(const std::string& path) {
  FILE* f = OpenRegularFile(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

namespace {
// Takes over f and closes it. The returned length is the file's own, without padding.
long ReadOpenFile(FILE* f, FileBuffer& buffer, bool padded, const std::string& path) {
  long length = FileLength(f);
  if (length < 0) FatalError("File read failure: %s", path.c_str());
  size_t size = static_cast<size_t>(length);
  // A length of 5000 leaves 904 over, so 3192 is added to reach 8192; a multiple of 4096 stays as
  // it is.
  if (padded && size % 4096) size += 4096 - size % 4096;
  try {
    buffer = FileBuffer(size);
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory reading %s (%ld bytes)", path.c_str(), length);
  }
  ReadExact(f, buffer.data(), static_cast<size_t>(length), path);
  fclose(f);
  return length;
}
}  // namespace

long ReadWholeFile(const std::string& path, FileBuffer& buffer) {
  return ReadOpenFile(OpenForRead(path), buffer, false, path);
}

long LoadFilePadded(const std::string& path, FileBuffer& buffer) {
  return ReadOpenFile(OpenForRead(path), buffer, true, path);
}

// An empty file returns 0, which sets it apart from the -1 here. A read that fails after opening
// is still fatal.
long LoadFileIfExists(const std::string& path, FileBuffer& buffer) {
  FILE* f = OpenRegularFile(path, "rb");
  if (!f) {
    buffer.clear();
    return -1;
  }
  return ReadOpenFile(f, buffer, false, path);
}

void WriteWholeFile(const std::string& path, const void* data, size_t n) {
  OutputFile out;
  if (!out.Open(path)) FatalError("Error opening %s: %s", path.c_str(), out.error().c_str());
  if (!out.Write(data, n) || !out.Close()) FatalError("File write failure: %s: %s", path.c_str(), out.error().c_str());
}
