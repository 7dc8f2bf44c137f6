#include "common/vfs.h"

#include <vector>

#include "common/console.h"

namespace {
std::vector<std::string> g_directories;
}

void MountDirectory(const std::string& path) {
  if (g_directories.size() >= 7) return;
  Print("VFS Init: %s\n", path.c_str());
  g_directories.push_back(path);
}
