// The request reader on requests worked by hand: what the web view sends for
// a form post, and the damaged and oversized heads a client might send.

#include <gtest/gtest.h>

#include <string>

#include "tools/webserver/HttpRequest.h"

namespace {

// A form post as WebKit sends it for the survey program.
const std::string kSurveyPost =
    "POST /survey?pid=1133&user=a%2bb%3d HTTP/1.1\r\n"
    "Host: 127.0.0.1:40123\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Content-Length: 22\r\n"
    "Connection: keep-alive\r\n"
    "\r\n"
    "pid=1133&user=a%2bb%3d";

// Two requests are put in one buffer to show that the parser takes the first and reports where it
// ends. Content-Length 22 matches the body: 8 bytes for "pid=1133", 1 for "&" and 13 for
// "user=a%2bb%3d".
TEST(HttpRequest, ReadsAFormPostWhole)
{
    THttpRequest r;
    std::size_t used = 0;
    ASSERT_EQ(ParseHttpRequest(kSurveyPost + "GET / HTTP/1.1\r\n", &r, &used), THttpParse::Complete);
    EXPECT_EQ(used, kSurveyPost.size()) << "the next request's bytes stay";
    EXPECT_EQ(r.method, "POST");
    // The target, query and body come back still percent-encoded; decoding is left to whoever
    // reads a field, since a decoded "%26" could no longer be told from a separator.
    EXPECT_EQ(r.target, "/survey?pid=1133&user=a%2bb%3d");
    EXPECT_EQ(r.path, "/survey");
    EXPECT_EQ(r.query, "pid=1133&user=a%2bb%3d");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.body, "pid=1133&user=a%2bb%3d");
    // Header lookup ignores letter case, and an absent header reads as an empty string, so a
    // caller cannot tell it from an empty value this way.
    EXPECT_EQ(r.Header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("HOST"), "127.0.0.1:40123");
    EXPECT_EQ(r.Header("Cookie"), "");
    ASSERT_EQ(r.headers.size(), 4u);
    EXPECT_EQ(r.headers[0].first, "Host");
}

// The prefixes run from no bytes at all to one byte short of the whole, so they cut inside the
// request line, the headers, the blank line and the body. A caller can therefore parse again from
// the start each time more bytes arrive.
TEST(HttpRequest, EveryPrefixOfARequestAsksForMore)
{
    for (std::size_t n = 0; n < kSurveyPost.size(); ++n) {
        THttpRequest r;
        // The odd starting values of method and used show that NeedMore writes to neither output.
        r.method = "untouched";
        std::size_t used = 99;
        ASSERT_EQ(ParseHttpRequest(kSurveyPost.substr(0, n), &r, &used), THttpParse::NeedMore) << n;
        EXPECT_EQ(r.method, "untouched");
        EXPECT_EQ(used, 99u);
    }
}

// Syntax errors give Malformed, while a well-formed length above the body bound gives TooLarge.
// Repeated lengths pass when they agree and fail when they differ. The "+4" case carries all four
// body bytes, so the sign alone is what gets it refused.
TEST(HttpRequest, RefusesDamagedHeads)
{
    const struct {
        const char* name;
        std::string bytes;
        THttpParse want;
    } cases[] = {
        {"get without body", "GET /feedback HTTP/1.0\r\n\r\n", THttpParse::Complete},
        {"lower-case method", "get / HTTP/1.1\r\n\r\n", THttpParse::Malformed},
        {"binary start", std::string("\x16\x03\x01\x02", 4), THttpParse::Malformed},
        {"no target", "GET  HTTP/1.1\r\n\r\n", THttpParse::Malformed},
        {"target not a path", "GET http://x/ HTTP/1.1\r\n\r\n", THttpParse::Malformed},
        {"unknown version", "GET / HTTP/2\r\n\r\n", THttpParse::Malformed},
        {"control byte in target", "GET /a\x01 HTTP/1.1\r\n\r\n", THttpParse::Malformed},
        {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", THttpParse::Malformed},
        {"blank in header name", "GET / HTTP/1.1\r\nBad Name: 1\r\n\r\n", THttpParse::Malformed},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", THttpParse::Malformed},
        {"length with sign", "POST / HTTP/1.1\r\nContent-Length: +4\r\n\r\nabcd", THttpParse::Malformed},
        {"hex length", "POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", THttpParse::Malformed},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", THttpParse::Malformed},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
            THttpParse::Malformed},
        {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-length: 2\r\n\r\nab",
            THttpParse::Complete},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", THttpParse::Malformed},
        {"body past the bound", "POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n", THttpParse::TooLarge},
        {"body at the bound, not all here", "POST / HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n",
            THttpParse::NeedMore},
    };
    // The last two table rows sit on either side of the body bound of 1048576 bytes: one more is
    // refused from the head alone, before a body byte arrives, while the bound itself just waits
    // for the body.
    for (const auto& c : cases) {
        THttpRequest r;
        std::size_t used = 0;
        EXPECT_EQ(ParseHttpRequest(c.bytes, &r, &used), c.want) << c.name;
    }
}

TEST(HttpRequest, BoundsTheHead)
{
    THttpRequest r;
    std::size_t used = 0;
    // A head that never ends is refused as soon as it passes the bound.
    const std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(kMaxHeadBytes, 'a');
    // The text before the filler is 19 bytes long, so this head is 19 bytes past the bound, with
    // no blank line to end it.
    EXPECT_EQ(ParseHttpRequest(endless, &r, &used), THttpParse::TooLarge);
    // Exactly kMaxHeadBytes without an end still asks for more; the refusal begins beyond the
    // bound.
    EXPECT_EQ(ParseHttpRequest(endless.substr(0, kMaxHeadBytes), &r, &used), THttpParse::NeedMore);

    std::string many = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 0; i < kMaxHeaders; ++i)
        many += "A: 1\r\n";
    // The string many has no blank line of its own, so each check adds the ending it needs.
    // kMaxHeaders headers are accepted, repeated names counted singly, and one more is TooLarge.
    EXPECT_EQ(ParseHttpRequest(many + "\r\n", &r, &used), THttpParse::Complete);
    EXPECT_EQ(r.headers.size(), kMaxHeaders);
    EXPECT_EQ(ParseHttpRequest(many + "A: 1\r\n\r\n", &r, &used), THttpParse::TooLarge);
}

}  // namespace
