// The loopback web server as a program a person starts by hand:
//   webserver [--port N] [--press "$BTN_OK"]
// Listens on 127.0.0.1; prints the port; runs until killed.

#include <cstdio>
#include <string>

#include "platform/Socket.h"
#include "tools/webserver/WebServer.h"

int main(int argc, char** argv)
{
    CServerOptions options;
    std::string error;
    std::uint16_t port = 0;
    if (!ParseServerOptions(argc, argv, {"--port", "--press"}, {}, &options, &error) ||
        !options.Port("--port", 0, &port)) {
        std::fprintf(stderr, "%s\nusage: %s [--port N] [--press COMMAND]\n", error.c_str(), argv[0]);
        return 2;
    }
    CLoopbackWebServer server;
    server.SetPress(options.Value("--press"));
    if (!server.Start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned{port});
        return 1;
    }
    std::printf("web server on 127.0.0.1:%u\n", unsigned{server.Port()});
    std::fflush(stdout);
    TSocketWakeup never;
    never.Wait(0xFFFFFFFFu);
    return 0;
}
