#include "links/CKSSocket.h"

#include "libs/qnet/CNetHelper.h"
#include "links/Ksvar.h"
#include "platform/Clock.h"

namespace {

constexpr uint16_t kMsgLogin = 3001;
constexpr uint16_t kMsgGetData = 16400;

uint64_t NowSeconds() { return GetTickCount64() / 1000; }

char* C(uint8_t* p) { return reinterpret_cast<char*>(p); }

}  // namespace

// ---- CKS_LoginData ----

CKS_LoginData::CKS_LoginData(CKSSocket* s, int16_t t, const AnsiString& u, const AnsiString& p)
    : socket(s), user(u), password(p), type(t)
{
}

std::size_t CKS_LoginData::BodySize(const AnsiString& u, const AnsiString& p)
{
    return 4 + 2 + static_cast<std::size_t>(u.Length()) + 2 + static_cast<std::size_t>(p.Length());
}

int CKS_LoginData::BuildRequest(std::vector<uint8_t>& out)
{
    const std::size_t n = BodySize(user, password);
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
    const uint16_t highest = edition > 0 ? 101 : 100;
    if (header.version > highest) {
        socket->OnLoginReply(header.version, false, 0, {});
        state = kKSDone;
        return static_cast<int>(kKSHeaderSize);
    }
    if (header.version > 100)
        r.U32();
    const uint8_t result = r.U8();
    const AnsiString message = r.Text(2);
    r.U32();
    socket->OnLoginReply(header.version, !r.ok(), result, message);
    state = kKSDone;
    return static_cast<int>(size - r.Remaining());
}

// ---- CKS_AliveData ----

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
    return 20;
}

int CKS_AliveData::BuildRequest(std::vector<uint8_t>& out)
{
    uint8_t body[8];
    CNetHelper::N_Int2Mem(C(body), &value1, 4);
    CNetHelper::N_Int2Mem(C(body) + 4, &value2, 4);
    state = kKSDone;
    return static_cast<int>(AppendKSPlainFrame(out, header, kKSTypeAlive, body, sizeof body));
}

// ---- CKS_GetData ----

int CKS_GetData::BuildRequest(std::vector<uint8_t>& out)
{
    uint8_t body[6] = {};
    const uint32_t edition = static_cast<uint32_t>(socket->Store().m_nEdition.load());
    CNetHelper::N_Int2Mem(C(body), &edition, 4);
    state = kKSSent;
    // Plain although it is a request: the data centre reads it before any
    // envelope.
    return static_cast<int>(AppendKSPlainFrame(out, header, kMsgGetData, body, sizeof body));
}

int CKS_GetData::ParseReply(const uint8_t* frame, std::size_t size)
{
    CKSSockData::ParseReply(frame, size);
    state = kKSDone;
    return static_cast<int>(kKSHeaderSize);
}

// ---- CKSSocket ----

CKSSocket::CKSSocket(CKSVar* store) : m_Store(store ? store : &KSVar) { Restamp(); }

CKSSocket::~CKSSocket() { Stop(); }

void CKSSocket::Restamp() { loginStamp = NowSeconds(); }

int CKSSocket::GetData()
{
    auto req = std::make_unique<CKS_GetData>(this);
    req->state = kKSToBuild;
    AddRequest(std::move(req));
    return 1;
}

int CKSSocket::Login(int16_t type)
{
    AnsiString u, p;
    GetAccount(&u, &p);
    // One RSA block carries the whole body; a longer account could never be
    // sent, so it is refused here instead of waiting for an answer forever.
    if (CKS_LoginData::BodySize(u, p) > kKSMaxEnvelopeBody) {
        SetStatus(3, "用户名或密码过长.");
        return 0;
    }
    auto req = std::make_unique<CKS_LoginData>(this, type, u, p);
    req->state = kKSToBuild;
    AddRequest(std::move(req));
    return 1;
}

int CKSSocket::OnConnected(int flag)
{
    const int before = proxyState.load();
    CKSClientSocket::OnConnected(1);
    const int after = proxyState.load();
    if (!ProxyEnabled() || (before == kProxyIdle && after == kProxyConnected)) {
        // A new connection: nothing asked on the last one is answered now.
        loggedIn = 0;
        Restamp();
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
    if (loggedIn.load() == 0 && NowSeconds() - loginStamp.load() > kLoginLimitSeconds) {
        loggedIn = 0;
        return 0;
    }
    return 1;
}

void CKSSocket::Dispatch(const uint8_t* frame, std::size_t size)
{
    Restamp();
    KSHeader h;
    ReadKSHeader(h, frame, size);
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
    const int32_t edition = m_Store->m_nEdition.load();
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
        SetStatus(3001, AnsiString::Format("%d%s", int{result}, message.c_str()));
        return;
    }
    loggedIn = 0;
    if (message.Pos("系统出错") > 0) {
        ConsoleLine("msg=" + message);
        SetStatus(8, message);
        return;
    }
    SetStatus(3, "(登录错误)" + message);
    // The same account logs in again on a new connection.
    connected = 0;
    SetStatus(1, "地址:" + GetHost().str() + "已经断开");
}
