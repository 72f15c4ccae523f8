// The loopback quote server as a program a person starts by hand:
//   quoteserver [--port N] [--seed N] [--codec plain|rsa|kx] [--account user:password]
//               [--kick] [--mutate] [--seconds N] [--goods N] [--files N] [--chunk N]
//               [--push-ms N]
// Listens on 127.0.0.1 (--port 0: any free port) and prints the port; runs
// until killed, or for N seconds. --files serves the dividend and
// fundamentals downloads with N records each; without it those requests go
// unanswered.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Socket.h"
#include "tools/quoteserver/QuoteServer.h"

int main(int argc, char** argv)
{
    QuoteServerOptions options;
    options.codeTableGoods = 5000;
    options.pushIntervalMs = 3000;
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
        } else if (arg == "--codec" && value) {
            const std::string c = value;
            options.loginCodec = c == "rsa" ? QuoteReplyCodec::Rsa
                : c == "kx"                 ? QuoteReplyCodec::KeyExchange
                                            : QuoteReplyCodec::Plain;
            ++i;
        } else if (arg == "--account" && value) {
            const std::string a = value;
            const std::size_t colon = a.find(':');
            if (!accountsGiven)
                options.accounts.clear();
            accountsGiven = true;
            options.accounts[a.substr(0, colon)] = colon == std::string::npos ? "" : a.substr(colon + 1);
            ++i;
        } else if (arg == "--goods" && value) {
            options.codeTableGoods = static_cast<int>(std::strtol(value, nullptr, 10));
            ++i;
        } else if (arg == "--files" && value) {
            options.fileRecords = static_cast<int>(std::strtol(value, nullptr, 10));
            ++i;
        } else if (arg == "--chunk" && value) {
            options.chunkSize = std::strtoul(value, nullptr, 10);
            ++i;
        } else if (arg == "--push-ms" && value) {
            options.pushIntervalMs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (arg == "--kick") {
            options.kickAfterLogin = true;
        } else if (arg == "--mutate") {
            options.mutate = true;
        } else if (arg == "--seconds" && value) {
            seconds = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else {
            std::fprintf(stderr,
                "usage: %s [--port N] [--seed N] [--codec plain|rsa|kx] "
                "[--account user:password] [--kick] [--mutate] [--seconds N] [--goods N] "
                "[--files N] [--chunk N] [--push-ms N]\n",
                argv[0]);
            return 2;
        }
    }
    CQuoteServer server(options);
    if (!server.Start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u or read the key\n", unsigned{options.port});
        return 1;
    }
    std::printf("quote server on 127.0.0.1:%u\n", unsigned{server.Port()});
    std::fflush(stdout);
    TSocketWakeup never;
    never.Wait(seconds ? seconds * 1000u : 0xFFFFFFFFu);
    server.Stop();
    return 0;
}
