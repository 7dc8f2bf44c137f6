// Binary file helpers. Every failure is fatal with the file named; loaded buffers carry one
// zero byte after their data and belong to the caller (release with free()).
#pragma once

#include <cstdio>
#include <string>

long FileLength(FILE* f);
FILE* OpenForWrite(const std::string& path);
FILE* OpenForRead(const std::string& path);
void ReadExact(FILE* f, void* buffer, size_t n);
void WriteExact(FILE* f, const void* data, size_t n);
// Seeks back to offset 0 of a file being written; fatal "File write failure" on failure.
void SeekStartForWrite(FILE* f);
// Flushes and closes a file being written; fatal "File write failure" when either fails.
void CloseWritten(FILE* f);
bool FileIsReadable(const std::string& path);

long ReadWholeFile(const std::string& path, void** buffer);
long LoadFilePadded(const std::string& path, void** buffer);
// -1 with *buffer null when the file cannot be opened; no message.
long LoadFileIfExists(const std::string& path, void** buffer);
void WriteWholeFile(const std::string& path, const void* data, size_t n);
