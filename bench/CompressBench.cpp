// LZHUF packing and unpacking of a 4 MiB block shaped like the code table
// (12-byte records: ascending goods id, 8-byte short name), beside zlib's
// deflate and inflate of the same bytes in the same run.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/CCompress.h"

namespace {

// Monotonic seconds.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

using Bytes = std::vector<uint8_t>;

constexpr size_t kSize = 4u << 20;

// The table is built on the first call and kept until the program ends, so the pointers that
// CCompress takes into it stay valid. The generator's fixed seed gives the same bytes in each run,
// which keeps the ratios comparable.
const Bytes& CodeTable()
{
    static const Bytes data = [] {
        std::mt19937 rng(2024);
        // Each name is padded to exactly eight characters because the insert below copies name to
        // name + 8. The 12 in the draw below must equal the number of names here.
        static const char* const kNames[] = {"PFYH    ", "ZGPA    ", "WKA     ", "GZMT    ", "ZSYH    ", "XDYH    ",
            "BOE A   ", "SXKJ    ", "ZXTX    ", "GLDQ    ", "MDJT    ", "HRYY    "};
        Bytes out;
        out.reserve(kSize);
        uint32_t id = 1000001;
        while (out.size() + 12 <= kSize) {
            // A step of 1 to 7 keeps the ids strictly ascending, without duplicates.
            id += 1 + rng() % 7;
            // The id is written low byte first whatever the machine's byte order: 1000002
            // (0x000F4242) becomes 42 42 0F 00.
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(id >> (8 * i)));
            const char* name = kNames[rng() % 12];
            out.insert(out.end(), name, name + 8);
        }
        // 4 MiB is no multiple of 12: 349,525 records fill 4,194,300 bytes, and four zero bytes
        // bring the block to the kSize that the benchmarks pass as its length.
        out.resize(kSize, 0);
        return out;
    }();
    return data;
}

const Bytes& LzhufBlock()
{
    static const Bytes block = [] {
        CCompress c;
        c.input = CodeTable().data();
        c.inputLength = int32_t(CodeTable().size());
        c.Compress();
        // The packed bytes are copied out because c is local to this lambda.
        return Bytes(c.output, c.output + c.outputLength);
    }();
    return block;
}

const Bytes& DeflateBlock()
{
    static const Bytes block = [] {
        // compressBound gives the worst-case size; compress2 then replaces length with the packed
        // size, to which out is cut.
        uLongf length = compressBound(uLong(kSize));
        Bytes out(length);
        compress2(out.data(), &length, CodeTable().data(), uLong(kSize), Z_DEFAULT_COMPRESSION);
        out.resize(length);
        return out;
    }();
    return block;
}

void BM_LzhufCompress(benchmark::State& state)
{
    // One object serves all passes and its input is set only once, so each pass relies on Compress
    // leaving input and inputLength as they were.
    CCompress c;
    c.input = CodeTable().data();
    c.inputLength = int32_t(kSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.Compress());
        benchmark::ClobberMemory();
    }
    // Unpacked bytes are counted in both directions, so packing and unpacking rates can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    state.counters["ratio"] = double(c.outputLength) / double(kSize);
}

void BM_ZlibDeflate(benchmark::State& state)
{
    Bytes out(compressBound(uLong(kSize)));
    uLongf length = 0;
    for (auto _ : state) {
        // compress2 reads length as the room in out and overwrites it with the packed size, so it
        // is set anew for each pass.
        length = uLongf(out.size());
        benchmark::DoNotOptimize(
            compress2(out.data(), &length, CodeTable().data(), uLong(kSize), Z_DEFAULT_COMPRESSION));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    state.counters["ratio"] = double(length) / double(kSize);
}

// Also times zlib's inflate of the same bytes in the same iterations:
// x_inflate = LZHUF output bytes/s over inflate's (1.0 = as fast).
void BM_LzhufUnCompress(benchmark::State& state)
{
    CCompress c;
    c.input = LzhufBlock().data();
    c.inputLength = int32_t(LzhufBlock().size());
    Bytes out(kSize);
    double lzhufSeconds = 0;
    double inflateSeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        if (c.UnCompress() != 1)
            state.SkipWithError("block did not unpack");
        benchmark::ClobberMemory();
        const double t1 = Now();
        uLongf length = uLongf(out.size());
        if (uncompress(out.data(), &length, DeflateBlock().data(), uLong(DeflateBlock().size())) != Z_OK)
            state.SkipWithError("block did not inflate");
        benchmark::ClobberMemory();
        const double t2 = Now();
        // Only the LZHUF part becomes the iteration's time; the inflate part goes into the counter
        // alone.
        state.SetIterationTime(t1 - t0);
        lzhufSeconds += t1 - t0;
        inflateSeconds += t2 - t1;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    // Both sides yield kSize bytes per pass, so the ratio of rates reduces to a ratio of times:
    // inflate in 2 ms beside LZHUF in 8 ms gives 0.25.
    state.counters["x_inflate"] = inflateSeconds / lzhufSeconds;
}

void BM_ZlibInflate(benchmark::State& state)
{
    Bytes out(kSize);
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        if (uncompress(out.data(), &length, DeflateBlock().data(), uLong(DeflateBlock().size())) != Z_OK)
            state.SkipWithError("block did not inflate");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

}  // namespace

BENCHMARK(BM_LzhufCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library take the time set in the loop; otherwise the line would include
// the inflate pass as well.
BENCHMARK(BM_LzhufUnCompress)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
