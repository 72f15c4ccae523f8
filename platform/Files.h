#pragma once
// Files and folders of the program.
//
// Paths: inside the program a path is GBK text like every other text; the
// file system names files in UTF-8. Every function here takes GBK paths and
// converts them at the system call, and hands paths and names back in GBK.
// A path that cannot be converted (bytes that are not GBK going in, a name
// GBK cannot hold coming out) is an error of the call that meets it: the
// call fails as it says below, and no character is ever replaced by '?'.

#include "platform/PlatformExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file system's (UTF-8) form of a GBK path; nullopt when path holds a
// byte sequence that is not GBK. Pure ASCII passes unchanged. Any thread.
PLATFORM_EXPORT std::optional<std::string> PathToSystem(std::string_view gbkPath);
// The program's (GBK) form of a path or name the system gave; nullopt when
// it is not UTF-8 or holds a character GBK cannot hold. Any thread.
PLATFORM_EXPORT std::optional<std::string> PathFromSystem(std::string_view systemPath);

// What a replaced file must outlast. Every replace outlasts the end of its
// writer: a reader sees the old file or the new one. A Durable one outlasts
// the machine's end too, its bytes on the disk before the rename. A file the
// program makes anew from what it holds whenever it is needed (a chart a
// page draws) is Remade: its writer does not wait for the disk, and after a
// power loss it may be found old or empty until it is made again.
enum class TReplaceKind { Durable, Remade };

// Replaces the file at path with exactly bytes: writes a temporary file in the
// same folder, flushes it (kind) and renames it over path, so that a reader
// sees the old file or the new one, never a mix. Returns false (and leaves
// path as it was) when any step fails. Any thread.
//
// The temporary is "<name>~" followed by six letters or digits, beside
// "<name>", and its writer holds an exclusive flock(2) on it from the moment
// it is named until the rename is done. A writer killed in between leaves the
// temporary behind, unlocked, while the file at path stays whole: before it
// writes, each call removes the temporaries of path that no writer holds
// (ClearStaleTemporaries), and keeps those that another thread or another
// process is still writing. (On a file system without flock(2) nothing is
// held and nothing is removed.)
PLATFORM_EXPORT bool WriteFileAtomically(
    const std::string& path, std::string_view bytes, TReplaceKind kind = TReplaceKind::Durable);
// Removes from folder, and with recursive from the folders below it (links to
// folders are not followed), every temporary of WriteFileAtomically that no
// writer holds any more: regular files named as above that can be locked. A
// temporary being written, by this process or another, is kept, and so is
// every other name. Returns how many were removed; a folder that cannot be
// read removes nothing. Any thread.
PLATFORM_EXPORT int ClearStaleTemporaries(const std::string& folder, bool recursive);
// For tests: hook, when not null, runs inside every WriteFileAtomically of
// the process once the bytes are in the (locked) temporary and before the
// rename, on the writing thread, so that a test can hold a writer there or
// kill it there. Set it while no write runs.
PLATFORM_EXPORT void SetReplaceHookForTests(void (*hook)());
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

// What a path names. Any thread.
enum class PathKind { Missing, File, Folder, Link, Other };
// The kind of what path names, following symbolic links when followLinks is
// set (a dangling link is then Missing; Link is only answered without
// following). Missing also when path is not GBK or cannot be looked at.
PLATFORM_EXPORT PathKind GetPathKind(const std::string& path, bool followLinks = true);
// The size in bytes of the regular file at path (links followed); -1 for
// anything else: missing, a folder, a path that is not GBK. Any thread.
PLATFORM_EXPORT std::int64_t GetFileSize(const std::string& path);
// What one stat of a regular file gives to tell its versions apart: a
// replacement through a rename changes the inode, a write in place the size
// or the modification time. Versions of the same size within one tick of the
// file system's clock can look alike when written in place, or when a second
// replacement gets the inode number the first one freed; a reader that must
// never miss its own writes drops what it keeps when it writes.
struct TFileStamp {
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
// The stamp of the regular file at path (links followed), from one stat;
// nullopt for anything else: missing, a folder, a path that is not GBK. Any
// thread.
PLATFORM_EXPORT std::optional<TFileStamp> GetFileStamp(const std::string& path);
// The absolute path of what path names, with ".", ".." and every symbolic
// link resolved, in GBK; nullopt when it does not exist or cannot be named
// in GBK. Any thread.
PLATFORM_EXPORT std::optional<std::string> ResolvePath(const std::string& path);

// One name in a folder: a file, a folder or anything else. folder follows
// symbolic links, as a listing shows them.
struct FolderEntry {
    std::string name;  // GBK
    bool folder;
};
// The entries of folder (not "." and ".."), sorted bytewise by their GBK
// names. Returns false, with *entries empty, when the folder cannot be read
// (missing, no folder, path not GBK). A name GBK cannot hold is left out and
// reported: a line on standard error names it, and it is added (as the
// system's bytes) to *skipped when skipped is given. Any thread.
PLATFORM_EXPORT bool ListFolder(
    const std::string& folder, std::vector<FolderEntry>* entries, std::vector<std::string>* skipped = nullptr);

// Creates the one folder path (mode 0755; its parent must exist). Returns
// true only when this call made it: false when it existed already or cannot
// be made. Any thread.
PLATFORM_EXPORT bool CreateFolder(const std::string& path);
// Creates the folder path and any missing parents (mode 0755). Returns true
// when the folder exists afterwards, false when it cannot be made (or a
// non-folder is in the way). Any thread.
PLATFORM_EXPORT bool CreateFolders(const std::string& path);
// Removes the file or symbolic link (never what it points at) at path.
// Returns false when nothing was removed (missing, a folder, refused). Any
// thread.
PLATFORM_EXPORT bool RemoveFile(const std::string& path);
// Removes the empty folder path; false when it is not there, not empty or
// refused. Any thread.
PLATFORM_EXPORT bool RemoveFolder(const std::string& path);
// Deletes everything inside folder, entry by entry, and keeps the folder.
// Symbolic links inside are removed as links, never followed; a file or
// folder that is read-only to its owner is made writable first; names GBK
// cannot hold are deleted like any other. After the first entry that cannot
// be deleted nothing more is deleted. Returns true when the folder is empty
// afterwards; false when something is left or folder is no folder (a link
// to one included). Any thread.
PLATFORM_EXPORT bool DeleteFolderContents(const std::string& folder);

// The program's folder: the folder of the running executable with a trailing
// "/", in GBK, found once from /proc/self/exe; "./" when that cannot be read.
// Throws TextConversionError when the folder's name holds a character GBK
// cannot hold: the program then cannot name any of its files, and the
// start-up, which asks first, ends with that error. A test may put another
// folder in its place. Any thread.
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
