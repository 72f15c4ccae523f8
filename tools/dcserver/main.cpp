// The loopback data centre as a program a person starts by hand:
//   dcserver [--port N] [--seed N] [--account user:password]... [--pack none|large|all]
//            [--chunk N] [--heartbeat MS] [--titles N] [--seconds N]
// Listens on 127.0.0.1 and prints the port; runs until killed, or for N
// seconds. Each --account adds one; without any, demo/secret.

#include <cstdio>
#include <string>

#include "tools/dcserver/DataCentreServer.h"

namespace {

// Reads the options into *out; false with *error for anything off.
bool ReadOptions(int argc, char** argv, DataCentreServerOptions* out, std::uint32_t* seconds, std::string* error)
{
    CServerOptions given;
    if (!ParseServerOptions(argc, argv,
            {"--port", "--seed", "--account", "--pack", "--chunk", "--heartbeat", "--titles", "--seconds"}, {},
            &given, error))
        return false;
    DataCentreServerOptions options;
    std::uint32_t seed = 0, chunk = 0, heartbeat = 0, titles = 0;
    if (!given.Port("--port", 0, &options.port) || !given.Number("--seed", 1, UINT32_MAX, &seed) ||
        !given.Number("--chunk", 0, 1u << 20, &chunk) || !given.Number("--heartbeat", 30000, UINT32_MAX, &heartbeat) ||
        !given.Number("--titles", 0, 100000, &titles) || !given.Number("--seconds", 0, UINT32_MAX, seconds)) {
        *error = "a number is out of its range";
        return false;
    }
    options.seed = seed;
    options.chunkSize = chunk;
    options.heartbeatMs = heartbeat;
    options.titlesPerClass = static_cast<int>(titles);
    const std::string pack = given.Value("--pack", "large");
    if (pack != "none" && pack != "large" && pack != "all") {
        *error = "--pack takes none, large or all";
        return false;
    }
    options.pack = pack == "none" ? KSPackMode::None : pack == "all" ? KSPackMode::All : KSPackMode::Large;
    if (const auto accounts = given.Pairs("--account"); !accounts.empty())
        options.accounts = accounts;
    *out = std::move(options);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    DataCentreServerOptions options;
    std::uint32_t seconds = 0;
    std::string error;
    if (!ReadOptions(argc, argv, &options, &seconds, &error)) {
        std::fprintf(stderr,
            "%s\nusage: %s [--port N] [--seed N] [--account user:password]... [--pack none|large|all] "
            "[--chunk N] [--heartbeat MS] [--titles N] [--seconds N]\n",
            error.c_str(), argv[0]);
        return 2;
    }
    CDataCentreServer server(options);
    return ServeFromCommandLine(server, options.port, "data centre", seconds);
}
