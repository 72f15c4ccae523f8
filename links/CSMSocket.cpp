/*
 * Asks a load-balancing server for quote server addresses and keeps the answer in one process-wide
 * list behind its own mutex. StartLogin empties the pending list and queues the login request; its
 * reply, parsed on the worker, goes to OnServerList, which replaces the list and queues the speed
 * test, whose two numbers end in OnSpeed. Both request objects belong to the pending list and
 * reach the socket through a plain owner pointer.
 */
#include "links/CSMSocket.h"

#include "platform/Clock.h"

namespace {

std::mutex g_ServerGuard;
std::vector<SServerInfo> g_Servers;  // guarded by g_ServerGuard

}  // namespace

std::vector<SServerInfo> GetServerList()
{
    // Returns a copy made under the guard, so a caller can walk it while the worker replaces the
    // list.
    std::lock_guard<std::mutex> lock(g_ServerGuard);
    return g_Servers;
}

void ClearServerList()
{
    std::lock_guard<std::mutex> lock(g_ServerGuard);
    g_Servers.clear();
}

int CSM_LoginData::BuildRequest(CBuffer& out)
{
    state = kReqWaiting;
    return WriteHeader(out, kMsgLbLogin);
}

int CSM_LoginData::ParseReply(CBuffer& frame)
{
    CSockData::ParseReply(frame);
    // Set before the body is read: a short body throws past the purge in Dispatch, and
    // ServicePending later removes the object by this state.
    state = kReqDone;
    const uint8_t result = frame.ReadByte();
    std::vector<SServerInfo> servers;
    if (result == 1) {
        SServerInfo ds;
        ds.name = "DS";
        frame.ReadString(ds.host);
        ds.port = frame.ReadWord();
        servers.push_back(ds);
        // The first entry comes without a name on the wire; with n = 2 the list ends up with three
        // entries.
        const uint16_t n = frame.ReadWord();
        for (uint32_t i = 0; i < n; ++i) {
            SServerInfo s;
            frame.ReadString(s.name);
            frame.ReadString(s.host);
            s.port = frame.ReadWord();
            servers.push_back(s);
        }
    }
    m_Owner->OnServerList(result, servers);
    return static_cast<int>(frame.Cursor());
}

int CSM_TestSpeedData::BuildRequest(CBuffer& out)
{
    state = kReqWaiting;
    return WriteHeader(out, kMsgLbSpeed);
}

int CSM_TestSpeedData::ParseReply(CBuffer& frame)
{
    CSockData::ParseReply(frame);
    const uint32_t first = frame.ReadDWord();
    const uint32_t second = frame.ReadDWord();
    m_Owner->OnSpeed(first, second);
    state = kReqDone;
    return 24;
}

CSMSocket::CSMSocket() : stamp(GetTickCount64()) { }

CSMSocket::~CSMSocket() { Stop(); }

int CSMSocket::OnConnected(int flag)
{
    (void)flag;
    // The proxy state moves for every kind; nothing is sent by itself.
    return CMySocket::OnConnected(1);
}

int CSMSocket::StartLogin()
{
    CMySocket::OnConnected(1);
    loggedIn = 0;
    stamp = GetTickCount64();
    // Must come before Login, or the request just queued would be deleted with the old ones.
    DeleteAll();
    return Login();
}

int CSMSocket::Login()
{
    auto req = std::make_unique<CSM_LoginData>(this);
    req->state = kReqToSend;
    AddRequest(std::move(req));
    Post(0, "连接LB,获取服务器地址....");
    return 1;
}

int CSMSocket::SpeedTest()
{
    speedValid = 0;
    speed1 = 0;
    speed2 = 0;
    auto req = std::make_unique<CSM_TestSpeedData>(this);
    req->state = kReqToSend;
    AddRequest(std::move(req));
    return 1;
}

void CSMSocket::OnServerList(uint8_t result, const std::vector<SServerInfo>& servers)
{
    if (result != 1) {
        Post(0, AnsiString::Format("LB返回:%d,无可用服务器!", int{result}));
        return;
    }
    {
        // The list is replaced only by a reply that was read whole.
        std::lock_guard<std::mutex> lock(g_ServerGuard);
        g_Servers = servers;
    }
    loggedIn = 1;
    SpeedTest();
    Post(30103, "");
}

void CSMSocket::OnSpeed(uint32_t first, uint32_t second)
{
    speed1 = first;
    speed2 = second;
    // Set last, so that a reader who sees the flag finds both numbers stored.
    speedValid = 1;
}

int CSMSocket::Tick()
{
    if (connected.load() != 0) {
        const uint64_t now = GetTickCount64();
        if (now - stamp >= 20000)
            stamp = now;
    }
    ServicePending();
    return 1;
}
