#pragma once
// The shared base of the loopback servers: listening on 127.0.0.1, one
// server thread that accepts and serves every connection through one wait
// (platform/Socket.h), start and stop, and the options a person gives such a
// server on its command line.
//
// A derived server sees bytes, not sockets: OnBytes gets what a connection
// has sent and not yet consumed, and answers how much it took, what to send
// back and whether to close once that is sent.
//
// Threads: Start and Stop from the thread that owns the object; OnBytes and
// OnClosed run on the server thread only. A derived class calls Stop in its
// own destructor, before its members go.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Socket.h"

class CLoopbackServer {
public:
    // At most this many connections at once; later ones wait in the backlog.
    static constexpr std::size_t kMaxConnections = 63;
    // A connection holding more unconsumed bytes than this is closed.
    static constexpr std::size_t kMaxPendingBytes = 2 * 1024 * 1024;

    CLoopbackServer() = default;
    virtual ~CLoopbackServer();
    CLoopbackServer(const CLoopbackServer&) = delete;
    CLoopbackServer& operator=(const CLoopbackServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free one) and starts the server
    // thread. False when it cannot listen or runs already.
    bool Start(std::uint16_t port = 0);
    // Ends the server thread and closes every connection. Harmless twice.
    void Stop();
    // The port listened on; 0 before Start.
    std::uint16_t Port() const { return m_port; }

protected:
    struct TReply {
        std::string bytes;   // sent in order, before anything later
        bool close = false;  // close once everything queued is sent
    };
    // Bytes have arrived on connection id; in holds every byte not consumed
    // yet. Returns how many of them it took (at most in.size()); may fill
    // *reply. Server thread only.
    virtual std::size_t OnBytes(int id, std::string_view in, TReply* reply) = 0;
    // The connection ended (either side). Server thread only.
    virtual void OnClosed(int id) { (void)id; }

private:
    struct Connection {
        TSocket socket;
        std::string in;
        std::string out;
        bool closeAfterSend = false;
    };
    void Serve();
    // Reads, hands on and queues; false when the connection is done.
    bool Read(int id, Connection& c);
    bool Flush(Connection& c);

    TSocket m_listener;
    TSocketWakeup m_stop;
    std::thread m_thread;
    std::uint16_t m_port = 0;
    int m_nextId = 1;
    std::map<int, std::unique_ptr<Connection>> m_conns;  // server thread only
};

// What a loopback server takes on its command line: "--name value" pairs and
// bare "--flag"s. Parses argv[1..argc): every name must be one of valued (a
// value must follow) or flags. Returns false and fills *error for anything
// else.
struct CServerOptions {
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;

    bool Has(const std::string& flag) const;
    // The value given for name, else fallback.
    std::string Value(const std::string& name, const std::string& fallback = "") const;
    // The value as a port: "0" .. "65535" in plain decimal; fallback when
    // the option was not given; false for any other text.
    bool Port(const std::string& name, std::uint16_t fallback, std::uint16_t* port) const;
};
bool ParseServerOptions(int argc, const char* const* argv, const std::vector<std::string>& valued,
    const std::vector<std::string>& flags, CServerOptions* out, std::string* error);
