#pragma once
// The quote link: logs in to the quote server (the body under the built-in
// RSA key), keeps the connection alive with a clock request every 20
// seconds, stores the server's trading date and time in the model, handles
// the server's kick-out push, and gives up a connection on which no frame
// has arrived for 40 seconds.
//
// Texts posted (with the link's message id, WM_DS_MESSAGE):
//   21015  " 登录并检查用户信息成功..."        login accepted
//   121015 "%d,%s" (result, server text)     login refused
//   20101  "您已在其它电脑登录(所有连接已关闭)......"  kick-out push
//   2      "超时.未收到服务器应答......."      40 s without a frame
//   3      "连接内存错."                       a request could not be made
//   1      "用户名或密码过长."                 the login body does not fit one RSA block
//   21223  ""                                 a quote push was applied
//
// The link fills the model it is built on: the trading date and time, the
// pushed quotes, the code table and the downloaded tables. It can be the link
// chart request objects use (CDataLink): its owner installs it (SetDataLink)
// once it is built and removes it before it is destroyed; the link never
// installs itself.
//
// After a code table the worker saves the model's goods files. When another
// thread or program holds the named mutex it does not wait: it tries again
// at each pass for kGoodsSaveLimitMs and then gives the save up (the model
// saves the files again at the next trading day and at exit), so it always
// reads on and stops promptly.
//
// Threads: as CClientSocket. Tick, Dispatch and the reply parsers run on the
// worker.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "links/CDS_Downloads.h"
#include "links/CDS_QuoteData.h"
#include "links/CMySocket.h"
#include "marketdata/CData.h"

class CGlobalVar;
class CTMSocket;

// Login request (type 21015, sent as one RSA block) and its reply.
class CTM_LoginData : public CSockData {
public:
    // Longest plain body that one RSA block carries.
    static constexpr int kMaxBody = 117;

    CTM_LoginData(
        CTMSocket* owner, uint16_t type, const AnsiString& user, const AnsiString& password, uint32_t edition);
    int BuildRequest(CBuffer& out) override;
    int ParseReply(CBuffer& frame) override;

    // The body as it is sent before encoding.
    static void WriteBody(
        CBuffer& out, uint16_t type, const AnsiString& user, const AnsiString& password, uint32_t edition);
    // Bytes the body of this account takes.
    static int BodySize(const AnsiString& user, const AnsiString& password);
    // The 24-byte machine id: "%08X%8s%08X" of the volume serial, "20120301"
    // and the volume size in KiB. No volume is read here, so both numbers
    // are 0.
    static std::string MachineId();

private:
    CTMSocket* m_Owner;
    uint16_t m_Type;
    AnsiString m_User;
    AnsiString m_Password;
    uint32_t m_Edition;
};

// Clock request (type 21101, the bare header); persistent.
class CDS_ClockData : public CSockData {
public:
    explicit CDS_ClockData(CTMSocket* owner) : m_Owner(owner) { }
    int BuildRequest(CBuffer& out) override;
    int ParseReply(CBuffer& frame) override;

private:
    CTMSocket* m_Owner;
};

// The server's kick-out push (type 20101): one u8 flag.
class CDS_KickOutData : public CSockData {
public:
    explicit CDS_KickOutData(CTMSocket* owner) : m_Owner(owner) { }
    int ParseReply(CBuffer& frame) override;

private:
    CTMSocket* m_Owner;
};

// A request without a message of its own; its reply only finishes it.
class CTM_GetData : public CSockData {
public:
    int ParseReply(CBuffer& frame) override;
};

class CTMSocket : public CMySocket, public CDownloadOwner, public CDataLink, public CQuoteLinkOwner {
public:
    static constexpr uint32_t kClockIntervalMs = 20000;
    static constexpr uint32_t kLivenessLimitMs = 40000;
    // How long the worker goes on trying to save the goods files.
    static constexpr uint32_t kGoodsSaveLimitMs = 30000;

    // model: the model the link fills; not owned, it outlives the link.
    explicit CTMSocket(CGlobalVar& model);
    ~CTMSocket() override;

    // Each of the five request operations below posts "连接内存错." (3) and
    // returns 0 when memory is refused; nothing is queued then.
    //
    // Queues a login of the given type with the account of SetUserInfo.
    // Returns 1; 0 when the body does not fit one RSA block (posted).
    virtual int Login(uint16_t type);
    // Queues the persistent clock request again (made on first use).
    // Returns 1.
    int SendClock();
    // Returns 1 at once when CodeTableReady is 1; else queues a code-table
    // download (CDS_GoodsInfoData) and returns 1. Worker.
    virtual int RequestCodeTable();
    // Queues a CTM_GetData. Returns 1.
    virtual int GetData();

    // 1 after a successful login reply. Any thread.
    bool IsLoggedIn() const override { return loggedIn.load() != 0; }

    // Subscribes the goods 1, 300, 1399001 and those of codes (each text's
    // leading decimal digits; a text without digits gives 0), replacing the
    // last subscription, and queues the request. The subscription object is
    // made on first use and kept (in the pending list) until the connection
    // ends. Returns 1 (0 when memory is refused, above). Main thread.
    int SubscribeQuotes(const std::vector<AnsiString>& codes);
    // The subscription of this connection, or null. Valid until the worker
    // starts a new connection; for tests and the fuzz harness.
    CDS_ValueData* GetQuoteRequest() const;
    // The goods id a code text subscribes.
    static uint32_t CodeToGoodsId(const AnsiString& code);

    // ---- CDataLink ----
    // The object's carrier (made on its first request) with state 1 and the
    // body the object writes under its goods' lock, queued to be sent.
    void QueueRequest(CData& data) override;
    // Detaches the carrier and queues it with state 4: a carrier that was
    // sent sends the bare type-0 header with its sequence number, one that
    // was not sends nothing; either is then deleted by the worker's next pass.
    void QueueCancel(CData& data) override;
    void PostDataMessage(uint32_t wParam, const AnsiString& text) override { Post(wParam, text); }

    // ---- CQuoteLinkOwner ----
    // A goods' lock is taken before this one, never after.
    TCriticalSection& RequestLock() const override { return m_Lock; }
    void ClearLoggedIn() { loggedIn = 0; }
    // The date and time of the last login or clock reply. Any thread.
    uint32_t LastTradeDate() const { return m_TradeDate.load(); }
    uint32_t LastTradeTime() const { return m_TradeTime.load(); }
    // Code-table requests made since construction. Any thread.
    int CodeTableRequests() const { return m_CodeTableRequests.load(); }
    // A save of the goods files waits for the named mutex. Any thread.
    bool GoodsSavePending() const { return m_SaveDue.load(); }

    // Also forgets the persistent clock request. Any thread.
    void DeleteAll() override;

    // Called by the reply parsers on the worker.
    void StoreTradeTime(uint32_t date, uint32_t time);
    // The dividends and fundamentals versions of the last login reply.
    void StoreFileVersions(uint32_t fhspDate, uint32_t fhspTime, uint32_t jbmDate, uint32_t jbmTime);
    // Posts the login text, asks for the code table and for the changed files.
    void OnLoginAccepted();
    // Queues a file download (CDS_FHSPData, carrying the local version) for
    // the dividend and for the fundamentals table whose version differs from
    // the stored one. Returns the downloads queued.
    int RequestChangedFiles();
    void OnLoginRefused(int result, const AnsiString& message);
    void OnKickOut(uint8_t flag);
    // Posts a download's progress text (WM_DS_PROGRESS, wParam the message
    // type) and writes a line to the log console. Any thread.
    void PostProgress(WPARAM wParam, const AnsiString& text) override { PostTo(WM_DS_PROGRESS, wParam, text); }
    void LogLine(const AnsiString& text) override { ConsoleLine(text); }
    // Tries the save again at the worker's next passes. Worker only.
    void RetryGoodsSave() override;

protected:
    int Tick() override;
    uint32_t MsUntilTick(uint64_t now) override;
    void Dispatch(CBuffer& frame) override;
    int OnConnected(int flag) override;

private:
    // Posts "连接内存错." (3); returns 0.
    int OutOfMemory();
    // The retried save of the goods files, at each pass until it is done or
    // its time is up. Worker only.
    void SaveGoodsWhenFree(uint64_t now);

    CGlobalVar& m_Model;
    CDS_ClockData* clockRequest = nullptr;  // in the pending list; worker only
    CDS_ValueData* quoteRequest = nullptr;  // in the pending list; guarded by m_Lock
    std::atomic<uint8_t> loggedIn{0};
    uint64_t stamp = 0;  // tick of the last connect or clock request; worker only
    std::atomic<uint32_t> m_TradeDate{0};
    std::atomic<uint32_t> m_TradeTime{0};
    std::atomic<int> m_CodeTableRequests{0};
    std::array<uint32_t, 4> m_FileVersions{};  // worker only
    std::atomic<bool> m_SaveDue{false};        // written by the worker; read by tests
    uint64_t m_SaveGiveUp = 0;                 // tick after which the save is given up; worker only
};
