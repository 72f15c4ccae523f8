/*
 * Serves many TCP connections from one thread and adds the command-line and console helpers such a
 * program needs. Received bytes go through Read into a connection's in, HandOn offers them to
 * OnBytes, and the answer lands in out for Flush to send. Once Serve runs, other threads reach it
 * only through m_commands and m_stopping, both under m_commandGuard, and then set m_wake. A
 * connection ends in two steps: a flag is set during the pass, and Sweep alone erases the entry.
 */
#include "tools/webserver/LoopbackServer.h"

#include <algorithm>
#include <cstdio>
#include <istream>
#include <ostream>

#include "platform/Clock.h"

CLoopbackServer::~CLoopbackServer() { Stop(); }

bool CLoopbackServer::Start(std::uint16_t port)
{
    // The thread stays joinable until Stop joins it, so a second Start is refused before it can
    // disturb the running listener.
    if (m_thread.joinable())
        return false;
    if (!OnStarting() || !m_listener.Listen(port))
        return false;
    m_port = m_listener.LocalPort();
    {
        std::lock_guard<std::mutex> lock(m_commandGuard);
        // Stop leaves the flag true; without this reset a restarted Serve would return on its
        // first wake.
        m_stopping = false;
    }
    // Set again by any command posted before Start, so it runs at once.
    m_wake.Set();
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void CLoopbackServer::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_commandGuard);
        m_stopping = true;
    }
    m_wake.Set();
    // Serve uses the listener until it returns, so the listener is closed only after the join.
    m_thread.join();
    m_listener.Close();
    std::lock_guard<std::mutex> lock(m_commandGuard);
    m_commands.clear();
}

void CLoopbackServer::Post(std::function<void()> command)
{
    {
        std::lock_guard<std::mutex> lock(m_commandGuard);
        m_commands.push_back(std::move(command));
    }
    m_wake.Set();
}

void CLoopbackServer::RunCommands()
{
    std::vector<std::function<void()>> commands;
    {
        std::lock_guard<std::mutex> lock(m_commandGuard);
        // One swap lets the commands run without the lock, so a command may itself call Post; what
        // it posts lands in the emptied list and runs on a later pass.
        commands.swap(m_commands);
    }
    for (auto& command : commands)
        command();
}

void CLoopbackServer::Queue(int id, std::string_view bytes)
{
    const auto it = m_conns.find(id);
    if (it != m_conns.end() && !it->second->closeNow)
        it->second->out += bytes;
}

void CLoopbackServer::CloseConnection(int id)
{
    const auto it = m_conns.find(id);
    if (it != m_conns.end())
        it->second->closeNow = true;
}

void CLoopbackServer::CloseAllConnections()
{
    for (auto& [id, c] : m_conns)
        c->closeNow = true;
}

void CLoopbackServer::Sweep()
{
    for (auto it = m_conns.begin(); it != m_conns.end();) {
        if (!it->second->closeNow) {
            ++it;
            continue;
        }
        const int id = it->first;
        // Erased before the hook, so inside OnClosed the id is already unknown to Queue. The
        // helpers a hook can call only mark entries, so the iterator stays valid.
        it = m_conns.erase(it);
        OnClosed(id);
    }
}

void CLoopbackServer::Serve()
{
    std::vector<TSocketWaitItem> items;
    std::vector<int> ids;
    for (;;) {
        items.clear();
        ids.clear();
        // Slot 0 belongs to the listener even at the cap, where a placeholder fills it, so items[i
        // + 1] matches ids[i]: with ids {4, 7}, connection 7 is items[2].
        if (m_conns.size() < kMaxConnections)
            items.push_back({&m_listener, kSocketReadable, 0});
        else
            items.push_back({nullptr, 0, 0});
        for (auto& [id, c] : m_conns) {
            // Writability is asked for only when there are bytes to send; an idle socket is nearly
            // always writable and would end the wait at once.
            items.push_back(
                {&c->socket, static_cast<short>(kSocketReadable | (c->out.empty() ? 0 : kSocketWritable)), 0});
            ids.push_back(id);
        }
        const std::uint64_t deadline = NextDeadline();
        BeforeWait();
        const int ready = WaitSocketsUntil(items.data(), static_cast<int>(items.size()), &m_wake, deadline);
        if (ready < 0) {
            // Reset comes before the flag and the list are read, so a later Post or Stop sets the
            // wake again. Resetting after RunCommands could wipe out the signal of a command
            // posted in between.
            m_wake.Reset();
            bool stopping;
            {
                std::lock_guard<std::mutex> lock(m_commandGuard);
                stopping = m_stopping;
            }
            // The connections are closed here so that OnClosed runs on the server thread; commands
            // not yet taken are left for Stop to clear.
            if (stopping) {
                CloseAllConnections();
                Sweep();
                return;
            }
            RunCommands();
        }
        // The clock decides, not the result of the wait, so a due deadline is also served on a
        // pass that traffic or a command ended.
        if (deadline != kNoDeadline && GetTickCount64() >= deadline)
            OnDeadline();
        // Every connection open before the wait: what is ready is read, and
        // whatever is queued (by a reply, a command or the deadline) is sent
        // as far as the socket takes it.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto it = m_conns.find(ids[i]);
            if (it == m_conns.end())
                continue;
            Connection& c = *it->second;
            if (c.closeNow)
                continue;
            bool alive = true;
            // Reading comes before sending, so a reply made by OnBytes can leave in the same pass.
            if (items[i + 1].got & (kSocketReadable | kSocketError))
                alive = Read(ids[i], c);
            if (alive && !c.out.empty() && !c.closeNow)
                alive = Flush(c);
            // A closing reply ends the connection only once out is empty; until then later passes
            // go on sending.
            if (alive && c.closeAfterSend && c.out.empty())
                alive = false;
            if (!alive)
                c.closeNow = true;
        }
        // Past the cap the rest stay in the backlog until a connection ends.
        while ((items[0].got & kSocketReadable) && m_conns.size() < kMaxConnections) {
            TSocket s = m_listener.Accept();
            if (!s.IsOpen())
                break;
            auto c = std::make_unique<Connection>();
            c->socket = std::move(s);
            const int id = m_nextId++;
            // Stored before OnAccepted, so the hook can already Queue a greeting for this id; it
            // goes out on the next pass.
            m_conns.emplace(id, std::move(c));
            OnAccepted(id);
        }
        Sweep();
    }
}

bool CLoopbackServer::Read(int id, Connection& c)
{
    char buf[16384];
    for (;;) {
        const int n = c.socket.Recv(buf, sizeof buf);
        if (n == TSocket::kWouldBlock)
            return true;
        if (n <= 0)
            return false;
        if (c.closeAfterSend || c.closeNow)
            continue;  // the reply is final; what follows is dropped
        c.in.append(buf, static_cast<std::size_t>(n));
        // Handed on as it comes, so that the bound falls on what the server
        // has not taken, not on how fast a client writes.
        HandOn(id, c);
        if (c.in.size() > kMaxPendingBytes)
            return false;
    }
}

// Loops so that several requests arriving together each get their call. With 300 bytes held and
// 120 taken, the next call sees the remaining 180; a return of 0 ends the loop until more arrives.
void CLoopbackServer::HandOn(int id, Connection& c)
{
    while (!c.in.empty() && !c.closeAfterSend && !c.closeNow) {
        TReply reply;
        const std::size_t used = std::min(OnBytes(id, c.in, &reply), c.in.size());
        c.out += reply.bytes;
        c.closeAfterSend = c.closeAfterSend || reply.close;
        if (used == 0)
            break;
        c.in.erase(0, used);
    }
}

// False means the socket failed; true may leave bytes in out, which make Serve ask for writability
// on the next pass. With a chunk of 10, 25 queued bytes leave as 10, 10 and 5 over three passes if
// the socket takes each whole.
bool CLoopbackServer::Flush(Connection& c)
{
    while (!c.out.empty()) {
        const std::size_t n = m_sendChunk ? std::min(m_sendChunk, c.out.size()) : c.out.size();
        const int sent = c.socket.Send(c.out.data(), n);
        if (sent == TSocket::kWouldBlock)
            return true;
        if (sent <= 0)
            return false;
        c.out.erase(0, static_cast<std::size_t>(sent));
        if (m_sendChunk)
            return true;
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

std::vector<std::string> CServerOptions::Values(const std::string& name) const
{
    std::vector<std::string> out;
    for (const auto& [n, v] : given)
        if (n == name)
            out.push_back(v);
    return out;
}

std::map<std::string, std::string> CServerOptions::Pairs(const std::string& name) const
{
    std::map<std::string, std::string> out;
    for (const std::string& v : Values(name)) {
        const std::size_t colon = v.find(':');
        // Only the first colon splits: "a:b:c" gives key "a" and value "b:c". Without a colon,
        // substr gets npos and the whole text becomes the key.
        out[v.substr(0, colon)] = colon == std::string::npos ? "" : v.substr(colon + 1);
    }
    return out;
}

bool CServerOptions::Number(
    const std::string& name, std::uint32_t fallback, std::uint32_t max, std::uint32_t* value) const
{
    const auto it = values.find(name);
    if (it == values.end()) {
        *value = fallback;
        return true;
    }
    const std::string& text = it->second;
    // The length test keeps the sum below within 64 bits, as max has at most 10 digits. For 65535,
    // "00080" passes and gives 80, while "000080" is refused for its length.
    if (text.empty() || text.size() > std::to_string(max).size())
        return false;
    std::uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    if (v > max)
        return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

bool CServerOptions::Port(const std::string& name, std::uint16_t fallback, std::uint16_t* port) const
{
    std::uint32_t v = 0;
    if (!Number(name, fallback, 65535, &v))
        return false;
    *port = static_cast<std::uint16_t>(v);
    return true;
}

bool ParseServerOptions(int argc, const char* const* argv, const std::vector<std::string>& valued,
    const std::vector<std::string>& flags, CServerOptions* out, std::string* error)
{
    // Filled apart and moved out at the end, so a failed parse leaves *out as it was.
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
            // The next argument is taken as the value whatever it looks like, even when it is
            // itself an option's name.
            options.values[arg] = argv[++i];
            options.given.emplace_back(arg, argv[i]);
        } else {
            *error = "unknown option " + arg;
            return false;
        }
    }
    *out = std::move(options);
    return true;
}

int ServeFromCommandLine(CLoopbackServer& server, std::uint16_t port, const char* what, std::uint32_t seconds)
{
    if (!server.Start(port)) {
        std::fprintf(stderr, "the %s cannot start on 127.0.0.1:%u\n", what, unsigned{port});
        return 1;
    }
    // Prints the port actually bound, which differs from the argument when that is 0. The flush
    // gets the line to a reader on a pipe at once, where stdout is usually buffered.
    std::printf("%s on 127.0.0.1:%u\n", what, unsigned{server.Port()});
    std::fflush(stdout);
    // Nothing sets it: the wait ends only when its time is up.
    TSocketWakeup never;
    // Widened to 64 bits before multiplying: 5000000 seconds are 5000000000 ms, beyond 32 bits.
    never.WaitUntil(seconds ? GetTickCount64() + std::uint64_t{seconds} * 1000u : CLoopbackServer::kNoDeadline);
    server.Stop();
    return 0;
}

void RunServerCommands(std::istream& in, std::ostream& out, const std::map<std::string, ServerCommand>& commands)
{
    static const char* const kBlanks = " \t\r";
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find_first_not_of(kBlanks);
        if (first == std::string::npos)
            continue;
        line.erase(line.find_last_not_of(kBlanks) + 1);
        // For "  add  x y", first is 2, nameEnd 5 and restAt 7, giving "add" and "x y". The min
        // turns npos into the line's length, so a lone name gets an empty rest instead of an
        // out-of-range substr.
        const std::size_t nameEnd = std::min(line.find_first_of(kBlanks, first), line.size());
        const std::string name = line.substr(first, nameEnd - first);
        const std::size_t restAt = std::min(line.find_first_not_of(kBlanks, nameEnd), line.size());
        const auto command = commands.find(name);
        const std::string answer =
            command != commands.end() ? command->second(line.substr(restAt)) : "error unknown command " + name;
        out << answer + '\n' << std::flush;
    }
}
