// Writes the seeds of one harness (see Seeds.h) into the folder argv[1].

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Seeds.h"

// Writes bytes to a file called name under m_folder, replacing one already there. The name is
// checked before anything is opened, and m_count rises only once the stream is still good after
// the write, so a throw leaves the count unchanged.
void SeedWriter::Add(const std::string& name, std::string_view bytes)
{
    if (name.empty() || name.find('/') != std::string::npos)
        throw std::invalid_argument("seed name: " + name);
    std::ofstream out(std::filesystem::path(m_folder) / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is caught here too, because write does nothing on a failed stream.
    if (!out)
        throw std::runtime_error("cannot write seed " + name);
    ++m_count;
}

void SeedWriter::Add(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Add(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Must come first: opening an ofstream creates no missing folders.
    std::filesystem::create_directories(argv[1]);
    SeedWriter out(argv[1]);
    MakeSeeds(out);
    std::printf("%d seeds in %s\n", out.Count(), argv[1]);
    return 0;
}
