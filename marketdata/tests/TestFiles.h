#pragma once
// Scratch files for the table tests: a program folder with its L2Data
// folder, and whole files read and written as raw bytes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tests/TestFolder.h"

// A fresh program folder holding an empty L2Data folder, removed with
// everything in it; Path() is what the tables' Load and Save take.
class L2DataFolder : public TestFolder {
public:
    L2DataFolder() { std::filesystem::create_directory(Path() + "L2Data"); }
    // The full path of a name relative to the folder (a table's kFileName).
    std::string File(const char* name) const { return Path() + name; }
};

// The whole file at path; empty when it cannot be read.
inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces the file at path with bytes.
inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
