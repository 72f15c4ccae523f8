// A program that says where it lives and what it was given, for the test
// that copies it into folders whose names hold Chinese characters, a blank,
// or a character GBK cannot hold. Writes GetProgramFolder() and then every
// argument after the program's own name to standard output, each followed by
// a zero byte, and exits 0; exits 2 when the folder cannot be named in GBK
// and 3 when an argument cannot.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"

int main(int argc, char** argv)
{
    std::string folder;
    try {
        folder = GetProgramFolder();
    } catch (const TextConversionError&) {
        return 2;
    }
    std::vector<std::string> args;
    if (!GetProgramArguments(argc, argv, &args))
        return 3;
    std::fwrite(folder.c_str(), 1, folder.size() + 1, stdout);
    for (std::size_t i = 1; i < args.size(); ++i)
        std::fwrite(args[i].c_str(), 1, args[i].size() + 1, stdout);
    return 0;
}
