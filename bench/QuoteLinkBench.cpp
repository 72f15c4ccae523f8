// Small frames through the quote link beside a bare TCP echo of the same
// bytes. A round trip on the link is one request and its reply through the
// whole link (build, encode, HTTP carriage and queueing on the calling
// thread; the worker's write; the loopback server's parse and reply; unwrap,
// decode, dispatch and parse on the worker); on the echo, the same request
// bytes sent to a bare peer and read back. The two run in turns of a block
// each inside one loop, so a busy machine slows both alike, and the figure
// is the ratio of their median round trips: link_vs_echo = echo time / link
// time (1.0: the link costs nothing beyond the bare round trip).

#include <benchmark/benchmark.h>

#include <algorithm>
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
// Round trips on each path per iteration.
constexpr int kBlock = 64;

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

double Median(std::vector<double>& v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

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

    // Each round trip's time: the medians leave out the rounds in which the
    // machine was busy elsewhere. Each iteration runs a block of round trips
    // back to back on the link, then as many on the echo, so each path runs
    // in its steady state while both see the same load.
    std::vector<double> linkTimes;
    std::vector<double> echoTimes;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            const auto t0 = BenchClock::now();
            if (!LinkRoundTrip(link)) {
                state.SkipWithError("no reply on the link");
                return;
            }
            linkTimes.push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
        }
        for (int i = 0; i < kBlock; ++i) {
            const auto t0 = BenchClock::now();
            if (!EchoRoundTrip(client, request, buf)) {
                state.SkipWithError("echo closed");
                return;
            }
            echoTimes.push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
        }
    }
    if (!linkTimes.empty()) {
        const double linkUs = Median(linkTimes);
        const double echoUs = Median(echoTimes);
        state.counters["link_us"] = linkUs;
        state.counters["echo_us"] = echoUs;
        state.counters["link_vs_echo"] = echoUs / linkUs;
    }
    client.Close();
    link.Stop();
    server.Stop();
}

BENCHMARK(BM_QuoteLinkBesideBareEcho)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
