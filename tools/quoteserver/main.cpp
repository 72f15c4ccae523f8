// The loopback quote server as a program a person starts by hand:
//   quoteserver [--port N] [--seed N] [--codec plain|rsa|kx] [--account user:password]...
//               [--kick] [--mutate] [--seconds N] [--goods N] [--files N] [--chunk N]
//               [--push-ms N]
// Listens on 127.0.0.1 (--port 0: any free port) and prints the port; runs
// until killed, or for N seconds. --files serves the dividend and
// fundamentals downloads with N records each; without it those requests go
// unanswered. Each --account adds one; without any, demo/secret.

#include <cstdio>
#include <string>

#include "tools/quoteserver/QuoteServer.h"

namespace {

// Reads the options into *out; false with *error for anything off.
bool ReadOptions(int argc, char** argv, QuoteServerOptions* out, std::uint32_t* seconds, std::string* error)
{
    CServerOptions given;
    if (!ParseServerOptions(argc, argv,
            {"--port", "--seed", "--codec", "--account", "--seconds", "--goods", "--files", "--chunk", "--push-ms"},
            {"--kick", "--mutate"}, &given, error))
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
    *out = std::move(options);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QuoteServerOptions options;
    std::uint32_t seconds = 0;
    std::string error;
    if (!ReadOptions(argc, argv, &options, &seconds, &error)) {
        std::fprintf(stderr,
            "%s\nusage: %s [--port N] [--seed N] [--codec plain|rsa|kx] "
            "[--account user:password]... [--kick] [--mutate] [--seconds N] [--goods N] "
            "[--files N] [--chunk N] [--push-ms N]\n",
            error.c_str(), argv[0]);
        return 2;
    }
    CQuoteServer server(options);
    return ServeFromCommandLine(server, options.port, "quote server", seconds);
}
