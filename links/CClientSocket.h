#pragma once
// The TCP transport of the quote link: one object per server connection, one
// worker thread per object. The worker connects (directly or through a
// SOCKS4, SOCKS4A, SOCKS5 or HTTP CONNECT proxy), waits on the socket and the
// stop signal together, reads, hands whole frames to the frame layer
// (CMySocket), lets the session run its periodic work (Tick) and reconnects
// 10 seconds after a failure until it is stopped. Everything the user should
// know is posted as a text to the owner window (wParam 0 information, 1 an
// error or a lost connection, 3 proxy progress; the session adds more).
//
// Every time limit (the 10 s reconnect, the 20 s connect limit, the 5 s
// send limit, the worker's wake-ups for Tick) is counted on the replaceable
// clock, so a test clock moved forward runs them at once.
//
// Threads: Start, Stop, SetUserInfo and LoadProxySettings on the owner's
// thread (the main thread); requests are sent on the calling thread under
// m_Lock (CMySocket); everything else runs on the worker. The worker never
// touches the main thread's objects; it only posts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/CBuffer.h"
#include "foundation/CDataPackCoder.h"
#include "links/ProxyHandshake.h"
#include "platform/AnsiString.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"
#include "platform/TCriticalSection.h"

// Receives every text a link posts instead of the owner window; for tests.
// Called on the posting thread.
using LinkPostHook = std::function<void(UINT msg, WPARAM wParam, const AnsiString& text)>;

class CClientSocket {
public:
    static constexpr uint32_t kReconnectMs = 10000;
    static constexpr uint32_t kConnectLimitMs = 20000;
    static constexpr uint32_t kSendLimitMs = 5000;
    // Longest wait of the worker between two Ticks.
    static constexpr uint32_t kTickIntervalMs = 1000;
    // Largest single read from the socket.
    static constexpr uint32_t kReadChunk = 614400;

    CClientSocket();
    // Stops the worker. A derived class whose virtual operations the worker
    // calls must call Stop in its own destructor.
    virtual ~CClientSocket();
    CClientSocket(const CClientSocket&) = delete;
    CClientSocket& operator=(const CClientSocket&) = delete;

    // Reads the proxy keys of section SYSTEM of conf.dat beside the program
    // into the process-wide settings (the keys of links/ProxyKeys.h). Any thread.
    static void LoadProxySettings();
    // The proxy keys of conf.dat as settings, without keeping them. Any thread.
    static ProxySettings ReadProxySettings();
    static ProxySettings GetProxySettings();
    static void SetProxySettings(const ProxySettings& settings);

    // LoadProxySettings, then keeps the account for the next login.
    void SetUserInfo(const AnsiString& user, const AnsiString& password, int edition);

    // Keeps host (dotted IPv4, or a name the proxy resolves), port, the
    // owner window and message id, and starts a new worker; a running worker
    // is stopped first. nonBlocking is kept for the callers' sake: connecting
    // never blocks the worker. Returns 1.
    int Start(const AnsiString& host, uint16_t port, HWND owner, UINT notifyMsg, uint8_t nonBlocking);
    // Sets the stop signal and waits for the worker, from any state; then
    // closes and empties the buffers. Harmless on a link never started.
    void Stop();
    // Closes the socket; connected := 0. Any thread.
    void Close();

    // Readiness as the shell reads it. Any thread.
    bool IsConnected() const { return connected.load() != 0; }
    bool HasSocket() const { return m_SocketOpen.load(); }
    bool IsRunning() const { return m_Thread.joinable(); }

    // Replaces posting to the owner window; set before Start.
    void SetPostHook(LinkPostHook hook) { m_PostHook = std::move(hook); }

    AnsiString GetStatusText() const;

protected:
    // The texts and habits in which the two links differ; a derived link sets
    // its own in its constructor, before Start.
    struct LinkTexts {
        const char* failConnect = " (失败1)10秒后再次连接..地址:";  // + host
        const char* failTick = " (失败2)10秒后再次连接..地址:";     // + host
        // Empty: a close by the peer starts again at once; else this text
        // + host is posted and the link waits 10 seconds first.
        const char* peerClosed = "";
        const char* proxyCheckLine = "ds检查用户信息...";
        const char* proxyAuthEcho = "ds==>";
        // wParam of proxy progress texts (error texts keep 1).
        WPARAM proxyProgressWParam = 3;
    };
    LinkTexts m_Texts;  // set before Start, then only read

    // The proxy settings a new connection copies. Worker.
    virtual ProxySettings LinkProxySettings() const { return GetProxySettings(); }

    // Every pass of the worker while connected; 0 ends the connection.
    virtual int Tick() { return 1; }
    // How long after now (a tick of the clock) the next Tick is due; the
    // worker waits at most kTickIntervalMs. The caller reads the clock once
    // and fixes its deadline from that reading, so a clock moved meanwhile
    // cannot push the deadline out. Worker only.
    virtual uint32_t MsUntilTick(uint64_t now)
    {
        (void)now;
        return kTickIntervalMs;
    }
    // Called when received bytes were appended to recvBuffer and no proxy
    // handshake runs; 0 after a posted error (the link then reconnects).
    // Worker only.
    virtual int ParseReceived() { return 1; }
    // flag 0: TCP connection to a SOCKS5 proxy made; 1 otherwise. The base
    // moves the proxy state (0 -> 1 on reaching the proxy, 4 -> 0 once it
    // is through). Returns 1. Worker only.
    virtual int OnConnected(int flag);
    // Sends outBuffer, or the pending proxy request while a handshake runs.
    // Returns bytes sent or a negative failure. Caller holds m_Lock.
    virtual int Flush();

    // Posts text with wParam to the owner window (or the hook). Any thread.
    void Post(WPARAM wParam, const AnsiString& text);
    // The same with another message id (progress texts). Any thread.
    void PostTo(UINT msg, WPARAM wParam, const AnsiString& text);
    void SetStatus(WPARAM wParam, const AnsiString& text);
    // A line for the log console. Any thread.
    void ConsoleLine(const AnsiString& text);

    // The worker's stop signal is set (Stop is under way).
    bool Stopping() const { return m_Stop.IsSet(); }

    AnsiString GetHost() const;
    uint16_t GetPort() const { return m_Port.load(); }
    // The proxy settings this connection uses (copied when it started).
    const ProxySettings& ConnectionProxy() const { return m_ConnProxy; }
    bool ProxyEnabled() const { return m_ConnProxy.proxyEnabled != 0; }

    // The link's send lock: guards outBuffer, packetBuffer (send side), the
    // socket handle against Close, proxyStepSent, and CMySocket's pending
    // list. Re-entrant.
    mutable TCriticalSection m_Lock;
    CBuffer outBuffer;               // guarded by m_Lock
    CBuffer recvBuffer;              // worker only
    CDataPackCoder coder;            // serialises itself
    std::atomic<int> connected{0};   // written by the worker and by failed sends
    std::atomic<int> proxyState{0};  // written by the worker under m_Lock; Flush reads it under m_Lock
    AnsiString user, password;       // guarded by m_Lock
    int edition = 0;                 // guarded by m_Lock

private:
    void WorkerMain();
    int Connect();
    void OnConnect();
    // 1 go on, 0 connection lost (posted), 2 closed by the peer.
    int OnRead();
    int OnProxyReply();
    // Caller holds m_Lock.
    int SendProxyStep();
    // Posts text with wParam 1, closes, and waits kReconnectMs on the clock
    // (the limit is fixed before the post, so whoever sees the post may move
    // a test clock past it). Returns false when the stop signal came.
    bool FailAndWait(const AnsiString& text);
    void CloseSocket();

    TSocket m_Socket;  // guarded by m_Lock; the worker reads without it (only it changes the handle)
    std::atomic<bool> m_SocketOpen{false};
    bool m_Connecting = false;           // worker only
    std::vector<uint8_t> m_ReadScratch;  // worker only; one read's bytes
    uint64_t m_ConnectDeadline = 0;      // worker only
    ProxySettings m_ConnProxy;           // written by the worker under m_Lock at each connect
    ProxyTarget m_Target;                // written by the worker under m_Lock at each connect
    int proxyStepSent = 0;               // guarded by m_Lock

    mutable std::mutex m_TextGuard;
    AnsiString m_Host;      // guarded by m_TextGuard
    AnsiString statusText;  // guarded by m_TextGuard
    std::atomic<uint16_t> m_Port{0};
    std::atomic<HWND> ownerWnd{0};
    std::atomic<UINT> notifyMsg{0};
    LinkPostHook m_PostHook;  // set before Start, read by any thread

    TSocketWakeup m_Stop;  // the stop signal; ends every wait of the worker
    std::thread m_Thread;  // owner's thread only
};
