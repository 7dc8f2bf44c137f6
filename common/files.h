// Binary file helpers and the owning buffer of a loaded file. Every failure is fatal with the file
// named.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of a loaded file followed by one zero byte (so text can be read as a C string),
// owned by whoever holds the buffer.
class FileBuffer {
 public:
  FileBuffer() = default;
  // size zero bytes, plus the terminating zero byte.
  explicit FileBuffer(size_t size) : bytes_(size + 1, 0) {}

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  char* text() { return reinterpret_cast<char*>(bytes_.data()); }
  const char* text() const { return reinterpret_cast<const char*>(bytes_.data()); }
  // The file's length (without the zero byte); 0 for an empty buffer.
  size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
  bool empty() const { return size() == 0; }
  void clear() { std::vector<unsigned char>().swap(bytes_); }

 private:
  std::vector<unsigned char> bytes_;
};

long FileLength(FILE* f);
// Opens an input for reading only when it is a regular file: a directory, a named pipe, a
// device or a socket is refused without blocking (a pipe with no writer would wait for ever).
// Returns null with *reason (when given) set to the system's text or "not a regular file".
FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* reason = nullptr);
FILE* OpenForWrite(const std::string& path);
// Fatal "Error opening %s: %s" unless the path is a regular file that can be read.
FILE* OpenForRead(const std::string& path);
void ReadExact(FILE* f, void* buffer, size_t n);
void WriteExact(FILE* f, const void* data, size_t n);
// As above, naming the file in the fatal "File read failure" / "File write failure".
void ReadExact(FILE* f, void* buffer, size_t n, const std::string& path);
void WriteExact(FILE* f, const void* data, size_t n, const std::string& path);
// Seeks back to offset 0 of a file being written; fatal "File write failure" on failure.
void SeekStartForWrite(FILE* f);
// Flushes and closes a file being written; fatal "File write failure" when either fails.
void CloseWritten(FILE* f);
// True when the path is a regular file that can be opened for reading.
bool FileIsReadable(const std::string& path);

// Each returns the file's length with the buffer holding it.
long ReadWholeFile(const std::string& path, FileBuffer& buffer);
// The buffer is zero-padded to a multiple of 4096 bytes past the file's length.
long LoadFilePadded(const std::string& path, FileBuffer& buffer);
// -1 with an empty buffer when the file cannot be opened or is no regular file; no message.
long LoadFileIfExists(const std::string& path, FileBuffer& buffer);
// Writes through a temporary file beside path (common/outputfile.h).
void WriteWholeFile(const std::string& path, const void* data, size_t n);
