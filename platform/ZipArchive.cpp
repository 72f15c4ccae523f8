#include "platform/ZipArchive.h"

#include "platform/Files.h"
#include "platform/Random.h"
#include "platform/SystemFiles.h"
#include "platform/TextCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Entry {
    zip_uint64_t index;
    std::string name;    // GBK, for messages
    std::string system;  // UTF-8, as it lands on disk
    uint64_t size;
    bool folder;
};

// What the move phase did, undone in reverse order when a later step fails.
struct Step {
    enum Kind { MadeFolder, PlacedFile, MovedLink } kind;
    std::string path;    // the folder made, the file put in place, or the link moved away
    std::string backup;  // the file or link that stood there before; "" when none
};

std::string OpenErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// A name that is no text of the program, shown byte by byte.
std::string Escaped(std::string_view raw)
{
    std::string out;
    for (unsigned char c : raw) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The entry's name as the program's GBK text and as the file system's UTF-8.
// An archive says its names are UTF-8 with a flag; without it they are in
// the code page of the system that made the archive, which for these
// servers is GBK. libzip's strict reading returns a flagged name as it is
// and converts any other from CP437, so the two readings agree exactly when
// the name is flagged or plain ASCII.
bool EntryNames(zip_t* za, zip_uint64_t index, std::string* gbk, std::string* utf8)
{
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    if (raw == nullptr || strict == nullptr)
        return false;
    if (std::strcmp(raw, strict) == 0) {
        std::optional<std::string> program = PathFromSystem(raw);
        if (!program)
            return false;
        *gbk = std::move(*program);
        *utf8 = raw;
        return true;
    }
    std::optional<std::string> system = PathToSystem(raw);
    if (!system)
        return false;
    *gbk = raw;
    *utf8 = std::move(*system);
    return true;
}

// The parts of a name between its "/"s, empty ones left out.
std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string::npos)
            end = name.size();
        if (end > at)
            parts.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

enum class Kind { Missing, Folder, Link, Other };

// What stands at path; a symbolic link is Link unless followLinks, when it
// is what it points to.
Kind KindOf(const std::string& path, bool followLinks)
{
    struct stat st { };
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return errno == ENOENT ? Kind::Missing : Kind::Other;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

// Makes the folders of parts[0 .. count-1] under root that are missing,
// noting each in *steps. A symbolic link standing at a folder's place is
// never followed: it is moved into the folder aside (noted with where it
// went) and a folder made in its place, so nothing of the archive lands
// where the link points. False when a folder cannot be made.
bool MakeFolders(const std::string& root, const std::vector<std::string>& parts, std::size_t count,
    const std::string& aside, std::vector<Step>* steps)
{
    std::string path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path += "/" + parts[i];
        const Kind kind = KindOf(path, false);
        if (kind == Kind::Folder)
            continue;
        if (kind == Kind::Link) {
            const std::string backup = aside + "/link" + std::to_string(steps->size());
            if (::rename(path.c_str(), backup.c_str()) != 0)
                return false;
            steps->push_back({Step::MovedLink, path, backup});
        }
        if (::mkdir(path.c_str(), 0755) != 0)
            return false;
        steps->push_back({Step::MadeFolder, path, {}});
    }
    return true;
}

std::string RandomHex(std::size_t bytes)
{
    std::vector<unsigned char> random(bytes);
    if (!FillRandomBytes(random.data(), random.size()))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : random) {
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    return out;
}

// Undoes the move phase, last step first: every replaced file gets its old
// bytes back (the backup is renamed over it), every new file and every
// folder made goes.
void RollBack(const std::vector<Step>& steps)
{
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (it->kind == Step::MadeFolder)
            ::rmdir(it->path.c_str());
        else if (it->kind == Step::MovedLink)
            ::rename(it->backup.c_str(), it->path.c_str());
        else if (!it->backup.empty())
            ::rename(it->backup.c_str(), it->path.c_str());
        else
            ::unlink(it->path.c_str());
    }
}

}  // namespace

bool ZipEntryNameIsSafe(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos)
        return false;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(at, end - at);
        if (part == "." || part == "..")
            return false;
        at = end + 1;
    }
    return true;
}

int CZipHelper::Fail(int result, std::string why)
{
    m_LastError = std::move(why);
    return result;
}

int CZipHelper::doUnZipFiles(const std::string& zipPath, const char* password, const std::string& folder)
{
    m_LastError.clear();
    if (password)
        return Fail(kZipCannotOpen, "archives with a password are not read");
    const std::optional<std::string> zipSystem = PathToSystem(zipPath);
    if (!zipSystem)
        return Fail(kZipCannotOpen, "the archive's path is not GBK text");
    std::optional<std::string> targetSystem = PathToSystem(folder);
    if (!targetSystem || targetSystem->empty())
        return Fail(kZipCannotWrite, "the folder's path is not GBK text");
    while (targetSystem->size() > 1 && targetSystem->back() == '/')
        targetSystem->pop_back();
    const std::string& target = *targetSystem;

    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(zipSystem->c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!za)
        return Fail(kZipCannotOpen, "cannot open " + zipPath + ": " + OpenErrorText(err));

    // First every name and size, before a byte is written.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0)
        return Fail(kZipCannotOpen, "cannot read the entries of " + zipPath);
    if (static_cast<uint64_t>(count) > m_MaxEntries)
        return Fail(kZipTooLarge, "too many entries: " + std::to_string(count));
    std::vector<Entry> entries;
    uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return Fail(kZipDamaged, "cannot read entry " + std::to_string(i));
        Entry e{index, {}, {}, st.size, false};
        if (!EntryNames(za.get(), index, &e.name, &e.system))
            return Fail(kZipUnsafeName, "entry name cannot be named on disk: " + Escaped(st.name));
        // Checked in the form that reaches the disk: there "/", "\", ":" and
        // "." never stand for half a character.
        if (!ZipEntryNameIsSafe(e.system))
            return Fail(kZipUnsafeName, "unsafe entry name: " + e.name);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Fail(kZipDamaged, "encrypted entry: " + e.name);
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            return Fail(kZipDamaged, "unknown method in entry: " + e.name);
        if (st.size > m_MaxBytes - declared)
            return Fail(kZipTooLarge, "unpacks to more than " + std::to_string(m_MaxBytes) + " bytes");
        declared += st.size;
        e.folder = e.system.back() == '/';
        entries.push_back(std::move(e));
    }

    // Then every place the entries go: a file where a folder must go, or a
    // folder where a file must go, refuses the whole archive before anything
    // is written. A symbolic link is never followed, neither at a file's
    // place nor at a folder's on the way: the moves below replace it, so
    // what lies behind it is not looked at.
    for (const Entry& e : entries) {
        const std::vector<std::string> parts = Components(e.system);
        std::string path = target;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            path += "/" + parts[i];
            const bool last = i + 1 == parts.size();
            const Kind kind = KindOf(path, false);
            if (kind == Kind::Missing || kind == Kind::Link)
                break;
            if (last && !e.folder) {
                if (kind == Kind::Folder)
                    return Fail(kZipCannotWrite, "a folder stands where the file " + e.name + " must go");
            } else if (kind != Kind::Folder) {
                return Fail(kZipCannotWrite, "a file stands where a folder of " + e.name + " must go");
            }
        }
    }

    // The target and any missing parents, removed again when the archive is
    // refused after all.
    std::vector<std::string> madeTarget;
    struct TargetGuard {
        std::vector<std::string>* made;
        bool keep = false;
        ~TargetGuard()
        {
            if (!keep)
                for (auto it = made->rbegin(); it != made->rend(); ++it)
                    ::rmdir(it->c_str());
        }
    } targetGuard{&madeTarget};
    {
        std::string path;
        for (const std::string& part : Components(target)) {
            path += (path.empty() && target.front() != '/' ? "" : "/") + part;
            if (KindOf(path, true) == Kind::Folder)
                continue;
            if (::mkdir(path.c_str(), 0755) != 0)
                return Fail(kZipCannotWrite, "cannot make the folder " + folder);
            madeTarget.push_back(path);
        }
        if (KindOf(target, true) != Kind::Folder)
            return Fail(kZipCannotWrite, "cannot make the folder " + folder);
    }

    // The staging folder: a name nobody can guess, so that no entry and no
    // other writer can aim at it, and which no entry may name.
    std::string stagingName;
    std::string staging;
    for (int attempt = 0; attempt < 8 && staging.empty(); ++attempt) {
        const std::string random = m_StagingName.empty() ? RandomHex(16) : std::string();
        if (random.empty() && m_StagingName.empty())
            return Fail(kZipCannotWrite, "no random bytes for a staging folder");
        stagingName = m_StagingName.empty() ? ".unzip-" + random : m_StagingName;
        for (const Entry& e : entries)
            if (Components(e.system).front() == stagingName)
                return Fail(kZipUnsafeName, "entry inside the staging folder: " + e.name);
        if (::mkdir((target + "/" + stagingName).c_str(), 0700) == 0)
            staging = target + "/" + stagingName;
        else if (errno != EEXIST)
            break;
    }
    if (staging.empty())
        return Fail(kZipCannotWrite, "cannot make a staging folder in " + folder);
    struct StagingGuard {
        const std::string& path;
        ~StagingGuard() { DeleteSystemTree(path); }
    } stagingGuard{staging};
    const std::string fresh = staging + "/new";
    const std::string old = staging + "/old";
    if (::mkdir(fresh.c_str(), 0700) != 0 || ::mkdir(old.c_str(), 0700) != 0)
        return Fail(kZipCannotWrite, "cannot make a staging folder in " + folder);

    // Then every entry, read whole into the staging folder. The sizes the
    // archive declares bound what is read, whatever the data says.
    std::vector<char> buf(64 * 1024);
    std::vector<Step> ignored;
    for (const Entry& e : entries) {
        const std::vector<std::string> parts = Components(e.system);
        if (!MakeFolders(fresh, parts, e.folder ? parts.size() : parts.size() - 1, old, &ignored))
            return Fail(kZipCannotWrite, "cannot make the folder of " + e.name);
        if (e.folder)
            continue;
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za.get(), e.index, 0));
        if (!in)
            return Fail(kZipDamaged, "cannot read entry " + e.name + ": " + zip_strerror(za.get()));
        const std::string out = fresh + "/" + e.system;
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return Fail(kZipCannotWrite, "cannot write " + e.name);
        uint64_t got = 0;
        int result = kZipOk;
        std::string why;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
            if (n < 0) {
                result = kZipDamaged;
                why = "damaged entry " + e.name + ": " + zip_file_strerror(in.get());
                break;
            }
            if (n == 0)
                break;
            got += static_cast<uint64_t>(n);
            if (got > e.size) {
                result = kZipDamaged;
                why = "entry " + e.name + " is longer than it says";
                break;
            }
            if (!WriteAll(fd, buf.data(), static_cast<std::size_t>(n))) {
                result = kZipCannotWrite;
                why = "cannot write " + e.name;
                break;
            }
        }
        if (::close(fd) != 0 && result == kZipOk) {
            result = kZipCannotWrite;
            why = "cannot write " + e.name;
        }
        if (result == kZipOk && got != e.size) {
            result = kZipDamaged;
            why = "entry " + e.name + " is shorter than it says";
        }
        if (result != kZipOk)
            return Fail(result, why);
    }

    // Last, every file into its place. A file that stands there is kept as
    // a second link in the staging folder first, so the move replaces it in
    // one step and a failure further on can put it back; every step is noted
    // and undone, last first, when a later one fails.
    std::vector<Step> steps;
    std::set<std::string> placed;
    int moves = 0;
    for (const Entry& e : entries) {
        const std::vector<std::string> parts = Components(e.system);
        const bool foldersOk = MakeFolders(target, parts, e.folder ? parts.size() : parts.size() - 1, old, &steps);
        if (!foldersOk) {
            RollBack(steps);
            return Fail(kZipCannotWrite, "cannot make the folder of " + e.name);
        }
        if (e.folder || !placed.insert(e.system).second)
            continue;  // a name given twice: the staged file holds the last one
        const std::string dest = target + "/" + e.system;
        std::string backup;
        struct stat st { };
        if (::lstat(dest.c_str(), &st) == 0) {
            backup = old + "/" + std::to_string(steps.size());
            if (::link(dest.c_str(), backup.c_str()) != 0) {
                // No second link on this file system: move it aside instead,
                // which leaves the place empty for a moment.
                if (::rename(dest.c_str(), backup.c_str()) != 0) {
                    RollBack(steps);
                    return Fail(kZipCannotWrite, "cannot keep the old " + e.name + ": " + std::strerror(errno));
                }
            }
        }
        const bool failHere = m_FailMoveAt >= 0 && moves == m_FailMoveAt;
        ++moves;
        if (failHere || ::rename((fresh + "/" + e.system).c_str(), dest.c_str()) != 0) {
            const std::string why = failHere ? "refused for the test" : std::strerror(errno);
            // The old file is at dest still (linked) or back from the side.
            if (!backup.empty())
                ::rename(backup.c_str(), dest.c_str());
            RollBack(steps);
            return Fail(kZipCannotWrite, "cannot move " + e.name + " into place: " + why);
        }
        steps.push_back({Step::PlacedFile, dest, backup});
    }
    targetGuard.keep = true;
    return kZipOk;
}
