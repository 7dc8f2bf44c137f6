// Fixtures shared by the common tests: zip archives written with minizip, patching of their
// bytes, and capture of printed messages.
#pragma once

#include <minizip/zip.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"

struct ZipEntryFixture {
  std::string name;
  std::string data;
  bool stored = false;  // no compression, so the data can be found and damaged in the file
};

inline bool WriteZip(const std::string& path, const std::vector<ZipEntryFixture>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const ZipEntryFixture& e : entries) {
    zip_fileinfo info;
    memset(&info, 0, sizeof(info));
    int method = e.stored ? 0 : Z_DEFLATED;
    int level = e.stored ? 0 : Z_DEFAULT_COMPRESSION;
    ok = ok &&
         zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(zf) == ZIP_OK;
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

inline uint32_t ReadLE32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t ReadLE16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline void WriteLE32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Offset of the header (local "PK\3\4" or central "PK\1\2") of the entry called name.
inline size_t FindZipHeader(const std::vector<unsigned char>& b, const std::string& name, bool central) {
  const unsigned char sig2 = central ? 1 : 3, sig3 = central ? 2 : 4;
  size_t nameAt = central ? 46 : 30, lengthAt = central ? 28 : 26;
  for (size_t i = 0; i + nameAt + name.size() <= b.size(); i++) {
    if (b[i] != 'P' || b[i + 1] != 'K' || b[i + 2] != sig2 || b[i + 3] != sig3) continue;
    if (ReadLE16(b, i + lengthAt) == name.size() && memcmp(&b[i + nameAt], name.data(), name.size()) == 0) return i;
  }
  return std::string::npos;
}

// Offset of the entry's (compressed) data.
inline size_t ZipEntryDataOffset(const std::vector<unsigned char>& b, const std::string& name) {
  size_t local = FindZipHeader(b, name, false);
  return local + 30 + ReadLE16(b, local + 26) + ReadLE16(b, local + 28);
}

// Sets the declared uncompressed size of an entry in its central header and, when both is
// set, in its local header too.
inline void SetDeclaredSize(std::vector<unsigned char>& b, const std::string& name, uint32_t size, bool both) {
  WriteLE32(b, FindZipHeader(b, name, true) + 24, size);
  if (both) WriteLE32(b, FindZipHeader(b, name, false) + 22, size);
}

// Collects every printed message while alive; printing goes back to the console afterwards.
class CapturedOutput {
 public:
  CapturedOutput() {
    Text().clear();
    SetMessageSink({[](int, const char* text) { Text() += text; }, [] {}});
  }
  ~CapturedOutput() {
    SetMessageSink({[](int, const char* text) { WriteConsole(text); }, [] {}});
  }
  const std::string& text() const { return Text(); }

 private:
  static std::string& Text() {
    static std::string text;
    return text;
  }
};
