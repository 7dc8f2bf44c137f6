#include "common/vfs.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/state.h"

namespace {

// An open archive, closed when its owner goes.
struct ArchiveCloser {
  void operator()(void* archive) const { unzClose(archive); }
};
using ArchiveHandle = std::unique_ptr<void, ArchiveCloser>;

struct ArchiveEntry {
  std::string name;  // lowered, '/' separators
  unzFile archive;
  unz64_file_pos position;  // reader state at this entry, so it opens without a walk
  uint64_t size;            // declared uncompressed size
};

struct Vfs {
  std::vector<std::string> directories;  // '/' separators, trailing '/' (empty stays empty)
  // Mounted directories whose archives have not been listed yet: a stage that never looks a
  // game file up never opens an archive.
  std::vector<std::string> unlisted;
  std::vector<ArchiveHandle> archives;  // in the order they were opened
  std::vector<ArchiveEntry> entries;    // archive order, then directory order inside each
  // Lowered name -> indexes into entries, ascending, so the n-th match keeps search order.
  std::unordered_map<std::string, std::vector<size_t>> entriesByName;
};

Vfs g_vfs;
const StateReset kReset(STATE_COMMON, ResetVfs);

void MountArchivesOf(const std::string& path) {
  // The listing order of the platform is arbitrary: sort so the archive order (and with it
  // which copy of a file wins) is the same on every machine.
  std::vector<std::string> archives;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    size_t dot = entry.rfind('.');
    if (dot != std::string::npos && entry.compare(dot, std::string::npos, ".vxa") == 0) archives.push_back(entry);
  }
  std::sort(archives.begin(), archives.end());
  for (const std::string& archive : archives) MountArchive(path + "/" + archive);
}

// Lists the archives of the directories mounted so far, in mount order, before the first lookup.
void ListPendingArchives() {
  if (g_vfs.unlisted.empty()) return;
  std::vector<std::string> pending;
  pending.swap(g_vfs.unlisted);
  for (const std::string& path : pending) MountArchivesOf(path);
}

const std::vector<size_t>* EntriesNamed(const std::string& name) {
  ListPendingArchives();
  auto found = g_vfs.entriesByName.find(ArchiveEntryName(name));
  return found == g_vfs.entriesByName.end() ? nullptr : &found->second;
}

// An ordinary file that can be opened for reading (directories do not count).
bool LooseFileExists(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

long ReadLooseFile(const std::string& path, FileBuffer& buffer) {
  buffer.clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length < 0 || length == LONG_MAX || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return -1;
  }
  FileBuffer data(static_cast<size_t>(length));
  size_t got = length ? fread(data.data(), 1, static_cast<size_t>(length), f) : 0;
  fclose(f);
  if (got != static_cast<size_t>(length)) return -1;
  buffer = std::move(data);
  return length;
}

// Reads one archive entry whole. The declared size is only believed up to the cap, and the
// data must fill it exactly and pass the CRC check on close; anything else is "not found".
long ReadArchiveEntry(const ArchiveEntry& entry, FileBuffer& buffer) {
  buffer.clear();
  if (entry.size > MAX_ARCHIVE_ENTRY_BYTES) return -1;
  if (unzGoToFilePos64(entry.archive, &entry.position) != UNZ_OK) return -1;
  if (unzOpenCurrentFile(entry.archive) != UNZ_OK) return -1;

  size_t size = static_cast<size_t>(entry.size);
  FileBuffer data(size);
  size_t got = 0;
  bool ok = true;
  while (got < size) {
    size_t want = std::min<size_t>(size - got, 1u << 20);
    int n = unzReadCurrentFile(entry.archive, data.data() + got, static_cast<unsigned>(want));
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<size_t>(n);
  }
  // Closing checks the CRC, but only once every declared byte has been read.
  ok = (unzCloseCurrentFile(entry.archive) == UNZ_OK) && ok && got == size;
  if (!ok) return -1;
  buffer = std::move(data);
  return static_cast<long>(size);
}

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string ArchiveEntryName(const std::string& name) {
  std::string lowered = name;
  for (char& c : lowered) {
    if (c == '\\')
      c = '/';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

bool IsConfinedGameFileName(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void MountDirectory(const std::string& path) {
  if (g_vfs.directories.size() >= MAX_MOUNTED_DIRECTORIES) return;
  Print("VFS Init: %s\n", path.c_str());

  std::string dir = path;
  bool endsInSeparator = !dir.empty() && (dir.back() == '/' || dir.back() == '\\');
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (!dir.empty() && !endsInSeparator) dir += '/';
  g_vfs.directories.push_back(dir);
  g_vfs.unlisted.push_back(path);
}

void MountArchive(const std::string& path) {
  ListPendingArchives();  // archives of directories mounted earlier come first
  unzFile archive = unzOpen64(path.c_str());
  if (!archive) return;
  g_vfs.archives.emplace_back(archive);

  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) return;
  if (unzGoToFirstFile(archive) != UNZ_OK) return;
  for (ZPOS64_T i = 0; i < global.number_entry; i++) {
    unz_file_info64 info;
    char name[MAX_ARCHIVE_ENTRY_NAME + 1];
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) return;
    // A longer name would be cut and could then match some other file: leave it out.
    if (info.size_filename <= MAX_ARCHIVE_ENTRY_NAME) {
      ArchiveEntry entry;
      entry.name = ArchiveEntryName(std::string(name, info.size_filename));
      entry.archive = archive;
      entry.size = info.uncompressed_size;
      if (unzGetFilePos64(archive, &entry.position) != UNZ_OK) return;
      g_vfs.entriesByName[entry.name].push_back(g_vfs.entries.size());
      g_vfs.entries.push_back(std::move(entry));
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(archive) != UNZ_OK) return;
  }
}

int CountGameFiles(const std::string& name) {
  ListPendingArchives();
  int count = 0;
  if (IsConfinedGameFileName(name)) {
    for (const std::string& dir : g_vfs.directories)
      if (LooseFileExists(dir + name)) count++;
  }
  if (const std::vector<size_t>* matches = EntriesNamed(name)) count += static_cast<int>(matches->size());
  return count;
}

long LoadGameFile(const std::string& name, FileBuffer& buffer, int index) {
  buffer.clear();
  if (index == -1) return ReadLooseFile(name, buffer);
  if (index < 0) return -1;

  int match = 0;
  if (IsConfinedGameFileName(name)) {
    for (const std::string& dir : g_vfs.directories) {
      if (!LooseFileExists(dir + name)) continue;
      if (match++ == index) return ReadLooseFile(dir + name, buffer);
    }
  }
  const std::vector<size_t>* matches = EntriesNamed(name);
  size_t entry = static_cast<size_t>(index - match);
  if (!matches || entry >= matches->size()) return -1;
  return ReadArchiveEntry(g_vfs.entries[(*matches)[entry]], buffer);
}

void ResetVfs() {
  g_vfs = Vfs{};  // closes the archives
}
