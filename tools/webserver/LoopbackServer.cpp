#include "tools/webserver/LoopbackServer.h"

#include <algorithm>

CLoopbackServer::~CLoopbackServer() { Stop(); }

bool CLoopbackServer::Start(std::uint16_t port)
{
    if (m_thread.joinable())
        return false;
    if (!m_listener.Listen(port))
        return false;
    m_port = m_listener.LocalPort();
    m_stop.Reset();
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CLoopbackServer::Stop()
{
    if (!m_thread.joinable())
        return;
    m_stop.Set();
    m_thread.join();
    m_conns.clear();
    m_listener.Close();
}

void CLoopbackServer::Serve()
{
    std::vector<TSocketWaitItem> items;
    std::vector<int> ids;
    for (;;) {
        items.clear();
        ids.clear();
        if (m_conns.size() < kMaxConnections)
            items.push_back({&m_listener, kSocketReadable, 0});
        else
            items.push_back({nullptr, 0, 0});
        for (auto& [id, c] : m_conns) {
            items.push_back({&c->socket, static_cast<short>(kSocketReadable | (c->out.empty() ? 0 : kSocketWritable)), 0});
            ids.push_back(id);
        }
        const int ready = WaitSockets(items.data(), static_cast<int>(items.size()), &m_stop, 0xFFFFFFFFu);
        if (ready < 0)
            return;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const TSocketWaitItem& item = items[i + 1];
            if (item.got == 0)
                continue;
            const int id = ids[i];
            Connection& c = *m_conns[id];
            bool alive = true;
            if (item.got & (kSocketReadable | kSocketError))
                alive = Read(id, c);
            if (alive && !c.out.empty())
                alive = Flush(c);
            if (alive && c.closeAfterSend && c.out.empty())
                alive = false;
            if (!alive) {
                m_conns.erase(id);
                OnClosed(id);
            }
        }
        // Past the cap the rest stay in the backlog until a connection ends.
        while ((items[0].got & kSocketReadable) && m_conns.size() < kMaxConnections) {
            TSocket s = m_listener.Accept();
            if (!s.IsOpen())
                break;
            auto c = std::make_unique<Connection>();
            c->socket = std::move(s);
            m_conns.emplace(m_nextId++, std::move(c));
        }
    }
}

bool CLoopbackServer::Read(int id, Connection& c)
{
    char buf[16384];
    for (;;) {
        const int n = c.socket.Recv(buf, sizeof buf);
        if (n == TSocket::kWouldBlock)
            break;
        if (n <= 0)
            return false;
        if (c.closeAfterSend)
            continue;  // the reply is final; what follows is dropped
        c.in.append(buf, static_cast<std::size_t>(n));
        if (c.in.size() > kMaxPendingBytes)
            return false;
    }
    while (!c.in.empty() && !c.closeAfterSend) {
        TReply reply;
        const std::size_t used = std::min(OnBytes(id, c.in, &reply), c.in.size());
        c.out += reply.bytes;
        c.closeAfterSend = c.closeAfterSend || reply.close;
        if (used == 0)
            break;
        c.in.erase(0, used);
    }
    return true;
}

bool CLoopbackServer::Flush(Connection& c)
{
    while (!c.out.empty()) {
        const int n = c.socket.Send(c.out.data(), c.out.size());
        if (n == TSocket::kWouldBlock)
            return true;
        if (n <= 0)
            return false;
        c.out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

bool CServerOptions::Has(const std::string& flag) const
{
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string CServerOptions::Value(const std::string& name, const std::string& fallback) const
{
    const auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
}

bool CServerOptions::Port(const std::string& name, std::uint16_t fallback, std::uint16_t* port) const
{
    const auto it = values.find(name);
    if (it == values.end()) {
        *port = fallback;
        return true;
    }
    const std::string& text = it->second;
    if (text.empty() || text.size() > 5)
        return false;
    unsigned v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + static_cast<unsigned>(ch - '0');
    }
    if (v > 65535)
        return false;
    *port = static_cast<std::uint16_t>(v);
    return true;
}

bool ParseServerOptions(int argc, const char* const* argv, const std::vector<std::string>& valued,
    const std::vector<std::string>& flags, CServerOptions* out, std::string* error)
{
    CServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
            options.flags.push_back(arg);
        } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            options.values[arg] = argv[++i];
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    *out = std::move(options);
    return true;
}
