#pragma once
// Files for the harnesses of file parsers: one private folder per process
// below the temporary folder (TMPDIR), removed when the process ends, and
// whole-file writes into it. Single-threaded, like the harnesses.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace fuzzfiles {

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path p =
                std::filesystem::temp_directory_path() / ("velmora-fuzz-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec))
                m_path = p;
        }
        if (m_path.empty())
            throw std::runtime_error("no scratch folder");
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder with a trailing "/".
    std::string Path() const { return m_path.string() + "/"; }

private:
    std::filesystem::path m_path;
};

// The process's folder; made on first use, removed at exit.
inline const ScratchFolder& Scratch()
{
    static const ScratchFolder folder;
    return folder;
}

// Replaces the file at path with size bytes of data.
inline void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzzfiles
