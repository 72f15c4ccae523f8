// The read side of CWRGuard sits in every goods lookup; compare it with the
// standard shared mutex, and posting a log text with a plain heap copy.
#include "foundation/CSmartLog.h"
#include "foundation/CWRGuard.h"
#include "platform/EventLoop.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <shared_mutex>

// Times one uncontended or contended lock and unlock pair: the mutex is static, so in the
// four-thread run every thread takes the shared side of the same object. BM_WRGuardRead has the
// same shape, so the two compare line by line.
static void BM_SharedMutexReadBaseline(benchmark::State& state)
{
    static std::shared_mutex m;
    for (auto _ : state) {
        m.lock_shared();
        // A compiler barrier standing in for the guarded work, so that memory accesses are not
        // carried across it.
        benchmark::ClobberMemory();
        m.unlock_shared();
    }
}
BENCHMARK(BM_SharedMutexReadBaseline)->Threads(1)->Threads(4);

static void BM_WRGuardRead(benchmark::State& state)
{
    static CWRGuard g;
    for (auto _ : state) {
        g.BeginRead();
        benchmark::ClobberMemory();
        g.EndRead();
    }
}
BENCHMARK(BM_WRGuardRead)->Threads(1)->Threads(4);

static void BM_WRGuardWrite(benchmark::State& state)
{
    static CWRGuard g;
    for (auto _ : state) {
        g.BeginWrite();
        benchmark::ClobberMemory();
        g.EndWrite();
    }
}
BENCHMARK(BM_WRGuardWrite)->Threads(1);

static void BM_HeapCopyBaseline(benchmark::State& state)
{
    const char text[] = "0|7|0|some log line of a typical length here|0";
    for (auto _ : state) {
        char* p = new char[sizeof text];
        std::memcpy(p, text, sizeof text);
        // Lets the pointer escape; otherwise the compiler may drop the allocation and the copy
        // altogether.
        benchmark::DoNotOptimize(p);
        delete[] p;
    }
}
BENCHMARK(BM_HeapCopyBaseline);

static void BM_PostAndDeliverLogText(benchmark::State& state)
{
    InitEventLoop();
    // The handler passes the LPARAM of every message to TakeStrCopy, whatever the message number.
    const HWND w = CreateMessageWindow([](UINT, WPARAM, LPARAM l) { TakeStrCopy(l); });
    SetMainWindowHandle(w);
    for (auto _ : state) {
        PostLogText("some log line of a typical length here", 7, 0);
        // Delivers within the same iteration, so posted texts don't pile up in the queue.
        ProcessMessages();
    }
    // Cleared before the window goes, so the main window handle never names a destroyed window.
    SetMainWindowHandle(0);
    DestroyMessageWindow(w);
}
BENCHMARK(BM_PostAndDeliverLogText);

BENCHMARK_MAIN();
