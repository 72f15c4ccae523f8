#include "platform/Files.h"

#include "platform/MoveFile.h"
#include "platform/SystemFiles.h"
#include "platform/TextCodec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A folder's entries by their system names, "." and ".." left out; false
// when the folder cannot be opened or read to its end.
bool ReadSystemFolder(const std::string& systemPath, std::vector<std::string>* names)
{
    DIR* dir = ::opendir(systemPath.empty() ? "." : systemPath.c_str());
    if (dir == nullptr)
        return false;
    bool ok = true;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names->emplace_back(name);
    }
    ::closedir(dir);
    return ok;
}

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Adds the owner's write (and, for a folder, read and search) permission so
// that what is in it, or it itself, can be deleted.
void MakeOwnerWritable(const std::string& systemPath, const struct stat& st)
{
    const mode_t add = S_ISDIR(st.st_mode) ? S_IRWXU : S_IWUSR;
    if ((st.st_mode & add) != add)
        ::chmod(systemPath.c_str(), (st.st_mode & 07777) | add);
}

bool DeleteContents(const std::string& folder, bool* failed)
{
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *failed = true;
        return false;
    }
    MakeOwnerWritable(folder, st);
    std::vector<std::string> names;
    if (!ReadSystemFolder(folder, &names)) {
        *failed = true;
        return false;
    }
    for (const std::string& name : names) {
        if (*failed)
            break;
        const std::string path = Joined(folder, name);
        struct stat entry { };
        if (::lstat(path.c_str(), &entry) != 0) {
            *failed = true;
            break;
        }
        if (S_ISDIR(entry.st_mode)) {
            DeleteContents(path, failed);
            if (!*failed && ::rmdir(path.c_str()) != 0)
                *failed = true;
        } else {
            if (!S_ISLNK(entry.st_mode))
                MakeOwnerWritable(path, entry);
            if (::unlink(path.c_str()) != 0)
                *failed = true;
        }
    }
    return !*failed;
}

// ---- Temporaries of WriteFileAtomically ----

// As long as the old ".XXXXXX", so every name that fitted still fits.
constexpr std::string_view kTemporaryMark = "~";
constexpr std::size_t kTemporaryLetters = 6;  // mkostemp's XXXXXX

std::atomic<void (*)()> g_replaceHook{nullptr};

// Whether name is "<base>~" and six letters or digits; with base empty,
// the temporary of any (non-empty) name.
bool IsTemporaryName(std::string_view name, std::string_view base)
{
    const std::size_t tail = kTemporaryMark.size() + kTemporaryLetters;
    if (name.size() <= tail || (!base.empty() && name.size() != base.size() + tail))
        return false;
    const std::size_t at = name.size() - tail;
    if (name.compare(at, kTemporaryMark.size(), kTemporaryMark) != 0 || (!base.empty() && name.substr(0, at) != base))
        return false;
    return std::all_of(name.end() - static_cast<std::ptrdiff_t>(kTemporaryLetters), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporary at path when its lock can be had: a writer holds it
// from naming to renaming, and the system lets go of it when the writer
// dies. flock belongs to the open file, not the process, so a writer on
// another thread of this process keeps it as well as one elsewhere.
bool RemoveIfStale(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat held { };
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The name must still be the file locked: a writer that renamed it
        // away meanwhile has left its target there, not a temporary.
        struct stat named { };
        if (::lstat(path.c_str(), &named) == 0 && SameFile(named, held))
            removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

// The sweep of one folder; base as in IsTemporaryName.
int ClearSystemTemporaries(const std::string& folder, std::string_view base, bool recursive)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> stale, below;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (IsTemporaryName(name, base))
            stale.emplace_back(name);
        else if (recursive && name != "." && name != ".." && (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN))
            below.emplace_back(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : stale)
        removed += RemoveIfStale(Joined(folder, name)) ? 1 : 0;
    for (const std::string& name : below) {
        const std::string path = Joined(folder, name);
        struct stat st { };
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            removed += ClearSystemTemporaries(path, base, true);
    }
    return removed;
}

// Makes, locks and opens the temporary of target; -1 when none can be made.
int OpenLockedTemporary(const std::string& target, std::string* temp)
{
    // A sweep may take a temporary in the moment between its naming and its
    // lock; the writer then finds its name gone or held and names another.
    for (int attempt = 0; attempt < 16; ++attempt) {
        *temp = target + std::string(kTemporaryMark) + std::string(kTemporaryLetters, 'X');
        const int fd = ::mkostemp(temp->data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return fd;  // no locks on this file system: no sweep removes anything here either
            ::close(fd);
            continue;
        }
        struct stat held { }, named { };
        if (::fstat(fd, &held) == 0 && ::lstat(temp->c_str(), &named) == 0 && SameFile(held, named))
            return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

std::optional<std::string> PathToSystem(std::string_view gbkPath)
{
    if (IsAscii(gbkPath))
        return std::string(gbkPath);
    try {
        return GbkToUtf8(gbkPath);
    } catch (const TextConversionError&) {
        return std::nullopt;
    }
}

std::optional<std::string> PathFromSystem(std::string_view systemPath)
{
    if (IsAscii(systemPath))
        return std::string(systemPath);
    try {
        return Utf8ToGbk(systemPath);
    } catch (const TextConversionError&) {
        return std::nullopt;
    }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, TReplaceKind kind)
{
    const std::optional<std::string> target = PathToSystem(path);
    if (!target)
        return false;
    const std::size_t slash = target->rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target->substr(0, slash + 1);
    const std::string_view base = std::string_view(*target).substr(slash == std::string::npos ? 0 : slash + 1);
    if (!base.empty())
        ClearSystemTemporaries(folder, base, false);
    std::string temp;
    const int fd = OpenLockedTemporary(*target, &temp);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // mkostemp makes the file private; a replaced data file is as readable as any other.
    ok = ok && ::fchmod(fd, 0644) == 0 && (kind == TReplaceKind::Remade || ::fsync(fd) == 0);
    if (void (*hook)() = g_replaceHook.load(); ok && hook != nullptr)
        hook();
    // The lock goes with the close, so the close comes after the rename: a
    // sweep never sees this temporary unheld while it still has its name.
    ok = ok && std::rename(temp.c_str(), target->c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    // Nothing is left to fail here: the bytes reached the disk at the fsync,
    // or, remade, the system holds them for every reader.
    ::close(fd);
    return ok;
}

int ClearStaleTemporaries(const std::string& folder, bool recursive)
{
    const std::optional<std::string> system = PathToSystem(folder);
    return system ? ClearSystemTemporaries(*system, std::string_view(), recursive) : 0;
}

void SetReplaceHookForTests(void (*hook)()) { g_replaceHook.store(hook); }

bool AppendToFile(const std::string& path, std::string_view bytes)
{
    const std::optional<std::string> system = PathToSystem(path);
    if (!system)
        return false;
    const int fd = ::open(system->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, bytes.data(), bytes.size());
    return (::close(fd) == 0) && ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::size_t maxBytes)
{
    const std::optional<std::string> system = PathToSystem(path);
    if (!system)
        return false;
    // Without O_NONBLOCK a pipe in the file's place would hold the caller
    // until someone writes to it; a regular file reads the same either way.
    const int fd = ::open(system->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    // Read straight into a block of the file's size; the loop still takes
    // whatever the file really holds if it changes meanwhile.
    bytes.assign(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t used = 0;
    bool ok = true;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > maxBytes) {
                ok = false;
                break;
            }
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ok = ok && used <= maxBytes;
    bytes.resize(used);
    return ok;
}

bool FileIsReadWritable(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    if (!system)
        return false;
    const int fd = ::open(system->c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

PathKind GetPathKind(const std::string& path, bool followLinks)
{
    const std::optional<std::string> system = PathToSystem(path);
    struct stat st { };
    if (!system || (followLinks ? ::stat(system->c_str(), &st) : ::lstat(system->c_str(), &st)) != 0)
        return PathKind::Missing;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    if (S_ISDIR(st.st_mode))
        return PathKind::Folder;
    if (S_ISLNK(st.st_mode))
        return PathKind::Link;
    return PathKind::Other;
}

std::int64_t GetFileSize(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    struct stat st { };
    if (!system || ::stat(system->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<TFileStamp> GetFileStamp(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    struct stat st { };
    if (!system || ::stat(system->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    TFileStamp stamp;
    stamp.size = static_cast<std::int64_t>(st.st_size);
    stamp.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    return stamp;
}

std::optional<std::string> ResolvePath(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path.empty() ? std::string(".") : path);
    if (!system)
        return std::nullopt;
    char* resolved = ::realpath(system->c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::optional<std::string> gbk = PathFromSystem(resolved);
    std::free(resolved);
    return gbk;
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>* entries, std::vector<std::string>* skipped)
{
    entries->clear();
    const std::optional<std::string> system = PathToSystem(folder);
    std::vector<std::string> names;
    if (!system || !ReadSystemFolder(*system, &names))
        return false;
    for (const std::string& name : names) {
        std::optional<std::string> gbk = PathFromSystem(name);
        if (!gbk) {
            // The program could neither show nor open such a file; leaving it
            // out quietly would hide it from whoever looks for it.
            std::string shown;
            for (unsigned char c : name) {
                if (c < 0x20 || c == 0x7F) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    shown += hex;
                } else {
                    shown += static_cast<char>(c);
                }
            }
            std::fprintf(stderr, "%s: a name GBK cannot hold is left out: %s\n", system->c_str(), shown.c_str());
            if (skipped != nullptr)
                skipped->push_back(name);
            continue;
        }
        struct stat st { };
        const bool isFolder = ::stat(Joined(*system, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries->push_back({std::move(*gbk), isFolder});
    }
    std::sort(
        entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

bool CreateFolder(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    return system && ::mkdir(system->c_str(), 0755) == 0;
}

bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool CreateSystemFolders(const std::string& systemPath)
{
    if (systemPath.empty())
        return false;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = systemPath.find('/', pos + 1);
        const std::string part = systemPath.substr(0, pos);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st { };
    return ::stat(systemPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolders(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    return system && CreateSystemFolders(*system);
}

bool RemoveFile(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    return system && ::unlink(system->c_str()) == 0;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to)
{
    const std::optional<std::string> source = PathToSystem(from);
    const std::optional<std::string> target = PathToSystem(to);
    if (!source || !target)
        return false;
    // A hard link takes the new name only when it is free; the old name then
    // goes. Where links are refused, a rename after a look is near enough.
    if (::link(source->c_str(), target->c_str()) == 0)
        return ::unlink(source->c_str()) == 0;
    if (errno == EEXIST)
        return false;
    struct stat st { };
    if (::lstat(target->c_str(), &st) == 0 || errno != ENOENT)
        return false;
    return ::rename(source->c_str(), target->c_str()) == 0;
}

bool RemoveFolder(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    return system && ::rmdir(system->c_str()) == 0;
}

// A trailing "/" would make the system follow a link in the last place.
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool DeleteSystemFolderContents(const std::string& systemPath)
{
    bool failed = false;
    return DeleteContents(WithoutTrailingSlash(systemPath), &failed);
}

bool DeleteSystemTree(const std::string& systemPath)
{
    const std::string path = WithoutTrailingSlash(systemPath);
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    return DeleteSystemFolderContents(path) && ::rmdir(path.c_str()) == 0;
}

bool DeleteFolderContents(const std::string& folder)
{
    const std::optional<std::string> system = PathToSystem(folder);
    return system && DeleteSystemFolderContents(*system);
}

bool FileExists(const std::string& path) { return GetPathKind(path) == PathKind::File; }

bool DeleteFile(const std::string& path)
{
    const std::optional<std::string> system = PathToSystem(path);
    if (!system)
        return false;
    struct stat st { };
    if (::lstat(system->c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    return ::unlink(system->c_str()) == 0 || errno == ENOENT;
}

namespace {

std::mutex g_folderMutex;
std::string g_programFolder;   // guarded by g_folderMutex; empty until first asked
std::string g_folderOverride;  // guarded by g_folderMutex

std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// The executable's folder in the system's form.
std::string FolderOfExecutable()
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
        return "./";
    buf.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buf.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return buf.substr(0, slash + 1);
}

}  // namespace

std::string GetProgramFolder()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_folderOverride.empty())
        return g_folderOverride;
    if (g_programFolder.empty()) {
        const std::string system = FolderOfExecutable();
        std::optional<std::string> gbk = PathFromSystem(system);
        if (!gbk)
            throw TextConversionError("the program's folder " + system + " has a name GBK cannot hold");
        g_programFolder = std::move(*gbk);
    }
    return g_programFolder;
}

void SetProgramFolderForTests(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_folderOverride = folder.empty() ? std::string() : WithTrailingSlash(folder);
}

std::string MapSystemPath(const std::string& base, std::string_view relativePath)
{
    // GBK names may carry 0x5C as the second byte of a character; only a
    // single-byte backslash separates folders.
    std::string path(relativePath);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < path.size())
            ++i;
        else if (c == '\\')
            path[i] = '/';
    }
    if (base.empty())
        return path;
    if (base.back() == '/' && !path.empty() && path.front() == '/')
        path.erase(0, 1);
    return (base.back() == '/' || (!path.empty() && path.front() == '/') ? base : base + "/") + path;
}

std::string ProgramPath(std::string_view relativePath) { return MapSystemPath(GetProgramFolder(), relativePath); }
