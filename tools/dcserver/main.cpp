// The loopback data centre as a program a person starts by hand:
//   dcserver [--port N] [--seed N] [--account user:password] [--pack none|large|all]
//            [--chunk N] [--heartbeat MS] [--titles N] [--seconds N]
// Listens on 127.0.0.1 and prints the port; runs until killed, or for N
// seconds.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Socket.h"
#include "tools/dcserver/DataCentreServer.h"

int main(int argc, char** argv)
{
    DataCentreServerOptions options;
    options.heartbeatMs = 30000;
    uint32_t seconds = 0;
    bool accountsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--port" && value) {
            options.port = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (arg == "--seed" && value) {
            options.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (arg == "--account" && value) {
            const std::string a = value;
            const std::size_t colon = a.find(':');
            if (!accountsGiven)
                options.accounts.clear();
            accountsGiven = true;
            options.accounts[a.substr(0, colon)] = colon == std::string::npos ? "" : a.substr(colon + 1);
            ++i;
        } else if (arg == "--pack" && value) {
            const std::string p = value;
            options.pack = p == "none" ? KSPackMode::None : p == "all" ? KSPackMode::All : KSPackMode::Large;
            ++i;
        } else if (arg == "--chunk" && value) {
            options.chunkSize = std::strtoul(value, nullptr, 10);
            ++i;
        } else if (arg == "--heartbeat" && value) {
            options.heartbeatMs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (arg == "--titles" && value) {
            options.titlesPerClass = static_cast<int>(std::strtol(value, nullptr, 10));
            ++i;
        } else if (arg == "--seconds" && value) {
            seconds = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else {
            std::fprintf(stderr,
                "usage: %s [--port N] [--seed N] [--account user:password] [--pack none|large|all] "
                "[--chunk N] [--heartbeat MS] [--titles N] [--seconds N]\n",
                argv[0]);
            return 2;
        }
    }
    CDataCentreServer server(options);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u or read the key\n", unsigned{options.port});
        return 1;
    }
    std::printf("data centre on 127.0.0.1:%u\n", unsigned{server.Port()});
    std::fflush(stdout);
    TSocketWakeup never;
    never.Wait(seconds ? seconds * 1000u : 0xFFFFFFFFu);
    server.Stop();
    return 0;
}
