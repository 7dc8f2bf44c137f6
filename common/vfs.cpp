#include "common/vfs.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "common/console.h"
#include "common/distribute.h"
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
  size_t archivePath;       // index into Vfs::archivePaths
  bool warned = false;      // a failure to read it has been reported
  unz64_file_pos position;  // reader state at this entry, so it opens without a walk
  uint64_t size;            // declared uncompressed size
};

struct Vfs {
  std::vector<std::string> directories;  // '/' separators, trailing '/' (empty stays empty)
  // Mounted directories whose archives have not been listed yet: a stage that never looks a
  // game file up never opens an archive.
  std::vector<std::string> unlisted;
  std::vector<ArchiveHandle> archives;    // in the order they were opened
  std::vector<std::string> archivePaths;  // the path of each archive that was listed
  std::vector<ArchiveEntry> entries;      // archive order, then directory order inside each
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

// Something of that name that is no regular file (a directory, a named pipe, a device) is not a
// game file; it is reported, since a lookup that meets one is likely a mistake in the game tree.
void ReportNotAFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    Print("WARNING: %s is %s; it is not read\n", path.c_str(),
          S_ISDIR(st.st_mode) ? "a directory, not a file" : "not a regular file");
}

// An ordinary file that can be opened for reading (directories do not count).
bool LooseFileExists(const std::string& path) {
  FILE* f = OpenRegularFile(path, "rb");
  if (!f) {
    ReportNotAFile(path);
    return false;
  }
  fclose(f);
  return true;
}

long ReadLooseFile(const std::string& path, FileBuffer& buffer) {
  buffer.clear();
  FILE* f = OpenRegularFile(path, "rb");
  if (!f) {
    ReportNotAFile(path);
    return -1;
  }
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length < 0 || length == LONG_MAX || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return -1;
  }
  FileBuffer data;
  try {
    data = FileBuffer(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory reading %s (%ld bytes)", path.c_str(), length);
  }
  size_t got = length ? fread(data.data(), 1, static_cast<size_t>(length), f) : 0;
  fclose(f);
  if (got != static_cast<size_t>(length)) return -1;
  buffer = std::move(data);
  return length;
}

void WarnUnreadableEntry(ArchiveEntry& entry, const char* why) {
  if (entry.warned) return;
  entry.warned = true;
  Print("WARNING: %s: entry %s %s; it is treated as missing\n", g_vfs.archivePaths[entry.archivePath].c_str(),
        entry.name.c_str(), why);
}

// Reads one archive entry whole. The declared size is only believed up to the cap, and the
// data must fill it exactly and pass the CRC check on close; anything else is "not found",
// with a warning naming the archive and the entry.
long ReadArchiveEntry(ArchiveEntry& entry, FileBuffer& buffer) {
  buffer.clear();
  if (entry.size > MAX_ARCHIVE_ENTRY_BYTES) {
    WarnUnreadableEntry(entry, "declares more than 256 MB");
    return -1;
  }
  if (unzGoToFilePos64(entry.archive, &entry.position) != UNZ_OK || unzOpenCurrentFile(entry.archive) != UNZ_OK) {
    WarnUnreadableEntry(entry, "cannot be opened");
    return -1;
  }

  size_t size = static_cast<size_t>(entry.size);
  FileBuffer data;
  try {
    data = FileBuffer(size);
  } catch (const std::bad_alloc&) {
    FatalError("Out of memory reading %s from %s (%zu bytes)", entry.name.c_str(),
               g_vfs.archivePaths[entry.archivePath].c_str(), size);
  }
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
  int closed = unzCloseCurrentFile(entry.archive);
  if (!ok || got != size) {
    WarnUnreadableEntry(entry, "is damaged (its data ends early or does not inflate)");
    return -1;
  }
  if (closed != UNZ_OK) {
    WarnUnreadableEntry(entry, closed == UNZ_CRCERROR ? "fails its checksum" : "is damaged");
    return -1;
  }
  buffer = std::move(data);
  return static_cast<long>(size);
}

// Archives are opened like every other input: only a regular file, never blocking on a pipe.
voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* filename, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return OpenRegularFile(static_cast<const char*>(filename), "rb");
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
  std::string reason;
  FILE* probe = OpenRegularFile(path, "rb", &reason);
  if (!probe) {
    Print("WARNING: archive %s cannot be opened (%s); it is skipped\n", path.c_str(), reason.c_str());
    return;
  }
  fclose(probe);
  zlib_filefunc64_def files;
  fill_fopen64_filefunc(&files);
  files.zopen64_file = OpenArchiveFile;
  unzFile archive = unzOpen2_64(path.c_str(), &files);
  if (!archive) {
    Print("WARNING: archive %s is not a readable zip archive; it is skipped\n", path.c_str());
    return;
  }
  g_vfs.archives.emplace_back(archive);
  const size_t archivePath = g_vfs.archivePaths.size();
  g_vfs.archivePaths.push_back(path);

  auto listingError = [&](ZPOS64_T listed) {
    Print("WARNING: archive %s: its directory cannot be read past entry %llu; the rest is skipped\n", path.c_str(),
          static_cast<unsigned long long>(listed));
  };
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) return listingError(0);
  if (global.number_entry == 0) return;
  if (unzGoToFirstFile(archive) != UNZ_OK) return listingError(0);
  for (ZPOS64_T i = 0; i < global.number_entry; i++) {
    unz_file_info64 info;
    char name[MAX_ARCHIVE_ENTRY_NAME + 1];
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
      return listingError(i);
    // A longer name would be cut and could then match some other file: leave it out.
    if (info.size_filename <= MAX_ARCHIVE_ENTRY_NAME) {
      ArchiveEntry entry;
      entry.name = ArchiveEntryName(std::string(name, info.size_filename));
      entry.archive = archive;
      entry.archivePath = archivePath;
      entry.size = info.uncompressed_size;
      if (unzGetFilePos64(archive, &entry.position) != UNZ_OK) return listingError(i);
      g_vfs.entriesByName[entry.name].push_back(g_vfs.entries.size());
      g_vfs.entries.push_back(std::move(entry));
    } else {
      Print("WARNING: archive %s: entry %llu has a name of %lu characters (at most %i); it is skipped\n", path.c_str(),
            static_cast<unsigned long long>(i), static_cast<unsigned long>(info.size_filename), MAX_ARCHIVE_ENTRY_NAME);
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(archive) != UNZ_OK) return listingError(i + 1);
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

namespace {

long FindGameFile(const std::string& name, FileBuffer& buffer, int index) {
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

}  // namespace

long LoadGameFile(const std::string& name, FileBuffer& buffer, int index) {
  long size = FindGameFile(name, buffer, index);
  if (size >= 0) NoteInputBytes(name, buffer.data(), static_cast<size_t>(size));
  return size;
}

void ResetVfs() {
  g_vfs = Vfs{};  // closes the archives
}
