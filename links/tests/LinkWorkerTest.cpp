// The link's worker as its callers see it: requests are queued on the calling
// thread and written only by the worker, so a peer that reads nothing never
// holds up the main thread; the worker gives such a connection up on the
// send limit of the clock; a full queue is a failed send; frames reach the
// peer whole and in the order queued; and a link held as StopFirst stops its
// worker before any part of it dies, whatever its class forgets.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CSmartLog.h"
#include "links/CMySocket.h"
#include "links/tests/LinkTestKit.h"
#include "platform/EventLoop.h"
#include "platform/Socket.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

const std::string kStarted = "开始连接...";
// Bytes kept queued behind a socket that takes nothing: more than a peer's
// system still takes in after its first refusal, within the queue's bound.
constexpr uint32_t kBacklog = CClientSocket::kOutQueueLimit * 3 / 4;

// Accepts connections and never reads a byte of them.
class SilentPeer {
public:
    SilentPeer() { EXPECT_TRUE(m_Listen.Listen(0)); }
    uint16_t Port() const { return m_Listen.LocalPort(); }

    // The next connection; waits for it on the socket.
    void Accept()
    {
        TSocketWaitItem item{&m_Listen, kSocketReadable, 0};
        ASSERT_EQ(WaitSockets(&item, 1, nullptr, INFINITE), 1);
        m_Peers.push_back(m_Listen.Accept());
        ASSERT_TRUE(m_Peers.back().IsOpen());
    }

private:
    TSocket m_Listen;
    std::vector<TSocket> m_Peers;  // kept open, never read
};

// A request of one large frame: filling a socket takes few of them.
class BulkRequest : public CSockData {
public:
    static constexpr int kBody = 8000;
    BulkRequest() { state = kReqToSend; }
    int BuildRequest(CBuffer& out) override
    {
        WriteHeader(out, 777);
        const std::string body(kBody, 'b');
        out.Write(body.data(), kBody);
        FinishFrame(out);
        state = kReqWaiting;
        return static_cast<int>(out.Used());
    }
};

// The frame layer alone, with what the tests read of the queue.
class BulkLink : public CMySocket {
public:
    using CClientSocket::QueuedBytes;
    using CClientSocket::SendStalled;
};

// More frames than a peer's system takes in without reading (some megabytes)
// and the queue together: a loop that queues this many has gone wrong.
constexpr int kMostFrames = 20000;

// Queues bulk frames until the worker finds no room left in the socket;
// returns how many it took, or 0 when a frame could not be queued.
int FillSocket(BulkLink& link, PostRecorder& worker)
{
    int frames = 0;
    while (!link.SendStalled()) {
        if (frames == kMostFrames || link.AddRequest(std::make_unique<BulkRequest>()) <= 0)
            return 0;
        ++frames;
        // The worker writes the frame or finds no room; either way it then
        // waits again.
        worker.WaitFor([&](const PostRecorder&) { return link.QueuedBytes() == 0 || link.SendStalled(); });
    }
    return frames;
}

class LinkWorkerTest : public ClockedTest { };

// The texts a window received, and a loop run until some arrive.
struct WindowPosts {
    struct Text {
        WPARAM wParam;
        std::string text;
    };
    std::vector<Text> texts;
    std::function<bool()> until;

    int Count(WPARAM wParam, const std::string& text) const
    {
        int n = 0;
        for (const auto& t : texts)
            n += t.wParam == wParam && t.text == text ? 1 : 0;
        return n;
    }
    // Runs the main thread's loop until text has come times times.
    void RunUntil(WPARAM wParam, const std::string& text, int times = 1)
    {
        until = [=, this] { return Count(wParam, text) >= times; };
        if (!until())
            RunMessageLoop();
        until = nullptr;
    }
};

TEST_F(LinkWorkerTest, MainThreadSendsReturnAtOnceAndTheWorkerGivesUpOnTheSendLimit)
{
    InitEventLoop();
    WindowPosts posts;
    const HWND window = CreateMessageWindow([&](UINT msg, WPARAM wParam, LPARAM lParam) {
        std::unique_ptr<char[]> text = TakeStrCopy(lParam);
        if (msg != WM_DS_MESSAGE)
            return;
        posts.texts.push_back({wParam, text ? text.get() : ""});
        if (posts.until && posts.until())
            QuitMessageLoop();
    });
    ASSERT_NE(window, 0u);
    SilentPeer peer;
    // The texts go to the window through the loop; the recorder only
    // follows the worker.
    PostRecorder worker(m_Clock, false);
    LinkPostHook hook = worker.Hook();
    hook.post = nullptr;
    {
        StopFirst<BulkLink> link;
        link.SetPostHook(hook);
        link.Start("127.0.0.1", peer.Port(), window, WM_DS_MESSAGE, 0);
        peer.Accept();
        posts.RunUntil(0, kStarted);

        ASSERT_GT(FillSocket(link, worker), 1);
        // The socket takes nothing more for now. Requests made on the main
        // thread are built and queued whole, and each call returns: a send
        // that waited for the peer would wait here for ever, since the clock
        // stands still. The queue grows well past what the system may still
        // take in a while later, so that it cannot be written out.
        int queued = 0;
        for (int frames = 0; link.QueuedBytes() < kBacklog; ++frames) {
            ASSERT_LT(frames, kMostFrames);
            auto request = std::make_unique<BulkRequest>();
            const BulkRequest* made = request.get();
            const int n = link.AddRequest(std::move(request));
            ASSERT_GT(n, BulkRequest::kBody);
            EXPECT_EQ(made->state.load(), kReqWaiting);
            queued += n;
        }
        EXPECT_GE(queued, static_cast<int>(kBacklog) / 2);
        EXPECT_TRUE(link.IsConnected());

        // 1 ms short of the send limit the worker still waits for room ...
        worker.AdvanceAndSettle(CClientSocket::kSendLimitMs - 1);
        ProcessMessages();
        EXPECT_EQ(posts.Count(1, "send error 110"), 0);
        EXPECT_TRUE(link.SendStalled());
        // ... and at the limit it gives the connection up, as a send that
        // timed out, and connects again at once with an empty queue.
        m_Clock.Advance(1);
        posts.RunUntil(1, "send error 110");
        peer.Accept();
        posts.RunUntil(0, kStarted, 2);
        EXPECT_EQ(link.QueuedBytes(), 0u);
        EXPECT_EQ(posts.Count(1, "send error 110"), 1);
    }
    ProcessMessages();
    DestroyMessageWindow(window);
}

TEST_F(LinkWorkerTest, AFullQueueIsAFailedSendAndTheLinkStartsAgain)
{
    SilentPeer peer;
    PostRecorder posts(m_Clock, false);
    StopFirst<BulkLink> link;
    link.SetPostHook(posts.Hook());
    link.Start("127.0.0.1", peer.Port(), 1, WM_DS_MESSAGE, 0);
    peer.Accept();
    ASSERT_TRUE(posts.WaitForText(0, kStarted));
    ASSERT_GT(FillSocket(link, posts), 1);

    // Frames are queued whole until the next one would pass the bound.
    int n;
    int frameBytes = 0;
    uint32_t before;
    int frames = 0;
    do {
        ASSERT_LT(++frames, kMostFrames);
        before = link.QueuedBytes();
        n = link.AddRequest(std::make_unique<BulkRequest>());
        frameBytes = n > 0 ? n : frameBytes;
    } while (n > 0);
    EXPECT_EQ(n, -1);
    EXPECT_LE(before, CClientSocket::kOutQueueLimit);
    EXPECT_GT(before + static_cast<uint32_t>(frameBytes), CClientSocket::kOutQueueLimit);
    EXPECT_EQ(posts.Count(1, "send error 105"), 1);
    // The worker drops the connection at once and makes a new one, which
    // starts with nothing queued.
    peer.Accept();
    ASSERT_TRUE(posts.WaitForText(0, kStarted, 2)) << posts.Dump();
    EXPECT_EQ(link.QueuedBytes(), 0u);
    EXPECT_EQ(posts.CountPrefix("send error"), 1) << posts.Dump();
}

// A small request of its own type, carrying its sequence number.
class TinyRequest : public CSockData {
public:
    explicit TinyRequest(uint16_t type) : m_Type(type) { state = kReqToSend; }
    int BuildRequest(CBuffer& out) override
    {
        WriteHeader(out, m_Type);
        out.WriteDWord(Seq());
        FinishFrame(out);
        state = kReqWaiting;
        return static_cast<int>(out.Used());
    }

private:
    uint16_t m_Type;
};

// Queues one request of type 2 at every pass of its worker, as many as set
// before Start, passing straight on to the next pass meanwhile.
class ChattyLink : public CMySocket {
public:
    std::atomic<int> toQueue{0};
    std::vector<uint32_t> workerSeqs;  // worker only; read once it is stopped

protected:
    int Tick() override
    {
        if (connected.load() != 0 && toQueue.load() > 0) {
            --toQueue;
            auto request = std::make_unique<TinyRequest>(2);
            workerSeqs.push_back(request->Seq());
            AddRequest(std::move(request));
        }
        return 1;
    }
    uint32_t MsUntilTick(uint64_t) override { return toQueue.load() > 0 ? 0 : kTickIntervalMs; }
};

TEST_F(LinkWorkerTest, FramesQueuedOnTwoThreadsReachTheServerWholeAndInTheirOrder)
{
    QuoteServerOptions options;
    options.silent = true;  // counts what it reads, answers nothing
    CQuoteServer server(options);
    ASSERT_TRUE(server.Start());
    constexpr int kEach = 300;
    PostRecorder posts(m_Clock, false);
    StopFirst<ChattyLink> link;
    link.toQueue = kEach;
    link.SetPostHook(posts.Hook());
    link.Start("127.0.0.1", server.Port(), 1, WM_DS_MESSAGE, 0);
    ASSERT_TRUE(posts.WaitForText(0, kStarted));
    // The worker queues its own meanwhile.
    std::vector<uint32_t> mainSeqs;
    for (int i = 0; i < kEach; ++i) {
        auto request = std::make_unique<TinyRequest>(1);
        mainSeqs.push_back(request->Seq());
        ASSERT_GT(link.AddRequest(std::move(request)), 0);
    }
    ASSERT_TRUE(server.WaitFor([](const QuoteServerStats& s) { return s.requests >= 2 * kEach; }));
    link.Stop();
    const QuoteServerStats s = server.Stats();
    EXPECT_EQ(s.badRequests, 0);
    EXPECT_EQ(s.requests, 2 * kEach);
    std::vector<uint32_t> arrived[3];
    for (std::size_t i = 0; i < s.requestTypes.size(); ++i)
        if (s.requestTypes[i] == 1 || s.requestTypes[i] == 2)
            arrived[s.requestTypes[i]].push_back(s.requestSeqs[i]);
    EXPECT_EQ(arrived[1], mainSeqs);
    EXPECT_EQ(arrived[2], link.workerSeqs);
    server.Stop();
}

TEST_F(LinkWorkerTest, AFrameQueuedWhileTheWorkerTakesItsWakeUpLeavesTheNextFrameOneOfItsOwn)
{
    QuoteServerOptions options;
    options.silent = true;  // counts what it reads, answers nothing
    CQuoteServer server(options);
    ASSERT_TRUE(server.Start());
    PostRecorder posts(m_Clock, false);
    StopFirst<BulkLink> link;
    // Makes a caller on another thread queue a frame while the worker takes
    // the wake-up of the frames before it.
    std::atomic<bool> queueMeanwhile{false};
    LinkPostHook hook = posts.Hook();
    hook.takingSendWake = [&] {
        if (!queueMeanwhile.exchange(false))
            return;
        std::thread caller([&] { EXPECT_GT(link.AddRequest(std::make_unique<TinyRequest>(2)), 0); });
        caller.join();
    };
    link.SetPostHook(hook);
    link.Start("127.0.0.1", server.Port(), 1, WM_DS_MESSAGE, 0);
    ASSERT_TRUE(posts.WaitForText(0, kStarted));
    queueMeanwhile = true;
    ASSERT_GT(link.AddRequest(std::make_unique<TinyRequest>(1)), 0);
    ASSERT_TRUE(server.WaitFor([](const QuoteServerStats& s) { return s.requests >= 2; }));
    EXPECT_FALSE(queueMeanwhile.load());

    // The next frame wakes the worker on its own: it is written before the
    // worker's next pass, which the clock brings.
    ASSERT_GT(link.AddRequest(std::make_unique<TinyRequest>(3)), 0);
    posts.AdvanceAndSettle(CClientSocket::kTickIntervalMs);
    ASSERT_EQ(link.QueuedBytes(), 0u) << "a frame waits in the queue with no wake-up";
    ASSERT_TRUE(server.WaitFor([](const QuoteServerStats& s) { return s.requests >= 3; }));
    link.Stop();
    EXPECT_EQ(server.Stats().requests, 3);
    server.Stop();
}

// A server that ends each connection it accepts in the way a test asks.
// The connection may be ended from the link's worker (its idle hook), so it
// is guarded.
class EndingPeer {
public:
    EndingPeer() { EXPECT_TRUE(m_Listen.Listen(0)); }
    uint16_t Port() const { return m_Listen.LocalPort(); }

    // Waits for the next connection; false when wake was set first.
    bool Accept(TSocketWakeup* wake = nullptr)
    {
        TSocketWaitItem item{&m_Listen, kSocketReadable, 0};
        if (WaitSockets(&item, 1, wake, INFINITE) != 1)
            return false;
        TSocket conn = m_Listen.Accept();
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Conn = std::move(conn);
        return m_Conn.IsOpen();
    }
    // Waits until bytes of the link have arrived, and leaves them unread.
    bool WaitForBytes()
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        TSocketWaitItem item{&m_Conn, kSocketReadable, 0};
        return WaitSockets(&item, 1, nullptr, INFINITE) == 1;
    }
    // Ends the connection: an orderly close when nothing of the link lies
    // unread, else the system resets it.
    void End()
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Conn.Close();
    }

private:
    TSocket m_Listen;
    std::mutex m_Guard;
    TSocket m_Conn;  // guarded by m_Guard
};

TEST_F(LinkWorkerTest, EveryEndOfTheConnectionByTheServerIsAReportedCloseAndANewConnectionAtOnce)
{
    // However the server ends the connection, and whether the link meets the
    // end reading or writing, the user is told the connection was closed and
    // the link connects again without the 10-second wait.
    enum class Way { Close, Reset, ResetMetByAWrite };
    const struct {
        const char* name;
        Way way;
        int failedSends;  // a failed write is reported as such too
    } cases[] = {
        {"orderly close", Way::Close, 0},
        {"reset (bytes left unread)", Way::Reset, 0},
        {"reset met by a write", Way::ResetMetByAWrite, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndingPeer peer;
        PostRecorder posts(m_Clock, false);
        // Set when the link says it waits before it connects again.
        TSocketWakeup waitsFirst;
        // Makes the worker, at its next wait, end the connection and write
        // before it looks at the socket again.
        std::atomic<bool> endAndWrite{false};
        StopFirst<BulkLink> link;
        LinkPostHook hook = posts.Hook();
        hook.post = [&, record = hook.post](UINT msg, WPARAM wParam, const AnsiString& text) {
            record(msg, wParam, text);
            if (PostRecorder::StartsReconnectWait(text.str()))
                waitsFirst.Set();
        };
        hook.idle = [&, idle = hook.idle](uint64_t passStart) {
            if (endAndWrite.exchange(false)) {
                peer.End();
                // A write may still go out before the reset has come in; one
                // after it fails.
                for (int frames = 0; link.IsConnected() && frames < kMostFrames; ++frames)
                    link.AddRequest(std::make_unique<TinyRequest>(3));
            }
            idle(passStart);
        };
        link.SetPostHook(hook);
        link.Start("127.0.0.1", peer.Port(), 1, WM_DS_MESSAGE, 0);
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(posts.WaitForText(0, kStarted));
        switch (c.way) {
        case Way::Close:
            peer.End();
            break;
        case Way::Reset:
            ASSERT_GT(link.AddRequest(std::make_unique<TinyRequest>(1)), 0);
            ASSERT_TRUE(peer.WaitForBytes());
            peer.End();
            break;
        case Way::ResetMetByAWrite:
            ASSERT_GT(link.AddRequest(std::make_unique<TinyRequest>(1)), 0);
            ASSERT_TRUE(peer.WaitForBytes());
            endAndWrite = true;
            // Wakes the worker, whichever wait it is in.
            link.AddRequest(std::make_unique<TinyRequest>(2));
            break;
        }
        ASSERT_TRUE(peer.Accept(&waitsFirst)) << "the link waits before it connects again\n" << posts.Dump();
        ASSERT_TRUE(posts.WaitForText(0, kStarted, 2)) << posts.Dump();
        EXPECT_EQ(posts.Count(1, "地址:127.0.0.1已经断开"), 1) << posts.Dump();
        EXPECT_EQ(posts.CountPrefix("recv error"), 0) << posts.Dump();
        EXPECT_EQ(posts.CountPrefix("send error "), c.failedSends) << posts.Dump();
        link.Stop();
    }
}

// A link whose worker-side operations use the class's own members at every
// pass, and whose class does nothing about its lifetime. The witness, the
// first member to die, sees whether the worker had ended by then.
class ForgetfulLink : public CMySocket {
public:
    std::atomic<int> ticks{0};

protected:
    int Tick() override
    {
        m_Log.push_back("tick " + std::to_string(m_Log.size()));
        if (m_Log.size() > 64)
            m_Log.erase(m_Log.begin(), m_Log.begin() + 32);
        ++ticks;
        return 1;
    }
    // A pass after every pass: the worker keeps calling in.
    uint32_t MsUntilTick(uint64_t) override { return m_Log.empty() ? 1 : 0; }

private:
    std::vector<std::string> m_Log;
    struct Witness {
        const CClientSocket& link;
        ~Witness() { EXPECT_FALSE(link.IsRunning()) << "a member died while the worker ran"; }
    } m_Witness{*this};
};

TEST_F(LinkWorkerTest, StopFirstStopsTheWorkerBeforeAnyMemberDies)
{
    SilentPeer peer;
    for (int round = 0; round < 10; ++round) {
        PostRecorder posts(m_Clock, false);
        auto link = std::make_unique<StopFirst<ForgetfulLink>>();
        link->SetPostHook(posts.Hook());
        link->Start("127.0.0.1", peer.Port(), 1, WM_DS_MESSAGE, 0);
        peer.Accept();
        ASSERT_TRUE(posts.WaitFor([&](const PostRecorder&) { return link->ticks.load() > 50; }));
        link.reset();  // the worker is in the middle of its passes
    }
}

#if !defined(NDEBUG) || defined(VELMORA_THREAD_CHECKS)
TEST_F(LinkWorkerTest, DestroyingARunningLinkThatIsNotStopFirstEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SilentPeer peer;
    EXPECT_DEATH(
        {
            PostRecorder posts(m_Clock, false);
            auto link = std::make_unique<CMySocket>();
            link->SetPostHook(posts.Hook());
            link->Start("127.0.0.1", peer.Port(), 1, WM_DS_MESSAGE, 0);
            posts.WaitForText(0, kStarted);
            link.reset();
        },
        "CMySocket \\(.*CMySocket.*\\): destroyed while its worker runs");
}
#endif

}  // namespace
