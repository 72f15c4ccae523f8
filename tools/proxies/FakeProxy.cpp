#include "tools/proxies/FakeProxy.h"

#include <algorithm>

#include "links/ProxyHandshake.h"

namespace {

// SOCKS5 steps through these in order, skipping kAuth when no password is asked for. SOCKS4 and
// HTTP go from kGreeting straight to kRelay, since their request is a single message.
enum Phase { kGreeting, kAuth, kConnect, kRelay };

std::string Bytes(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s.push_back(static_cast<char>(b));
    return s;
}

// High byte first, as SOCKS wants it: port 1080 (0x0438) gives the bytes 4 and 56.
std::string PortBytes(uint16_t port) { return Bytes({port >> 8, port & 0xFF}); }

}  // namespace

// in holds client bytes received but not yet matched, so a request may arrive in pieces. target
// stays unopened until the handshake is granted.
struct CFakeProxy::Session {
    TSocket client;
    TSocket target;
    std::string in;
    Phase phase = kGreeting;
};

CFakeProxy::CFakeProxy(FakeProxyOptions options) : m_Options(std::move(options)) { }

// Joins the worker before the members it uses are destroyed; destroying a joinable std::thread
// would terminate the program.
CFakeProxy::~CFakeProxy() { Stop(); }

// Matches the exact lower-case name. An unknown name returns false and leaves *kind untouched.
bool CFakeProxy::ParseKind(const std::string& name, FakeProxyKind* kind)
{
    static const std::pair<const char*, FakeProxyKind> kNames[] = {{"socks4", FakeProxyKind::Socks4},
        {"socks4a", FakeProxyKind::Socks4A}, {"socks5", FakeProxyKind::Socks5},
        {"socks5auth", FakeProxyKind::Socks5Auth}, {"http", FakeProxyKind::Http},
        {"httpauth", FakeProxyKind::HttpAuth}};
    for (const auto& [text, k] : kNames)
        if (name == text) {
            *kind = k;
            return true;
        }
    return false;
}

bool CFakeProxy::Start()
{
    if (!m_Listen.Listen(m_Options.port))
        return false;
    // Read back from the socket before the thread starts, so the port is known once Start returns
    // true.
    m_Port = m_Listen.LocalPort();
    m_Wake.Reset();
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void CFakeProxy::Stop()
{
    if (m_Thread.joinable()) {
        m_Wake.Set();
        m_Thread.join();
    }
    m_Sessions.clear();
    m_Listen.Close();
}

FakeProxyStats CFakeProxy::Stats() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_Stats;
}

void CFakeProxy::Mismatch(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_Guard);
    ++m_Stats.mismatches;
    m_Stats.lastMismatch = why;
}

void CFakeProxy::Reply(Session& s, const std::string& bytes)
{
    // With splitReplies the reply leaves one byte per Send, which exercises a client that must
    // assemble it from pieces. An empty reply never enters the loop, so a step of 0 does no harm.
    const std::size_t step = m_Options.splitReplies ? 1 : bytes.size();
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        std::size_t sent = 0;
        const std::size_t n = std::min(step, bytes.size() - at);
        // Loopback sends of a few bytes do not block; the bound is for safety.
        for (int tries = 0; sent < n && tries < 1000; ++tries) {
            const int r = s.client.Send(bytes.data() + at + sent, n - sent);
            if (r > 0)
                sent += static_cast<std::size_t>(r);
            else if (r == TSocket::kFailed)
                return;
        }
    }
}

void CFakeProxy::Run()
{
    for (;;) {
        std::vector<TSocketWaitItem> items;
        items.push_back({&m_Listen, kSocketReadable, 0});
        for (auto& s : m_Sessions) {
            items.push_back({&s->client, kSocketReadable, 0});
            items.push_back({&s->target, kSocketReadable, 0});
        }
        // Item 0 is the listener and session i has items 1 + 2i and 2 + 2i. 63 items therefore
        // cover 31 whole sessions; later ones wait until an earlier one is erased and they move
        // up.
        const int count = static_cast<int>(std::min<std::size_t>(items.size(), 63));
        if (WaitSockets(items.data(), count, &m_Wake, 0xFFFFFFFFu) < 0)
            return;
        if (items[0].got & kSocketReadable) {
            for (;;) {
                TSocket c = m_Listen.Accept();
                if (!c.IsOpen())
                    break;
                auto s = std::make_unique<Session>();
                s->client = std::move(c);
                m_Sessions.push_back(std::move(s));
                std::lock_guard<std::mutex> lock(m_Guard);
                ++m_Stats.connections;
            }
        }
        std::vector<Session*> dead;
        // Bounded by count as well, because sessions accepted just above have no items yet. With
        // two sessions before the wait, count is 5 and i stops after 1.
        for (std::size_t i = 0; 1 + 2 * i + 1 < static_cast<std::size_t>(count) && i < m_Sessions.size(); ++i) {
            Session& s = *m_Sessions[i];
            bool alive = true;
            if (items[1 + 2 * i].got & kSocketReadable)
                alive = s.phase == kRelay ? Relay(s, true) : Handshake(s);
            if (alive && (items[2 + 2 * i].got & kSocketReadable))
                alive = Relay(s, false);
            if (!alive)
                dead.push_back(&s);
        }
        // Erased after the loop, so that session indexes keep matching their items while these are
        // being read.
        std::erase_if(
            m_Sessions, [&](const auto& s) { return std::find(dead.begin(), dead.end(), s.get()) != dead.end(); });
    }
}

// Returns false when either side closes or fails, which drops both sockets together. One call
// moves at most 64 chunks, so a busy session cannot keep the thread from the others.
bool CFakeProxy::Relay(Session& s, bool fromClient)
{
    TSocket& from = fromClient ? s.client : s.target;
    TSocket& to = fromClient ? s.target : s.client;
    char chunk[65536];
    for (int rounds = 0; rounds < 64; ++rounds) {
        const int n = from.Recv(chunk, sizeof chunk);
        if (n == TSocket::kWouldBlock)
            return true;
        if (n <= 0)
            return false;
        int sent = 0;
        for (int tries = 0; sent < n && tries < 100000; ++tries) {
            const int r = to.Send(chunk + sent, static_cast<std::size_t>(n - sent));
            if (r > 0)
                sent += r;
            else if (r == TSocket::kFailed)
                return false;
            else {
                // The receiver is full. Waiting here holds up the other sessions too, as they
                // share this thread.
                TSocketWaitItem item{&to, kSocketWritable, 0};
                WaitSockets(&item, 1, nullptr, 1000);
            }
        }
    }
    return true;
}

// Returns whether the session stays. An incomplete request returns true and is tried again when
// more bytes arrive; a refusal that returns true leaves the closing to the client.
bool CFakeProxy::Handshake(Session& s)
{
    char chunk[4096];
    for (;;) {
        const int n = s.client.Recv(chunk, sizeof chunk);
        if (n == TSocket::kWouldBlock)
            break;
        if (n <= 0)
            return false;
        s.in.append(chunk, static_cast<std::size_t>(n));
        if (s.in.size() > 65536)
            return false;
    }
    const FakeProxyKind kind = m_Options.kind;
    const std::string loopback = Bytes({127, 0, 0, 1});
    const bool byName = !m_Options.expectedName.empty();
    const std::string hostText = byName ? m_Options.expectedName : "127.0.0.1";

    // The relay is ready before the grant goes out, so nothing the client
    // sends after it is lost.
    const auto connectTarget = [&]() {
        uint32_t addr = 0;
        ParseIPv4("127.0.0.1", &addr);
        if (!s.target.Create())
            return false;
        const int r = s.target.ConnectStart(addr, HostToNet16(m_Options.targetPort));
        if (r < 0)
            return false;
        // The connect is still in progress: writability ends the wait, and FinishConnect tells
        // whether it succeeded.
        if (r == 1) {
            TSocketWaitItem item{&s.target, kSocketWritable, 0};
            if (WaitSockets(&item, 1, nullptr, 5000) <= 0 || s.target.FinishConnect() != 0)
                return false;
        }
        return true;
    };
    // Counts the session before replying, so a client that has seen the grant finds itself in
    // Stats. If the target cannot be reached, the session is dropped without a reply.
    const auto grant = [&](const std::string& reply) {
        if (!connectTarget())
            return false;
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            ++m_Stats.through;
        }
        s.phase = kRelay;
        Reply(s, reply);
        // Bytes the client sent after its request go on to the server.
        if (!s.in.empty()) {
            s.target.Send(s.in.data(), s.in.size());
            s.in.clear();
        }
        return true;
    };

    if (kind == FakeProxyKind::Socks4 || kind == FakeProxyKind::Socks4A) {
        std::string expected = Bytes({4, 1}) + PortBytes(m_Options.targetPort);
        if (kind == FakeProxyKind::Socks4A && byName)
            expected += Bytes({0, 0, 0, 1, 0}) + m_Options.expectedName + Bytes({0});
        else
            expected += loopback + Bytes({0});
        // A short request is kept while it is a prefix of the expected one; a wrong byte is
        // reported at once, without waiting for the rest.
        if (s.in.size() < expected.size())
            return expected.compare(0, s.in.size(), s.in) == 0 || (Mismatch("socks4 request"), false);
        if (s.in.compare(0, expected.size(), expected) != 0) {
            Mismatch("socks4 request");
            return false;
        }
        s.in.erase(0, expected.size());
        // A negative socksCode means the normal answer; 90 is SOCKS4's code for granted.
        const int code = m_Options.socksCode < 0 ? 90 : m_Options.socksCode;
        const std::string reply = Bytes({0, code, 0, 0, 0, 0, 0, 0});
        if (code != 90) {
            Reply(s, reply);
            return true;
        }
        return grant(reply);
    }

    if (kind == FakeProxyKind::Socks5 || kind == FakeProxyKind::Socks5Auth) {
        const bool auth = kind == FakeProxyKind::Socks5Auth;
        // Loops because one read may hold several steps. The socket is already drained, so bytes
        // left in s.in would not wake Run again.
        for (;;) {
            if (s.phase == kGreeting) {
                const std::string expected = auth ? Bytes({5, 2, 2, 0}) : Bytes({5, 1, 0});
                if (s.in.size() < expected.size())
                    return true;
                if (s.in.compare(0, expected.size(), expected) != 0) {
                    Mismatch("socks5 greeting");
                    return false;
                }
                s.in.erase(0, expected.size());
                // Here socksCode replaces the method chosen in the greeting reply, so a nonzero
                // code ends the negotiation before any login or connect request.
                if (m_Options.socksCode >= 0 && m_Options.socksCode != 0) {
                    Reply(s, Bytes({5, m_Options.socksCode}));
                    return true;
                }
                Reply(s, Bytes({5, auth ? 2 : 0}));
                s.phase = auth ? kAuth : kConnect;
            } else if (s.phase == kAuth) {
                // Each text follows its length byte: user "ab" with password "c" gives 1, 2, a, b,
                // 1, c.
                const std::string expected = Bytes({1, static_cast<int>(m_Options.user.size())}) + m_Options.user +
                    Bytes({static_cast<int>(m_Options.password.size())}) + m_Options.password;
                if (s.in.size() < expected.size())
                    return true;
                if (s.in.compare(0, expected.size(), expected) != 0) {
                    Mismatch("socks5 user request");
                    Reply(s, Bytes({1, 1}));
                    return true;
                }
                s.in.erase(0, expected.size());
                Reply(s, Bytes({1, 0}));
                s.phase = kConnect;
            } else if (s.phase == kConnect) {
                std::string expected = Bytes({5, 1, 0});
                if (byName)
                    expected += Bytes({3, static_cast<int>(m_Options.expectedName.size())}) + m_Options.expectedName;
                else
                    expected += Bytes({1}) + loopback;
                expected += PortBytes(m_Options.targetPort);
                if (s.in.size() < expected.size())
                    return true;
                if (s.in.compare(0, expected.size(), expected) != 0) {
                    Mismatch("socks5 connect request");
                    return false;
                }
                s.in.erase(0, expected.size());
                // The bound address is given as IPv4 even when the client asked by name, so the
                // reply is always 10 bytes.
                return grant(Bytes({5, 0, 0, 1}) + loopback + PortBytes(m_Options.targetPort));
            } else {
                return true;
            }
        }
    }

    // HTTP CONNECT.
    const std::string hostPort = hostText + ":" + std::to_string(m_Options.targetPort);
    // Header order, spelling and letter case all count, since the text is compared whole.
    std::string expected = "CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n";
    if (kind == FakeProxyKind::HttpAuth) {
        const std::string credentials = m_Options.user + ":" + m_Options.password;
        expected += "Proxy-Authorization: Basic " +
            Base64Encode(reinterpret_cast<const uint8_t*>(credentials.data()), credentials.size()) + "\r\n";
    }
    expected += "\r\n";
    if (s.in.size() < expected.size())
        return expected.compare(0, s.in.size(), s.in) == 0 || (Mismatch("http request"), false);
    if (s.in.compare(0, expected.size(), expected) != 0) {
        Mismatch("http request");
        Reply(s, "HTTP/1.1 400 Bad Request\r\n\r\n");
        return false;
    }
    s.in.erase(0, expected.size());
    const std::string reply = m_Options.httpStatus + "\r\nProxy-Agent: fake\r\n\r\n";
    // Position 9 is the first status digit, after the nine characters of "HTTP/1.1 ". A 200
    // connects the target; a 407 is sent as it stands and nothing is connected. A status line
    // shorter than nine characters would make compare throw.
    if (m_Options.httpStatus.compare(9, 1, "2") != 0) {
        Reply(s, reply);
        return true;
    }
    return grant(reply);
}
