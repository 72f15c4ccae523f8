#pragma once
// A loopback data centre written from the server's side of the data-centre
// link. It reads frames with the 12-byte big-endian header, opens requests
// that come in the 154-byte RSA envelope with the private half of the test
// key pair (the key the client's envelope is made with), answers the login
// (3001), message 16400 and every content request (3101 to 3111) from a
// seeded generator (CKSContent), sends heartbeats (76) to logged-in
// connections and checks their echoes, and packs replies as type 72 when
// the options say so.
//
// Every request is checked against the layout the client must send (outer
// header {154, 0, 100, 72}, the bytes 0 and 2, inner header total = body +
// 12, version 101, body of exactly its message's length); one that does not
// check is counted in badRequests, described in lastBad and not answered.
//
// Nothing here waits on time except the optional periodic heartbeat, which
// is counted on the platform's replaceable clock; tests trigger heartbeats
// with SendHeartbeats instead.
//
// Runs on the loopback-server base (tools/webserver/LoopbackServer.h): its
// thread, its chunked sends and its clock-driven deadline for the
// heartbeat; Stats and WaitFor over DataCentreServerStats come from
// CCountingServer.
//
// Threads: one server thread runs every connection; the control functions
// may be called from any thread. Listens on 127.0.0.1 only, at most 63
// connections at a time (later ones wait in the backlog).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/encoders/KSContentGen.h"
#include "tools/encoders/KSReplies.h"
#include "tools/quoteserver/ServerKey.h"
#include "tools/webserver/CountingServer.h"

enum class KSPackMode {
    None,   // every reply plain
    Large,  // replies whose plain frame is longer than packThreshold bytes
    All,    // every reply, the login's and 16400's included
};

struct DataCentreServerOptions {
    uint16_t port = 0;  // 0: any free port
    uint32_t seed = 1;
    std::map<std::string, std::string> accounts{{"demo", "secret"}};
    // The version of every reply header (101: a skipped u32 opens the body;
    // 100: none).
    uint16_t replyVersion = 101;
    // Refuse this many logins over the server's life, then accept (-1: all),
    // with refusalMessage; a message holding "系统出错" keeps the client on
    // the connection.
    int refuseLogins = 0;
    std::string refusalMessage = "用户名或密码错误";
    // Answer this many logins with a reply of version 102 (newer than any
    // client accepts); the client then stays without login.
    int versionRefusals = 0;
    // Send only the first half of this many login replies, then close the
    // connection.
    int cutLoginReplies = 0;
    KSPackMode pack = KSPackMode::Large;
    std::size_t packThreshold = 512;
    // Bytes handed to each send (0: all there is); chunks go out one per
    // pass of the server loop, so the client sees frames split.
    std::size_t chunkSize = 0;
    // A heartbeat to every logged-in connection this often, on the clock
    // (0: only SendHeartbeats). A server that beats is a live one: its
    // content runs up to the clock's trading date (SeedTodaysTradingDate),
    // the trading day of a live quote server; otherwise up to
    // CKSContent::kLastDay.
    uint32_t heartbeatMs = 0;
    // Content requests of these types are answered with result 0.
    std::set<uint16_t> failTypes;
    // Content requests of these types are read, checked and counted, and
    // never answered: every type from 3101 to 3111 makes a data centre that
    // goes quiet after the login, some of them one that leaves only those
    // waiting.
    std::set<uint16_t> unansweredTypes;
    // Damage every successful content reply (3101 to 3111), seeded: bytes
    // cut or flipped, a count far beyond the frame, packed replies whose
    // stream, inner total or outer total is wrong, archives cut, flipped,
    // or holding entries named "../", "/" or "C:" and one that unpacks to
    // 20 MiB. The login and heartbeats stay sound.
    bool mutate = false;
    // Applied on the server thread to the reply frames of each read before
    // they go out (heartbeats excepted); false closes the connection once
    // they are sent. Empty: replies go out as made. (tools/dcserver/Damage.h)
    std::function<bool(KSBytes* frames)> damage;
    // Titles per news class (0: a seeded number from 20 to 40).
    int titlesPerClass = 0;
    // A share's display code: its newest company news item carries hostile
    // markup in its title and article (KSHostileArticle); "": none.
    std::string hostileCode;
    std::string keyPath;  // private key; empty: the test key
};

// One request as the data centre saw it, opened.
struct KSRequestSeen {
    uint16_t type = 0;
    uint32_t seq = 0;
    uint16_t version = 0;
    bool enveloped = false;
    KSBytes body;
};

struct DataCentreServerStats {
    int connections = 0;
    int frames = 0;  // frames received, echoes included
    int logins = 0;  // accepted
    int refusals = 0;
    int versionRefusals = 0;
    int cutReplies = 0;
    int badRequests = 0;
    std::string lastBad;
    int unanswered = 0;  // content requests left unanswered (unansweredTypes)
    int unknownTypes = 0;
    int heartbeats = 0;  // sent
    int echoes = 0;      // echoes that matched a heartbeat byte for byte
    int badEchoes = 0;
    int packedReplies = 0;
    int plainReplies = 0;
    int damaged = 0;  // replies sent damaged (mutate)
    std::string lastUser;
    std::string lastPassword;
    uint32_t lastEdition = 0;
    std::map<uint16_t, int> answered;  // replies sent, by message type
    // The first kRequestLog requests, in arrival order (echoes excluded).
    static constexpr std::size_t kRequestLog = 4096;
    std::vector<KSRequestSeen> requests;
};

// One connection's side of the protocol without a socket: the server runs
// one per connection, and tests drive one byte for byte. Writes the stats
// under statsGuard. One thread at a time.
class CKSServerSession {
public:
    CKSServerSession(const DataCentreServerOptions& options, const CServerKey& key, const CKSContent& content,
        DataCentreServerStats& stats, std::mutex& statsGuard);

    // Takes received bytes and appends what the data centre sends back to
    // *out. Returns false when the connection is to be closed once *out is
    // sent (a frame whose total is below 12 or above 8192, or a cut reply).
    bool Receive(const uint8_t* data, std::size_t n, KSBytes* out);
    // Appends a heartbeat when logged in; returns whether it did.
    bool Heartbeat(KSBytes* out);
    bool LoggedIn() const { return m_LoggedIn; }

    // Largest request frame read.
    static constexpr uint32_t kMaxRequestFrame = 8192;

private:
    bool HandleFrame(const uint8_t* frame, std::size_t size, KSBytes* out);
    bool Open(const uint8_t* frame, std::size_t size, KSRequestSeen* req);
    bool Answer(const KSRequestSeen& req, KSBytes* out);
    bool Login(const KSRequestSeen& req, KSBytes* out);
    // The reply fields of a content request; false when its body does not
    // check (bad request). *result 0 answers with result 0.
    bool Content(const KSRequestSeen& req, uint8_t* result, std::string* message, KSBytes* fields);
    void Send(KSBytes frame, KSBytes* out);
    // Sends frame (a successful reply whose fields start at fieldsAt)
    // damaged in one of the ways of DataCentreServerOptions::mutate.
    void SendDamaged(uint16_t type, KSBytes frame, std::size_t fieldsAt, KSBytes* out);
    void Bad(const std::string& why);

    const DataCentreServerOptions& m_Options;
    const CServerKey& m_Key;
    const CKSContent& m_Content;
    DataCentreServerStats& m_Stats;
    std::mutex& m_Guard;
    KSBytes m_In;
    bool m_LoggedIn = false;
    uint32_t m_BeatSeq = 0;
    std::mt19937 m_Random;                // the damage of mutate
    std::size_t m_ArchiveSize = 0;        // of the reply being made (3102, 3109)
    std::map<uint32_t, KSBytes> m_Beats;  // heartbeats sent and not yet echoed, by seq
};

class CDataCentreServer : public CCountingServer<DataCentreServerStats> {
public:
    explicit CDataCentreServer(DataCentreServerOptions options);
    ~CDataCentreServer() override;

    // Reads the key, listens on the options' port and starts the server
    // thread; false when the key cannot be read or the port cannot be had.
    bool Start() { return CLoopbackServer::Start(m_Options.port); }

    // What the server serves; the tests compare the client's store with it.
    const CKSContent& Content() const { return m_Content; }

    // A heartbeat to every logged-in connection now. Any thread.
    void SendHeartbeats();
    // Closes every connection. Any thread.
    void CloseAll();

protected:
    bool OnStarting() override;
    void OnAccepted(int id) override;
    std::size_t OnBytes(int id, std::string_view in, TReply* reply) override;
    void OnClosed(int id) override;
    uint64_t NextDeadline() override;
    void OnDeadline() override;

private:
    void HeartbeatAll();

    DataCentreServerOptions m_Options;
    CKSContent m_Content;
    std::unique_ptr<CServerKey> m_Key;  // read by OnStarting, then fixed while running
    std::map<int, std::unique_ptr<CKSServerSession>> m_Sessions;  // by connection id; server thread only
    uint64_t m_NextBeat = 0;                                      // set by OnStarting, then server thread only
};
