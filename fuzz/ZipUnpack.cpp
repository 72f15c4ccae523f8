// The archive unpacker: any bytes as an archive file, unpacked into a folder
// beside it. The result is one of the documented ones; a refused archive
// leaves the folder empty; an unpacked one holds no more bytes than the
// bound, and nothing lands outside the folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "platform/ZipArchive.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMaxBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string root = fuzzfiles::Scratch().Path();
    const std::string zipPath = root + "in.zip";
    const std::string out = root + "out/";
    fuzzfiles::WriteWholeFile(zipPath, data, size);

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
    uint64_t bytes = 0;
    if (fs::exists(out, ec)) {
        for (const auto& e : fs::recursive_directory_iterator(out, ec)) {
            if (e.is_regular_file(ec))
                bytes += e.file_size(ec);
            // A refused archive leaves no staging folder behind (an archive
            // that unpacked may hold a folder of that name itself).
            if (r != kZipOk && e.path().filename().string().rfind(".unzip-", 0) == 0)
                std::abort();
        }
        if (r != kZipOk && bytes != 0)
            std::abort();
        fs::remove_all(out, ec);
    }
    if (bytes > kMaxBytes)
        std::abort();
    return 0;
}
