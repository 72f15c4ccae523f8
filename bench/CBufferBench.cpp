// CBuffer append-then-read of 64 MiB, the way a file loader fills a buffer and
// a parser walks it with the cursor, in small (4-byte) and large (4 KiB)
// steps. Each iteration also times plain memcpy of the same bytes in the same
// steps, so every line carries its own baselines:
//   bytes_per_second         CBuffer: payload bytes per second of append + read
//   memcpy_per_second        memcpy into and out of a 64 MiB block touched once
//                            up front (the pure copying)
//   fresh_memcpy_per_second  the same into a block newly taken for each
//                            iteration, so it pays the first-touch page faults
//                            that a growing buffer pays too
//   x_memcpy, x_fresh        CBuffer time / baseline time (1.0 = as fast)
// The buffer is in cursor mode: consume mode moves the unread rest to the
// block start on every read, which is meant for small socket buffers, not
// 64 MiB.

#include "foundation/CBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kTotal = 64u << 20;

// Monotonic seconds.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The baseline: the 64 MiB written into block and read back out, step by step.
void CopyInAndOut(std::uint8_t* block, const std::uint8_t* chunk, std::uint8_t* out, std::size_t step)
{
    for (std::size_t done = 0; done < kTotal; done += step) {
        std::memcpy(block + done, chunk, step);
        benchmark::ClobberMemory();
    }
    for (std::size_t done = 0; done < kTotal; done += step) {
        std::memcpy(out, block + done, step);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

void AppendThenRead(benchmark::State& state)
{
    const auto step = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> chunk(step);
    for (std::size_t i = 0; i < step; ++i)
        chunk[i] = static_cast<std::uint8_t>(i * 31 + 7);
    std::vector<std::uint8_t> out(step);
    std::vector<std::uint8_t> block(kTotal);  // the baseline's destination, touched once up front
    std::memset(block.data(), 0, block.size());

    double bufferSeconds = 0;
    double memcpySeconds = 0;
    double freshSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Now();
        {
            CBuffer buf;
            buf.Reserve(4096, true);
            buf.readMode = 1;
            for (std::size_t done = 0; done < kTotal; done += step)
                buf.Write(chunk.data(), static_cast<int>(step));
            for (std::size_t done = 0; done < kTotal; done += step) {
                buf.Read(out.data(), static_cast<std::uint32_t>(step));
                benchmark::DoNotOptimize(out.data());
            }
            benchmark::ClobberMemory();
        }
        const auto t1 = Now();
        CopyInAndOut(block.data(), chunk.data(), out.data(), step);
        const auto t2 = Now();
        {
            std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[kTotal]);
            CopyInAndOut(fresh.get(), chunk.data(), out.data(), step);
        }
        const auto t3 = Now();

        state.SetIterationTime(t1 - t0);
        bufferSeconds += t1 - t0;
        memcpySeconds += t2 - t1;
        freshSeconds += t3 - t2;
    }

    const double bytes = static_cast<double>(kTotal) * static_cast<double>(state.iterations());
    const auto rate = [](double value) {
        return benchmark::Counter(value, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    };
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["memcpy_per_second"] = rate(bytes / memcpySeconds);
    state.counters["fresh_memcpy_per_second"] = rate(bytes / freshSeconds);
    state.counters["x_memcpy"] = bufferSeconds / memcpySeconds;
    state.counters["x_fresh"] = bufferSeconds / freshSeconds;
}

}  // namespace

BENCHMARK(AppendThenRead)
    ->Name("CBuffer_AppendThenRead_64MiB/step")
    ->Arg(4)
    ->Arg(4096)
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
