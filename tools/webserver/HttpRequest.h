#pragma once
// Reading one HTTP/1.x request from the bytes a client has sent so far: the
// request line, the header lines and a body of the length Content-Length
// gives. A pure function, so the loopback web server, its tests and the fuzz
// harness share it without a socket.
//
// Nothing the client sends is trusted: the head may hold at most
// kMaxHeadBytes bytes and kMaxHeaders lines, the body at most kMaxBodyBytes;
// a length must be plain decimal digits; a body sent in chunks is refused,
// since no page of ours posts one.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct THttpRequest {
    std::string method;  // as sent: upper-case letters
    std::string target;  // as sent: path and query
    std::string path;    // the target before its first "?"
    std::string query;   // after the first "?", "" without one
    std::string version; // "HTTP/1.0" or "HTTP/1.1"
    // In the order sent; names as sent, values without the blanks around them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header named name (ASCII case ignored); "" when
    // there is none.
    std::string Header(std::string_view name) const;
};

enum class THttpParse {
    Complete,   // *request holds it; *consumed is the bytes it took
    NeedMore,   // a prefix of a request that may still become one
    Malformed,  // no request can start with these bytes
    TooLarge,   // the head or the announced body passes its bound
};

constexpr std::size_t kMaxHeadBytes = 16 * 1024;
constexpr std::size_t kMaxHeaders = 100;
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

// Reads the request at the front of data. On Complete fills *request (from
// scratch) and *consumed; on every other answer leaves both untouched. Any
// thread.
THttpParse ParseHttpRequest(std::string_view data, THttpRequest* request, std::size_t* consumed);
