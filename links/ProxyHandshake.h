#pragma once
// The proxy handshakes of the server links: the requests the client sends to
// a SOCKS4, SOCKS4A, SOCKS5 or HTTP CONNECT proxy, and the reader of the
// proxy's replies. Both are pure functions over bytes, so the link, the fake
// proxies and the fuzz harness share them.
//
// Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/AnsiString.h"

// Handshake kinds (proxyKind).
constexpr int16_t kProxySocks4 = 100;
constexpr int16_t kProxySocks4A = 101;
constexpr int16_t kProxySocks5 = 102;      // without authentication
constexpr int16_t kProxySocks5Auth = 103;  // user name and password
constexpr int16_t kProxyHttp = 104;
constexpr int16_t kProxyHttpAuth = 105;  // Basic credentials

// Handshake states (proxyState): 0 no proxy or through; 1 TCP connection to
// the proxy made; 2 SOCKS5 user-name request sent; 3 SOCKS5 connect request
// sent; 4 through (the link turns it into 0 at once).
constexpr int kProxyIdle = 0;
constexpr int kProxyConnected = 1;
constexpr int kProxyAuthSent = 2;
constexpr int kProxyConnectSent = 3;
constexpr int kProxyThrough = 4;

// Longest name or credential a SOCKS5 request can carry (one length byte).
constexpr std::size_t kSocks5MaxField = 255;
// Longest HTTP proxy reply header read before the reply counts as broken.
constexpr std::size_t kHttpProxyReplyLimit = 8192;
// Longest user name or password put into Basic credentials.
constexpr std::size_t kHttpProxyMaxCredential = 255;

// Process-wide proxy settings, as read from conf.dat.
struct ProxySettings {
    int proxyEnabled = 0;
    AnsiString proxyAddress;
    uint16_t proxyPort = 0;
    AnsiString proxyUser;
    AnsiString proxyPass;
    int16_t proxyKind = kProxySocks5;
};

// The server the proxy is asked to reach.
struct ProxyTarget {
    uint32_t addr = 0;  // IPv4 in network byte order; 0 when only the name is known
    uint16_t port = 0;  // host order
    AnsiString host;    // the server's host text
};

// The request of the handshake step `state` for the kind in settings,
// appended to *out. Returns false, appending nothing, for a combination that
// has no request (another state, another kind) and for a request the
// protocol cannot carry: a SOCKS5 name, user name or password over 255
// bytes, HTTP credentials over 255 bytes each.
bool BuildProxyRequest(const ProxySettings& settings, const ProxyTarget& target, int state, std::string* out);

// RFC 4648 Base64 of n bytes, standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(const uint8_t* data, std::size_t n);

// What one proxy reply means.
enum class ProxyVerdict {
    Incomplete,  // wait for more bytes; nothing consumed
    Ignored,     // a reply that answers nothing we asked: consumed, state unchanged
    NextStep,    // send the request of nextState
    Through,     // the proxy now relays to the server
    Failed,      // the handshake failed; close and start over
};

struct ProxyReplyResult {
    ProxyVerdict verdict = ProxyVerdict::Incomplete;
    std::size_t consumed = 0;  // bytes of this reply; what follows is the server's
    int nextState = 0;         // for NextStep
    int wParam = 0;            // of the posted text; no text when text is empty
    AnsiString text;
};

// Reads the proxy's reply to the request of `state` from the n bytes
// received so far. Consumes exactly the reply: SOCKS4 8 bytes, SOCKS5
// method and user-name replies 2, a SOCKS5 connect reply as long as its
// address type says, an HTTP reply up to and including its blank line.
// Never reads past n.
ProxyReplyResult ReadProxyReply(int16_t kind, int state, const uint8_t* data, std::size_t n);
