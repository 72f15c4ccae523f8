// Replays inputs through a fuzz harness without a fuzzing engine: every file
// of the folders (or every file named) on the command line goes to
// LLVMFuzzerTestOneInput once, in name order, so a run is the same every
// time. Built with the sanitizers like the other tests; a crash, a sanitizer
// report or a harness check fails the test.
//
// Usage: fuzz_replay_<Name> PATH...   A missing folder is skipped with a
// note (a harness may have no reproducers yet); no input at all is a failure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsOf(const fs::path& where)
{
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_regular_file(where, ec)) {
        files.push_back(where);
        return files;
    }
    if (!fs::is_directory(where, ec)) {
        std::printf("skipped (no such folder): %s\n", where.string().c_str());
        return files;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(where)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && !name.empty() && name[0] != '.')
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& file : InputsOf(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
                return 1;
            }
            // A block of exactly the input's size, so that a read past its
            // end is seen by the address checker.
            std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
            if (!bytes.empty())
                std::memcpy(data.get(), bytes.data(), bytes.size());
            LLVMFuzzerTestOneInput(data.get(), bytes.size());
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    if (count == 0) {
        std::fprintf(stderr, "no inputs: a harness needs a seed corpus\n");
        return 1;
    }
    return 0;
}
