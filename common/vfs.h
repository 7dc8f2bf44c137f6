// The game file name space: loose files of the mounted directories and entries of their
// ".vxa" archives.
//
// Search order for a name: the loose file below each mounted directory in mount order, then
// every archive entry of that name in the order the archives were mounted (and, inside one
// archive, in its directory order). Archive entry names are compared lowered with '/'
// separators; loose files are looked up by the name as given.
#pragma once

#include <cstdint>
#include <string>

#include "common/files.h"

constexpr int MAX_MOUNTED_DIRECTORIES = 7;
// Archive entries whose declared size is larger than this are treated as missing.
constexpr uint64_t MAX_ARCHIVE_ENTRY_BYTES = 256u * 1024u * 1024u;
// Longest archive entry name; entries with longer names are not listed.
constexpr int MAX_ARCHIVE_ENTRY_NAME = 255;

// Mounts a directory and every archive directly inside it whose name ends in ".vxa" (exact
// case), in sorted name order. Prints "VFS Init: <path>". A full directory table ignores
// further mounts silently. The archives are listed and opened at the first lookup, so a stage
// that reads no game file opens none.
void MountDirectory(const std::string& path);
// Opens one zip archive and lists its entries; an archive that cannot be opened is skipped
// silently, and a listing error keeps the entries listed before it.
void MountArchive(const std::string& path);
// How many files of that name exist over every mounted directory and archive.
int CountGameFiles(const std::string& name);
// Loads the (index+1)-th match in search order, or with index -1 the name as an ordinary path.
// Returns the size with the buffer holding the data, or -1 with an empty buffer when not found.
long LoadGameFile(const std::string& name, FileBuffer& buffer, int index);
// True when a game file name stays below the directory it is looked up in: not absolute (no
// leading '/' or '\', no drive letter) and without a ".." path component. Names that fail
// this are never looked up on disk as game files.
bool IsConfinedGameFileName(const std::string& name);
// ASCII-only lower case with '\' turned into '/': the form archive entry names are kept in.
std::string ArchiveEntryName(const std::string& name);
// Unmounts everything and closes the archives (tests).
void ResetVfs();
