// The game file name space: loose files of the mounted directories and entries of their
// ".vxa" archives.
#pragma once

#include <string>

void MountDirectory(const std::string& path);
