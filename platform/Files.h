#pragma once
// Files and folders of the program.

#include "platform/PlatformExport.h"

#include <cstddef>
#include <string>
#include <string_view>

// Replaces the file at path with exactly bytes: writes a temporary file in the
// same folder, flushes it and renames it over path, so that a reader sees the
// old file or the new one, never a mix. Returns false (and leaves path as it
// was) when any step fails. Any thread.
PLATFORM_EXPORT bool WriteFileAtomically(const std::string& path, std::string_view bytes);
// Appends bytes at the end of the file at path, creating it (mode 0644, not
// its folder) when missing. One call is one write at the end of the file, so
// appends of several writers do not overwrite each other. Returns false when
// the file cannot be opened or written. Any thread.
PLATFORM_EXPORT bool AppendToFile(const std::string& path, std::string_view bytes);
// Replaces bytes with the whole regular file at path. Returns false (bytes
// then unspecified) when the file cannot be opened, is not a regular file,
// holds more than maxBytes or a read fails. A file that changes while it is
// read gives what the reads returned. Any thread.
PLATFORM_EXPORT bool ReadWholeFile(
    const std::string& path, std::string& bytes, std::size_t maxBytes = static_cast<std::size_t>(-1));
// Whether the file at path exists and may be opened for reading and writing
// now. Any thread.
PLATFORM_EXPORT bool FileIsReadWritable(const std::string& path);
// Whether something other than a folder is at path (a file, whatever its
// permissions). Any thread.
PLATFORM_EXPORT bool FileExists(const std::string& path);
// Removes the file at path (never a folder). Returns true when no file is at
// path afterwards, also when there was none. Any thread.
PLATFORM_EXPORT bool DeleteFile(const std::string& path);

// The program's folder: the folder of the running executable with a trailing
// "/", found once from /proc/self/exe; "./" when that cannot be read. A test
// may put another folder in its place. Any thread.
PLATFORM_EXPORT std::string GetProgramFolder();
// Makes GetProgramFolder return folder (a trailing "/" is added when missing);
// an empty text goes back to the executable's folder. For tests; call it
// while no other thread asks for the folder.
PLATFORM_EXPORT void SetProgramFolderForTests(const std::string& folder);

// base followed by the system's relative path with every backslash turned
// into "/"; a 0x5C that is the second byte of a GBK character is left alone.
// "L2Data\\html\\" under "/opt/app/" gives "/opt/app/L2Data/html/". A "/" is
// put between base and path when base does not end in one; an empty base
// leaves the path relative.
PLATFORM_EXPORT std::string MapSystemPath(const std::string& base, std::string_view relativePath);
// MapSystemPath under the program's folder.
PLATFORM_EXPORT std::string ProgramPath(std::string_view relativePath);

// Creates the folder path and any missing parents (mode 0755). Returns true
// when the folder exists afterwards, false when it cannot be made (or a
// non-folder is in the way). Any thread.
PLATFORM_EXPORT bool CreateFolders(const std::string& path);
