#pragma once
// Inside the platform only: file operations on paths already in the file
// system's own form (UTF-8), for the platform's units that work below the
// GBK paths of Files.h (the archive unpacker, the named mutexes). Any thread.

#include <cstddef>
#include <string>

// Deletes what is inside the folder at systemPath as DeleteFolderContents
// does (links never followed, read-only entries made writable, nothing more
// after the first failure). Returns whether the folder is empty afterwards.
bool DeleteSystemFolderContents(const std::string& systemPath);
// DeleteSystemFolderContents, then the folder itself; a link in its place is
// removed as a link. Returns whether nothing is left at systemPath.
bool DeleteSystemTree(const std::string& systemPath);
// mkdir of every missing folder on the way to systemPath (mode 0755).
// Returns whether a folder stands at systemPath afterwards.
bool CreateSystemFolders(const std::string& systemPath);
// write(2) of all n bytes at p to fd, again after an interruption and after
// a short write. Returns false on the first error, with errno as write left
// it; what was written before stays written.
bool WriteAll(int fd, const char* p, std::size_t n);
