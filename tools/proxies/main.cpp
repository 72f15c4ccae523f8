// A fake proxy as a program a person starts by hand:
//   fakeproxy --kind socks4|socks4a|socks5|socks5auth|http|httpauth --target PORT
//             [--port N] [--seed N] [--user U --password P] [--name HOST] [--seconds N]
// Listens on 127.0.0.1 and relays to 127.0.0.1:PORT; runs until killed, or
// for N seconds.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Socket.h"
#include "tools/proxies/FakeProxy.h"

int main(int argc, char** argv)
{
    FakeProxyOptions options;
    uint32_t seconds = 0;
    bool kindGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // An option takes the word after it, so one left in last place without a value ends the
        // loop with kindGiven cleared; the usage text and exit code 2 follow even if a valid
        // --kind came earlier.
        if (!value && arg != "--split") {
            kindGiven = false;
            break;
        }
        if (arg == "--kind")
            kindGiven = CFakeProxy::ParseKind(value, &options.kind);
        else if (arg == "--port")
            options.port = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
        else if (arg == "--target")
            options.targetPort = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
        else if (arg == "--seed")
            options.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (arg == "--user")
            options.user = value;
        else if (arg == "--password")
            options.password = value;
        else if (arg == "--name")
            options.expectedName = value;
        else if (arg == "--seconds")
            seconds = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else {
            kindGiven = false;
            break;
        }
        ++i;
    }
    // Port 0 doubles as "no target given". strtoul yields 0 for text that does not start with a
    // number, so "--target abc" ends here as well.
    if (!kindGiven || options.targetPort == 0) {
        std::fprintf(stderr,
            "usage: %s --kind socks4|socks4a|socks5|socks5auth|http|httpauth --target PORT "
            "[--port N] [--seed N] [--user U --password P] [--name HOST] [--seconds N]\n",
            argv[0]);
        return 2;
    }
    CFakeProxy proxy(options);
    if (!proxy.Start()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned{options.port});
        return 1;
    }
    // The port comes from the running proxy and not from the options, since --port 0 asks for any
    // free one. Without the flush below, a reader at the end of a pipe could wait for this line
    // until the program exits.
    std::printf(
        "proxy on 127.0.0.1:%u relaying to 127.0.0.1:%u\n", unsigned{proxy.Port()}, unsigned{options.targetPort});
    std::fflush(stdout);
    // Nothing in main signals this wakeup, so Wait serves as a plain sleep while the proxy's own
    // thread does the work: --seconds 5 waits 5000 ms.
    TSocketWakeup never;
    never.Wait(seconds ? seconds * 1000u : 0xFFFFFFFFu);
    proxy.Stop();
    return 0;
}
