// Small frames through the quote link beside a bare TCP echo of the same
// bytes. One iteration is one request and its reply through the whole link
// (build, encode, HTTP carriage and queueing on the calling thread; the
// worker's write; the loopback server's parse and reply; unwrap, decode,
// dispatch and parse on the worker), then the same request bytes sent to a
// bare echo peer and read back. The two are timed in turns inside one loop,
// so a busy machine slows both alike, and the figure is their ratio:
// link_vs_echo = echo time / link time (1.0: the link costs nothing beyond
// the bare round trip).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "links/CSMSocket.h"
#include "links/QuoteFrame.h"
#include "platform/Socket.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

using BenchClock = std::chrono::steady_clock;

// Ends a wait that would never end: the benchmark then reports an error.
constexpr long kSpinGuard = 100000000;

// A peer that sends back whatever it reads, on a thread of its own.
class EchoPeer {
public:
    EchoPeer()
    {
        if (!m_Listen.Listen(0))
            return;
        m_Thread = std::thread([this] { Run(); });
    }
    ~EchoPeer()
    {
        m_Stop.Set();
        if (m_Thread.joinable())
            m_Thread.join();
    }
    uint16_t Port() const { return m_Listen.LocalPort(); }

private:
    void Run()
    {
        TSocketWaitItem accept{&m_Listen, kSocketReadable, 0};
        if (WaitSockets(&accept, 1, &m_Stop, 0xFFFFFFFFu) != 1)
            return;
        TSocket peer = m_Listen.Accept();
        std::vector<char> buf(65536);
        for (;;) {
            TSocketWaitItem item{&peer, kSocketReadable, 0};
            if (WaitSockets(&item, 1, &m_Stop, 0xFFFFFFFFu) != 1)
                return;
            const int n = peer.Recv(buf.data(), buf.size());
            if (n == 0 || n == TSocket::kFailed)
                return;
            for (int sent = 0; n > 0 && sent < n;) {
                const int r = peer.Send(buf.data() + sent, static_cast<std::size_t>(n - sent));
                if (r == TSocket::kFailed)
                    return;
                sent += r > 0 ? r : 0;
            }
        }
    }

    TSocket m_Listen;
    TSocketWakeup m_Stop;
    std::thread m_Thread;
};

// One request through the link; false when no reply came.
bool LinkRoundTrip(CSMSocket& link)
{
    link.SpeedTest();
    long i = 0;
    while (!link.SpeedValid() && ++i < kSpinGuard)
        std::this_thread::yield();
    return i < kSpinGuard;
}

// The same request bytes to the echo peer and back; false when it closed.
bool EchoRoundTrip(TSocket& client, const std::string& request, std::vector<char>& buf)
{
    client.Send(request.data(), request.size());
    std::size_t got = 0;
    while (got < request.size()) {
        TSocketWaitItem item{&client, kSocketReadable, 0};
        WaitSockets(&item, 1, nullptr, 5000);
        const int n = client.Recv(buf.data(), buf.size());
        if (n <= 0 && n != TSocket::kWouldBlock)
            return false;
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return true;
}

void BM_QuoteLinkBesideBareEcho(benchmark::State& state)
{
    CQuoteServer server(QuoteServerOptions{});
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    std::atomic<int> connected{0};
    StopFirst<CSMSocket> link;
    link.SetPostHook([&](UINT, WPARAM wParam, const AnsiString& text) {
        if (wParam == 0 && text.str() == "\xBF\xAA\xCA\xBC\xC1\xAC\xBD\xD3...")  // "开始连接..."
            connected = 1;
    });
    link.Start("127.0.0.1", server.Port(), 1, 0x9003, 0);
    for (long i = 0; !connected.load() && i < kSpinGuard; ++i)
        std::this_thread::yield();
    if (!connected.load()) {
        state.SkipWithError("link did not connect");
        return;
    }

    FrameHeader h;
    h.type = kMsgLbSpeed;
    uint8_t frame[kFrameHeaderSize];
    WriteFrameHeader(frame, h);
    const std::string request = HttpWrap("127.0.0.1", server.Port(), frame, sizeof frame);
    EchoPeer echo;
    TSocket client;
    uint32_t addr = 0;
    ParseIPv4("127.0.0.1", &addr);
    client.Create();
    client.ConnectStart(addr, HostToNet16(echo.Port()));
    TSocketWaitItem done{&client, kSocketWritable, 0};
    WaitSockets(&done, 1, nullptr, 5000);
    std::vector<char> buf(65536);

    double linkSeconds = 0;
    double echoSeconds = 0;
    for (auto _ : state) {
        const auto t0 = BenchClock::now();
        if (!LinkRoundTrip(link)) {
            state.SkipWithError("no reply on the link");
            break;
        }
        const auto t1 = BenchClock::now();
        if (!EchoRoundTrip(client, request, buf)) {
            state.SkipWithError("echo closed");
            break;
        }
        const auto t2 = BenchClock::now();
        linkSeconds += std::chrono::duration<double>(t1 - t0).count();
        echoSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    if (linkSeconds > 0 && echoSeconds > 0) {
        state.counters["link_frames/s"] = n / linkSeconds;
        state.counters["echo_frames/s"] = n / echoSeconds;
        state.counters["link_vs_echo"] = echoSeconds / linkSeconds;
    }
    client.Close();
    link.Stop();
    server.Stop();
}

BENCHMARK(BM_QuoteLinkBesideBareEcho)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
