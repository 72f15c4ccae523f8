#pragma once
// A loopback quote server written from the server's side of the quote link:
// it reads HTTP POST requests carrying one frame each, answers every request
// with one HTTP response carrying exactly one frame, and pushes the kick-out.
// Login bodies arrive under the client's built-in public key and are opened
// with the private half of the test key pair.
//
// Replies are plain (codec 0) unless the options ask for the login reply as
// one RSA block (codec 3) or as a key exchange (codec 6, the rest AES coded),
// after which clock replies alternate between AES (codec 2) and XOR
// (codec 1) with the exchanged keys.
//
// Message handlers are kept by message type, so more messages (code table,
// files, quotes, bars) are added with RegisterHandler.
//
// Runs on the loopback-server base (tools/webserver/LoopbackServer.h): its
// thread, its 63 connections, its clock-driven deadline for the pushes;
// Stats and WaitFor over QuoteServerStats come from CCountingServer.
//
// Threads: one server thread runs every connection; the control functions
// may be called from any thread. Listens on 127.0.0.1 only.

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

#include "marketdata/QuoteRecords.h"
#include "tools/encoders/SeedUniverse.h"
#include "tools/quoteserver/ServerKey.h"
#include "tools/webserver/CountingServer.h"

enum class QuoteReplyCodec { Plain, Rsa, KeyExchange };

struct QuoteServerOptions {
    uint16_t port = 0;  // 0: any free port
    uint32_t seed = 1;
    std::map<std::string, std::string> accounts{{"demo", "secret"}};
    uint32_t tradeDate = 20240102;
    uint32_t tradeTime = 93000;
    QuoteReplyCodec loginCodec = QuoteReplyCodec::Plain;
    bool silent = false;          // read everything, answer nothing
    // Requests of these types are read and counted, never answered; the rest
    // are answered as usual.
    std::set<uint16_t> unansweredTypes;
    bool kickAfterLogin = false;  // push a kick-out after each accepted login
    int closeAfterLogins = 0;     // close the connection after this many accepted logins (0: never)
    bool mutate = false;          // damage every response (seeded)
    // Answer each login with these bytes in place of a response, then read
    // on and say nothing more ("": answer logins).
    std::string loginGarbage;
    // Close the connection in the middle of this many file downloads (the
    // first chunk whole, then half of the second's bytes), over the server's
    // life; later downloads go out whole.
    int cutFileDownloads = 0;
    std::string keyPath;          // private key; empty: the test key
    // Serve a seeded code table of this many goods (0: no code table); the
    // table is fixed for the server's life, so a client that sends its
    // fingerprint gets the "unchanged" reply.
    int codeTableGoods = 0;
    std::size_t chunkSize = 8192;  // bytes of each download chunk
    // Serve dividend and fundamentals files of this many records each (0:
    // none), versioned (tradeDate, 150000) like the login reply says.
    int fileRecords = 0;
    // Quote subscriptions: after the first reply (static part, full snapshot
    // with its order book, index statistics) a push of difference snapshots
    // goes to every subscribed connection each pushIntervalMs on the clock;
    // 0: only when PushQuotes asks.
    uint32_t pushIntervalMs = 0;
    // K-line series: a request first sees barsPerSeries bars, and each later
    // request of the same series on the connection barsGrowth more (at most
    // kMaxSeriesBars).
    int barsPerSeries = 100;
    int barsGrowth = 5;
    // Minutes of the day that have passed when the server starts (the
    // minute reply of a goods holds as many).
    int minutesPerReply = 30;
};

// The goods of the code table are those of the seed's universe
// (tools/encoders/SeedUniverse.h): their names, previous closes, quotes,
// minutes and K-lines come from it, so they agree with each other and with
// the data centre of the same seed. Goods outside the table get the plain
// samples of the encoders.
//
// With a code table and a push interval the server plays a running trading
// day, today's (SeedTodaysTradingDate; tradeDate is then ignored): the day
// stands at the clock's time of day when that is within trading hours, else
// minutesPerReply minutes after the open (at least that far in any case),
// when the server is built, and runs on with the clock (real time, or a
// test's clock), through the noon break, to 15:00. The clock replies tell
// its time; quotes show the day so far and move with each push; the minute
// reply holds every minute passed; a K-line reply holds the whole series,
// whose last bar is the trading date so far. Without a push interval the
// day stands still, and each clock reply moves the time by a second.

struct QuoteServerStats {
    int connections = 0;
    int requests = 0;  // frames received
    int logins = 0;    // accepted
    int refusals = 0;
    int clocks = 0;
    int damaged = 0;              // responses sent damaged
    int cutDownloads = 0;         // file downloads cut (cutFileDownloads)
    int badRequests = 0;          // requests whose frame or body did not check
    int codeTables = 0;           // code tables sent whole
    int codeTablesUnchanged = 0;  // "unchanged" replies
    uint32_t lastLocalSize = 0;   // fingerprint of the last code-table request
    uint16_t lastLocalCrc = 0;
    std::vector<uint8_t> fileKinds;  // kinds of the file requests, in order
    uint32_t lastFileDate = 0;       // local version of the last file request
    uint32_t lastFileTime = 0;
    std::string lastUser;
    std::string lastPassword;
    uint32_t lastEdition = 0;
    int lastLoginCodec = -1;
    std::vector<uint16_t> requestTypes;  // in arrival order
    std::vector<uint32_t> requestSeqs;   // beside requestTypes
    int subscriptions = 0;               // quote requests answered
    std::vector<uint32_t> lastSubscribedIds;
    int pushes = 0;  // difference pushes sent
    int minuteRequests = 0;
    int barRequests = 0;
    int barResets = 0;                    // K-line replies that carried the reset
    int lastBarsSent = 0;                 // bars in the last K-line reply
    std::vector<uint8_t> lastBarRequest;  // body of the last K-line request
    int cancels = 0;                      // type-0 frames for a data request
};

// One request as a handler sees it.
struct QuoteRequest {
    uint16_t type = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> body;  // plain
};

class CQuoteServer : public CCountingServer<QuoteServerStats> {
public:
    // Returns the reply body for a request, or false for no reply.
    using Handler = std::function<bool(const QuoteRequest&, std::vector<uint8_t>* reply)>;

    explicit CQuoteServer(QuoteServerOptions options);
    ~CQuoteServer() override;

    // Reads the key, listens on the options' port and starts the server
    // thread; false when the key cannot be read or the port cannot be had.
    bool Start() { return CLoopbackServer::Start(m_Options.port); }

    // Adds or replaces the handler of a message type; before Start.
    void RegisterHandler(uint16_t type, Handler handler);

    // Pushes a kick-out (flag) to every connection. Any thread.
    void KickAll(uint8_t flag);
    // Sends one push of difference snapshots to every subscribed connection,
    // rounds times. Any thread; the pushes go out on the server thread.
    void PushQuotes(int rounds = 1);

    static constexpr int kMaxSeriesBars = 400;

    // The K-line series the server holds for a goods and bar step code (1
    // day keys; 2, 3, 4 intraday), and the minutes it answers for a goods.
    std::vector<CDay> Series(uint32_t goodsId, int16_t stepCode) const;
    std::vector<CMinute> Minutes(uint32_t goodsId) const;
    // The quote push body: for each goods of ids (0 skipped), the static
    // part (named as in the served code table, else "G" and the id) and a
    // full snapshot when full, else a difference from what the last body
    // sent for it (prev, updated). Seeded by the server's seed and
    // step.
    struct QuoteState {
        std::map<uint32_t, CQuoteSnapshot> prev;
        uint32_t step = 0;
    };
    std::vector<uint8_t> QuoteBody(const std::vector<uint32_t>& ids, bool full, QuoteState& state) const;
    // Closes every connection. Any thread.
    void CloseAll();

    // The response bytes (HTTP and frame) for a body; for tests and the
    // benchmark. codec 0 only.
    static std::string PlainResponse(uint16_t type, uint32_t seq, const std::vector<uint8_t>& body);

    // The packed code table served (empty without one) and its records.
    const std::vector<uint8_t>& PackedCodeTable() const { return m_CodeTable; }
    const std::vector<uint8_t>& CodeTableRecords() const { return m_CodeTableRecords; }

protected:
    bool OnStarting() override;
    void OnAccepted(int id) override;
    std::size_t OnBytes(int id, std::string_view in, TReply* reply) override;
    void OnClosed(int id) override;
    uint64_t NextDeadline() override;
    void OnDeadline() override;

private:
    struct Connection;
    // Reads the request at the front of in and serves it. Returns the bytes
    // it took, 0 while it is incomplete, or kBadRequest for bytes that are
    // no request.
    static constexpr std::size_t kBadRequest = static_cast<std::size_t>(-1);
    std::size_t TakeRequest(std::string_view in, Connection& c);
    void HandleRequest(Connection& c, const QuoteRequest& req, uint8_t codec);
    void SendFrame(Connection& c, uint16_t type, uint32_t seq, const std::vector<uint8_t>& body, int codec);
    std::string Damage(std::string response, std::size_t headerLength);
    bool Login(Connection& c, const QuoteRequest& req, std::vector<uint8_t>* reply);
    void ServeCodeTable(Connection& c, const QuoteRequest& req);
    void ServeFile(Connection& c, const QuoteRequest& req);
    void ServeQuotes(Connection& c, const QuoteRequest& req);
    void ServeMinutes(Connection& c, const QuoteRequest& req);
    void ServeBars(Connection& c, const QuoteRequest& req);
    void PushToAll();
    // The name of id in the served code table into name (8 bytes); false
    // when the table does not hold it.
    bool TableName(uint32_t id, char* name) const;
    // The universe's goods of id when the table lists it, else null.
    const CSeedGoods* TableGoods(uint32_t id) const;
    // Stored previous close of id, and whether its full forms travel in
    // tenths.
    uint32_t PreCloseOf(uint32_t id) const;
    bool Scale10Of(uint32_t id) const;
    bool RunningDay() const { return m_Universe != nullptr && m_Options.pushIntervalMs > 0; }
    // Seconds of trading passed (0 to 14400), and the day's time HHMMSS.
    uint32_t DaySeconds() const;
    uint32_t DayTime() const;
    // Minutes of the day passed (0 to 240).
    int DayMinutes() const { return static_cast<int>(DaySeconds() / 60); }
    // The snapshot of a goods of the table at this moment of the day.
    CQuoteSnapshot DaySnapshot(const CSeedGoods& g, const CQuoteSnapshot* prev, uint32_t step) const;
    int ReplyCodec(Connection& c);

    QuoteServerOptions m_Options;
    std::unique_ptr<CServerKey> m_Key;        // read by OnStarting, then fixed while running
    std::map<uint16_t, Handler> m_Handlers;   // fixed after Start
    std::unique_ptr<CSeedUniverse> m_Universe;  // with a code table; fixed at construction
    uint64_t m_DayStart = 0;                    // tick of the construction
    uint32_t m_StartSeconds = 0;                // of trading passed at construction
    std::vector<uint8_t> m_CodeTableRecords;  // fixed at construction
    std::vector<uint8_t> m_CodeTable;         // packed; fixed at construction
    std::vector<uint8_t> m_Dividends;         // packed; fixed at construction
    std::vector<uint8_t> m_Fundamentals;      // packed; fixed at construction
    std::map<int, std::unique_ptr<Connection>> m_Conns;  // by connection id; server thread only
    std::mt19937 m_Random;                               // server thread only
    uint64_t m_NextPush = 0;                             // 0: no subscription yet; server thread only
};
