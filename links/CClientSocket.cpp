#include "links/CClientSocket.h"

#include <algorithm>
#include <cerrno>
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

}  // namespace

CClientSocket::CClientSocket()
{
    // The socket buffers keep their block: a block given back to the system
    // at every frame costs more than the frame itself.
    recvBuffer.Reserve(8192, true);
    outBuffer.Reserve(8192, true);
}

CClientSocket::~CClientSocket() { Stop(); }

void CClientSocket::LoadProxySettings() { SetProxySettings(ReadProxySettings()); }

ProxySettings CClientSocket::ReadProxySettings()
{
    ProxySettings s;
    s.proxyEnabled = ReadConf(ConfDat::proxy);
    if (s.proxyEnabled) {
        s.proxyAddress = ReadConf(ConfDat::proxyAddress);
        s.proxyPort = static_cast<uint16_t>(ReadConf(ConfDat::proxyPort));
        s.proxyUser = ReadConf(ConfDat::proxyUser);
        s.proxyPass = ReadConf(ConfDat::proxyPass);
        const int type = ReadConf(ConfDat::proxyType);
        const bool hasUser = !s.proxyUser.IsEmpty();
        switch (type) {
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
    m_Stop.Reset();
    m_Thread = std::thread([this] { WorkerMain(); });
    return 1;
}

void CClientSocket::Stop()
{
    if (m_Thread.joinable()) {
        m_Stop.Set();
        m_Thread.join();
    }
    Close();
    TCriticalSectionHolder hold(m_Lock);
    recvBuffer.Clear();
    outBuffer.Clear();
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
    if (m_PostHook) {
        m_PostHook(msg, wParam, text);
        return;
    }
    PostMessage(ownerWnd.load(), msg, wParam, reinterpret_cast<LPARAM>(NewStrCopy(text)));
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

void CClientSocket::WorkerMain()
{
    m_Connecting = false;
    while (!Stopping()) {
        if (!m_Connecting && connected.load() == 0) {
            if (!Connect()) {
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
            const int r = WaitSocketsUntil(&item, 1, &m_Stop, m_ConnectDeadline);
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
        if (!Tick()) {
            if (!FailAndWait(m_Texts.failTick + GetHost().str()))
                break;
            continue;
        }
        TSocketWaitItem item{&m_Socket, kSocketReadable, 0};
        const uint64_t now = GetTickCount64();
        const int r = WaitSocketsUntil(&item, 1, &m_Stop, now + std::min(MsUntilTick(now), kTickIntervalMs));
        if (r < 0)
            break;
        if (r == 0 || connected.load() == 0)
            continue;
        const int read = OnRead();
        if (read == 2 && *m_Texts.peerClosed) {
            if (!FailAndWait(m_Texts.peerClosed + GetHost().str()))
                break;
        } else if (read == 2) {
            // The peer closed: start again at once, as after any close.
            Close();
            SetStatus(1, "地址:" + GetHost().str() + "已经断开");
        } else if (read == 0 || connected.load() == 0) {
            if (!FailAndWait(" 10秒后自动重新连接...."))
                break;
        }
    }
    Close();
}

bool CClientSocket::FailAndWait(const AnsiString& text)
{
    Close();
    const uint64_t deadline = GetTickCount64() + kReconnectMs;
    Post(1, text);
    return !m_Stop.WaitUntil(deadline);
}

int CClientSocket::Connect()
{
    Close();
    const AnsiString host = GetHost();
    const uint16_t port = m_Port.load();
    {
        TCriticalSectionHolder hold(m_Lock);
        m_ConnProxy = LinkProxySettings();
        proxyState = kProxyIdle;
        proxyStepSent = 0;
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
        const bool known = ResolveIPv4(host.c_str(), &addr);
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
        outBuffer.Clear();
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
    if (m_ReadScratch.empty())
        m_ReadScratch.resize(kReadChunk);
    for (;;) {
        const int n = m_Socket.Recv(m_ReadScratch.data(), m_ReadScratch.size());
        if (n == 0)
            return 2;
        if (n == TSocket::kWouldBlock)
            return 1;
        if (n < 0) {
            connected = 0;
            SetStatus(1, "recv error " + std::to_string(m_Socket.LastError()));
            return 0;
        }
        recvBuffer.Write(m_ReadScratch.data(), n);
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
    std::size_t sent = 0;
    const uint64_t deadline = GetTickCount64() + kSendLimitMs;
    while (sent < request.size()) {
        const int n = m_Socket.Send(request.data() + sent, request.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        int error = m_Socket.LastError();
        if (n == TSocket::kWouldBlock) {
            TSocketWaitItem item{&m_Socket, kSocketWritable, 0};
            if (WaitSocketsUntil(&item, 1, &m_Stop, deadline) > 0)
                continue;
            error = kTimedOut;
        }
        connected = 0;
        SetStatus(1, "proxy send error " + std::to_string(error));
        return -1;
    }
    return static_cast<int>(sent);
}

int CClientSocket::Flush()
{
    if (proxyState.load() != kProxyIdle)
        return SendProxyStep();
    int total = 0;
    const uint64_t deadline = GetTickCount64() + kSendLimitMs;
    while (outBuffer.GetDataSize() > 0) {
        const int n = m_Socket.Send(outBuffer.GetBuffer(), outBuffer.GetDataSize());
        if (n > 0) {
            outBuffer.DeleteHead(static_cast<uint32_t>(n));
            total += n;
            continue;
        }
        int error = m_Socket.LastError();
        if (n == TSocket::kWouldBlock) {
            // Wait for room instead of spinning, within the send limit.
            TSocketWaitItem item{&m_Socket, kSocketWritable, 0};
            if (WaitSocketsUntil(&item, 1, &m_Stop, deadline) > 0)
                continue;
            error = kTimedOut;
        }
        connected = 0;
        SetStatus(1, "send error " + std::to_string(error));
        return -1;
    }
    return total;
}
