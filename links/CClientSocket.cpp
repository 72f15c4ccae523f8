#include "links/CClientSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/ProxyKeys.h"
#include "platform/Clock.h"
#include "platform/Files.h"

namespace {

std::mutex g_ProxyGuard;
ProxySettings g_Proxy;  // guarded by g_ProxyGuard

// Error code reported when a connect or send runs out of time.
constexpr int kTimedOut = ETIMEDOUT;
// Error code reported when the out-queue cannot take a frame.
constexpr int kQueueFull = ENOBUFS;
// Most bytes one write hands the socket, so that the worker holds the send
// lock for one short copy at a time.
constexpr uint32_t kWriteChunk = 262144;

// The errors of a read or write on a connection the server has ended, with
// a reset or with a close its system answered with one.
bool IsPeerEnd(int error) { return error == ECONNRESET || error == EPIPE; }

}  // namespace

CClientSocket::CClientSocket()
{
    // The socket buffers keep their block: a block given back to the system
    // at every frame costs more than the frame itself.
    recvBuffer.Reserve(8192, true);
    outBuffer.Reserve(8192, true);
}

CClientSocket::~CClientSocket()
{
    CheckStoppedBeforeDestruction("CClientSocket");
    Stop();
}

void CClientSocket::CheckStoppedBeforeDestruction(const char* className)
{
    if (!m_Thread.joinable())
        return;
#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)
    std::fprintf(stderr, "%s (%s): destroyed while its worker runs; hold it as StopFirst<...> or Stop it first\n",
        className, m_TypeName);
    std::abort();
#else
    (void)className;
    Stop();
#endif
}

void CClientSocket::LoadProxySettings() { SetProxySettings(ReadProxySettings()); }

ProxySettings CClientSocket::ReadProxySettings()
{
    ProxySettings s;
    const CProxyConf conf = ReadProxyConf();
    s.proxyEnabled = conf.proxy;
    if (s.proxyEnabled) {
        s.proxyAddress = conf.proxyAddress;
        s.proxyPort = static_cast<uint16_t>(conf.proxyPort);
        s.proxyUser = conf.proxyUser;
        s.proxyPass = conf.proxyPass;
        const bool hasUser = !s.proxyUser.IsEmpty();
        switch (conf.proxyType) {
        case 1:
            s.proxyKind = hasUser ? kProxyHttpAuth : kProxyHttp;
            break;
        case 2:
            s.proxyKind = hasUser ? kProxySocks5Auth : kProxySocks5;
            break;
        case 3:
            s.proxyKind = kProxySocks4;
            break;
        case 4:
            s.proxyKind = kProxySocks4A;
            break;
        default:
            s.proxyKind = kProxySocks5;
            break;
        }
    }
    return s;
}

ProxySettings CClientSocket::GetProxySettings()
{
    std::lock_guard<std::mutex> lock(g_ProxyGuard);
    return g_Proxy;
}

void CClientSocket::SetProxySettings(const ProxySettings& settings)
{
    std::lock_guard<std::mutex> lock(g_ProxyGuard);
    g_Proxy = settings;
}

void CClientSocket::SetUserInfo(const AnsiString& u, const AnsiString& p, int e)
{
    LoadProxySettings();
    TCriticalSectionHolder hold(m_Lock);
    user = u;
    password = p;
    edition = e;
}

int CClientSocket::Start(const AnsiString& host, uint16_t port, HWND owner, UINT msg, uint8_t)
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_TextGuard);
        m_Host = host;
    }
    m_Port = port;
    ownerWnd = owner;
    notifyMsg = msg;
    m_StopRequested = false;
    m_SendWakePending = false;
    m_Wake.Reset();
    m_TypeName = typeid(*this).name();
    m_Thread = std::thread([this] { WorkerMain(); });
    return 1;
}

void CClientSocket::Stop()
{
    if (m_Thread.joinable()) {
        m_StopRequested = true;
        m_Wake.Set();
        m_Thread.join();
    }
    Close();
    TCriticalSectionHolder hold(m_Lock);
    recvBuffer.Clear();
    ClearQueue();
}

void CClientSocket::ClearQueue()
{
    outBuffer.Clear();
    m_BytesLeft = false;
    m_ProxyOut.clear();
    m_SendStalled = false;
}

uint32_t CClientSocket::QueuedBytes() const
{
    TCriticalSectionHolder hold(m_Lock);
    return outBuffer.GetDataSize();
}

int CClientSocket::SendFailed(int error)
{
    connected = 0;
    SetStatus(1, "send error " + std::to_string(error));
    return -1;
}

int CClientSocket::QueueFrame(const void* frame, uint32_t n)
{
    if (uint64_t{outBuffer.GetDataSize()} + n > kOutQueueLimit) {
        SendFailed(kQueueFull);
        // The worker gives the connection up at once instead of at its next
        // Tick.
        if (!OnWorker())
            m_Wake.Set();
        return -1;
    }
    outBuffer.Write(frame, static_cast<int>(n));
    if (OnWorker()) {
        // The worker's own requests (login, clock, acknowledgements) go out
        // in the pass that made them; what does not fit waits for room.
        return Flush() < 0 ? -1 : static_cast<int>(n);
    }
    if (m_QueueHolds > 0)
        m_WakeOwed = true;
    else
        WakeForQueued();
    return static_cast<int>(n);
}

void CClientSocket::WakeForQueued()
{
    if (!m_SendWakePending.exchange(true))
        m_Wake.Set();
}

CClientSocket::QueueHold::QueueHold(CClientSocket& link) : m_Link(link)
{
    m_Link.m_Lock.Enter();
    ++m_Link.m_QueueHolds;
}

CClientSocket::QueueHold::~QueueHold()
{
    const bool outermost = --m_Link.m_QueueHolds == 0;
    m_Link.m_Lock.Leave();
    if (outermost && m_Link.m_WakeOwed.exchange(false))
        m_Link.WakeForQueued();
}

void CClientSocket::Close()
{
    TCriticalSectionHolder hold(m_Lock);
    CloseSocket();
}

void CClientSocket::CloseSocket()
{
    m_Socket.Close();
    m_SocketOpen = false;
    connected = 0;
}

AnsiString CClientSocket::GetHost() const
{
    std::lock_guard<std::mutex> lock(m_TextGuard);
    return m_Host;
}

AnsiString CClientSocket::GetStatusText() const
{
    std::lock_guard<std::mutex> lock(m_TextGuard);
    return statusText;
}

void CClientSocket::Post(WPARAM wParam, const AnsiString& text) { PostTo(notifyMsg.load(), wParam, text); }

void CClientSocket::PostTo(UINT msg, WPARAM wParam, const AnsiString& text)
{
    if (m_PostHook.post) {
        m_PostHook.post(msg, wParam, text);
        return;
    }
    // Before the first Start there is no owner and no message id: the loop
    // refuses the post, and a refused message that is not a text message
    // leaves its text with the poster.
    char* copy = NewStrCopy(text);
    if (!PostMessage(ownerWnd.load(), msg, wParam, reinterpret_cast<LPARAM>(copy)) && !IsTextMessage(msg))
        delete[] copy;
}

void CClientSocket::SetStatus(WPARAM wParam, const AnsiString& text)
{
    {
        std::lock_guard<std::mutex> lock(m_TextGuard);
        statusText = text;
    }
    Post(wParam, text);
}

void CClientSocket::ConsoleLine(const AnsiString& text) { PostLogText(text, 7, 0); }

// ---- the worker ----

int CClientSocket::WaitWorker(TSocketWaitItem* items, int count, uint64_t deadline)
{
    if (m_PostHook.idle)
        m_PostHook.idle(m_PassStart);
    const int r = WaitSocketsUntil(items, count, &m_Wake, deadline);
    if (r >= 0 || Stopping())
        return r;
    return kSendsQueued;
}

bool CClientSocket::TakeSendWake()
{
    // Taken before the flag is cleared. A caller that finds the flag still
    // set has its frame in outBuffer already, and the worker writes it next;
    // one that finds it cleared sets a wake-up that nothing takes away. The
    // other order loses one: a caller that set the wake-up between the two
    // steps left the flag set with no wake-up behind it, so no later frame
    // woke the worker.
    m_Wake.Reset();
    if (m_PostHook.takingSendWake)
        m_PostHook.takingSendWake();
    m_SendWakePending = false;
    // Stop sets its flag before the wake-up, so a stop whose wake-up was
    // just taken is seen here.
    return !Stopping();
}

int CClientSocket::WaitWorkerIgnoringSends(TSocketWaitItem* items, int count, uint64_t deadline)
{
    for (;;) {
        const int r = WaitWorker(items, count, deadline);
        if (r != kSendsQueued)
            return r;
        if (!TakeSendWake())
            return -1;
    }
}

void CClientSocket::WorkerMain()
{
    m_WorkerId = std::this_thread::get_id();
    m_Connecting = false;
    m_WriteMetPeerEnd = false;
    while (!Stopping()) {
        m_PassStart = GetTickCount64();
        if (!m_Connecting && connected.load() == 0) {
            // A write met the server's end before any read did: the bytes
            // the server sent before it are still to be read, and the end
            // is the server's close, however the worker came upon it.
            if (m_WriteMetPeerEnd && m_SocketOpen.load()) {
                if (!ReadToPeerEnd())
                    break;
                continue;
            }
            const int made = Connect();
            if (made == kConnectStopped)
                break;
            if (!made) {
                if (!FailAndWait(m_Texts.failConnect + GetHost().str()))
                    break;
            } else if (!m_Connecting && connected.load() == 0) {
                if (!FailAndWait(" 10秒后自动重新连接...."))
                    break;
            }
            continue;
        }
        if (m_Connecting) {
            TSocketWaitItem item{&m_Socket, kSocketWritable, 0};
            const int r = WaitWorkerIgnoringSends(&item, 1, m_ConnectDeadline);
            if (r < 0)
                break;
            const int error = r == 0 ? kTimedOut : m_Socket.FinishConnect();
            if (error) {
                m_Connecting = false;
                if (!FailAndWait("地址:" + GetHost().str() + " connect() error " + std::to_string(error)))
                    break;
                continue;
            }
            m_Connecting = false;
            OnConnect();
            // A connection the session could not start is given up like a
            // lost one, never retried at once in a tight loop.
            if (connected.load() == 0 && !FailAndWait(" 10秒后自动重新连接...."))
                break;
            continue;
        }
        if (!ConnectedPass())
            break;
    }
    Close();
    m_WorkerId = std::thread::id();
}

bool CClientSocket::ConnectedPass()
{
    if (!Tick())
        return FailAndWait(m_Texts.failTick + GetHost().str());
    // Frames queued by callers come with a wake-up; those of a proxy
    // handshake that went through in this pass are left from its writes.
    if (m_BytesLeft || !m_ProxyOut.empty()) {
        TCriticalSectionHolder hold(m_Lock);
        // A failed write leaves connected at 0: the next pass connects again.
        if (Flush() < 0)
            return true;
    }
    const uint64_t tickDue = m_PassStart + std::min(MsUntilTick(m_PassStart), kTickIntervalMs);
    for (;;) {
        // A caller's send may fail while this pass writes under the lock;
        // its wake-up is then taken with the one of the frames written, so
        // the failure is looked at before every wait as well as after.
        if (connected.load() == 0)
            return true;
        const bool writing = !m_ProxyOut.empty() || (proxyState.load() == kProxyIdle && m_BytesLeft);
        uint64_t deadline = tickDue;
        if (m_SendStalled.load())
            deadline = std::min(deadline, m_SendDeadline);
        TSocketWaitItem item{&m_Socket, static_cast<short>(kSocketReadable | (writing ? kSocketWritable : 0)), 0};
        const int r = WaitWorker(&item, 1, deadline);
        if (r == -1)
            return false;
        if (connected.load() == 0)
            return true;  // a caller's send failed meanwhile
        // The wake-up is taken before the frames that brought it are
        // written: those, and any queued while it is taken, go out with the
        // write below; a frame queued after it sets a new one.
        if (r == kSendsQueued && !TakeSendWake())
            return false;
        if (r == kSendsQueued || (item.got & kSocketWritable) ||
            (m_SendStalled.load() && GetTickCount64() >= m_SendDeadline)) {
            TCriticalSectionHolder hold(m_Lock);
            if (Flush() < 0)
                return true;
            // The queue was not written out within the limit: the peer or
            // the proxy does not take it in, as a blocking send would have
            // found.
            if (m_SendStalled.load() && GetTickCount64() >= m_SendDeadline) {
                WriteTimedOut();
                return true;
            }
        }
        if (item.got & (kSocketReadable | kSocketError))
            break;
        if (r == 0 && GetTickCount64() >= tickDue)
            return true;
    }
    const int read = OnRead();
    // A write inside the read (a reply's follow-up request) may have met the
    // server's end first; the read then took what was left before it.
    if (read == 2 || (read == 1 && m_WriteMetPeerEnd))
        return PeerEnded();
    if (read == 0 || connected.load() == 0)
        return FailAndWait(" 10秒后自动重新连接....");
    return true;
}

bool CClientSocket::PeerEnded()
{
    m_WriteMetPeerEnd = false;
    if (*m_Texts.peerClosed)
        return FailAndWait(m_Texts.peerClosed + GetHost().str());
    // Start again at once, as after any close.
    Close();
    OnConnectionLost();
    SetStatus(1, "地址:" + GetHost().str() + "已经断开");
    return true;
}

bool CClientSocket::ReadToPeerEnd()
{
    // The failed write took the reset's error: the read finds the bytes that
    // came before the end, then the end itself.
    if (OnRead() == 0)
        return FailAndWait(" 10秒后自动重新连接....");
    return PeerEnded();
}

bool CClientSocket::FailAndWait(const AnsiString& text)
{
    Close();
    OnConnectionLost();
    const uint64_t deadline = GetTickCount64() + kReconnectMs;
    Post(1, text);
    return WaitWorkerIgnoringSends(nullptr, 0, deadline) == 0;
}

namespace {

// One name lookup, shared by the worker that waits for it and the thread
// that makes it; whichever ends last frees it.
struct NameLookup {
    std::mutex guard;
    bool done = false;   // guarded
    bool found = false;  // guarded
    uint32_t addr = 0;   // guarded
    // The waiting link's wake-up; null once the worker no longer waits, so
    // that a lookup that ends later touches nothing of the link. Guarded.
    TSocketWakeup* wake = nullptr;
};

}  // namespace

int CClientSocket::LookUpName(const AnsiString& name, uint32_t* addr)
{
    if (ParseIPv4(name.c_str(), addr))
        return 1;
    auto lookup = std::make_shared<NameLookup>();
    lookup->wake = &m_Wake;
    std::function<bool(const std::string&, uint32_t*)> resolve = m_PostHook.resolve;
    if (!resolve)
        resolve = [](const std::string& n, uint32_t* a) { return ResolveIPv4(n.c_str(), a); };
    auto run = [lookup, resolve = std::move(resolve), text = name.str()] {
        uint32_t a = 0;
        const bool found = resolve(text, &a);
        std::lock_guard<std::mutex> hold(lookup->guard);
        lookup->done = true;
        lookup->found = found;
        lookup->addr = a;
        if (lookup->wake)
            lookup->wake->Set();
    };
    try {
        std::thread(run).detach();
    } catch (const std::system_error&) {
        // No thread to be had: looked up here, as before.
        run();
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lookup->guard);
            if (lookup->done) {
                // Its wake-up may be left set; the worker's next wait takes
                // it as one for queued frames, which costs one empty pass.
                lookup->wake = nullptr;
                if (lookup->found)
                    *addr = lookup->addr;
                return lookup->found ? 1 : 0;
            }
        }
        const int r = WaitWorker(nullptr, 0, ~uint64_t{0});
        if (r == -1 || (r == kSendsQueued && !TakeSendWake())) {
            std::lock_guard<std::mutex> hold(lookup->guard);
            lookup->wake = nullptr;
            return kConnectStopped;
        }
    }
}

int CClientSocket::Connect()
{
    Close();
    m_WriteMetPeerEnd = false;
    const AnsiString host = GetHost();
    const uint16_t port = m_Port.load();
    {
        TCriticalSectionHolder hold(m_Lock);
        m_ConnProxy = LinkProxySettings();
        proxyState = kProxyIdle;
        proxyStepSent = 0;
        m_ProxyOut.clear();
        m_SendStalled = false;
        if (!m_Socket.Create()) {
            Post(1, " Could not create socket " + std::to_string(m_Socket.LastError()));
            return 0;
        }
        m_SocketOpen = true;
    }
    int r;
    if (!ProxyEnabled()) {
        uint32_t addr = 0;
        if (!ParseIPv4(host.c_str(), &addr)) {
            Close();
            Post(1, "地址:" + host.str() + " connect() error " + std::to_string(EINVAL));
            return 0;
        }
        r = m_Socket.ConnectStart(addr, HostToNet16(port));
    } else {
        uint32_t addr = 0;
        const int found = LookUpName(host, &addr);
        if (found == kConnectStopped) {
            Close();
            return kConnectStopped;
        }
        const bool known = found == 1;
        if (!known && m_ConnProxy.proxyKind == kProxySocks4) {
            Close();
            Post(1, "SOCK4代理不支持域名");
            return 0;
        }
        uint32_t proxyAddr = 0;
        if (!ParseIPv4(m_ConnProxy.proxyAddress.c_str(), &proxyAddr)) {
            Close();
            Post(1, "连接代理服务器失败");
            return 0;
        }
        {
            TCriticalSectionHolder hold(m_Lock);
            m_Target.addr = known ? addr : 0;
            m_Target.host = host;
            m_Target.port = port;
        }
        r = m_Socket.ConnectStart(proxyAddr, HostToNet16(m_ConnProxy.proxyPort));
        if (r < 0) {
            Close();
            Post(1, "连接代理服务器失败");
            return 0;
        }
    }
    if (r < 0) {
        const int error = m_Socket.LastError();
        Close();
        Post(1, "地址:" + host.str() + " connect() error " + std::to_string(error));
        return 0;
    }
    if (r == 1) {
        m_Connecting = true;
        m_ConnectDeadline = GetTickCount64() + kConnectLimitMs;
    } else {
        OnConnect();
    }
    return 1;
}

void CClientSocket::OnConnect()
{
    {
        TCriticalSectionHolder hold(m_Lock);
        recvBuffer.Clear();
        ClearQueue();
    }
    const bool socks5 =
        ProxyEnabled() && (m_ConnProxy.proxyKind == kProxySocks5 || m_ConnProxy.proxyKind == kProxySocks5Auth);
    // Connected before the session queues its first request, so that a send
    // failing inside OnConnected is not overwritten afterwards.
    connected = 1;
    const int result = OnConnected(socks5 ? 0 : 1);
    if (!result)
        connected = 0;
    if (result) {
        // With a proxy the first handshake request goes out now, whatever the
        // session queued; its frames wait in outBuffer until the proxy is through.
        if (proxyState.load() != kProxyIdle) {
            TCriticalSectionHolder hold(m_Lock);
            if (SendProxyStep() < 0)
                return;
        }
        SetStatus(0, "开始连接...");
    } else {
        SetStatus(1, "地址:" + GetHost().str() + "连接失败，继续连接...");
    }
}

int CClientSocket::OnConnected(int flag)
{
    if (flag == 0 || !ProxyEnabled())
        return 1;
    if (proxyState.load() == kProxyIdle) {
        Post(0, "连接代理服务器成功!");
        TCriticalSectionHolder hold(m_Lock);
        proxyState = kProxyConnected;
    } else if (proxyState.load() == kProxyThrough) {
        {
            TCriticalSectionHolder hold(m_Lock);
            proxyState = kProxyIdle;
        }
        ConsoleLine(m_Texts.proxyCheckLine);
    }
    return 1;
}

int CClientSocket::OnRead()
{
    if (!m_ReadScratch)
        m_ReadScratch = std::make_unique_for_overwrite<uint8_t[]>(kReadChunk);
    for (;;) {
        const int n = m_Socket.Recv(m_ReadScratch.get(), kReadChunk);
        if (n == 0)
            return 2;
        if (n == TSocket::kWouldBlock)
            return 1;
        if (n < 0) {
            // A reset ends the connection as the server's close does; the
            // user is told the same, and the link goes on the same way.
            if (IsPeerEnd(m_Socket.LastError()))
                return 2;
            connected = 0;
            SetStatus(1, "recv error " + std::to_string(m_Socket.LastError()));
            return 0;
        }
        recvBuffer.Write(m_ReadScratch.get(), n);
        // Every chunk is handled before the next read, so bytes that came
        // before a close are never lost to it.
        const int handled = proxyState.load() != kProxyIdle ? OnProxyReply() : ParseReceived();
        if (!handled) {
            connected = 0;
            return 0;
        }
        if (Stopping())
            return 1;
    }
}

int CClientSocket::OnProxyReply()
{
    while (proxyState.load() != kProxyIdle) {
        const ProxyReplyResult r =
            ReadProxyReply(m_ConnProxy.proxyKind, proxyState.load(), recvBuffer.GetBuffer(), recvBuffer.GetDataSize());
        if (r.verdict == ProxyVerdict::Incomplete)
            return 1;
        recvBuffer.DeleteHead(static_cast<uint32_t>(r.consumed));
        if (!r.text.IsEmpty())
            Post(r.wParam == 3 ? m_Texts.proxyProgressWParam : static_cast<WPARAM>(r.wParam), r.text);
        switch (r.verdict) {
        case ProxyVerdict::Incomplete:
        case ProxyVerdict::Ignored:
            break;
        case ProxyVerdict::NextStep: {
            TCriticalSectionHolder hold(m_Lock);
            proxyState = r.nextState;
            if (SendProxyStep() < 0)
                return 0;
            break;
        }
        case ProxyVerdict::Through: {
            TCriticalSectionHolder hold(m_Lock);
            proxyState = kProxyThrough;
        }
            OnConnected(1);
            // What followed the reply in the same read is the server's.
            if (recvBuffer.GetDataSize() > 0)
                return ParseReceived();
            return 1;
        case ProxyVerdict::Failed:
            connected = 0;
            return 0;
        }
    }
    return 1;
}

int CClientSocket::SendProxyStep()
{
    const int state = proxyState.load();
    if (proxyStepSent == state)
        return 0;
    proxyStepSent = state;
    std::string request;
    if (!BuildProxyRequest(m_ConnProxy, m_Target, state, &request)) {
        connected = 0;
        SetStatus(1, "proxy send error 0");
        return -1;
    }
    if (m_ConnProxy.proxyKind == kProxyHttpAuth)
        ConsoleLine(m_Texts.proxyAuthEcho + request);
    m_ProxyOut += request;
    return WriteProxyRequest();
}

int CClientSocket::WriteProxyRequest()
{
    int written = 0;
    while (!m_ProxyOut.empty()) {
        const int n = m_Socket.Send(m_ProxyOut.data(), m_ProxyOut.size());
        if (n == TSocket::kWouldBlock)
            break;
        if (n < 0) {
            connected = 0;
            SetStatus(1, "proxy send error " + std::to_string(m_Socket.LastError()));
            return -1;
        }
        m_ProxyOut.erase(0, static_cast<std::size_t>(n));
        written += n;
    }
    NoteWrite(!m_ProxyOut.empty());
    return written;
}

void CClientSocket::NoteWrite(bool bytesLeft)
{
    if (!bytesLeft) {
        m_SendStalled = false;
        return;
    }
    // A peer that takes a little now and then does not keep a connection
    // alive whose queue it never takes in. The deadline is fixed before the
    // flag is seen.
    if (!m_SendStalled.load()) {
        m_SendDeadline = GetTickCount64() + kSendLimitMs;
        m_SendStalled = true;
    }
}

void CClientSocket::WriteTimedOut()
{
    const bool proxy = !m_ProxyOut.empty();
    m_SendStalled = false;
    connected = 0;
    SetStatus(1, (proxy ? "proxy send error " : "send error ") + std::to_string(kTimedOut));
}

int CClientSocket::Flush()
{
    m_BytesLeft = outBuffer.GetDataSize() > 0;
    // A closed socket takes nothing, the proxy's request included: what is
    // queued waits for the next connection, which starts it afresh.
    if (!m_SocketOpen.load())
        return 0;
    // While a handshake runs, its request is the only thing the proxy may
    // see; the frames wait behind it.
    if (!m_ProxyOut.empty())
        return WriteProxyRequest();
    if (proxyState.load() != kProxyIdle)
        return SendProxyStep();
    if (connected.load() == 0)
        return 0;
    int total = 0;
    while (outBuffer.GetDataSize() > 0) {
        const int n = m_Socket.Send(outBuffer.GetBuffer(), outBuffer.GetDataSize());
        if (n == TSocket::kWouldBlock)
            break;
        if (n < 0) {
            m_SendStalled = false;
            const int error = m_Socket.LastError();
            m_WriteMetPeerEnd = IsPeerEnd(error);
            return SendFailed(error);
        }
        outBuffer.DeleteHead(static_cast<uint32_t>(n));
        total += n;
    }
    m_BytesLeft = outBuffer.GetDataSize() > 0;
    NoteWrite(m_BytesLeft);
    return total;
}
