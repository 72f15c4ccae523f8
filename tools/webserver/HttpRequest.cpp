/*
 * Turns the bytes at the front of a client's buffer into one request, or tells why that cannot be
 * done yet or at all. ParseHttpRequest looks for the blank line that ends the head, gives the
 * first line to ParseRequestLine, walks the header lines, and last checks that the body has
 * arrived. It keeps nothing between calls, so after NeedMore the caller passes the whole buffer
 * again with the new bytes added. The fields are copied into strings and do not point into the
 * buffer.
 */
#include "tools/webserver/HttpRequest.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// A header name's characters (RFC 9110 token).
bool IsTokenChar(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 folds upper case onto lower. The neighbours stay outside: "@" becomes 0x60,
    // just below "a", and "[" becomes 0x7B, just above "z".
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits at the first two spaces only. A third space ends up in version, which then equals neither
// accepted text, so the line is refused.
bool ParseRequestLine(std::string_view line, THttpRequest* r)
{
    const std::size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos || sp1 == 0 || sp1 > 16)
        return false;
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || sp2 == sp1 + 1)
        return false;
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    for (char c : method)
        if (c < 'A' || c > 'Z')
            return false;
    if (target.front() != '/')
        return false;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return false;
    r->method = method;
    r->target = target;
    const std::size_t q = target.find('?');
    r->path = target.substr(0, q);
    r->query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
    r->version = version;
    return true;
}

// Content-Length: digits only, at most 7 of them before the bound decides.
bool ParseLength(std::string_view text, std::size_t* length)
{
    if (text.empty() || text.size() > 7)
        return false;
    // Seven digits reach at most 9999999, so the sum cannot overflow. The caller compares the
    // result with kMaxBodyBytes; a longer number counts as malformed, not as too large.
    std::size_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    *length = v;
    return true;
}

}  // namespace

std::string THttpRequest::Header(std::string_view name) const
{
    for (const auto& [n, v] : headers)
        if (SameName(n, name))
            return v;
    return "";
}

THttpParse ParseHttpRequest(std::string_view data, THttpRequest* request, std::size_t* consumed)
{
    const std::size_t headEnd = data.find("\r\n\r\n");
    // The 3 spare bytes in the bound below are for a head of exactly kMaxHeadBytes whose four-byte
    // ending has arrived except for its last byte.
    if (headEnd == std::string_view::npos) {
        // The bound holds before the end arrives, so a client that never
        // ends its head cannot make us hold more.
        if (data.size() > kMaxHeadBytes + 3)
            return THttpParse::TooLarge;
        // What has come so far must still be able to begin a request line.
        for (std::size_t i = 0; i < data.size() && i < 17; ++i) {
            const char c = data[i];
            if (c == ' ')
                break;
            if (c < 'A' || c > 'Z')
                return THttpParse::Malformed;
        }
        return THttpParse::NeedMore;
    }
    if (headEnd > kMaxHeadBytes)
        return THttpParse::TooLarge;

    THttpRequest r;
    const std::string_view head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    if (!ParseRequestLine(head.substr(0, lineEnd), &r))
        return THttpParse::Malformed;

    bool haveLength = false;
    std::size_t length = 0;
    // lineEnd is the end of the line before, and npos once the last line was read. A request
    // without headers has it at npos from the start and skips the loop.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                          : lineEnd - start);
        if (r.headers.size() == kMaxHeaders)
            return THttpParse::TooLarge;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return THttpParse::Malformed;
        const std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!IsTokenChar(static_cast<unsigned char>(c)))
                return THttpParse::Malformed;
        const std::string_view value = Trim(line.substr(colon + 1));
        for (char c : value)
            if (c == '\r' || c == '\n' || c == '\0')
                return THttpParse::Malformed;
        // Refused whatever its value, so Content-Length alone decides where the body ends.
        if (SameName(name, "Transfer-Encoding"))
            return THttpParse::Malformed;
        if (SameName(name, "Content-Length")) {
            std::size_t v = 0;
            // A second length that disagrees would let two readers see two
            // different bodies.
            if (!ParseLength(value, &v) || (haveLength && v != length))
                return THttpParse::Malformed;
            haveLength = true;
            length = v;
            if (length > kMaxBodyBytes)
                return THttpParse::TooLarge;
        }
        r.headers.emplace_back(std::string(name), std::string(value));
    }

    const std::size_t bodyStart = headEnd + 4;
    // The subtraction cannot wrap, since the four bytes ending the head were found in data.
    if (data.size() - bodyStart < length)
        return THttpParse::NeedMore;
    // Bytes after the body are left for the next call. "GET / HTTP/1.1" with its blank line has
    // headEnd 14 and no body, so consumed becomes 18.
    r.body = data.substr(bodyStart, length);
    *request = std::move(r);
    *consumed = bodyStart + length;
    return THttpParse::Complete;
}
