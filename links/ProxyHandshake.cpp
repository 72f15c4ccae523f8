/*
 * Builds the bytes each proxy handshake step sends and interprets what the proxy answers.
 * BuildProxyRequest and ReadProxyReply both choose the protocol by kind, and the caller carries
 * the state between them: a NextStep result names the state whose request is to be built next, and
 * Through ends the exchange. SOCKS4 and HTTP need one round trip from kProxyConnected, SOCKS5 two,
 * or three when the proxy picks user-name authentication. Nothing is remembered between calls, so
 * after Incomplete the reader must be given the same bytes again with more behind them.
 */
#include "links/ProxyHandshake.h"

#include <cstring>
#include <string_view>

namespace {

// High byte first whatever the host's byte order: port 1080 (0x0438) becomes 04 38.
void PutPort(std::string* out, uint16_t port)
{
    out->push_back(static_cast<char>(port >> 8));
    out->push_back(static_cast<char>(port & 0xFF));
}

void PutAddr(std::string* out, uint32_t addrNetOrder)
{
    // Network order is the order of the bytes in memory.
    char bytes[4];
    std::memcpy(bytes, &addrNetOrder, 4);
    out->append(bytes, 4);
}

// A known address wins even for SOCKS4A; the name is sent only when nameForm is set and addr is 0.
bool BuildSocks4(const ProxyTarget& target, bool nameForm, std::string* out)
{
    std::string req;
    // Version 4, then command 1, CONNECT.
    req.push_back(4);
    req.push_back(1);
    PutPort(&req, target.port);
    if (nameForm && target.addr == 0) {
        // 0.0.0.1 tells a SOCKS4A proxy that the name follows the user id.
        req.append("\0\0\0\1", 4);
        // An empty user id, that is its terminating zero alone. It has to precede the name, which
        // carries a terminator of its own.
        req.push_back(0);
        req.append(target.host.data(), static_cast<std::size_t>(target.host.Length()));
        req.push_back(0);
    } else {
        PutAddr(&req, target.addr);
        req.push_back(0);
    }
    out->append(req);
    return true;
}

// The request grows in a local string and reaches out only when complete, so a refused name leaves
// out as it was.
bool BuildSocks5Connect(const ProxyTarget& target, std::string* out)
{
    // Version 5, command CONNECT, reserved zero. The explicit count keeps the zero byte, at which
    // a plain C string would end.
    std::string req("\x05\x01\x00", 3);
    if (target.addr != 0) {
        req.push_back(1);
        PutAddr(&req, target.addr);
    } else {
        const std::size_t len = static_cast<std::size_t>(target.host.Length());
        // The length travels in a single byte, so 256 would wrap to 0 and the proxy would misread
        // everything after it.
        if (len == 0 || len > kSocks5MaxField)
            return false;
        // Address type 3 is a name: "example.com" goes out as 03 0B and its 11 bytes, without a
        // terminator.
        req.push_back(3);
        req.push_back(static_cast<char>(len));
        req.append(target.host.data(), len);
    }
    PutPort(&req, target.port);
    out->append(req);
    return true;
}

// The user-name exchange has its own version number, 1. User "ab" with password "xyz" gives 01 02
// 61 62 03 78 79 7A.
bool BuildSocks5Auth(const ProxySettings& settings, std::string* out)
{
    const std::size_t userLen = static_cast<std::size_t>(settings.proxyUser.Length());
    const std::size_t passLen = static_cast<std::size_t>(settings.proxyPass.Length());
    if (userLen > kSocks5MaxField || passLen > kSocks5MaxField)
        return false;
    std::string req;
    req.push_back(1);
    req.push_back(static_cast<char>(userLen));
    req.append(settings.proxyUser.data(), userLen);
    req.push_back(static_cast<char>(passLen));
    req.append(settings.proxyPass.data(), passLen);
    out->append(req);
    return true;
}

bool BuildHttpConnect(const ProxySettings& settings, const ProxyTarget& target, bool withAuth, std::string* out)
{
    const AnsiString& host = target.host;
    const unsigned port = target.port;
    std::string req =
        AnsiString::Format("CONNECT %s:%u HTTP/1.1\r\nHost: %s:%u\r\n", host.c_str(), port, host.c_str(), port).str();
    // The credential check can still refuse here because out has not been touched yet; req is
    // simply dropped.
    if (withAuth) {
        if (static_cast<std::size_t>(settings.proxyUser.Length()) > kHttpProxyMaxCredential ||
            static_cast<std::size_t>(settings.proxyPass.Length()) > kHttpProxyMaxCredential)
            return false;
        // Basic credentials are user, colon, password in one Base64 run: "ab" and "c" become
        // "ab:c" and then "YWI6Yw==".
        const std::string credentials = settings.proxyUser.str() + ":" + settings.proxyPass.str();
        req += "Proxy-Authorization: Basic ";
        req += Base64Encode(reinterpret_cast<const uint8_t*>(credentials.data()), credentials.size());
        req += "\r\n";
    }
    // The empty line that ends the header, needed with and without credentials.
    req += "\r\n";
    out->append(req);
    return true;
}

// next is passed only with NextStep; the other verdicts leave nextState at 0.
ProxyReplyResult Make(ProxyVerdict verdict, std::size_t consumed, int wParam, AnsiString text, int next = 0)
{
    ProxyReplyResult r;
    r.verdict = verdict;
    r.consumed = consumed;
    r.wParam = wParam;
    r.text = std::move(text);
    r.nextState = next;
    return r;
}

// The reply has a fixed size of 8 bytes, with the result code in the second. Outside
// kProxyConnected it is still taken off the stream, but changes nothing.
ProxyReplyResult ReadSocks4(int16_t kind, int state, const uint8_t* data, std::size_t n)
{
    constexpr std::size_t kReply = 8;
    if (n < kReply)
        return {};
    if (state != kProxyConnected)
        return Make(ProxyVerdict::Ignored, kReply, 0, "");
    const uint8_t code = data[1];
    if (code == 90)
        return Make(ProxyVerdict::Through, kReply, 3, "代理连接目标服务器成功");
    // The code is shown as a signed byte: 91 stays 91, while 200 appears as -56.
    const int shown = static_cast<int8_t>(code);
    const char* fmt;
    if (kind == kProxySocks4A)
        fmt = code == 91 ? "SOCKS4A代理:请求被拒绝或失败!(%d)" : "SOCKS4A代理:连接被拒绝!(%d)";
    else
        fmt = code == 91 ? "SOCKS4代理:请求被拒绝或失败!(%d)" : "SOCKS4代理:连接被拒绝!(%d)";
    return Make(ProxyVerdict::Failed, kReply, 1, AnsiString::Format(fmt, shown));
}

// The caller passes how much of the reply it has looked at. The code is printed signed here too,
// so 0xFF reads -1.
ProxyReplyResult Socks5Error(std::size_t consumed, uint8_t code)
{
    return Make(ProxyVerdict::Failed, consumed, 1,
        AnsiString::Format("代理服务器返回错误码(%d)", static_cast<int>(static_cast<int8_t>(code))));
}

ProxyReplyResult ReadSocks5(int16_t kind, int state, const uint8_t* data, std::size_t n)
{
    if (n < 2)
        return {};
    if (state == kProxyConnected || state == kProxyAuthSent) {
        // The reply to the user-name request carries that exchange's version 1; the method reply
        // carries 5.
        const uint8_t version = state == kProxyAuthSent ? 1 : 5;
        if (data[0] != version)
            return Make(ProxyVerdict::Ignored, 2, 0, "");
        const uint8_t code = data[1];
        // Zero means "no authentication" in a method reply and "accepted" in a user-name reply.
        // Both lead straight to the connect request.
        if (code == 0)
            return Make(ProxyVerdict::NextStep, 2, 3, "通过代理连接目标服务器...", kProxyConnectSent);
        // Method 2 is user name and password. Only kProxySocks5Auth offers it and has the request
        // to follow it; for plain SOCKS5 the same answer ends the handshake below.
        if (state == kProxyConnected && code == 2 && kind == kProxySocks5Auth)
            return Make(ProxyVerdict::NextStep, 2, 3, "验证代理服务器口令.", kProxyAuthSent);
        if (state == kProxyConnected && code == 2)
            return Make(ProxyVerdict::Failed, 2, 3, "代理服务器要求用户认证.");
        if (state == kProxyAuthSent)
            return Make(ProxyVerdict::Failed, 2, 1, "代理服务器用户认证失败.");
        // Reached only from kProxyConnected, for a method other than 0 and 2, such as 0xFF when
        // the proxy accepts none of those offered.
        return Socks5Error(2, code);
    }
    if (state != kProxyConnectSent)
        return Make(ProxyVerdict::Ignored, n, 0, "");
    if (data[0] != 5)
        return Make(ProxyVerdict::Ignored, 2, 0, "");
    // A refusal is reported from its first two bytes, without waiting for the address that may
    // follow.
    if (data[1] != 0)
        return Socks5Error(2, data[1]);
    // VER REP RSV ATYP, the bound address, the bound port.
    if (n < 5)
        return {};
    // The whole length must be known before anything is consumed, because bytes after the reply
    // already belong to the server. The five bytes required above cover the type in data[3] and a
    // name's length in data[4].
    std::size_t length;
    switch (data[3]) {
    case 1:
        length = 4 + 4 + 2;
        break;
    case 4:
        length = 4 + 16 + 2;
        break;
    case 3:
        // A name brings its own length byte: for 9 characters the reply is 4 + 1 + 9 + 2 = 16
        // bytes.
        length = 4 + 1 + std::size_t{data[4]} + 2;
        break;
    default:
        // An unknown address type gives no length to wait for, so the handshake ends, with the
        // type byte shown as the code.
        return Socks5Error(4, data[3]);
    }
    if (n < length)
        return {};
    return Make(ProxyVerdict::Through, length, 3, "代理连接目标服务器成功.");
}

// Nothing is judged before the blank line has arrived. Until then the answer is Incomplete, or
// Failed once more than kHttpProxyReplyLimit bytes have gathered.
ProxyReplyResult ReadHttp(const uint8_t* data, std::size_t n)
{
    const std::string_view text(reinterpret_cast<const char*>(data), n);
    const std::size_t blank = text.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        if (n > kHttpProxyReplyLimit)
            return Make(ProxyVerdict::Failed, n, 1, "代理连接目标服务器失败!");
        return {};
    }
    const std::size_t consumed = blank + 4;
    // "HTTP/1.x NNN reason": the status is the three digits after the first blank.
    int status = -1;
    const std::size_t space = text.find(' ');
    // space + 3 < blank keeps all three digits in front of the blank line. In "HTTP/1.1 200" space
    // is 8 and blank is 12, so 11 < 12 just holds.
    if (text.substr(0, 5) == "HTTP/" && space != std::string_view::npos && space + 3 < blank) {
        const char* d = text.data() + space + 1;
        if (d[0] >= '0' && d[0] <= '9' && d[1] >= '0' && d[1] <= '9' && d[2] >= '0' && d[2] <= '9')
            status = (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
    }
    // A status line that could not be read leaves -1, which passes every case here and ends in the
    // general failure.
    if (status >= 200 && status <= 299)
        return Make(ProxyVerdict::Through, consumed, 3, "代理连接成功，正在等待数据...");
    if (status == 403)
        return Make(ProxyVerdict::Failed, consumed, 1, "代理服务器认证失败!");
    if (status == 407)
        return Make(ProxyVerdict::Failed, consumed, 3, "代理服务器要求用户认证!");
    return Make(ProxyVerdict::Failed, consumed, 1, "代理连接目标服务器失败!");
}

}  // namespace

// Each && runs its builder only when the state matches; otherwise the result is false and out
// stays untouched.
bool BuildProxyRequest(const ProxySettings& settings, const ProxyTarget& target, int state, std::string* out)
{
    switch (settings.proxyKind) {
    case kProxySocks4:
    case kProxySocks4A:
        return state == kProxyConnected && BuildSocks4(target, settings.proxyKind == kProxySocks4A, out);
    case kProxySocks5:
        if (state == kProxyConnected) {
            // Greeting: version 5, one method offered, 0 for no authentication.
            out->append("\x05\x01\x00", 3);
            return true;
        }
        return state == kProxyConnectSent && BuildSocks5Connect(target, out);
    case kProxySocks5Auth:
        if (state == kProxyConnected) {
            // Two methods offered, 2 (user name and password) and 0 (none); the proxy's pick
            // decides whether kProxyAuthSent is visited at all.
            out->append("\x05\x02\x02\x00", 4);
            return true;
        }
        if (state == kProxyAuthSent)
            return BuildSocks5Auth(settings, out);
        return state == kProxyConnectSent && BuildSocks5Connect(target, out);
    case kProxyHttp:
    case kProxyHttpAuth:
        return state == kProxyConnected &&
            BuildHttpConnect(settings, target, settings.proxyKind == kProxyHttpAuth, out);
    default:
        return false;
    }
}

std::string Base64Encode(const uint8_t* data, std::size_t n)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters per started group of three bytes: n = 4 gives 6 / 3 * 4 = 8.
    out.reserve((n + 2) / 3 * 4);
    std::size_t i = 0;
    // Three bytes form 24 bits, read off as four 6-bit indexes from the top: "Man" becomes "TWFu".
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // One byte left fills two characters, the second padded with four zero bits: "c" (0x63) gives
    // indexes 24 and 48, so "Yw==".
    if (n - i == 1) {
        const uint32_t v = uint32_t{data[i]} << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out += "==";
    } else if (n - i == 2) {
        // Two bytes left give 16 bits, hence three characters with two zero bits at the end and
        // one "=".
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out += "=";
    }
    return out;
}

// The state matters to the SOCKS readers only; an HTTP reply is read alike in any state. An
// unknown kind consumes all n bytes and fails.
ProxyReplyResult ReadProxyReply(int16_t kind, int state, const uint8_t* data, std::size_t n)
{
    switch (kind) {
    case kProxySocks4:
    case kProxySocks4A:
        return ReadSocks4(kind, state, data, n);
    case kProxySocks5:
    case kProxySocks5Auth:
        return ReadSocks5(kind, state, data, n);
    case kProxyHttp:
    case kProxyHttpAuth:
        return ReadHttp(data, n);
    default:
        return Make(ProxyVerdict::Failed, n, 1, "代理连接目标服务器失败!");
    }
}
