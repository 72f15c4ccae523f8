// The loopback web server as a program a person starts by hand:
//   webserver [--port N] [--press "$BTN_OK"]
// Listens on 127.0.0.1; prints the port; runs until killed.

#include <cstdio>
#include <string>

#include "tools/webserver/WebServer.h"

int main(int argc, char** argv)
{
    CServerOptions options;
    std::string error;
    std::uint16_t port = 0;
    if (ParseServerOptions(argc, argv, {"--port", "--press"}, {}, &options, &error) &&
        !options.Port("--port", 0, &port))
        error = "--port takes 0 to 65535";
    if (!error.empty()) {
        std::fprintf(stderr, "%s\nusage: %s [--port N] [--press COMMAND]\n", error.c_str(), argv[0]);
        return 2;
    }
    CLoopbackWebServer server;
    server.SetPress(options.Value("--press"));
    return ServeFromCommandLine(server, port, "web server", 0);
}
