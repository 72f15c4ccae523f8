// The loopback quote server as a program a person starts by hand:
//   quoteserver [--port N] [--seed N] [--codec plain|rsa|kx] [--account user:password]...
//               [--kick] [--mutate] [--seconds N] [--goods N] [--files N] [--chunk N]
//               [--push-ms N] [--control]
// Listens on 127.0.0.1 (--port 0: any free port) and prints the port; runs
// until killed, or for N seconds. --files serves the dividend and
// fundamentals downloads with N records each; without it those requests go
// unanswered. Each --account adds one; without any, demo/secret. --control
// reads commands from standard input, one per line ("kick" ends every
// session with a kick-out), and ends the server when that input ends; it
// does not go with --seconds.

#include <cstdio>
#include <iostream>
#include <string>

#include "tools/quoteserver/QuoteServer.h"
#include "tools/quoteserver/ServerControl.h"

namespace {

// Reads the options into *out; false with *error for anything off.
bool ReadOptions(int argc, char** argv, QuoteServerOptions* out, std::uint32_t* seconds, bool* control,
    std::string* error)
{
    CServerOptions given;
    if (!ParseServerOptions(argc, argv,
            {"--port", "--seed", "--codec", "--account", "--seconds", "--goods", "--files", "--chunk", "--push-ms"},
            {"--kick", "--mutate", "--control"}, &given, error))
        return false;
    QuoteServerOptions options;
    std::uint32_t seed = 0, goods = 0, files = 0, chunk = 0, pushMs = 0;
    if (!given.Port("--port", 0, &options.port) || !given.Number("--seed", 1, UINT32_MAX, &seed) ||
        !given.Number("--goods", 5000, 1000000, &goods) || !given.Number("--files", 0, 1000000, &files) ||
        !given.Number("--chunk", 8192, 65535, &chunk) || !given.Number("--push-ms", 3000, UINT32_MAX, &pushMs) ||
        !given.Number("--seconds", 0, UINT32_MAX, seconds)) {
        *error = "a number is out of its range";
        return false;
    }
    options.seed = seed;
    options.codeTableGoods = static_cast<int>(goods);
    options.fileRecords = static_cast<int>(files);
    options.chunkSize = chunk;
    options.pushIntervalMs = pushMs;
    const std::string codec = given.Value("--codec", "plain");
    if (codec != "plain" && codec != "rsa" && codec != "kx") {
        *error = "--codec takes plain, rsa or kx";
        return false;
    }
    options.loginCodec = codec == "rsa" ? QuoteReplyCodec::Rsa
        : codec == "kx"                 ? QuoteReplyCodec::KeyExchange
                                        : QuoteReplyCodec::Plain;
    if (const auto accounts = given.Pairs("--account"); !accounts.empty())
        options.accounts = accounts;
    options.kickAfterLogin = given.Has("--kick");
    options.mutate = given.Has("--mutate");
    *control = given.Has("--control");
    if (*control && *seconds != 0) {
        *error = "--control ends with its input, not with --seconds";
        return false;
    }
    *out = std::move(options);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QuoteServerOptions options;
    std::uint32_t seconds = 0;
    bool control = false;
    std::string error;
    if (!ReadOptions(argc, argv, &options, &seconds, &control, &error)) {
        std::fprintf(stderr,
            "%s\nusage: %s [--port N] [--seed N] [--codec plain|rsa|kx] "
            "[--account user:password]... [--kick] [--mutate] [--seconds N] [--goods N] "
            "[--files N] [--chunk N] [--push-ms N] [--control]\n",
            error.c_str(), argv[0]);
        return 2;
    }
    CQuoteServer server(options);
    if (!control)
        return ServeFromCommandLine(server, options.port, "quote server", seconds);
    if (!server.Start()) {
        std::fprintf(stderr, "the quote server cannot start on 127.0.0.1:%u\n", unsigned{options.port});
        return 1;
    }
    std::cout << "quote server on 127.0.0.1:" << server.Port() << std::endl;
    RunControlCommands(std::cin, std::cout, server);
    server.Stop();
    return 0;
}
