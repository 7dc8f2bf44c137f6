// The game file name space: loose files of the mounted directories and entries of their
// ".vxa" archives.
#pragma once

#include <string>

void MountDirectory(const std::string& path);
void MountArchive(const std::string& path);
// How many files of that name exist over every mounted directory and archive.
int CountGameFiles(const std::string& name);
// Loads the (index+1)-th match in search order, or with index -1 the name as an ordinary path.
// Returns the size with *buffer holding size + 1 bytes (a zero byte after the data; the caller
// releases it with free()), or -1 with *buffer null when not found.
long LoadGameFile(const std::string& name, void** buffer, int index);
// Unmounts everything (tests).
void ResetVfs();
