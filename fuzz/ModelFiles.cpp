// The model's files (index statistics, goods, sector blocks) as found on
// disk, whatever their bytes. Input: u8 kind (0 index, 1 goods, 2 groups;
// taken modulo 3), then the file. A model is started over the file (which
// loads it) and ended (which writes all three files again); what it wrote
// must load and write again to the very same bytes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "marketdata/Globalvar.h"

namespace {

const char* const kFiles[] = {"L2Data/Index3.dat", "L2Data/Goods5.dat", "L2Data/Group2.dat"};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CGlobalVarSetup Setup()
{
    CGlobalVarSetup s;
    s.programFolder = fuzzfiles::Scratch().Path();
    s.workingFolder = fuzzfiles::Scratch().Path() + "work/";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(fuzzfiles::Scratch().Path() + "L2Data");
    std::filesystem::create_directories(fuzzfiles::Scratch().Path() + "work");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string folder = fuzzfiles::Scratch().Path();
    for (const char* f : kFiles) {
        std::error_code ec;
        std::filesystem::remove(folder + f, ec);
    }
    fuzzfiles::WriteWholeFile(folder + kFiles[data[0] % 3], data + 1, size - 1);

    std::string first[3];
    {
        CGlobalVar model(Setup());
    }
    for (int i = 0; i < 3; ++i)
        first[i] = ReadAll(folder + kFiles[i]);
    {
        CGlobalVar model(Setup());
    }
    for (int i = 0; i < 3; ++i)
        if (ReadAll(folder + kFiles[i]) != first[i])
            std::abort();
    return 0;
}
