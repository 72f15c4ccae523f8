// The proxy requests byte for byte, and the reply reader's lengths and texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/ProxyHandshake.h"

namespace {

// These tests pin what the proxy handshake code sends and how it reads answers, both as fixed
// tables of bytes. BuildProxyRequest is run once per row for a proxy kind, a target and a
// handshake state, and its output is compared whole. ReadProxyReply gets the raw reply and must
// report a verdict, the number of bytes used, a message and, when the handshake goes on, the next
// state. The states tie the two together: 1 opens the handshake, 2 sends the SOCKS5 user and
// password, 3 sends the SOCKS5 connect.
std::string Bytes(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s.push_back(static_cast<char>(b));
    return s;
}

// 127.0.0.1 in network order is the bytes 7F 00 00 01 in memory.
constexpr uint32_t kLoopback = 0x0100007Fu;

// Empty user and password are the default, so a row names them only when they reach the wire. In
// the SOCKS4 rows the empty user shows up as a lone zero byte after the address.
ProxySettings Kind(int16_t kind, const char* user = "", const char* pass = "")
{
    ProxySettings s;
    s.proxyEnabled = 1;
    s.proxyKind = kind;
    s.proxyUser = user;
    s.proxyPass = pass;
    return s;
}

// The expected bytes are a std::string because requests contain zero bytes, which would end a C
// string early.
struct RequestCase {
    const char* name;
    ProxySettings settings;
    ProxyTarget target;
    int state;
    std::string bytes;
};

TEST(ProxyHandshake, RequestsByteForByte)
{
    // The port is given in host order and must leave high byte first: 0x1F90 goes out as 1F 90.
    const ProxyTarget byAddr{kLoopback, 0x1F90, "127.0.0.1"};  // port 8080
    const ProxyTarget byName{0, 443, "quote.example"};
    // Read as a signed 16-bit number, 65535 would print as -1 in the CONNECT line.
    const ProxyTarget highPort{kLoopback, 65535, "127.0.0.1"};
    const std::vector<RequestCase> cases = {
        {"socks4", Kind(kProxySocks4), byAddr, 1, Bytes({4, 1, 0x1F, 0x90, 127, 0, 0, 1, 0})},
        {"socks4a known address", Kind(kProxySocks4A), byAddr, 1, Bytes({4, 1, 0x1F, 0x90, 127, 0, 0, 1, 0})},
        {"socks4a by name", Kind(kProxySocks4A), byName, 1,
            Bytes({4, 1, 0x01, 0xBB, 0, 0, 0, 1, 0}) + "quote.example" + Bytes({0})},
        {"socks5 greeting", Kind(kProxySocks5), byAddr, 1, Bytes({5, 1, 0})},
        {"socks5 auth greeting", Kind(kProxySocks5Auth, "u"), byAddr, 1, Bytes({5, 2, 2, 0})},
        {"socks5 connect by address", Kind(kProxySocks5), byAddr, 3, Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90})},
        {"socks5 connect by name", Kind(kProxySocks5), byName, 3,
            Bytes({5, 1, 0, 3, 13}) + "quote.example" + Bytes({0x01, 0xBB})},
        {"socks5 user request", Kind(kProxySocks5Auth, "ann", "pw"), byAddr, 2,
            Bytes({1, 3, 'a', 'n', 'n', 2, 'p', 'w'})},
        {"http connect", Kind(kProxyHttp), byAddr, 1,
            "CONNECT 127.0.0.1:8080 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n"},
        {"http connect high port stays unsigned", Kind(kProxyHttp), highPort, 1,
            "CONNECT 127.0.0.1:65535 HTTP/1.1\r\nHost: 127.0.0.1:65535\r\n\r\n"},
        // "ann:pw" is 61 6E 6E 3A 70 77 -> YW5u OnB3.
        {"http connect basic", Kind(kProxyHttpAuth, "ann", "pw"), byAddr, 1,
            "CONNECT 127.0.0.1:8080 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
            "Proxy-Authorization: Basic YW5uOnB3\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // A fresh string per row keeps one request's bytes out of the next comparison.
        std::string out;
        ASSERT_TRUE(BuildProxyRequest(c.settings, c.target, c.state, &out)) << c.name;
        EXPECT_EQ(out, c.bytes) << c.name;
    }
}

TEST(ProxyHandshake, RequestsThatCannotBeMade)
{
    const ProxyTarget byAddr{kLoopback, 80, "127.0.0.1"};
    // One character more than a length byte can count: 256 would be stored as 0.
    const ProxyTarget longName{0, 80, std::string(256, 'a')};
    std::string out;
    // Address 0 forces the connect request by name, which is where the length limit applies.
    EXPECT_FALSE(BuildProxyRequest(Kind(kProxySocks5), longName, 3, &out));
    EXPECT_FALSE(BuildProxyRequest(Kind(kProxySocks5Auth, std::string(256, 'u').c_str(), "p"), byAddr, 2, &out));
    // SOCKS4 has a single request, so state 3 does not exist for it.
    EXPECT_FALSE(BuildProxyRequest(Kind(kProxySocks4), byAddr, 3, &out));
    EXPECT_FALSE(BuildProxyRequest(Kind(99), byAddr, 1, &out));
    // The same string went through all four refusals, so this also shows that a refused request
    // leaves no partial bytes behind.
    EXPECT_TRUE(out.empty());
    // 255 bytes still fit the length byte, user and password alike.
    const std::string u255(255, 'u');
    ASSERT_TRUE(BuildProxyRequest(Kind(kProxySocks5Auth, u255.c_str(), u255.c_str()), byAddr, 2, &out));
    // Version, user length, user, password length, password: 513 bytes.
    ASSERT_EQ(out.size(), 1u + 1 + 255 + 1 + 255);
    EXPECT_EQ(static_cast<uint8_t>(out[1]), 255);
    // The password length follows version, user length and 255 user bytes, so its index is 1 + 1 +
    // 255 = 257. The cast matters where char is signed, as 255 would otherwise read as -1.
    EXPECT_EQ(static_cast<uint8_t>(out[257]), 255);
}

TEST(ProxyHandshake, Base64)
{
    // Input lengths 0 to 4 cover both paddings and the unpadded case. The last row needs its
    // explicit length 3: taken as a C string it would stop before the zero byte and encode to
    // "//4=".
    const std::vector<std::pair<std::string, std::string>> cases = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFF\xFE\x00", 3), "//4A"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(in.data()), in.size()), out) << out;
}

// consumed is what the caller may drop from its buffer, so 0 goes with Incomplete. wParam does not
// follow from the verdict: a proxy that demands a password gives Failed with 3, other failures
// give 1.
struct ReplyCase {
    const char* name;
    int16_t kind;
    int state;
    std::string bytes;
    ProxyVerdict verdict;
    size_t consumed;
    int wParam;
    const char* text;
    // Last and defaulted, so only rows that expect NextStep have to give it.
    int nextState = 0;
};

TEST(ProxyHandshake, RepliesConsumeExactlyTheirLength)
{
    // With these 12 bytes behind a granted SOCKS4 reply, a reader that took the whole buffer would
    // report 20 instead of 8, and the server's first data would be lost.
    const std::string after = "HTTP/1.1 200";  // the server's bytes following the reply
    // A SOCKS5 connect reply has no fixed length: 4 bytes, the address, 2 port bytes. That gives
    // 10 for IPv4, 4 + 1 + 2 + 2 = 9 for the name "hx" and 22 for IPv6. A refused connect is
    // decided on its first 2 bytes and consumes just those. Codes are shown as signed bytes, so
    // 0xC8 appears as 200 - 256 = -56 and 0xFF as -1.
    const std::vector<ReplyCase> cases = {
        {"socks4 granted", kProxySocks4, 1, Bytes({0, 90, 0, 0, 0, 0, 0, 0}) + after, ProxyVerdict::Through, 8, 3,
            "代理连接目标服务器成功"},
        {"socks4 short", kProxySocks4, 1, Bytes({0, 90, 0, 0, 0, 0, 0}), ProxyVerdict::Incomplete, 0, 0, ""},
        {"socks4 refused", kProxySocks4, 1, Bytes({0, 91, 0, 0, 0, 0, 0, 0}), ProxyVerdict::Failed, 8, 1,
            "SOCKS4代理:请求被拒绝或失败!(91)"},
        {"socks4 other", kProxySocks4, 1, Bytes({0, 92, 0, 0, 0, 0, 0, 0}), ProxyVerdict::Failed, 8, 1,
            "SOCKS4代理:连接被拒绝!(92)"},
        {"socks4a refused", kProxySocks4A, 1, Bytes({0, 91, 0, 0, 0, 0, 0, 0}), ProxyVerdict::Failed, 8, 1,
            "SOCKS4A代理:请求被拒绝或失败!(91)"},
        {"socks4a signed code", kProxySocks4A, 1, Bytes({0, 0xC8, 0, 0, 0, 0, 0, 0}), ProxyVerdict::Failed, 8, 1,
            "SOCKS4A代理:连接被拒绝!(-56)"},
        {"socks5 no auth", kProxySocks5, 1, Bytes({5, 0}) + "x", ProxyVerdict::NextStep, 2, 3,
            "通过代理连接目标服务器...", 3},
        {"socks5 wants password", kProxySocks5Auth, 1, Bytes({5, 2}), ProxyVerdict::NextStep, 2, 3,
            "验证代理服务器口令.", 2},
        {"socks5 wants password none offered", kProxySocks5, 1, Bytes({5, 2}), ProxyVerdict::Failed, 2, 3,
            "代理服务器要求用户认证."},
        {"socks5 no acceptable method", kProxySocks5, 1, Bytes({5, 0xFF}), ProxyVerdict::Failed, 2, 1,
            "代理服务器返回错误码(-1)"},
        {"socks5 wrong version ignored", kProxySocks5, 1, Bytes({4, 0}), ProxyVerdict::Ignored, 2, 0, ""},
        {"socks5 auth ok", kProxySocks5Auth, 2, Bytes({1, 0}), ProxyVerdict::NextStep, 2, 3,
            "通过代理连接目标服务器...", 3},
        {"socks5 auth refused", kProxySocks5Auth, 2, Bytes({1, 1}), ProxyVerdict::Failed, 2, 1,
            "代理服务器用户认证失败."},
        {"socks5 connect ipv4", kProxySocks5, 3, Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F, 0x90}) + after,
            ProxyVerdict::Through, 10, 3, "代理连接目标服务器成功."},
        {"socks5 connect name", kProxySocks5, 3, Bytes({5, 0, 0, 3, 2, 'h', 'x', 0, 80}) + after, ProxyVerdict::Through,
            9, 3, "代理连接目标服务器成功."},
        {"socks5 connect ipv6", kProxySocks5, 3, Bytes({5, 0, 0, 4}) + std::string(16, '\0') + Bytes({0, 80}),
            ProxyVerdict::Through, 22, 3, "代理连接目标服务器成功."},
        {"socks5 connect partial", kProxySocks5, 3, Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1F}), ProxyVerdict::Incomplete,
            0, 0, ""},
        {"socks5 connect refused", kProxySocks5, 3, Bytes({5, 5, 0, 1}), ProxyVerdict::Failed, 2, 1,
            "代理服务器返回错误码(5)"},
        {"http 200", kProxyHttp, 1, "HTTP/1.1 200 Connection established\r\n\r\n" + after, ProxyVerdict::Through, 39, 3,
            "代理连接成功，正在等待数据..."},
        {"http 204 with headers", kProxyHttp, 1, "HTTP/1.0 204 OK\r\nVia: x\r\n\r\n", ProxyVerdict::Through, 27, 3,
            "代理连接成功，正在等待数据..."},
        {"http incomplete", kProxyHttp, 1, "HTTP/1.1 200 Connection established\r\n", ProxyVerdict::Incomplete, 0, 0,
            ""},
        {"http 407", kProxyHttpAuth, 1, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", ProxyVerdict::Failed, 46,
            3, "代理服务器要求用户认证!"},
        {"http 403", kProxyHttp, 1, "HTTP/1.1 403 Forbidden\r\n\r\n", ProxyVerdict::Failed, 26, 1,
            "代理服务器认证失败!"},
        {"http 502", kProxyHttp, 1, "HTTP/1.1 502 Bad Gateway\r\n\r\n", ProxyVerdict::Failed, 28, 1,
            "代理连接目标服务器失败!"},
        {"http garbage", kProxyHttp, 1, "hello\r\n\r\n", ProxyVerdict::Failed, 9, 1, "代理连接目标服务器失败!"},
    };
    for (const auto& c : cases) {
        // The size is passed along because the replies hold zero bytes.
        const ProxyReplyResult r =
            ReadProxyReply(c.kind, c.state, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        // Cast to int so that a failure prints readable numbers.
        EXPECT_EQ(static_cast<int>(r.verdict), static_cast<int>(c.verdict)) << c.name;
        EXPECT_EQ(r.consumed, c.consumed) << c.name;
        EXPECT_EQ(r.wParam, c.wParam) << c.name;
        EXPECT_EQ(r.text.str(), std::string(c.text)) << c.name;
        // For the other verdicts nextState is left unchecked.
        if (c.verdict == ProxyVerdict::NextStep) {
            EXPECT_EQ(r.nextState, c.nextState) << c.name;
        }
    }
}

TEST(ProxyHandshake, HttpReplyWithoutBlankLineIsRefusedPastTheLimit)
{
    // The first line is complete and says 200, but no blank line ends the header. Its 17 bytes
    // come on top of the limit, so the text is too long whatever the limit's value.
    const std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(kHttpProxyReplyLimit, 'a');
    const ProxyReplyResult r =
        ReadProxyReply(kProxyHttp, 1, reinterpret_cast<const uint8_t*>(endless.data()), endless.size());
    // A shorter header without its blank line is Incomplete and consumes nothing; past the limit
    // the verdict has to change, or the caller would go on collecting bytes without end.
    EXPECT_EQ(static_cast<int>(r.verdict), static_cast<int>(ProxyVerdict::Failed));
}

}  // namespace
