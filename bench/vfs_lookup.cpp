// Mounting a game directory whose archives hold many entries, then looking names up.
// Lookups should cost about the same per name whatever the number of entries.
#include <minizip/zip.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/vfs.h"

namespace {

constexpr int kEntriesPerArchive = 2000;
constexpr int kLookups = 10000;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string EntryName(int i) {
  char name[64];
  snprintf(name, sizeof(name), "textures/set%03d/Surface_%05d.tga", i / 100, i);
  return name;
}

void WriteArchives(const std::string& dir, int entries) {
  // The last archive holds whatever remains, and no archive is created empty. For 20000 entries a
  // runs from 0 to 9, giving pak00 to pak09, and stops at a = 10 because 20000 < 20000 is false.
  for (int a = 0; a * kEntriesPerArchive < entries; a++) {
    char path[32];
    snprintf(path, sizeof(path), "/pak%02d.vxa", a);
    zipFile zf = zipOpen64((dir + path).c_str(), APPEND_STATUS_CREATE);
    if (!zf) FatalError("cannot write %s%s", dir.c_str(), path);
    for (int i = a * kEntriesPerArchive; i < entries && i < (a + 1) * kEntriesPerArchive; i++) {
      zip_fileinfo info;
      // zip_fileinfo carries date and attribute fields that minizip reads, so they are zeroed
      // rather than left indeterminate.
      memset(&info, 0, sizeof(info));
      std::string data = "data of " + EntryName(i);
      zipOpenNewFileInZip64(zf, EntryName(i).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION, 0);
      zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
      zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
  }
}

struct Result {
  double mountSeconds;
  double hitSeconds;   // CountGameFiles + LoadGameFile of present names
  double missSeconds;  // CountGameFiles + LoadGameFile of absent names
};

Result Run(int entries) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zcomp-bench-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer ending in a zero
  // byte.
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) FatalError("mkdtemp failed");
  std::string dir = buffer.data();
  WriteArchives(dir, entries);

  // Run is called twice in one process, so the mount state is cleared before the clock starts.
  // Writing the archives is also left out of every timing.
  ResetVfs();
  Result r;
  auto start = std::chrono::steady_clock::now();
  MountDirectory(dir);
  r.mountSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  long total = 0;
  for (int i = 0; i < kLookups; i++) {
    // 7919 is a prime that divides neither entry count, so the stride scatters the lookups without
    // repeating until every entry has been visited. With 2000 entries i = 3 gives 23757 % 2000 =
    // 1757. The 10000 lookups then visit each name five times, while with 20000 entries they touch
    // 10000 different names.
    std::string name = EntryName(static_cast<int>((static_cast<long>(i) * 7919) % entries));
    // Exactly one match is expected because the archives cover separate index ranges and so share
    // no name.
    if (CountGameFiles(name) != 1) FatalError("lookup of %s failed", name.c_str());
    FileBuffer data;
    long size = LoadGameFile(name, data, 0);
    if (size < 0) FatalError("load of %s failed", name.c_str());
    total += size;
  }
  r.hitSeconds = Seconds(start);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLookups; i++) {
    std::string name = "textures/missing/" + std::to_string(i) + ".tga";
    FileBuffer data;
    // A count of 0 makes the first test false, so the load runs too and the absent case times both
    // calls, like the present one.
    if (CountGameFiles(name) != 0 || LoadGameFile(name, data, 0) != -1) FatalError("%s found", name.c_str());
  }
  r.missSeconds = Seconds(start);

  ResetVfs();
  std::error_code ec;
  // The error_code overload keeps a failed clean-up from throwing and losing the measurements.
  std::filesystem::remove_all(dir, ec);
  if (total <= 0) FatalError("nothing loaded");
  return r;
}

}  // namespace

int main() {
  const int sizes[] = {2000, 20000};
  Result results[2];
  for (int i = 0; i < 2; i++) results[i] = Run(sizes[i]);
  Print("\nvfs_lookup: %d lookups of present names (count + load) and %d of absent names\n", kLookups, kLookups);
  for (int i = 0; i < 2; i++)
    Print("%6d entries: mount %7.1f ms, present %6.2f us/name, absent %6.2f us/name\n", sizes[i],
          results[i].mountSeconds * 1e3, results[i].hitSeconds * 1e6 / kLookups,
          results[i].missSeconds * 1e6 / kLookups);
  Print("ratio 20000/2000 entries: present %.2f, absent %.2f\n", results[1].hitSeconds / results[0].hitSeconds,
        results[1].missSeconds / results[0].missSeconds);
  return 0;
}
