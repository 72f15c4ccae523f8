#pragma once
// The data-centre connection as the program sees it: logs in (message 3001)
// on every connection, echoes the data centre's heartbeat (76) while logged
// in, and drops a connection on which no login succeeded for 240 minutes
// since its start or its last frame.
//
// A request of the request API whose reply has not come 40 seconds after it
// was sent is reported as a failed reply of its message (KSNews.h,
// KSStrategy.h); a reply that still comes is taken as usual. When no frame
// at all has come in those 40 seconds the data centre is taken for gone:
// the connection is given up (" (错误2)10秒后再次连接..地址:" + host) and made
// again 10 seconds later, with a new login. Every request still waiting
// when a connection ends, however it ends, is reported the same way.
//
// Texts posted (with the link's message id, WM_KS_MESSAGE):
//   3001  "1" + the server's message                 login accepted
//   3     "(登录错误)" + the server's message        login refused; the link
//                                                   reconnects after 10 s
//   8     the server's message                       refused with "系统出错"
//   6     "版本不匹配,请下载新客户端..."             reply of a newer version
//   0     "时间心跳....."                            a heartbeat was echoed
//   3     "用户名或密码过长."                         the account does not fit
//                                                   the envelope; no login
//   7     "连接内存错."                              a request could not be made
//   7     <operation> + "未登陆." / "未连接."        a request while not ready
//   7     "strDate格式错误.", "stockcode格式错误.", "搜索关键字格式错误."
//   7     <operation> + "请求过长."                  a body the envelope cannot
//                                                   carry; nothing is queued
// The reply parsers of the request API post what KSNews.h and KSStrategy.h
// list.
//
// Threads: as CKSMySocket. OnConnected, Tick, Dispatch and the reply parsers
// run on the worker.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "links/CKSMySocket.h"
#include "links/KSReplyOwner.h"

class CKSVar;
class CKSSocket;

// Login (3001): edition, user, password, in the RSA envelope.
class CKS_LoginData : public CKSSockData {
public:
    CKS_LoginData(CKSSocket* socket, int16_t type, const AnsiString& user, const AnsiString& password);
    int BuildRequest(std::vector<uint8_t>& out) override;
    int ParseReply(const uint8_t* frame, std::size_t size) override;

    // Bytes of the body for this account: edition, then two u16-length texts.
    static std::size_t BodySize(const AnsiString& user, const AnsiString& password);

    CKSSocket* socket;
    AnsiString user;
    AnsiString password;
    int16_t type = -1;
};

// The data centre's heartbeat (76) and its echo.
class CKS_AliveData : public CKSSockData {
public:
    explicit CKS_AliveData(CKSSocket* s);
    // Reads the header and the two numbers; state := 1. A frame shorter than
    // 20 bytes leaves state at 0.
    int ParseReply(const uint8_t* frame, std::size_t size) override;
    // The received header with total 20, then the two numbers, plain;
    // state := 4.
    int BuildRequest(std::vector<uint8_t>& out) override;

    CKSSocket* socket;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
};

// 16400: edition and a u16 0, always plain; its reply only finishes it.
class CKS_GetData : public CKSSockData {
public:
    explicit CKS_GetData(CKSSocket* s);
    int BuildRequest(std::vector<uint8_t>& out) override;
    int ParseReply(const uint8_t* frame, std::size_t size) override;

    CKSSocket* socket;
};

class CKSSocket : public CKSMySocket, public CKSReplyOwner {
public:
    // Most codes one stock-news list request carries: thirteen six-character
    // codes fill the envelope.
    static constexpr std::size_t kMaxCodesPerStockNewsRequest = 13;

    // The login wait: twice this, counted in seconds of the monotonic clock.
    static constexpr uint64_t kLoginWaitMinutes = 120;
    static constexpr uint64_t kLoginLimitSeconds = 2 * kLoginWaitMinutes * 60;
    // Longest wait for a reply of the request API, and for any frame while
    // such a reply is overdue: the quote link's liveness limit.
    static constexpr uint32_t kReplyLimitMs = 40000;

    // store: where edition and results are read and written (the process's
    // KSVar, or a test's own); it must outlive the socket. Parses the
    // built-in public key once, for every request of this link.
    explicit CKSSocket(CKSVar& store);
    ~CKSSocket() override;

    // Queues the 16400 request. Returns 1, or 0 after "连接内存错." (7) when
    // memory is refused.
    virtual int GetData();
    // Queues a login of the given message number with the account of
    // SetUserInfo. Returns 1; 0 after "用户名或密码过长." (3) when the body
    // does not fit the envelope, or "连接内存错." (7).
    virtual int Login(int16_t type);

    // 1 after an accepted login reply. Any thread.
    bool IsLoggedIn() const { return loggedIn.load() != 0; }
    void ClearLoggedIn() { loggedIn = 0; }
    CKSVar& Store() const override { return m_Store; }
    const CRSACoderPub& EnvelopeKey() const override { return m_EnvelopeKey; }

    // ---- the request API (main thread) ----
    // Each queues its request and returns 1 when the link is logged in and
    // connected and the arguments pass; otherwise it queues nothing, posts
    // the reason with wParam 7 (see the texts above) and returns 0.
    //
    // 3101: titles of newsClass from index first (0-based), count of them;
    // selector 0 for all titles or a picked date.
    int SendNewsTitleData(int newsClass, int first, int count, int selector);
    // 3102: one article.
    int SendNewsData(int newsClass, int newsId);
    // 3103: news lists of the stocks, in requests of at most 13 codes each
    // (fewer when longer codes fill the envelope first); no codes makes one
    // request for none. A code that alone does not fit refuses the whole
    // call before anything is queued.
    int SendStockNewsTitleData(std::vector<AnsiString> codes);
    // 3104: one stock-news item.
    int SendStockNewsData(int newsId, const AnsiString& code);
    // 3105: the day's recommendations; date must be 8 characters
    // (yyyymmdd), read like atol.
    int SendRecommendedData(const AnsiString& date);
    // 3106: the return curve.
    int SendChartLSSYData();
    // 3107: the model portfolio.
    int SendTzzhInfoData();
    // 3108: one stock's recommendations; code must not be empty.
    int SendStockRecommendedData(const AnsiString& code);
    // 3109: a keyword search; keyword must not be empty and must fit the
    // envelope (at most 107 bytes).
    int SendSearchData(const AnsiString& keyword, int newsClass);
    // 3110: the dates of the portfolio history.
    int SendTzzhHisDateInfoData();
    // 3111: the portfolio at a history date (yyyymmdd).
    int SendTzzhHisInfoData(uint32_t date);

    // CKSReplyOwner: WM_KS_MESSAGE itself, as the reply parsers post it.
    void PostReply(WPARAM wParam, const AnsiString& text) override { PostTo(WM_KS_MESSAGE, wParam, text); }
    void ReplyConsoleLine(const AnsiString& text) override { ConsoleLine(text); }

    // Called by the reply parsers on the worker.
    void OnLoginReply(uint16_t version, bool shortBody, uint8_t result, const AnsiString& message);
    void PostText(WPARAM wParam, const AnsiString& text) { SetStatus(wParam, text); }

protected:
    int OnConnected(int flag) override;
    int Tick() override;
    void OnConnectionLost() override;
    void Dispatch(const uint8_t* frame, std::size_t size) override;

private:
    void Restamp();
    // The readiness rule of the request API: false after posting name +
    // "未登陆." or name + "未连接.".
    bool ReadyFor(const char* name);
    // Refuses a body the envelope cannot carry (name + "请求过长."), else
    // queues req. Returns 1 when queued.
    int QueueChecked(const char* name, std::unique_ptr<CKSSockData> req, std::size_t bodySize);
    // Posts "连接内存错." (7); returns 0.
    int OutOfMemory();
    // A new request object, or null after "连接内存错." (7).
    template <typename T, typename... Args> std::unique_ptr<T> MakeRequest(Args&&... args);

    CKSVar& m_Store;
    CRSACoderPub m_EnvelopeKey;  // set up in the constructor, then only read
    std::atomic<uint8_t> loggedIn{0};
    std::atomic<uint64_t> loginStamp{0};  // seconds of the tick count; worker writes
    uint64_t m_LastFrameTick = 0;          // tick of the connection or its last frame; worker only
};
