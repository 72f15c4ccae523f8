#pragma once
// Fake SOCKS4, SOCKS4A, SOCKS5 and HTTP CONNECT proxies for the link tests:
// each reads the client's handshake, checks it byte for byte against what
// the protocol and its options expect, answers, and then relays both ways
// between the client and 127.0.0.1:targetPort. A handshake that does not
// match is counted and refused.
//
// Threads: one proxy thread; the control functions from any thread. Listens
// and connects on 127.0.0.1 only.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

enum class FakeProxyKind { Socks4, Socks4A, Socks5, Socks5Auth, Http, HttpAuth };

struct FakeProxyOptions {
    FakeProxyKind kind = FakeProxyKind::Socks5;
    uint16_t port = 0;        // 0: any free port
    uint16_t targetPort = 0;  // where the relay goes, on 127.0.0.1
    uint32_t seed = 1;
    std::string user;  // credentials the proxy requires (the Auth kinds)
    std::string password;
    // The server name the name forms must carry (SOCKS4A, SOCKS5 type 3);
    // empty: the request must carry the address 127.0.0.1.
    std::string expectedName;
    // The HTTP status line sent (HTTP kinds); the relay starts on 2xx.
    std::string httpStatus = "HTTP/1.1 200 Connection established";
    // Every reply goes out one byte per send, so the client sees it in pieces.
    bool splitReplies = false;
    // SOCKS reply code (SOCKS4 90 grants; SOCKS5 0 grants).
    int socksCode = -1;  // -1: the granting code of the kind
};

struct FakeProxyStats {
    int connections = 0;
    int through = 0;     // handshakes that matched and were granted
    int mismatches = 0;  // handshakes that did not match
    std::string lastMismatch;
};

class CFakeProxy {
public:
    explicit CFakeProxy(FakeProxyOptions options);
    ~CFakeProxy();
    CFakeProxy(const CFakeProxy&) = delete;
    CFakeProxy& operator=(const CFakeProxy&) = delete;

    bool Start();
    void Stop();
    uint16_t Port() const { return m_Port; }
    FakeProxyStats Stats() const;

    static bool ParseKind(const std::string& name, FakeProxyKind* kind);

private:
    struct Session;
    void Run();
    // Returns false when the session is to be dropped.
    bool Handshake(Session& s);
    bool Relay(Session& s, bool fromClient);
    void Reply(Session& s, const std::string& bytes);
    void Mismatch(const std::string& why);

    FakeProxyOptions m_Options;
    TSocket m_Listen;
    uint16_t m_Port = 0;
    TSocketWakeup m_Wake;
    std::thread m_Thread;
    std::vector<std::unique_ptr<Session>> m_Sessions;  // proxy thread only
    mutable std::mutex m_Guard;
    FakeProxyStats m_Stats;  // guarded by m_Guard
};
