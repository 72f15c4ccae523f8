// The loopback web server's request reader: whatever a client sends. A
// complete request never takes more than arrived, and its body is exactly
// the announced length within the bound. A form field read back from any
// body is never longer than the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/webserver/HttpRequest.h"
#include "tools/webserver/WebServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (CLoopbackWebServer::FormField(in, "user").size() > size)
        std::abort();
    THttpRequest r;
    std::size_t used = 0;
    if (ParseHttpRequest(in, &r, &used) == THttpParse::Complete) {
        if (used > size || r.body.size() > kMaxBodyBytes || used < r.body.size())
            std::abort();
        if (r.path.empty() || r.path[0] != '/' || r.headers.size() > kMaxHeaders)
            std::abort();
    }
    return 0;
}
