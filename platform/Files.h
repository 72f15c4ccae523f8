#pragma once
// Files and folders of the program.

#include <string>
#include <string_view>

// Replaces the file at path with exactly bytes: writes a temporary file in the
// same folder, flushes it and renames it over path, so that a reader sees the
// old file or the new one, never a mix. Returns false (and leaves path as it
// was) when any step fails. Any thread.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// The program's folder: the folder of the running executable with a trailing
// "/", found once from /proc/self/exe; "./" when that cannot be read. A test
// may put another folder in its place. Any thread.
std::string GetProgramFolder();
// Makes GetProgramFolder return folder (a trailing "/" is added when missing);
// an empty text goes back to the executable's folder. For tests; call it
// while no other thread asks for the folder.
void SetProgramFolderForTests(const std::string& folder);

// base followed by the system's relative path with every backslash turned
// into "/"; a 0x5C that is the second byte of a GBK character is left alone.
// "L2Data\\html\\" under "/opt/app/" gives "/opt/app/L2Data/html/". A "/" is
// put between base and path when base does not end in one; an empty base
// leaves the path relative.
std::string MapSystemPath(const std::string& base, std::string_view relativePath);
// MapSystemPath under the program's folder.
std::string ProgramPath(std::string_view relativePath);

// Creates the folder path and any missing parents (mode 0755). Returns true
// when the folder exists afterwards, false when it cannot be made (or a
// non-folder is in the way). Any thread.
bool CreateFolders(const std::string& path);
