#include "platform/ZipArchive.h"

#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

struct Entry {
    zip_uint64_t index;
    std::string name;
    uint64_t size;
    bool folder;
};

std::atomic<uint32_t> g_StagingCounter{0};

// Removes the staging folder whatever way the unpacking ends.
class Staging {
public:
    explicit Staging(fs::path p) : m_path(std::move(p)) { }
    ~Staging()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::string OpenErrorText(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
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
    int err = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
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
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return Fail(kZipDamaged, "cannot read entry " + std::to_string(i));
        const std::string name = st.name;
        if (!ZipEntryNameIsSafe(name))
            return Fail(kZipUnsafeName, "unsafe entry name: " + name);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return Fail(kZipDamaged, "encrypted entry: " + name);
        if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
            return Fail(kZipDamaged, "unknown method in entry: " + name);
        if (st.size > m_MaxBytes - declared)
            return Fail(kZipTooLarge, "unpacks to more than " + std::to_string(m_MaxBytes) + " bytes");
        declared += st.size;
        entries.push_back({static_cast<zip_uint64_t>(i), name, st.size, name.back() == '/'});
    }

    std::error_code ec;
    const fs::path target(folder);
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec))
        return Fail(kZipCannotWrite, "cannot make the folder " + folder);
    fs::path stagingPath;
    for (int attempt = 0; attempt < 1000 && stagingPath.empty(); ++attempt) {
        const fs::path p = target / (".unzip-" + std::to_string(g_StagingCounter.fetch_add(1)));
        if (fs::create_directory(p, ec))
            stagingPath = p;
    }
    if (stagingPath.empty())
        return Fail(kZipCannotWrite, "cannot make a staging folder in " + folder);
    const Staging staging(stagingPath);

    // Then every entry, read whole into the staging folder. The sizes the
    // archive declares bound what is read, whatever the data says.
    std::vector<char> buf(64 * 1024);
    for (const Entry& e : entries) {
        const fs::path out = staging.Path() / e.name;
        if (e.folder) {
            fs::create_directories(out, ec);
            if (!fs::is_directory(out, ec))
                return Fail(kZipCannotWrite, "cannot make the folder " + e.name);
            continue;
        }
        fs::create_directories(out.parent_path(), ec);
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za.get(), e.index, 0));
        if (!in)
            return Fail(kZipDamaged, "cannot read entry " + e.name + ": " + zip_strerror(za.get()));
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        if (!file)
            return Fail(kZipCannotWrite, "cannot write " + e.name);
        uint64_t got = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
            if (n < 0)
                return Fail(kZipDamaged, "damaged entry " + e.name + ": " + zip_file_strerror(in.get()));
            if (n == 0)
                break;
            got += static_cast<uint64_t>(n);
            if (got > e.size)
                return Fail(kZipDamaged, "entry " + e.name + " is longer than it says");
            file.write(buf.data(), static_cast<std::streamsize>(n));
        }
        file.close();
        if (got != e.size)
            return Fail(kZipDamaged, "entry " + e.name + " is shorter than it says");
        if (!file)
            return Fail(kZipCannotWrite, "cannot write " + e.name);
    }

    // Last, every file into its place; each move replaces a whole file.
    for (const Entry& e : entries) {
        const fs::path dest = target / e.name;
        if (e.folder) {
            fs::create_directories(dest, ec);
            if (!fs::is_directory(dest, ec))
                return Fail(kZipCannotWrite, "cannot make the folder " + e.name);
            continue;
        }
        fs::create_directories(dest.parent_path(), ec);
        fs::rename(staging.Path() / e.name, dest, ec);
        if (ec)
            return Fail(kZipCannotWrite, "cannot move " + e.name + " into place: " + ec.message());
    }
    return kZipOk;
}
