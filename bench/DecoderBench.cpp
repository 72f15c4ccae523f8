// Minute and bar reply decoding throughput, each beside a memcpy of the same
// reply bytes measured in the same run (the machine is noisy: compare the
// pairs, not the absolute figures). Every decoder line also carries the
// prefix-code baseline of HuffmanBaseline.h, timed in the same iterations:
//   inflate_bytes_per_second  compressed bytes inflate consumes per second
//   x_inflate                 decoder wire bytes/s over that (1.0 = as fast)
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/HuffmanBaseline.h"
#include "foundation/CBuffer.h"
#include "marketdata/BarDecoders.h"
#include "tools/encoders/BarEncoders.h"
#include "tools/encoders/CBitWriter.h"

namespace {

constexpr uint32_t kStock = 600000;
constexpr int kCopies = 256;  // replies laid end to end in one buffer

// bytes is the encoded reply, records the count a decoder must return for it, and plain the source
// of the inflate baseline's input.
struct Reply {
    std::vector<uint8_t> bytes;
    int records = 0;
    std::vector<uint8_t> plain;  // the records as they lie in memory
};

// Copies the records' raw memory, padding included, so Record must be trivially copyable. No
// records give an empty vector.
template <typename Record> std::vector<uint8_t> PlainBytes(const std::vector<Record>& records)
{
    std::vector<uint8_t> out(records.size() * sizeof(Record));
    if (!records.empty())
        std::memcpy(out.data(), records.data(), out.size());
    return out;
}

// The same options shape the samples and the encoding, so the two agree on which fields are
// present.
Reply MinuteReply(bool flagsBC)
{
    CMinuteReplyOptions o;
    o.flagB = flagsBC;
    o.flagC = flagsBC;
    std::vector<CMinute> minutes = MakeSampleMinutes(1, kStock, 240, o);
    CBitWriter w;
    EncodeMinutes(w, kStock, minutes, o);
    return {w.GetBytes(), static_cast<int>(minutes.size()), PlainBytes(minutes)};
}

// The decoder must be given the same step code as is passed here: the callers below use 1 with 1
// and 3 with 3.
Reply BarReply(int16_t stepCode, bool rich)
{
    CBarReplyOptions o;
    o.stepCode = stepCode;
    o.amountBit = rich;
    std::vector<CDay> bars = MakeSampleBars(2, kStock, 500, o, rich);
    CBitWriter w;
    EncodeBars(w, kStock, bars, o);
    return {w.GetBytes(), static_cast<int>(bars.size()), PlainBytes(bars)};
}

void FillCopies(CBuffer& buf, const Reply& r)
{
    buf.Clear();
    // In cursor mode the bytes already read stay in place; consume mode would move the remaining
    // replies to the front at each read and add that cost to the decoder's time.
    buf.readMode = 1;
    for (int i = 0; i < kCopies; ++i)
        buf.Write(r.bytes.data(), static_cast<int>(r.bytes.size()));
}

// Each pass decodes one reply from the shared buffer and then inflates the baseline once, so both
// sides are timed under the same machine load. decode takes the bit stream and returns its record
// count.
template <typename Decode> void RunDecoder(benchmark::State& state, const Reply& r, Decode decode)
{
    CBuffer buf;
    FillCopies(buf, r);
    // The records are repeated or cut to the length of the encoded reply: a 1,000-byte reply with
    // 5,000 bytes of records uses the first 1,000. Compressing them happens here, before any
    // timing.
    bench_huffman::HuffmanInflate inflate(bench_huffman::SameSize(r.plain.data(), r.plain.size(), r.bytes.size()));
    double decoderSeconds = 0;
    double inflateSeconds = 0;
    int left = kCopies;
    for (auto _ : state) {
        // The refill comes before t0 and so stays out of both times. 1,000 iterations take the
        // first fill and three refills, before the 257th, 513th and 769th.
        if (left == 0) {
            FillCopies(buf, r);
            left = kCopies;
        }
        const double t0 = bench_huffman::Now();
        CBitStream s(&buf);
        int n = decode(s);
        const double t1 = bench_huffman::Now();
        const bool inflated = inflate.Run();
        const double t2 = bench_huffman::Now();
        // A wrong count means that the pass did not do the whole work, so its time must not be
        // reported as a result.
        if (n != r.records)
            state.SkipWithError("decoder rejected the reply");
        if (!inflated)
            state.SkipWithError("baseline did not inflate");
        state.SetIterationTime(t1 - t0);
        decoderSeconds += t1 - t0;
        inflateSeconds += t2 - t1;
        --left;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * r.records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.bytes.size()));
    // Each side is rated by the bytes it consumes itself, as the two sizes can differ: 1,000 wire
    // bytes in 4 microseconds beside 800 compressed bytes in 2 give 250 against 400 MB/s, an
    // x_inflate of 0.625.
    bench_huffman::Report(state, iterations * static_cast<double>(r.bytes.size()), decoderSeconds,
        iterations * static_cast<double>(inflate.CompressedSize()), inflateSeconds);
}

void RunMemcpy(benchmark::State& state, const Reply& r)
{
    std::vector<uint8_t> dst(r.bytes.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), r.bytes.data(), r.bytes.size());
        // Nothing reads dst, so without these two calls the optimiser could drop the copy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * r.records);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.bytes.size()));
}

void BM_DecodeMinutes(benchmark::State& state)
{
    Reply r = MinuteReply(state.range(0) != 0);
    // Declared outside the lambda, the array is the destination of every pass, and none pays for
    // constructing it. Each pass must still return the full record count.
    CMinuteSortArray minutes;
    RunDecoder(state, r, [&](CBitStream& s) { return DecodeMinutes(&s, kStock, &minutes); });
}
// The temporary reply lives until RunMemcpy returns, so passing it by reference is enough.
void BM_MemcpyMinuteReply(benchmark::State& state) { RunMemcpy(state, MinuteReply(state.range(0) != 0)); }

void BM_DecodeDayBars(benchmark::State& state)
{
    Reply r = BarReply(1, state.range(0) != 0);
    CSortVector<CDay> bars;
    RunDecoder(state, r, [&](CBitStream& s) { return DecodeBars(&s, kStock, &bars, 1); });
}
void BM_MemcpyDayBarReply(benchmark::State& state) { RunMemcpy(state, BarReply(1, state.range(0) != 0)); }

void BM_DecodeFiveMinuteBars(benchmark::State& state)
{
    // These bars have no rich variant, so the benchmark is registered without an argument and must
    // not read state.range(0).
    Reply r = BarReply(3, false);
    CSortVector<CDay> bars;
    RunDecoder(state, r, [&](CBitStream& s) { return DecodeBars(&s, kStock, &bars, 3); });
}
void BM_MemcpyFiveMinuteBarReply(benchmark::State& state) { RunMemcpy(state, BarReply(3, false)); }

}  // namespace

// Argument 0: plain records; 1: with extra counts and money flow.
BENCHMARK(BM_DecodeMinutes)->Arg(0)->Arg(1)->UseManualTime();
// The copies take the same arguments as their decoders, so each pair handles replies of equal
// size. They set no iteration time and therefore run on the library's own clock.
BENCHMARK(BM_MemcpyMinuteReply)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeDayBars)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_MemcpyDayBarReply)->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeFiveMinuteBars)->UseManualTime();
BENCHMARK(BM_MemcpyFiveMinuteBarReply);

BENCHMARK_MAIN();
