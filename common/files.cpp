#include "common/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/console.h"

long FileLength(FILE* f) {
  long pos = ftell(f);
  fseek(f, 0, SEEK_END);
  long end = ftell(f);
  fseek(f, pos, SEEK_SET);
  return end;
}

FILE* OpenForWrite(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) FatalError("Error opening %s: %s", path.c_str(), strerror(errno));
  return f;
}

FILE* OpenForRead(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) FatalError("Error opening %s: %s", path.c_str(), strerror(errno));
  return f;
}

void ReadExact(FILE* f, void* buffer, size_t n) {
  if (n && fread(buffer, 1, n, f) != n) FatalError("File read failure");
}

void WriteExact(FILE* f, const void* data, size_t n) {
  if (n && fwrite(data, 1, n, f) != n) FatalError("File write failure");
}

void SeekStartForWrite(FILE* f) {
  if (fseek(f, 0, SEEK_SET) != 0) FatalError("File write failure");
}

void CloseWritten(FILE* f) {
  bool ok = fflush(f) == 0;
  ok = (fclose(f) == 0) && ok;
  if (!ok) FatalError("File write failure");
}

bool FileIsReadable(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

namespace {
long ReadOpenFile(FILE* f, FileBuffer& buffer, bool padded) {
  long length = FileLength(f);
  if (length < 0) FatalError("File read failure");
  size_t size = static_cast<size_t>(length);
  if (padded && size % 4096) size += 4096 - size % 4096;
  buffer = FileBuffer(size);
  ReadExact(f, buffer.data(), static_cast<size_t>(length));
  fclose(f);
  return length;
}
}  // namespace

long ReadWholeFile(const std::string& path, FileBuffer& buffer) {
  return ReadOpenFile(OpenForRead(path), buffer, false);
}

long LoadFilePadded(const std::string& path, FileBuffer& buffer) {
  return ReadOpenFile(OpenForRead(path), buffer, true);
}

long LoadFileIfExists(const std::string& path, FileBuffer& buffer) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    buffer.clear();
    return -1;
  }
  return ReadOpenFile(f, buffer, false);
}

void WriteWholeFile(const std::string& path, const void* data, size_t n) {
  FILE* f = OpenForWrite(path);
  WriteExact(f, data, n);
  CloseWritten(f);
}
