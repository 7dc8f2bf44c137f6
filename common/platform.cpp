/*
 * Answers the platform calls through POSIX sysconf; path names have no short form here.
 */
#include "common/platform.h"

#include <unistd.h>

std::string ShortPathName(const std::string& path) { return path; }

long long PhysicalMemoryBytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 for a value it cannot determine.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<long long>(pages) * pageSize;
}
