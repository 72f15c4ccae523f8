/*
 * Runs the session on the data-centre link: it logs in once the server is reached, echoes
 * heartbeats, watches for silence and turns page requests into queued frames. A login reply comes
 * back through OnLoginReply, which sets the loggedIn flag that ReadyFor demands before a page
 * request is made. Dispatch renews loginStamp and m_LastFrameTick with each frame, and Tick
 * measures its two limits against them. A page request goes from its Send method through
 * QueueChecked into the pending list, where it refers to this link's key until it is destroyed.
 */
#include "links/CKSSocket.h"

#include "libs/qnet/CNetHelper.h"
#include <cstdlib>
#include <new>

#include "foundation/QuoteKey.h"
#include "links/KSNews.h"
#include "links/KSStrategy.h"
#include "links/Ksvar.h"
#include "links/RequestAlloc.h"
#include "platform/Clock.h"

namespace {

constexpr uint16_t kMsgLogin = 3001;
constexpr uint16_t kMsgGetData = 16400;

// Whole seconds, cut down: a tick of 61999 gives 61. A wait measured as the difference of two such
// values can therefore be almost a second off either way.
uint64_t NowSeconds() { return GetTickCount64() / 1000; }

char* C(uint8_t* p) { return reinterpret_cast<char*>(p); }

}  // namespace

// ---- CKS_LoginData ----

CKS_LoginData::CKS_LoginData(CKSSocket* s, int16_t t, const AnsiString& u, const AnsiString& p)
    : CKSSockData(s->EnvelopeKey()), socket(s), user(u), password(p), type(t)
{
}

std::size_t CKS_LoginData::BodySize(const AnsiString& u, const AnsiString& p)
{
    // The edition, then each text behind a 2-byte length: a user of 6 bytes and a password of 8
    // make 4 + 2 + 6 + 2 + 8 = 22.
    return 4 + 2 + static_cast<std::size_t>(u.Length()) + 2 + static_cast<std::size_t>(p.Length());
}

int CKS_LoginData::BuildRequest(std::vector<uint8_t>& out)
{
    const std::size_t n = BodySize(user, password);
    // Tested before the fixed buffer is filled, because the writers below are told no capacity. A
    // refused request is marked done, so the next PurgeDone destroys it.
    if (n > kKSMaxEnvelopeBody) {
        state = kKSDone;
        return 0;
    }
    uint8_t body[kKSMaxEnvelopeBody];
    int off = 0;
    const uint32_t edition = static_cast<uint32_t>(socket->Store().m_nEdition.load());
    off += CNetHelper::N_Int2Mem(C(body) + off, &edition, 4);
    off += CNetHelper::N_String2Mem(C(body) + off, user, 2);
    off += CNetHelper::N_String2Mem(C(body) + off, password, 2);
    return WrapBody(out, body, static_cast<std::size_t>(off), static_cast<uint16_t>(type), kKSSent);
}

int CKS_LoginData::ParseReply(const uint8_t* frame, std::size_t size)
{
    if (CKSSockData::ParseReply(frame, size) < 0) {
        state = kKSDone;
        return 0;
    }
    KSReplyReader r(frame, size, kKSHeaderSize);
    const int32_t edition = socket->Store().m_nEdition.load();
    // Version 101 is accepted only with a positive edition; with edition 0 a reply of version 101
    // is turned away and one of version 100 is read.
    const uint16_t highest = edition > 0 ? 101 : 100;
    if (header.version > highest) {
        socket->OnLoginReply(header.version, false, 0, {});
        state = kKSDone;
        return static_cast<int>(kKSHeaderSize);
    }
    // Replies above version 100 carry four more bytes ahead of the result. They must be skipped,
    // or the result and the text would be read from the wrong place.
    if (header.version > 100)
        r.U32();
    const uint8_t result = r.U8();
    const AnsiString message = r.Text(2);
    r.U32();
    // ok() is asked once, after all the reads, so a body cut short anywhere, even in its last four
    // bytes, is reported as short and its result is not acted on.
    socket->OnLoginReply(header.version, !r.ok(), result, message);
    state = kKSDone;
    return static_cast<int>(size - r.Remaining());
}

// ---- CKS_AliveData ----

CKS_AliveData::CKS_AliveData(CKSSocket* s) : CKSSockData(s->EnvelopeKey()), socket(s) { }

// The object that parses a heartbeat is also its answer: it keeps the received header and both
// values and goes to state 1, so AddRequest builds the echo from it. The values are read first, so
// a short frame changes nothing in the object and the 0 returned makes Dispatch send no echo.
int CKS_AliveData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    const uint32_t a = r.U32();
    const uint32_t b = r.U32();
    if (!r.ok())
        return 0;
    CKSSockData::ParseReply(frame, size);
    value1 = a;
    value2 = b;
    state = kKSToBuild;
    // The 12 header bytes and two values of 4.
    return 20;
}

int CKS_AliveData::BuildRequest(std::vector<uint8_t>& out)
{
    uint8_t body[8];
    CNetHelper::N_Int2Mem(C(body), &value1, 4);
    CNetHelper::N_Int2Mem(C(body) + 4, &value2, 4);
    // An echo waits for no reply, so it is done as soon as it is built, and the PurgeDone that
    // follows AddRequest in Dispatch destroys it.
    state = kKSDone;
    return static_cast<int>(AppendKSPlainFrame(out, header, kKSTypeAlive, body, sizeof body));
}

// ---- CKS_GetData ----

CKS_GetData::CKS_GetData(CKSSocket* s) : CKSSockData(s->EnvelopeKey()), socket(s) { }

int CKS_GetData::BuildRequest(std::vector<uint8_t>& out)
{
    // Zero-filled because only the first four bytes are written below; the last two are sent as
    // zeros.
    uint8_t body[6] = {};
    const uint32_t edition = static_cast<uint32_t>(socket->Store().m_nEdition.load());
    CNetHelper::N_Int2Mem(C(body), &edition, 4);
    state = kKSSent;
    // Plain although it is a request: the data centre reads it before any
    // envelope.
    return static_cast<int>(AppendKSPlainFrame(out, header, kMsgGetData, body, sizeof body));
}

// The body is not looked at: the answer only finishes the request, so that HandleReply destroys it
// instead of putting it back in the list.
int CKS_GetData::ParseReply(const uint8_t* frame, std::size_t size)
{
    CKSSockData::ParseReply(frame, size);
    state = kKSDone;
    return static_cast<int>(kKSHeaderSize);
}

// ---- CKSSocket ----

CKSSocket::CKSSocket(CKSVar& store) : m_Store(store)
{
    LoadQuotePublicKey(m_EnvelopeKey);
    Restamp();
}

CKSSocket::~CKSSocket()
{
    // The worker must end here, while the overrides it calls still exist and before the list it
    // works on is emptied.
    Stop();
    // The pending requests hold the key, which goes with this object.
    DeleteAll();
}

// Restarts the login wait. Since Dispatch calls this for each frame, the limit in Tick counts the
// silence since the last frame, not the time since the login was sent.
void CKSSocket::Restamp() { loginStamp = NowSeconds(); }

int CKSSocket::GetData()
{
    try {
        auto req = MakeLinkRequest<CKS_GetData>(this);
        // SendRequest builds only in state 1 or 3, so a request added in its initial state 0 would
        // stay in the list unsent.
        req->state = kKSToBuild;
        AddRequest(std::move(req));
        return 1;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

int CKSSocket::Login(int16_t type)
{
    try {
        AnsiString u, p;
        // Copied under m_Lock, so an account stored by SetUserInfo meanwhile cannot mix with this
        // one; it serves the next login.
        GetAccount(&u, &p);
        // One RSA block carries the whole body; a longer account could never be
        // sent, so it is refused here instead of waiting for an answer forever.
        if (CKS_LoginData::BodySize(u, p) > kKSMaxEnvelopeBody) {
            SetStatus(3, "用户名或密码过长.");
            return 0;
        }
        auto req = MakeLinkRequest<CKS_LoginData>(this, type, u, p);
        req->state = kKSToBuild;
        AddRequest(std::move(req));
        return 1;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

// Returns 0 in every case, so a handler can pass the result on as its own failure.
int CKSSocket::OutOfMemory()
{
    try {
        SetStatus(7, "连接内存错.");
    } catch (const std::bad_alloc&) {
        // Not even the text could be made; the result still tells.
    }
    return 0;
}

int CKSSocket::OnConnected(int flag)
{
    // The base call moves proxyState, so the values before and after it tell which step has been
    // reached. Without a proxy both blocks below run in one call. With one, idle to connected
    // clears away the last connection, and a later call that goes from through to idle sends the
    // login.
    const int before = proxyState.load();
    CKSClientSocket::OnConnected(1);
    const int after = proxyState.load();
    if (!ProxyEnabled() || (before == kProxyIdle && after == kProxyConnected)) {
        // A new connection: nothing asked on the last one is answered now,
        // and whoever still waits for such a reply is told so first.
        loggedIn = 0;
        Restamp();
        // Without this, silence on the last connection would count against the new one in Tick.
        m_LastFrameTick = GetTickCount64();
        // The largest tick there is, so no request is passed over for having been sent too
        // recently.
        ReportUnanswered(~uint64_t{0});
        DeleteAll();
    }
    // The login is queued once per connection, when the server itself is
    // reached; through a SOCKS5 proxy the 16400 frame goes first and waits
    // in the send queue behind the handshake.
    if (!ProxyEnabled() || (before == kProxyThrough && after == kProxyIdle)) {
        loggedIn = 0;
        Restamp();
        return Login(static_cast<int16_t>(kMsgLogin));
    }
    // Reached only with a proxy, at the steps that do not yet lead to the login.
    if (flag == 0)
        return GetData();
    return 1;
}

int CKSSocket::Tick()
{
    if (connected.load() == 0) {
        loggedIn = 0;
        return 1;
    }
    // The comparison is strict: a silence of exactly kLoginLimitSeconds still passes.
    if (loggedIn.load() == 0 && NowSeconds() - loginStamp.load() > kLoginLimitSeconds) {
        loggedIn = 0;
        return 0;
    }
    const uint64_t now = GetTickCount64();
    // The first test keeps the unsigned subtraction from wrapping while the tick is below the
    // limit; a wrapped value would make fresh requests look late. Were the limit 30000, a tick of
    // 50000 would report what was sent at 20000 or before. As a request is reported only once, the
    // silence test below runs only on a tick that reports something new.
    if (now < kReplyLimitMs || ReportUnanswered(now - kReplyLimitMs) == 0)
        return 1;
    // A data centre that answers nothing at all, heartbeats included, for
    // as long as a page has waited is gone though its socket stays open;
    // one that answers others is only slow with this reply.
    return now - m_LastFrameTick >= kReplyLimitMs ? 0 : 1;
}

void CKSSocket::OnConnectionLost()
{
    // Nothing asked on this connection will be answered now.
    ReportUnanswered(~uint64_t{0});
}

void CKSSocket::Dispatch(const uint8_t* frame, std::size_t size)
{
    // Stamped before the type is known, so a heartbeat or a frame that answers nothing is a sign
    // of life too.
    Restamp();
    m_LastFrameTick = GetTickCount64();
    KSHeader h;
    ReadKSHeader(h, frame, size);
    // Before the login a heartbeat gets no echo; it goes to HandleReply and is matched by sequence
    // number like other frames.
    if (h.type == kKSTypeAlive && loggedIn.load() != 0) {
        auto alive = std::make_unique<CKS_AliveData>(this);
        if (alive->ParseReply(frame, size) == 0)
            return;
        AddRequest(std::move(alive));
        PurgeDone();
        SetStatus(0, "时间心跳.....");
        return;
    }
    HandleReply(frame, size);
}

void CKSSocket::OnLoginReply(uint16_t version, bool shortBody, uint8_t result, const AnsiString& message)
{
    const int32_t edition = m_Store.m_nEdition.load();
    // Must come first: CKS_LoginData passes an unsupported version on with result 0 and no text,
    // which would otherwise be taken for a refused login and drop the connection.
    if (version > (edition > 0 ? 101 : 100)) {
        SetStatus(6, "版本不匹配,请下载新客户端...");
        return;
    }
    if (shortBody) {
        // A reply cut short says nothing; the login wait ends this connection
        // if no sound reply follows.
        SetStatus(1, "非法数据包");
        return;
    }
    if (result == 1) {
        loggedIn = 1;
        // The result leads the text, so a message of "ok" is posted as "1ok".
        SetStatus(3001, AnsiString::Format("%d%s", int{result}, message.c_str()));
        return;
    }
    loggedIn = 0;
    // Pos counts from 1 and gives 0 when the phrase is absent. The connection is kept in this
    // case, and Tick gives it up if silence then lasts beyond the login limit.
    if (message.Pos("系统出错") > 0) {
        ConsoleLine("msg=" + message);
        SetStatus(8, message);
        return;
    }
    // The reason is posted before the notice of the disconnection. Clearing connected also makes
    // ParseReceived stop after this frame, so frames behind it are not parsed.
    SetStatus(3, "(登录错误)" + message);
    // The same account logs in again on a new connection.
    connected = 0;
    SetStatus(1, "地址:" + GetHost().str() + "已经断开");
}

// ---- the request API ----

bool CKSSocket::ReadyFor(const char* name)
{
    // Tick clears loggedIn once the connection is down, so the second text is seen only in the gap
    // between the loss and the next Tick.
    if (loggedIn.load() == 0) {
        SetStatus(7, AnsiString(name) + "未登陆.");
        return false;
    }
    if (connected.load() == 0) {
        SetStatus(7, AnsiString(name) + "未连接.");
        return false;
    }
    return true;
}

// Gives null after the memory text has been posted, so a Send method needs only to test the
// pointer and return 0.
template <typename T, typename... Args> std::unique_ptr<T> CKSSocket::MakeRequest(Args&&... args)
{
    try {
        return MakeLinkRequest<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
        return nullptr;
    }
}

// Owns req from the call on: a refused request is destroyed on return and never enters the pending
// list. A result of 1 means that the request was handed to AddRequest, whose own result is not
// passed on.
int CKSSocket::QueueChecked(const char* name, std::unique_ptr<CKSSockData> req, std::size_t bodySize)
{
    // One RSA block carries the whole body; a longer one could never be sent
    // and would wait for an answer for ever.
    if (bodySize > kKSMaxEnvelopeBody) {
        SetStatus(7, AnsiString(name) + "请求过长.");
        return 0;
    }
    req->state = kKSToBuild;
    AddRequest(std::move(req));
    return 1;
}

int CKSSocket::SendNewsTitleData(int newsClass, int first, int count, int selector)
{
    if (!ReadyFor("SendNewsTitleData"))
        return 0;
    auto req = MakeRequest<CKS_SDDNewsTitleData>(this);
    if (!req)
        return 0;
    req->newsClass = newsClass;
    // The casts keep the bit pattern, so -1 is stored as 4294967295.
    req->first = static_cast<uint32_t>(first);
    req->count = static_cast<uint32_t>(count);
    req->selector = static_cast<uint32_t>(selector);
    // Measured in a statement of its own, as in the other Send methods: arguments are evaluated in
    // no fixed order, so within the call req might already have been moved from when Body() is
    // reached.
    const std::size_t n = req->Body().size();
    return QueueChecked("SendNewsTitleData", std::move(req), n);
}

int CKSSocket::SendNewsData(int newsClass, int newsId)
{
    if (!ReadyFor("SendNewsData"))
        return 0;
    auto req = MakeRequest<CKS_SDDNewsData>(this);
    if (!req)
        return 0;
    req->newsClass = newsClass;
    req->newsId = newsId;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendNewsData", std::move(req), n);
}

// Works in three passes, cutting, making and queueing, so a code that is too long or a lack of
// memory is found before any part has been queued.
int CKSSocket::SendStockNewsTitleData(std::vector<AnsiString> codes)
{
    static const char* const kName = "SendStockNewsTitleData";
    if (!ReadyFor(kName))
        return 0;
    // Cut the codes into requests that each fit the envelope: edition, 3 and
    // n take 12 bytes, every code its length and two more.
    constexpr std::size_t kFixed = 12;
    // One batch exists from the start, so back() is valid. An empty list of codes therefore still
    // sends one request, with no codes in it.
    std::vector<std::vector<AnsiString>> batches(1);
    // Bytes taken by the current batch: a code of 6 characters costs 8, so three of them bring it
    // to 12 + 24 = 36.
    std::size_t used = kFixed;
    for (AnsiString& code : codes) {
        const std::size_t cost = 2 + static_cast<std::size_t>(code.Trim().Length());
        // A code that does not fit even alone cannot be helped by cutting, so the whole call is
        // refused.
        if (kFixed + cost > kKSMaxEnvelopeBody) {
            SetStatus(7, AnsiString(kName) + "请求过长.");
            return 0;
        }
        // The batch is closed before the code is added, so neither limit is passed; the test above
        // has shown that the code fits into a fresh one.
        if (batches.back().size() == kMaxCodesPerStockNewsRequest || used + cost > kKSMaxEnvelopeBody) {
            batches.emplace_back();
            used = kFixed;
        }
        batches.back().push_back(std::move(code));
        used += cost;
    }
    std::vector<std::unique_ptr<CKS_SDDStockNewsData>> reqs;
    for (auto& batch : batches) {
        // The 0 goes with a list of codes; SendStockNewsData passes 1 and fills in one news id and
        // one code instead.
        auto req = MakeRequest<CKS_SDDStockNewsData>(this, 0);
        if (!req)
            return 0;
        req->codes = std::move(batch);
        reqs.push_back(std::move(req));
    }
    // The size is given as 0 because the cutting above has already bounded each batch.
    for (auto& req : reqs)
        QueueChecked(kName, std::move(req), 0);
    return 1;
}

int CKSSocket::SendStockNewsData(int newsId, const AnsiString& code)
{
    if (!ReadyFor("SendStockNewsData"))
        return 0;
    auto req = MakeRequest<CKS_SDDStockNewsData>(this, 1);
    if (!req)
        return 0;
    req->newsId = newsId;
    req->code = code;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendStockNewsData", std::move(req), n);
}

int CKSSocket::SendRecommendedData(const AnsiString& date)
{
    if (!ReadyFor("SendRecommendedData"))
        return 0;
    // Only the length is tested: "20120105" and "2012-1-5" both have 8 characters and pass.
    if (date.Length() != 8) {
        SetStatus(7, "strDate格式错误.");
        return 0;
    }
    auto req = MakeRequest<CKS_CPCLDayRecommendedData>(this);
    if (!req)
        return 0;
    // atol: the digits before the first non-digit ("2012-1-5" asks for 2012).
    req->date = static_cast<uint32_t>(std::strtol(date.c_str(), nullptr, 10));
    const std::size_t n = req->Body().size();
    return QueueChecked("SendRecommendedData", std::move(req), n);
}

int CKSSocket::SendChartLSSYData()
{
    if (!ReadyFor("SendChartLSSYData"))
        return 0;
    auto req = MakeRequest<CKS_ChartLSSYData>(this);
    if (!req)
        return 0;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendChartLSSYData", std::move(req), n);
}

int CKSSocket::SendTzzhInfoData()
{
    if (!ReadyFor("SendTzzhInfoData"))
        return 0;
    auto req = MakeRequest<CKS_TzzhInfoData>(this);
    if (!req)
        return 0;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendTzzhInfoData", std::move(req), n);
}

int CKSSocket::SendStockRecommendedData(const AnsiString& code)
{
    if (!ReadyFor("SendStockRecommendedData"))
        return 0;
    // Refused before the object is made, so no sequence number is used up.
    if (code.IsEmpty()) {
        SetStatus(7, "stockcode格式错误.");
        return 0;
    }
    auto req = MakeRequest<CKS_StockRecommendedData>(this);
    if (!req)
        return 0;
    req->code = code;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendStockRecommendedData", std::move(req), n);
}

int CKSSocket::SendSearchData(const AnsiString& keyword, int newsClass)
{
    if (!ReadyFor("SendSearchData"))
        return 0;
    // Only a keyword of length 0 is refused here; one made of spaces goes on.
    if (keyword.IsEmpty()) {
        SetStatus(7, "搜索关键字格式错误.");
        return 0;
    }
    auto req = MakeRequest<CKS_SDDSearchNewsData>(this);
    if (!req)
        return 0;
    req->newsClass = newsClass;
    req->keyword = keyword;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendSearchData", std::move(req), n);
}

int CKSSocket::SendTzzhHisDateInfoData()
{
    if (!ReadyFor("SendTzzhHisDateInfoData"))
        return 0;
    auto req = MakeRequest<CKS_TzzhHisDateInfoData>(this);
    if (!req)
        return 0;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendTzzhHisDateInfoData", std::move(req), n);
}

int CKSSocket::SendTzzhHisInfoData(uint32_t date)
{
    if (!ReadyFor("SendTzzhHisInfoData"))
        return 0;
    auto req = MakeRequest<CKS_TzzhHisInfoData>(this);
    if (!req)
        return 0;
    // Stored as given, with zero not treated specially here.
    req->date = date;
    const std::size_t n = req->Body().size();
    return QueueChecked("SendTzzhHisInfoData", std::move(req), n);
}
