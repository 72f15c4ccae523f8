// The archive unpacker: any bytes as an archive file, unpacked into a folder
// beside it that already holds a few files and folders of its own (names
// that archives from the seeds use too, so that clashes happen). The result
// is one of the documented ones; a refused archive leaves the folder byte
// for byte as it was, staging folder gone; an unpacked one adds no more
// bytes than the bound, and nothing lands outside the folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "platform/ZipArchive.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxBytes = 1 << 20;

// What stands in the folder before each archive: a file, a folder with a
// file, and an empty folder.
void Prepare(const std::string& out)
{
    std::error_code ec;
    fs::create_directories(out + "x/", ec);
    fs::create_directories(out + "empty/", ec);
    const uint8_t a[] = {'a'};
    fuzzfiles::WriteWholeFile(out + "a", a, sizeof a);
    const uint8_t y[] = {'y', '\n'};
    fuzzfiles::WriteWholeFile(out + "x/y", y, sizeof y);
}

// Every path below root with its bytes ("/" for a folder).
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        const std::string rel = fs::relative(e.path(), root, ec).string();
        if (e.is_symlink(ec) || !e.is_regular_file(ec)) {
            out[rel] = "/";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string root = fuzzfiles::Scratch().Path();
    const std::string zipPath = root + "in.zip";
    const std::string out = root + "out/";
    fuzzfiles::WriteWholeFile(zipPath, data, size);
    Prepare(out);
    const std::map<std::string, std::string> before = Snapshot(out);

    CZipHelper zip;
    zip.SetLimits(kMaxBytes, 64);
    const int r = zip.doUnZipFiles(zipPath, nullptr, out);
    if (r != kZipOk && r != kZipCannotOpen && r != kZipUnsafeName && r != kZipTooLarge && r != kZipDamaged &&
        r != kZipCannotWrite)
        std::abort();
    if ((r == kZipOk) != zip.GetLastError().empty())
        std::abort();

    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) {
        const std::string name = e.path().filename().string();
        if (name != "in.zip" && name != "out")
            std::abort();
    }
    const std::map<std::string, std::string> after = Snapshot(out);
    if (r != kZipOk && after != before)
        std::abort();
    uint64_t bytes = 0;
    for (const auto& [rel, content] : after) {
        (void)rel;
        if (content != "/")
            bytes += content.size();
    }
    if (bytes > kMaxBytes + 3)
        std::abort();
    fs::remove_all(out, ec);
    return 0;
}
