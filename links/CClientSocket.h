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
// Sending: a request is built, encoded and appended to the link's bounded
// out-queue (outBuffer) on the calling thread under a short hold of m_Lock,
// and the worker is woken; only the worker writes to the socket. So no
// caller ever waits on the network: a slow proxy or a peer that reads
// nothing stalls the worker's writes, never the main thread. The worker
// writes whenever the socket has room; once a write finds no room, what is
// queued must be written out within kSendLimitMs, as a blocking send of the
// queue had to, or the connection is given up ("send error 110"). A frame
// that the full queue cannot take is a failed send too ("send error 105").
// Either way the link then connects again at once, as after any failed send.
//
// The server's end of a connection: whether it closes in order or resets,
// and whether the worker meets the end reading or writing, the link reads
// and handles what the server sent before its end and then treats the end
// as the server's close: "地址:" + host + "已经断开" and a new connection at
// once (a derived link may wait first, with its own text). A write that
// met the end has posted its "send error N" first.
//
// Every time limit (the 10 s reconnect, the 20 s connect limit, the 5 s
// send limit, the worker's wake-ups for Tick) is counted on the replaceable
// clock, so a test clock moved forward runs them at once.
//
// Lifetime: the worker calls the derived classes' virtual operations, so it
// must be stopped before any part of the object is destroyed. Hold a link
// that is started as StopFirst<T> (below): its destructor stops the worker
// first, and T needs nothing in its own destructor. A link destroyed while
// its worker still runs ends the program in the checking builds (debug and
// sanitizer), naming the class; the owner may also Stop it first.
//
// Threads: Start, Stop, SetUserInfo and LoadProxySettings on the owner's
// thread (the main thread); requests are queued on any thread (CMySocket,
// CKSMySocket); everything else runs on the worker. The worker never
// touches the main thread's objects; it only posts.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "foundation/CBuffer.h"
#include "foundation/CDataPackCoder.h"
#include "foundation/CMyThread.h"
#include "links/ProxyHandshake.h"
#include "platform/AnsiString.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"
#include "platform/TCriticalSection.h"

// What a test hears from a link in place of the owner window; set before
// Start.
struct LinkPostHook {
    // Every text the link posts, called on the posting thread. Empty: the
    // texts go to the owner window.
    std::function<void(UINT msg, WPARAM wParam, const AnsiString& text)> post;
    // Called by the worker each time it is about to wait, with the clock
    // reading its current pass began with (taken before its Tick). Whatever
    // the pass changed is in place by then, so a test can wait here for state
    // the worker changes without posting, and tell a pass that ran on a clock
    // it advanced from one that ran before.
    std::function<void(uint64_t passStart)> idle;
    // Called by the worker as it takes the wake-up that queued frames set,
    // between its two steps and without the link's lock, so that a test can
    // queue a frame on another thread at that very moment.
    std::function<void()> takingSendWake;
    // Looks up a server name for a connection through a proxy in place of
    // the system's resolver (ResolveIPv4): true with the address in network
    // byte order. Called on a thread of its own, which the link does not
    // wait for; a call still running when the link is stopped and gone ends
    // on its own and reaches nothing of it.
    std::function<bool(const std::string& name, uint32_t* addr)> resolve;

    LinkPostHook() = default;
    // A hook of texts alone.
    template <typename F>
        requires std::is_invocable_v<F&, UINT, WPARAM, const AnsiString&>
    LinkPostHook(F onPost) : post(std::move(onPost))
    {
    }
};

class CClientSocket {
public:
    static constexpr uint32_t kReconnectMs = 10000;
    static constexpr uint32_t kConnectLimitMs = 20000;
    // Longest time the queue may wait to be written out once the socket had
    // no room for it; then the connection is given up.
    static constexpr uint32_t kSendLimitMs = 5000;
    // Most bytes the out-queue holds; a request that would pass it is a
    // failed send. The worker drains the queue as fast as the socket takes
    // it, so only a connection about to fail on the send limit comes near.
    static constexpr uint32_t kOutQueueLimit = 1048576;
    // Longest wait of the worker between two Ticks.
    static constexpr uint32_t kTickIntervalMs = 1000;
    // Largest single read from the socket. A reply larger than this (the
    // code table) gathers in recvBuffer over several reads, which costs a
    // few calls more; the read's own buffer stays resident for the link's
    // life, once per link.
    static constexpr uint32_t kReadChunk = 65536;

    CClientSocket();
    // The worker must have been stopped (StopFirst, or Stop by the owner);
    // see Lifetime above.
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
    // closes and empties the buffers (frames still queued are dropped).
    // Harmless on a link never started.
    void Stop();
    // Closes the socket; connected := 0. Any thread.
    void Close();

    // Readiness as the shell reads it. Any thread.
    bool IsConnected() const { return connected.load() != 0; }
    bool HasSocket() const { return m_SocketOpen.load(); }
    bool IsRunning() const { return m_Thread.joinable(); }

    // Replaces posting to the owner window (when hook.post is set) and lets
    // a test follow the worker; set before Start.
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
    // A connection has ended (closed or reset by the server, failed, or
    // given up by Tick): called once the socket is closed, before the text
    // that tells it is posted. The base does nothing. Worker only.
    virtual void OnConnectionLost() { }
    // Called when received bytes were appended to recvBuffer and no proxy
    // handshake runs; 0 after a posted error (the link then reconnects).
    // Worker only.
    virtual int ParseReceived() { return 1; }
    // flag 0: TCP connection to a SOCKS5 proxy made; 1 otherwise. The base
    // moves the proxy state (0 -> 1 on reaching the proxy, 4 -> 0 once it
    // is through). Returns 1. Worker only.
    virtual int OnConnected(int flag);
    // Writes what outBuffer holds as far as the socket takes it now, without
    // waiting (or sends the pending proxy request while a handshake runs;
    // queued frames then wait). Returns bytes written; -1 after a failed
    // send (posted, connected := 0). A socket without room starts the send
    // limit, which the worker keeps. Worker only; caller holds m_Lock.
    virtual int Flush();
    // Appends one whole frame of n bytes to outBuffer and wakes the worker
    // (when the caller's QueueHold is released, else at once); on the worker
    // itself, writes at once what the socket takes (Flush). Returns n; -1
    // when the queue cannot take the frame (kOutQueueLimit): then "send
    // error 105" is posted, connected := 0 and nothing is appended. Any
    // thread; caller holds m_Lock.
    int QueueFrame(const void* frame, uint32_t n);
    // m_Lock held to build and queue requests: the worker is woken for the
    // frames queued under it only once the outermost QueueHold is released,
    // so that it does not wake to find the lock still taken.
    class QueueHold {
    public:
        explicit QueueHold(CClientSocket& link);
        ~QueueHold();
        QueueHold(const QueueHold&) = delete;
        QueueHold& operator=(const QueueHold&) = delete;

    private:
        CClientSocket& m_Link;
    };
    // Posts "send error " + error (wParam 1) and sets connected to 0: the
    // report of every failed send. Returns -1. Any thread.
    int SendFailed(int error);
    // Bytes queued and not yet written. Any thread.
    uint32_t QueuedBytes() const;
    // Whether the send limit runs: a write found no room and the queue has
    // not been written out since. Any thread.
    bool SendStalled() const { return m_SendStalled.load(); }
    // A part of the object is being destroyed: ends the program in the
    // checking builds when the worker still runs (its calls may already have
    // reached the parts that are gone), else stops it late. Called first by
    // the destructor of every class on the way down to the base.
    void CheckStoppedBeforeDestruction(const char* className);

    // Posts text with wParam to the owner window (or the hook). Any thread.
    void Post(WPARAM wParam, const AnsiString& text);
    // The same with another message id (progress texts). Any thread.
    void PostTo(UINT msg, WPARAM wParam, const AnsiString& text);
    void SetStatus(WPARAM wParam, const AnsiString& text);
    // A line for the log console. Any thread.
    void ConsoleLine(const AnsiString& text);

    // The worker's stop signal is set (Stop is under way).
    bool Stopping() const { return m_StopRequested.load(); }

    AnsiString GetHost() const;
    uint16_t GetPort() const { return m_Port.load(); }
    // The proxy settings this connection uses (copied when it started).
    const ProxySettings& ConnectionProxy() const { return m_ConnProxy; }
    bool ProxyEnabled() const { return m_ConnProxy.proxyEnabled != 0; }

    // The link's send lock: guards outBuffer, packetBuffer (send side), the
    // socket handle against Close, proxyStepSent, and CMySocket's pending
    // list. Re-entrant. Callers hold it only to build and queue, the worker
    // only for writes that never wait.
    mutable TCriticalSection m_Lock;
    CBuffer outBuffer;               // the out-queue; guarded by m_Lock
    CBuffer recvBuffer;              // worker only
    CDataPackCoder coder;            // serialises itself
    std::atomic<int> connected{0};   // written by the worker and by failed sends
    std::atomic<int> proxyState{0};  // written by the worker under m_Lock; Flush reads it under m_Lock
    AnsiString user, password;       // guarded by m_Lock
    int edition = 0;                 // guarded by m_Lock

private:
    // Result of WaitWorker when frames were queued.
    static constexpr int kSendsQueued = -2;

    void WorkerMain();
    // The connected part of one pass: Tick, write, then wait for a read, the
    // next Tick, room to write or queued frames, and handle what came.
    // Returns false when the stop signal came.
    bool ConnectedPass();
    // Waits as WaitSocketsUntil on the worker's wake-up (after telling the
    // test hook): ready items, 0 at the deadline, -1 on the stop signal,
    // kSendsQueued when frames were queued (the wake-up is then still set:
    // TakeSendWake).
    int WaitWorker(TSocketWaitItem* items, int count, uint64_t deadline);
    // Takes the wake-up for queued frames; false when the stop signal came.
    bool TakeSendWake();
    // WaitWorker that goes on waiting through queued frames: the worker
    // writes them once it is connected.
    int WaitWorkerIgnoringSends(TSocketWaitItem* items, int count, uint64_t deadline);
    // 1 connecting or connected, 0 failed (posted), kConnectStopped when
    // the stop signal came first.
    int Connect();
    static constexpr int kConnectStopped = -1;
    // The address of a server name for a proxy connection: 1 found, 0 not
    // found, kConnectStopped when the stop signal came first. The system's
    // resolver may take tens of seconds on a network whose name server does
    // not answer, and Stop (on the main thread) must not wait for it: it
    // runs on a thread of its own while the worker waits for its answer or
    // the stop signal.
    int LookUpName(const AnsiString& name, uint32_t* addr);
    void OnConnect();
    // 1 go on, 0 connection lost (posted), 2 closed or reset by the peer.
    int OnRead();
    // The server ended the connection: closes and says so, then either goes
    // on at once or waits (m_Texts.peerClosed). Returns false when the stop
    // signal came during the wait.
    bool PeerEnded();
    // A write found the connection ended by the server: reads what came
    // before the end, then PeerEnded (or, when the bytes read were damaged,
    // the 10-second wait). As PeerEnded returns.
    bool ReadToPeerEnd();
    int OnProxyReply();
    // Queues the request of the proxy state once per state and writes it.
    // Returns bytes written, or -1 after "proxy send error N" was posted.
    // Worker only; caller holds m_Lock.
    int SendProxyStep();
    // Writes what is left of the proxy request without waiting; as above.
    int WriteProxyRequest();
    // Starts, keeps or ends the send limit after a write: it runs from the
    // first write that left bytes behind until nothing is left. Worker only.
    void NoteWrite(bool bytesLeft);
    // The send limit ran out: posts "send error 110" ("proxy send error 110"
    // while the proxy request waits) and sets connected to 0. Worker only.
    void WriteTimedOut();
    // Posts text with wParam 1, closes, and waits kReconnectMs on the clock
    // (the limit is fixed before the post, so whoever sees the post may move
    // a test clock past it). Returns false when the stop signal came.
    bool FailAndWait(const AnsiString& text);
    void CloseSocket();
    // Forgets the queue and the send limit; a new connection starts empty.
    // Caller holds m_Lock.
    void ClearQueue();
    bool OnWorker() const { return m_WorkerId.load() == std::this_thread::get_id(); }
    // Sets the wake-up for queued frames unless one is set already. Any
    // thread.
    void WakeForQueued();

    TSocket m_Socket;  // guarded by m_Lock; the worker reads without it (only it changes the handle)
    std::atomic<bool> m_SocketOpen{false};
    bool m_Connecting = false;           // worker only
    // One read's bytes; worker only.
    std::unique_ptr<uint8_t[]> m_ReadScratch;
    uint64_t m_ConnectDeadline = 0;      // worker only
    ProxySettings m_ConnProxy;           // written by the worker under m_Lock at each connect
    ProxyTarget m_Target;                // written by the worker under m_Lock at each connect
    int proxyStepSent = 0;               // guarded by m_Lock
    std::string m_ProxyOut;              // worker only: what is left of the proxy request

    mutable std::mutex m_TextGuard;
    AnsiString m_Host;      // guarded by m_TextGuard
    AnsiString statusText;  // guarded by m_TextGuard
    std::atomic<uint16_t> m_Port{0};
    std::atomic<HWND> ownerWnd{0};
    std::atomic<UINT> notifyMsg{0};
    LinkPostHook m_PostHook;  // set before Start, read by any thread

    // Ends every wait of the worker: set by Stop and by callers that queued
    // frames; the worker tells the two apart by m_StopRequested.
    TSocketWakeup m_Wake;
    std::atomic<bool> m_StopRequested{false};
    // Set by the caller that sets m_Wake for queued frames, cleared by the
    // worker once it has taken the wake-up: one wake-up per batch of frames.
    std::atomic<bool> m_SendWakePending{false};
    // Frames were queued under a QueueHold that is still held.
    std::atomic<bool> m_WakeOwed{false};
    int m_QueueHolds = 0;  // guarded by m_Lock: QueueHolds of the thread holding it
    std::atomic<bool> m_SendStalled{false};
    uint64_t m_SendDeadline = 0;  // worker only; valid while m_SendStalled
    uint64_t m_PassStart = 0;     // worker only; clock reading of the current pass
    // The last Flush left frames in outBuffer (false once the queue is
    // cleared). Written under m_Lock by the worker, and by Stop while no
    // worker runs; the worker reads it without the lock.
    bool m_BytesLeft = false;
    // A write failed because the server had ended the connection; what it
    // sent before is still to be read. Worker only (only the worker writes).
    bool m_WriteMetPeerEnd = false;
    std::atomic<std::thread::id> m_WorkerId{};
    std::thread m_Thread;         // owner's thread only
    const char* m_TypeName = "";  // owner's thread only: the started object's class
};

// A link T whose worker is stopped before any part of T is destroyed: this
// wrapper's destructor runs first. Hold every started link as one
// (StopFirst<CKSSocket> KSSocket;); T then needs no Stop in its destructor.
template <std::derived_from<CClientSocket> T>
class StopFirst<T> final : public T {
public:
    using T::T;
    ~StopFirst() override { this->Stop(); }
};
