#pragma once
// The shared base of the loopback servers (web, quote, data centre):
// listening on 127.0.0.1, one server thread that accepts and serves every
// connection through one wait (platform/Socket.h), start and stop, work
// posted to that thread, a deadline on the replaceable clock, the options
// a person gives such a server on its command line, and the commands it
// takes on its standard input.
//
// A derived server sees bytes and connection ids, not sockets: OnBytes gets
// what a connection has sent and not yet consumed, and answers how much it
// took, what to send back and whether to close once that is sent. What it
// sends unasked (a push, a heartbeat) it queues with Queue from a posted
// command or the deadline hook.
//
// One pass of the server thread: NextDeadline, BeforeWait, the wait; then
// posted commands (when woken), OnDeadline (when its deadline has come on
// the clock of platform/Clock.h), reading the connections that are ready,
// sending what any connection has queued, accepting, and closing what was
// marked closed. A server
// whose data moves with time answers its next moment from NextDeadline and
// moves on in OnDeadline, so a test drives it with a test clock.
//
// Threads: Start and Stop from the thread that owns the object; Post from
// any thread; every virtual hook and every protected helper on the server
// thread only. A derived class calls Stop in its own destructor, before its
// members go.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Socket.h"

class CLoopbackServer {
public:
    // At most this many connections at once; later ones wait in the backlog
    // (one wait covers the listener and 63 connections).
    static constexpr std::size_t kMaxConnections = 63;
    // A connection holding more unconsumed bytes than this is closed.
    static constexpr std::size_t kMaxPendingBytes = 2 * 1024 * 1024;
    // NextDeadline's answer for "no deadline".
    static constexpr std::uint64_t kNoDeadline = UINT64_MAX;

    CLoopbackServer() = default;
    virtual ~CLoopbackServer();
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    // Runs OnStarting, listens on 127.0.0.1:port (0 picks a free one) and
    // starts the server thread. False when OnStarting refuses, it cannot
    // listen, or it runs already.
    bool Start(std::uint16_t port = 0);
    // Ends the server thread, closing every connection on it (OnClosed for
    // each), and drops commands not yet run. Harmless twice.
    void Stop();
    // The port listened on; 0 before Start.
    std::uint16_t Port() const { return m_port; }

    // Queues command to run on the server thread before its next wait.
    // Commands run in the order posted; one posted before Start runs on the
    // first pass, one still waiting at Stop is dropped. Any thread.
    void Post(std::function<void()> command);

protected:
    struct TReply {
        std::string bytes;   // sent in order, after anything queued during the call
        bool close = false;  // close once everything queued is sent
    };
    // Called by Start on its own thread before it listens, the server
    // thread not running yet: what must be ready first (a key). False
    // fails the start.
    virtual bool OnStarting() { return true; }
    // A new connection, id never used before. Server thread only.
    virtual void OnAccepted(int id) { (void)id; }
    // Bytes have arrived on connection id; in holds every byte not consumed
    // yet. Returns how many of them it took (at most in.size()); may fill
    // *reply. Not called again for a connection once a reply closes it.
    // Server thread only.
    virtual std::size_t OnBytes(int id, std::string_view in, TReply* reply) = 0;
    // The connection ended (either side, or Stop). Server thread only.
    virtual void OnClosed(int id) { (void)id; }
    // The deadline of the next wait as a GetTickCount64 value, or
    // kNoDeadline. Asked before each wait. Server thread only.
    virtual std::uint64_t NextDeadline() { return kNoDeadline; }
    // The deadline last answered has come on the clock. Server thread only.
    virtual void OnDeadline() { }
    // Everything of a pass is done and the thread is about to wait: the
    // moment to announce what the pass changed. Server thread only.
    virtual void BeforeWait() { }

    // Appends bytes to what goes out on connection id; nothing when id is
    // not open. Server thread only.
    void Queue(int id, std::string_view bytes);
    // Closes connection id at the end of this pass, dropping what it has
    // not sent yet; OnClosed follows. Safe inside any hook. Server thread
    // only.
    void CloseConnection(int id);
    void CloseAllConnections();
    // Hands the socket at most bytes a send, one send a pass, so the other
    // side sees what was sent in pieces (0, the start: all there is). Before
    // Start.
    void SetSendChunk(std::size_t bytes) { m_sendChunk = bytes; }

private:
    struct Connection {
        TSocket socket;
        std::string in;
        std::string out;
        bool closeAfterSend = false;
        bool closeNow = false;
    };
    void Serve();
    void RunCommands();
    // Reads, hands on and queues; false when the connection is done.
    bool Read(int id, Connection& c);
    void HandOn(int id, Connection& c);
    bool Flush(Connection& c);
    void Sweep();

    TSocket m_listener;
    TSocketWakeup m_wake;  // a command or Stop waits
    std::thread m_thread;
    std::uint16_t m_port = 0;
    std::size_t m_sendChunk = 0;  // set before Start
    int m_nextId = 1;             // server thread only
    std::map<int, std::unique_ptr<Connection>> m_conns;  // server thread only

    std::mutex m_commandGuard;
    std::vector<std::function<void()>> m_commands;  // guarded by m_commandGuard
    bool m_stopping = false;                        // guarded by m_commandGuard
};

// What a loopback server takes on its command line: "--name value" pairs and
// bare "--flag"s. Parses argv[1..argc): every name must be one of valued (a
// value must follow) or flags. Returns false and fills *error for anything
// else.
struct CServerOptions {
    std::map<std::string, std::string> values;  // the last value given for each name
    // Every valued option in the order given, repeats kept.
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<std::string> flags;

    bool Has(const std::string& flag) const;
    // The value given for name, else fallback.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    // Every value given for name, in order (an option a person may repeat).
    std::vector<std::string> Values(const std::string& name) const;
    // Every value given for name cut at its first ":" into key and value
    // ("user:password"; a value without ":" maps to ""); a later key
    // replaces an earlier one.
    std::map<std::string, std::string> Pairs(const std::string& name) const;
    // The value as a port: "0" .. "65535" in plain decimal; fallback when
    // the option was not given; false for any other text.
    bool Port(const std::string& name, std::uint16_t fallback, std::uint16_t* port) const;
    // The value as a whole number from 0 to max in plain decimal (no more
    // digits than max has); fallback when not given; false, *value
    // untouched, for any other text.
    bool Number(const std::string& name, std::uint32_t fallback, std::uint32_t max, std::uint32_t* value) const;
};
bool ParseServerOptions(int argc, const char* const* argv, const std::vector<std::string>& valued,
    const std::vector<std::string>& flags, CServerOptions* out, std::string* error);

// The body of a loopback server's program: starts server on port, prints
// "<what> on 127.0.0.1:<port>" (scripts read the port from that line) and
// serves until killed, or for seconds when not 0; then stops it. Returns
// the exit code: 0, or 1 with a line on standard error when it cannot
// start.
int ServeFromCommandLine(CLoopbackServer& server, std::uint16_t port, const char* what, std::uint32_t seconds);

// A command a loopback server's program takes on its standard input: it
// gets the rest of its line (the words after the command's name, blanks
// around them trimmed), does its work and returns the line that answers it.
using ServerCommand = std::function<std::string(const std::string& rest)>;
// Carries out the commands of in, one a line, until in ends: the line's
// first word names one of commands. Each line is answered on out with one
// line, "error unknown command NAME" for a name not among them; blank lines
// are skipped without an answer. An answer goes out in one write and is
// flushed, so lines another thread prints to the same stream never cut into
// it. Runs on the caller's thread.
void RunServerCommands(std::istream& in, std::ostream& out, const std::map<std::string, ServerCommand>& commands);
