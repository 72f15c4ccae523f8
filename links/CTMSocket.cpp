/*
 * Runs the quote link from login to liveness check. A new connection clears the old state and
 * queues a login; an accepted login asks for the code table and for data files whose versions
 * differ, while Tick repeats the clock request and watches for silence. The pending list owns the
 * request objects; clockRequest, quoteRequest and the carriers held by CData objects are plain
 * pointers into it, so they have to be dropped when the list is emptied. Replies are parsed on the
 * worker, and callers on other threads meet it under m_Lock.
 */
#include "links/CTMSocket.h"

#include <algorithm>
#include <cstring>

#include "foundation/ReadStatus.h"
#include "links/RequestAlloc.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "platform/Clock.h"

namespace {

constexpr uint32_t kClientVersion = 20100610;
constexpr uint16_t kClientConstant = 10;
constexpr uint8_t kClientByte = 10;
// The type from which the login carries the edition number.
constexpr uint16_t kFirstTypeWithEdition = 21015;

}  // namespace

// ---- CTM_LoginData ----

CTM_LoginData::CTM_LoginData(
    CTMSocket* owner, uint16_t type, const AnsiString& user, const AnsiString& password, uint32_t edition)
    : m_Owner(owner), m_Type(type), m_User(user), m_Password(password), m_Edition(edition)
{
    codec = 3;
    state = kReqToSend;
}

// Three fields of eight characters make exactly the 24 bytes that WriteBody copies without a
// length prefix; a shorter text would make that copy read past its end.
std::string CTM_LoginData::MachineId() { return AnsiString::Format("%08X%8s%08X", 0u, "20120301", 0u).str(); }

void CTM_LoginData::WriteBody(
    CBuffer& out, uint16_t type, const AnsiString& user, const AnsiString& password, uint32_t edition)
{
    out.WriteString(user);
    out.WriteString(password);
    out.WriteDWord(kClientVersion);
    out.WriteWord(kClientConstant);
    const std::string id = MachineId();
    out.Write(id.data(), 24);
    out.WriteDWord(0);
    out.WriteByte(kClientByte);
    if (type >= kFirstTypeWithEdition)
        out.WriteDWord(edition);
}

int CTM_LoginData::BodySize(const AnsiString& user, const AnsiString& password)
{
    // Counts the edition for every type, so it is an upper bound for types below 21015. Empty
    // texts give 43 bytes; a user of 6 and a password of 8 bytes give 57.
    return 2 + user.Length() + 2 + password.Length() + 4 + 2 + 24 + 4 + 1 + 4;
}

int CTM_LoginData::BuildRequest(CBuffer& out)
{
    WriteHeader(out, m_Type);
    WriteBody(out, m_Type, m_User, m_Password, m_Edition);
    // Comes after the body, because the length field is computed from the bytes written so far.
    FinishFrame(out);
    state = kReqWaiting;
    return static_cast<int>(out.Used());
}

int CTM_LoginData::ParseReply(CBuffer& frame)
{
    int used = CSockData::ParseReply(frame);
    // Whatever the body holds, the login is over.
    state = kReqDone;
    const uint8_t result = frame.ReadByte();
    AnsiString message;
    AnsiString second;
    used += 1 + frame.ReadString(message);
    used += frame.ReadString(second);
    if (result != 0) {
        // A refusal is not read beyond its two texts. The byte is taken as signed, so 255 is
        // reported as -1.
        m_Owner->OnLoginRefused(static_cast<int8_t>(result), message);
        return used;
    }
    const uint32_t date = frame.ReadDWord();
    const uint32_t time = frame.ReadDWord();
    // Takes effect at once: if the body breaks off further on, the date and time stay stored, but
    // the login is not accepted.
    m_Owner->StoreTradeTime(date, time);
    frame.ReadDWord();
    // Dividends, fundamentals and block-file versions, then a number.
    uint32_t versions[4];
    for (uint32_t& v : versions)
        v = frame.ReadDWord();
    for (int i = 0; i < 3; ++i)
        frame.ReadDWord();
    const uint32_t block1 = frame.ReadDWord();
    // Both blocks are passed over by their own length. The second has an extra word in front of
    // it, present only when its length is not 0.
    frame.Skip(block1);
    const uint32_t block2 = frame.ReadDWord();
    if (block2 > 0) {
        frame.ReadWord();
        frame.Skip(block2);
    }
    frame.ReadDWord();
    frame.ReadDWord();
    // Must precede OnLoginAccepted, which compares these versions with the local files through
    // RequestChangedFiles.
    m_Owner->StoreFileVersions(versions[0], versions[1], versions[2], versions[3]);
    m_Owner->OnLoginAccepted();
    return static_cast<int>(frame.Cursor());
}

// ---- CDS_ClockData ----

int CDS_ClockData::BuildRequest(CBuffer& out)
{
    // In this state SendRequest builds the object again each time it is queued, and the purge
    // leaves it alone, so one object and one sequence number serve all clock requests of a
    // connection.
    state = kReqPersistent;
    return WriteHeader(out, kMsgClock);
}

int CDS_ClockData::ParseReply(CBuffer& frame)
{
    CSockData::ParseReply(frame);
    frame.ReadDWord();
    frame.ReadDWord();
    const uint32_t date = frame.ReadDWord();
    const uint32_t time = frame.ReadDWord();
    m_Owner->StoreTradeTime(date, time);
    state = kReqPersistent;
    return 32;
}

// ---- CDS_KickOutData ----

int CDS_KickOutData::ParseReply(CBuffer& frame)
{
    CSockData::ParseReply(frame);
    m_Owner->OnKickOut(frame.ReadByte());
    return 17;
}

// The body is ignored; the arrival of the reply is enough to finish the request and let Dispatch
// purge it.
int CTM_GetData::ParseReply(CBuffer& frame)
{
    const int used = CSockData::ParseReply(frame);
    state = kReqDone;
    return used;
}

// ---- CTMSocket ----

CTMSocket::CTMSocket(CGlobalVar& model) : m_Model(model), stamp(GetTickCount64()) { }

CTMSocket::~CTMSocket()
{
    // Stops the worker first, since the list may be emptied from another thread only while the
    // worker is not running.
    Stop();
    // The carriers detach from their objects while this is still a CTMSocket.
    DeleteAll();
}

void CTMSocket::DeleteAll()
{
    // Held across both steps, so that no other thread can find a pointer to an object already
    // deleted. The base takes the same lock again inside.
    TCriticalSectionHolder hold(m_Lock);
    clockRequest = nullptr;
    quoteRequest = nullptr;
    CMySocket::DeleteAll();
}

// Reads leading digits up to the first other character: "600036" gives 600036, "000001" gives 1,
// and an empty text or one starting with a letter gives 0. There is no overflow check; long digit
// strings wrap at 32 bits.
uint32_t CTMSocket::CodeToGoodsId(const AnsiString& code)
{
    uint32_t id = 0;
    for (const char* p = code.c_str(); *p >= '0' && *p <= '9'; ++p)
        id = id * 10u + static_cast<uint32_t>(*p - '0');
    return id;
}

// Replaces the whole subscription: the fixed ids come first, then the given codes. The first call
// creates the request and later calls reuse it. The result 1 means that memory sufficed, not that
// a frame went out, as the results of AddRequest and QueueAgain are not looked at.
int CTMSocket::SubscribeQuotes(const std::vector<AnsiString>& codes)
{
    try {
        std::vector<uint32_t> ids(
            std::begin(CDS_ValueData::kAlwaysSubscribed), std::end(CDS_ValueData::kAlwaysSubscribed));
        for (const AnsiString& code : codes)
            ids.push_back(CodeToGoodsId(code));
        TCriticalSectionHolder hold(m_Lock);
        if (!quoteRequest) {
            auto req = MakeLinkRequest<CDS_ValueData>(this, m_Model);
            quoteRequest = req.get();
            quoteRequest->SetIds(std::move(ids));
            quoteRequest->state = kReqToSend;
            AddRequest(std::move(req));
            return 1;
        }
        quoteRequest->SetIds(std::move(ids));
        quoteRequest->state = kReqToSend;
        QueueAgain(quoteRequest);
        return 1;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

int CTMSocket::OutOfMemory()
{
    try {
        SetStatus(3, "连接内存错.");
    } catch (const std::bad_alloc&) {
        // Not even the text could be made; the result still tells.
    }
    return 0;
}

CDS_ValueData* CTMSocket::GetQuoteRequest() const
{
    // The lock covers reading the pointer only; the object itself lives until the pending list is
    // emptied.
    TCriticalSectionHolder hold(m_Lock);
    return quoteRequest;
}

// Builds the body into a local buffer under the goods' lock, then releases that lock before taking
// the link's, so the two are not held together here. A data object keeps one carrier: it is
// created on the first request and filled again on later ones.
void CTMSocket::QueueRequest(CData& data)
{
    uint8_t bytes[CDS_DataData::kMaxBody];
    int length;
    if (data.m_pGoods) {
        // The object's bars change under this lock on the worker.
        TCriticalSectionHolder holdGoods(data.m_pGoods->m_Lock);
        length = data.BuildRequest(bytes);
    } else {
        length = data.BuildRequest(bytes);
    }
    TCriticalSectionHolder hold(m_Lock);
    CDS_DataData* carrier = data.m_pCarrier;
    if (!carrier) {
        auto made = std::make_unique<CDS_DataData>(this);
        carrier = made.get();
        carrier->request = &data;
        carrier->Prepare(data.m_nTypeWord, bytes, length);
        carrier->state = kReqToSend;
        data.m_pCarrier = carrier;
        AddRequest(std::move(made));
        return;
    }
    carrier->request = &data;
    carrier->Prepare(data.m_nTypeWord, bytes, length);
    carrier->state = kReqToSend;
    QueueAgain(carrier);
}

void CTMSocket::QueueCancel(CData& data)
{
    TCriticalSectionHolder hold(m_Lock);
    CDS_DataData* carrier = data.m_pCarrier;
    if (!carrier)
        return;
    // Both directions are cut under the lock, so a late reply no longer leads to data. The carrier
    // is not deleted here, as that is left to the worker; it stays listed in the acknowledgement
    // state.
    carrier->request = nullptr;
    data.m_pCarrier = nullptr;
    carrier->state = kReqAckDue;
    QueueAgain(carrier);
}

int CTMSocket::Login(uint16_t type)
{
    try {
        AnsiString u, p;
        int e;
        {
            TCriticalSectionHolder hold(m_Lock);
            u = user;
            p = password;
            e = edition;
        }
        if (CTM_LoginData::BodySize(u, p) > CTM_LoginData::kMaxBody) {
            // One RSA block is all the server reads; a longer body cannot be sent.
            SetStatus(1, "用户名或密码过长.");
            return 0;
        }
        AddRequest(MakeLinkRequest<CTM_LoginData>(this, type, u, p, static_cast<uint32_t>(e)));
        return 1;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

// Creates the clock object on the first call of a connection and queues the same one afterwards.
// Returns 0 only when memory is refused, which Tick passes on.
int CTMSocket::SendClock()
{
    try {
        if (!clockRequest) {
            auto req = MakeLinkRequest<CDS_ClockData>(this);
            clockRequest = req.get();
            clockRequest->state = kReqPersistent;
            AddRequest(std::move(req));
            return 1;
        }
        clockRequest->state = kReqPersistent;
        QueueAgain(clockRequest);
        return 1;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

int CTMSocket::RequestCodeTable()
{
    // A table that is already loaded is kept, so a repeated login does not fetch it again.
    if (CodeTableReady.load() == 1)
        return 1;
    try {
        auto req = MakeLinkRequest<CDS_GoodsInfoData>(this, m_Model);
        ++m_CodeTableRequests;
        AddRequest(std::move(req));
        return 1;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

int CTMSocket::GetData()
{
    try {
        auto req = MakeLinkRequest<CTM_GetData>();
        req->state = kReqToSend;
        AddRequest(std::move(req));
        return 1;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

void CTMSocket::StoreTradeTime(uint32_t date, uint32_t time)
{
    m_TradeDate = date;
    m_TradeTime = time;
    m_Model.TradeDate = date;
    m_Model.TradeTime = time;
}

void CTMSocket::StoreFileVersions(uint32_t fhspDate, uint32_t fhspTime, uint32_t jbmDate, uint32_t jbmTime)
{
    m_FileVersions = {fhspDate, fhspTime, jbmDate, jbmTime};
}

void CTMSocket::OnLoginAccepted()
{
    loggedIn = 1;
    RequestCodeTable();
    Post(21015, " 登录并检查用户信息成功...");
    RequestChangedFiles();
}

// Compares for difference, not for age: local (5, 30) against a server's (5, 31) or (5, 29) queues
// a request, equal pairs do not. The local version goes along in the request. Returns 0 to 2.
int CTMSocket::RequestChangedFiles()
{
    int queued = 0;
    const CFHSPAll& fhsp = m_Model.GetFHSPAll();
    const uint32_t fhspDate = fhsp.GetDate();
    const uint32_t fhspTime = fhsp.GetTime();
    if (fhspDate != m_FileVersions[0] || fhspTime != m_FileVersions[1]) {
        AddRequest(std::make_unique<CDS_FHSPData>(this, m_Model, CDS_FHSPData::kDividends, fhspDate, fhspTime));
        ++queued;
    }
    const CJBMAll& jbm = m_Model.GetJBMAll();
    const uint32_t jbmDate = jbm.GetDate();
    const uint32_t jbmTime = jbm.GetTime();
    if (jbmDate != m_FileVersions[2] || jbmTime != m_FileVersions[3]) {
        AddRequest(std::make_unique<CDS_FHSPData>(this, m_Model, CDS_FHSPData::kFundamentals, jbmDate, jbmTime));
        ++queued;
    }
    return queued;
}

void CTMSocket::OnLoginRefused(int result, const AnsiString& message)
{
    Post(121015, AnsiString::Format("%d,%s", result, message.c_str()));
}

void CTMSocket::OnKickOut(uint8_t flag)
{
    if (flag == 0)
        return;
    ConsoleLine(AnsiString::Format("%d,收到CDS_KickOutData", int{flag}));
    loggedIn = 0;
    Post(20101, "您已在其它电脑登录(所有连接已关闭)......");
}

// The base call moves the proxy state, so the steps depend on the state before and after it.
// Without a proxy the reset and the login happen in one call. With one, idle to connected resets
// and through to idle logs in; the second step does not empty the list, so a clock queued in
// between survives.
int CTMSocket::OnConnected(int flag)
{
    const int before = proxyState.load();
    CMySocket::OnConnected(1);
    const int after = proxyState.load();
    if (!ProxyEnabled() || (before == kProxyIdle && after == kProxyConnected)) {
        // A new connection: nothing of the last one is answered any more.
        loggedIn = 0;
        stamp = GetTickCount64();
        // Starts the silence limit afresh; with the tick of the previous connection the next Tick
        // could report a timeout at once.
        TouchLastFrame();
        DeleteAll();
    }
    if (!ProxyEnabled() || (before == kProxyThrough && after == kProxyIdle))
        return Login(kMsgLogin);
    // The TCP connection to the proxy is made. SOCKS5 queues a clock first; it
    // waits in the out buffer until the proxy is through. The login is queued
    // once, when the proxy is through.
    if (flag == 0)
        return SendClock();
    return 1;
}

void CTMSocket::RetryGoodsSave()
{
    // Only the first call sets the deadline; further calls while a save is due do not extend it.
    if (!m_SaveDue.load())
        m_SaveGiveUp = GetTickCount64() + kGoodsSaveLimitMs;
    m_SaveDue = true;
}

void CTMSocket::SaveGoodsWhenFree(uint64_t now)
{
    // Tried before the deadline is checked, so even a late tick makes one more attempt before
    // giving up.
    if (m_Model.TrySaveGoodsFiles()) {
        m_SaveDue = false;
        return;
    }
    if (now < m_SaveGiveUp)
        return;
    m_SaveDue = false;
    ConsoleLine("股票文件正被占用, 本次保存已跳过");
}

int CTMSocket::Tick()
{
    // Stands before the connection check, so a waiting save goes on while the link is down.
    if (m_SaveDue.load())
        SaveGoodsWhenFree(GetTickCount64());
    if (connected.load() == 0) {
        loggedIn = 0;
        // Only the pointers are dropped here, so the next clock or subscription creates a new
        // object; the old ones stay in the list until DeleteAll.
        TCriticalSectionHolder hold(m_Lock);
        clockRequest = nullptr;
        quoteRequest = nullptr;
        return 1;
    }
    const uint64_t now = GetTickCount64();
    if (now - stamp >= kClockIntervalMs) {
        if (!SendClock())
            return 0;
        // Moved only after SendClock succeeded, so a refused request remains due.
        stamp = now;
    }
    // Any well-formed frame resets this time, so on a quiet market the clock replies keep the link
    // alive.
    if (now - LastFrameTick() >= kLivenessLimitMs) {
        Post(2, "超时.未收到服务器应答.......");
        return 0;
    }
    ServicePending();
    return 1;
}

uint32_t CTMSocket::MsUntilTick(uint64_t now)
{
    // Wake exactly when the clock request or the liveness limit falls due.
    const uint64_t clockDue = stamp + kClockIntervalMs;
    const uint64_t liveDue = LastFrameTick() + kLivenessLimitMs;
    const uint64_t due = std::min(clockDue, liveDue);
    // Checked before the subtraction, which would wrap to a huge wait if the due time had passed.
    // Otherwise the nearer time counts, capped at the tick interval: with the clock due in 300 ms
    // and the limit in 5000, the wait is at most 300.
    if (due <= now)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(due - now, kTickIntervalMs));
}

void CTMSocket::Dispatch(CBuffer& frame)
{
    const FrameHeader h = ReadFrameHeader(frame.GetBuffer());
    if (h.type == kMsgKickOut) {
        ConsoleLine("=======KickOut========");
        // A temporary object parses the push, so it takes effect even if no pending request has
        // its sequence number.
        CDS_KickOutData push(this);
        // A push without its flag changes nothing.
        ReadGuarded([&] { push.ParseReply(frame); });
        // The pending object reads the frame from its start again.
        CBuffer again;
        again.readMode = 1;
        again.Write(frame.GetBuffer(), static_cast<int>(frame.Used()));
        CMySocket::Dispatch(again);
        return;
    }
    CMySocket::Dispatch(frame);
}
