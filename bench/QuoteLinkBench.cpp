// Frames per second through the loopback quote server: one small request and
// its small reply per iteration, through the whole link (build, encode, HTTP
// carriage, send; the server's parse and reply; unwrap, decode, dispatch and
// parse on the link's worker). Beside it, the baseline: a bare TCP echo of
// the same request bytes on the same machine in the same run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "links/CSMSocket.h"
#include "links/QuoteFrame.h"
#include "platform/Socket.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

// Ends a wait that would never end: the benchmark then reports an error.
constexpr long kSpinGuard = 100000000;

void BM_QuoteLinkRoundTrip(benchmark::State& state)
{
    CQuoteServer server(QuoteServerOptions{});
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    std::atomic<int> connected{0};
    CSMSocket link;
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
    for (auto _ : state) {
        link.SpeedTest();
        long i = 0;
        while (!link.SpeedValid() && ++i < kSpinGuard)
            std::this_thread::yield();
        if (i >= kSpinGuard) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    link.Stop();
    server.Stop();
}

// The same request bytes echoed by a bare TCP peer.
void BM_BareTcpEcho(benchmark::State& state)
{
    FrameHeader h;
    h.type = kMsgLbSpeed;
    uint8_t frame[kFrameHeaderSize];
    WriteFrameHeader(frame, h);
    const std::string request = HttpWrap("127.0.0.1", 8000, frame, sizeof frame);

    TSocket listener;
    if (!listener.Listen(0)) {
        state.SkipWithError("no listener");
        return;
    }
    TSocketWakeup stop;
    std::thread echo([&] {
        TSocketWaitItem accept{&listener, kSocketReadable, 0};
        if (WaitSockets(&accept, 1, &stop, 0xFFFFFFFFu) != 1)
            return;
        TSocket peer = listener.Accept();
        std::vector<char> buf(65536);
        for (;;) {
            TSocketWaitItem item{&peer, kSocketReadable, 0};
            if (WaitSockets(&item, 1, &stop, 0xFFFFFFFFu) != 1)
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
    });
    TSocket client;
    uint32_t addr = 0;
    ParseIPv4("127.0.0.1", &addr);
    client.Create();
    client.ConnectStart(addr, HostToNet16(listener.LocalPort()));
    TSocketWaitItem done{&client, kSocketWritable, 0};
    WaitSockets(&done, 1, nullptr, 5000);
    std::vector<char> buf(65536);
    for (auto _ : state) {
        client.Send(request.data(), request.size());
        std::size_t got = 0;
        while (got < request.size()) {
            TSocketWaitItem item{&client, kSocketReadable, 0};
            WaitSockets(&item, 1, nullptr, 5000);
            const int n = client.Recv(buf.data(), buf.size());
            if (n <= 0 && n != TSocket::kWouldBlock) {
                state.SkipWithError("echo closed");
                break;
            }
            got += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    stop.Set();
    client.Close();
    echo.join();
}

BENCHMARK(BM_BareTcpEcho)->UseRealTime();
BENCHMARK(BM_QuoteLinkRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
