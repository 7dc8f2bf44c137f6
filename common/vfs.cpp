#include "common/vfs.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/console.h"
#include "common/files.h"

namespace {
std::vector<std::string> g_directories;

long ReadLooseFile(const std::string& path, void** buffer) { return LoadFileIfExists(path, buffer); }
}  // namespace

void MountDirectory(const std::string& path) {
  if (g_directories.size() >= 7) return;
  Print("VFS Init: %s\n", path.c_str());
  std::string dir = path;
  for (char& c : dir)
    if (c == '\\') c = '/';
  if (!dir.empty() && dir.back() != '/') dir += '/';
  g_directories.push_back(dir);
}

void MountArchive(const std::string&) {}

int CountGameFiles(const std::string& name) {
  int count = 0;
  for (const std::string& dir : g_directories)
    if (FileIsReadable(dir + name)) count++;
  return count;
}

long LoadGameFile(const std::string& name, void** buffer, int index) {
  *buffer = nullptr;
  if (index == -1) return ReadLooseFile(name, buffer);
  int match = 0;
  for (const std::string& dir : g_directories) {
    if (!FileIsReadable(dir + name)) continue;
    if (match++ == index) return ReadLooseFile(dir + name, buffer);
  }
  return -1;
}

void ResetVfs() { g_directories.clear(); }
