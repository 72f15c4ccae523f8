#pragma once
// Client of a load-balancing server: asks for the address of a quote server
// and a list of servers (message 30103) and runs a speed test (30201), over
// the same transport, frames and HTTP carriage as the quote link.
//
// Texts posted: 0 "连接LB,获取服务器地址....", 30103 "" (list received),
// 0 "LB返回:%d,无可用服务器!" (refused), 1 "连接内存错.".
//
// Threads: as CClientSocket; the reply parsers run on the worker.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "links/CMySocket.h"

struct SServerInfo {
    AnsiString name;
    AnsiString host;
    uint16_t port = 1;
};

// The process-wide server list the 30103 reply fills. Any thread.
std::vector<SServerInfo> GetServerList();
void ClearServerList();

class CSMSocket;

class CSM_LoginData : public CSockData {
public:
    explicit CSM_LoginData(CSMSocket* owner) : m_Owner(owner) { }
    int BuildRequest(CBuffer& out) override;
    int ParseReply(CBuffer& frame) override;

private:
    CSMSocket* m_Owner;
};

class CSM_TestSpeedData : public CSockData {
public:
    explicit CSM_TestSpeedData(CSMSocket* owner) : m_Owner(owner) { }
    int BuildRequest(CBuffer& out) override;
    int ParseReply(CBuffer& frame) override;

private:
    CSMSocket* m_Owner;
};

class CSMSocket : public CMySocket {
public:
    CSMSocket();
    ~CSMSocket() override;

    // Base OnConnected, logged out, stamp now, DeleteAll, Login.
    virtual int StartLogin();
    // Queues the 30103 request and posts "连接LB,获取服务器地址....".
    virtual int Login();
    // Clears the speed values and queues the 30201 request.
    int SpeedTest();

    bool IsLoggedIn() const { return loggedIn.load() != 0; }
    bool SpeedValid() const { return speedValid.load() != 0; }
    uint32_t Speed1() const { return speed1.load(); }
    uint32_t Speed2() const { return speed2.load(); }

    // Called by the reply parsers on the worker.
    void OnServerList(uint8_t result, const std::vector<SServerInfo>& servers);
    void OnSpeed(uint32_t first, uint32_t second);

protected:
    int Tick() override;
    int OnConnected(int flag) override;

private:
    std::atomic<int> speedValid{0};
    std::atomic<uint32_t> speed1{0};
    std::atomic<uint32_t> speed2{0};
    std::atomic<uint8_t> loggedIn{0};
    std::atomic<uint64_t> stamp{0};  // written by StartLogin (any thread) and Tick
};
