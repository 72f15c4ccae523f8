#pragma once
// Small files of tests that start programs: what a program wrote, and shell
// scripts that stand in for the programs started.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file at path; "" when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a shell script with body at path, executable by its owner.
inline void WriteScript(const std::string& path, const std::string& body)
{
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}
