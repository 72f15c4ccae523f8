// Writes the loopback quote server's sector blocks into a program folder:
//   seedblocks --folder DIR [--seed N] [--goods N]
// with the seed and goods count the server is started with (the same
// defaults), so the program's groups name the blocks of the server's code
// table. The program never downloads the block file, so without these its
// goods have no industry, region or concept. Writes DIR/Group/<category>/
// and, when missing or empty, DIR/L2Data/Group2.dat.

#include <cstdio>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "tools/encoders/SeedBlocks.h"
#include "tools/webserver/LoopbackServer.h"

int main(int argc, char** argv)
{
    CServerOptions given;
    std::string error;
    std::uint32_t seed = 0, goods = 0;
    if (ParseServerOptions(argc, argv, {"--folder", "--seed", "--goods"}, {}, &given, &error) &&
        (!given.Number("--seed", 1, UINT32_MAX, &seed) || !given.Number("--goods", 5000, 1000000, &goods)))
        error = "a number is out of its range";
    else if (error.empty() && given.Value("--folder").empty())
        error = "--folder is missing";
    if (!error.empty()) {
        std::fprintf(stderr, "%s\nusage: %s --folder DIR [--seed N] [--goods N]\n", error.c_str(), argv[0]);
        return 2;
    }
    // The folder as the program names files: GBK.
    const std::optional<std::string> folder = PathFromSystem(given.Value("--folder"));
    if (!folder) {
        std::fprintf(stderr, "the folder's name is not one the program can use\n");
        return 1;
    }
    if (!WriteSeedBlocks(folder->back() == '/' ? *folder : *folder + "/", seed, static_cast<int>(goods), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
