// A stand-in trading program: it writes how it was started to
// "probe-record.txt" in its own folder (one file, replaced whole, so that a
// watcher sees all of it or none) and ends.
//   line 1: the number of arguments after the program's own name
//   line 2: "own-folder" when the working folder is the program's folder,
//           else the working folder
//   then one line per argument

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Files.h"

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path cwd = fs::current_path(ec);
    const bool own = !ec && fs::equivalent(cwd, self.parent_path(), ec);
    std::string record = std::to_string(argc - 1) + "\n" + (own ? std::string("own-folder") : cwd.string()) + "\n";
    for (int i = 1; i < argc; ++i)
        record += std::string(argv[i]) + "\n";
    return WriteFileAtomically(GetProgramFolder() + "probe-record.txt", record) ? 0 : 1;
}
