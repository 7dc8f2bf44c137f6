// Game archives: mounting (the central directory) and reading every entry it lists through the
// game file system.
#include <minizip/unzip.h>

#include <vector>

#include "common/vfs.h"
#include "fuzz/harness.h"

namespace {

// The entry names as the archive lists them, read with minizip directly.
std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  unzFile archive = unzOpen64(path.c_str());
  if (!archive) return names;
  if (unzGoToFirstFile(archive) == UNZ_OK) {
    do {
      char name[MAX_ARCHIVE_ENTRY_NAME + 1];
      if (unzGetCurrentFileInfo64(archive, nullptr, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
      names.push_back(name);
    } while (names.size() < 64 && unzGoToNextFile(archive) == UNZ_OK);
  }
  unzClose(archive);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunInput([&] {
    std::string path = WriteInputFile(data, size, "input.vxa");
    MountArchive(path);
    for (const std::string& name : EntryNames(path)) {
      FileBuffer buffer;
      for (int i = 0, n = CountGameFiles(name); i < n && i < 4; i++) LoadGameFile(name, buffer, i);
    }
  });
  return 0;
}
