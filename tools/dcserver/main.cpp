// The loopback data centre as a program a person starts by hand:
//   dcserver [--port N] [--seed N] [--account user:password]... [--pack none|large|all]
//            [--chunk N] [--heartbeat MS] [--titles N] [--seconds N] [--hostile CODE] [--quiet]
//            [--damage SEED [--damage-after N] [--damage-every N] [--damage-limit N]
//             [--damage-kinds NAME,...] [--damage-held]]
// Listens on 127.0.0.1 and prints the port; runs until killed, or for N
// seconds. Each --account adds one; without any, demo/secret. With --damage
// it sends damaged replies (tools/dcserver/Damage.h) and prints a line
// "damaged <type> <kind>" for each as it goes out. The lines "hold" and
// "go" on standard input hold the damage back and let it go on (held from
// the start with --damage-held); each is answered "held" or "going". The
// line "once" lets one damaged reply go and holds again, "once KIND" one
// damaged as KIND; it is answered "once" (or "error ..."). Any other line is
// answered "error unknown command NAME". With --hostile CODE the newest
// company news item of the share with that display code (600000) carries
// markup that would run script in a page that took it as it came. With
// --quiet it answers the login and then no content request at all.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "tools/dcserver/DataCentreServer.h"
#include "tools/dcserver/Damage.h"

namespace {

// Reads the options into *out; false with *error for anything off.
bool ReadOptions(int argc, char** argv, DataCentreServerOptions* out, std::uint32_t* seconds,
    std::shared_ptr<CKSDamage>* damager, std::string* error)
{
    CServerOptions given;
    std::vector<std::string> valued = {
        "--port", "--seed", "--account", "--pack", "--chunk", "--heartbeat", "--titles", "--seconds", "--hostile"};
    valued.insert(valued.end(), KSDamageOptionNames().begin(), KSDamageOptionNames().end());
    std::vector<std::string> flags = KSDamageFlagNames();
    flags.push_back("--quiet");
    if (!ParseServerOptions(argc, argv, valued, flags, &given, error))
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
    options.hostileCode = given.Value("--hostile", "");
    if (given.Has("--quiet"))
        for (uint16_t type = 3101; type <= 3111; ++type)
            options.unansweredTypes.insert(type);
    const std::string pack = given.Value("--pack", "large");
    if (pack != "none" && pack != "large" && pack != "all") {
        *error = "--pack takes none, large or all";
        return false;
    }
    options.pack = pack == "none" ? KSPackMode::None : pack == "all" ? KSPackMode::All : KSPackMode::Large;
    if (const auto accounts = given.Pairs("--account"); !accounts.empty())
        options.accounts = accounts;
    KSDamageOptions damage;
    bool on = false;
    if (!ReadKSDamageOptions(given, &damage, &on, error))
        return false;
    if (on) {
        // One damager for the server's life: its seed draws over every
        // connection in turn, so a run is repeated by the seed alone.
        *damager = std::make_shared<CKSDamage>(std::move(damage));
        auto printed = std::make_shared<std::size_t>(0);
        options.damage = [damager = *damager, printed](KSBytes* frames) {
            const bool keep = damager->Apply(frames);
            const std::vector<KSDamageSeen> log = damager->Log();
            for (; *printed < log.size(); ++*printed)
                std::printf("damaged %u %s\n", unsigned{log[*printed].type}, KSDamageKindName(log[*printed].kind));
            std::fflush(stdout);
            return keep;
        };
    }
    *out = std::move(options);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    DataCentreServerOptions options;
    std::uint32_t seconds = 0;
    std::shared_ptr<CKSDamage> damager;
    std::string error;
    if (!ReadOptions(argc, argv, &options, &seconds, &damager, &error)) {
        std::fprintf(stderr,
            "%s\nusage: %s [--port N] [--seed N] [--account user:password]... [--pack none|large|all] "
            "[--chunk N] [--heartbeat MS] [--titles N] [--seconds N] [--hostile CODE] [--quiet] [--damage SEED [--damage-after N] "
            "[--damage-every N] [--damage-limit N] [--damage-kinds NAME,...] [--damage-held]]\n",
            error.c_str(), argv[0]);
        return 2;
    }
    // The reader ends with the process; it only ever holds the damager.
    if (damager)
        std::thread([damager] { RunKSDamageCommands(std::cin, std::cout, *damager); }).detach();
    CDataCentreServer server(options);
    return ServeFromCommandLine(server, options.port, "data centre", seconds);
}
