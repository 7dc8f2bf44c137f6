// Calls that only some platforms have, behind one small layer.
#pragma once

#include <string>

// The short form of a path name where the platform has one; elsewhere the path as formed.
std::string ShortPathName(const std::string& path);

// The machine's physical memory in bytes, or 0 where it cannot be told.
long long PhysicalMemoryBytes();
