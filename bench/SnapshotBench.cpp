// Quote snapshot decoding: a reply of 64 snapshot sections of one goods,
// either 64 full snapshots or a chain of 64 differences, with a 5-level book
// (no money flow) or a 10-level book with money flow. Each figure is
// followed by memcpy of the same reply bytes, measured in the same run:
//   items_per_second   snapshots decoded (or copied) per second
//   bytes_per_second   reply bytes per second
// and each decoder line carries the prefix-code baseline of HuffmanBaseline.h,
// timed in the same iterations:
//   inflate_bytes_per_second  compressed bytes inflate consumes per second
//   x_inflate                 decoder reply bytes/s over that (1.0 = as fast)

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/HuffmanBaseline.h"
#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CGoods.h"
#include "marketdata/SnapshotDecoder.h"
#include "tools/encoders/SnapshotEncoders.h"

namespace {

constexpr int kSections = 64;
constexpr int kCopies = 256;
constexpr uint32_t kPreClose = 105000;

struct Reply {
    std::vector<uint8_t> bytes;
    std::vector<CQuoteSnapshot> bases;  // the previous snapshot of each difference section
    std::vector<uint8_t> plain;         // the decoded snapshots as they lie in memory
};

void AddPlain(Reply& r, const CQuoteSnapshot& s)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&s);
    r.plain.insert(r.plain.end(), p, p + sizeof s);
}

Reply MakeReply(bool level2, bool differences)
{
    Reply r;
    CSnapshotPlan plan;
    plan.level2 = level2;
    plan.scale10 = true;
    CQuoteSnapshot prev = MakeSampleSnapshot(1, 0, kPreClose / 10, level2);
    for (int i = 0; i < kSections; ++i) {
        CBitWriter w;
        if (differences) {
            const CQuoteSnapshot next = MakeSampleFollowUp(static_cast<uint32_t>(100 + i), 0, prev, level2);
            EncodeQuoteSnapshot(w, 0, kPreClose, next, &prev, plan);
            r.bases.push_back(prev);
            AddPlain(r, next);
            prev = next;
        } else {
            const CQuoteSnapshot s = MakeSampleSnapshot(static_cast<uint32_t>(i + 1), 0, kPreClose / 10, level2);
            EncodeQuoteSnapshot(w, 0, kPreClose, s, nullptr, plan);
            AddPlain(r, s);
        }
        r.bytes.insert(r.bytes.end(), w.GetBytes().begin(), w.GetBytes().end());
    }
    return r;
}

void Fill(CBuffer& buf, const Reply& r)
{
    buf.Clear();
    buf.readMode = 1;
    for (int i = 0; i < kCopies; ++i)
        buf.Write(r.bytes.data(), static_cast<int>(r.bytes.size()));
}

void BM_DecodeSnapshots(benchmark::State& state)
{
    const bool level2 = state.range(0) == 10;
    const bool differences = state.range(1) != 0;
    const Reply r = MakeReply(level2, differences);
    CGoods goods;
    goods.m_cMarket = 0;
    goods.m_nCode = 600000;
    goods.m_nPreClose = kPreClose;
    CBuffer buf;
    Fill(buf, r);
    bench_huffman::HuffmanInflate inflate(bench_huffman::SameSize(r.plain.data(), r.plain.size(), r.bytes.size()));
    double decoderSeconds = 0;
    double inflateSeconds = 0;
    int left = kCopies;
    // The decoder replaces the whole record on success, so one record serves
    // every section and its zeroing stays out of the timed loop.
    CQuoteSnapshot out;
    for (auto _ : state) {
        if (left == 0) {
            Fill(buf, r);
            left = kCopies;
        }
        const double t0 = bench_huffman::Now();
        for (int i = 0; i < kSections; ++i) {
            CBitStream s(&buf);
            const int result = DecodeQuoteSnapshot(
                &s, goods.m_cMarket, goods.m_nPreClose, &out, differences ? &r.bases[static_cast<size_t>(i)] : nullptr);
            if (result != 0)
                state.SkipWithError("decoder rejected a section");
            benchmark::DoNotOptimize(out);
        }
        const double t1 = bench_huffman::Now();
        if (!inflate.Run())
            state.SkipWithError("baseline did not inflate");
        const double t2 = bench_huffman::Now();
        state.SetIterationTime(t1 - t0);
        decoderSeconds += t1 - t0;
        inflateSeconds += t2 - t1;
        --left;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSections);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.bytes.size()));
    state.counters["reply_bytes"] = static_cast<double>(r.bytes.size());
    bench_huffman::Report(state, iterations * static_cast<double>(r.bytes.size()), decoderSeconds,
        iterations * static_cast<double>(inflate.CompressedSize()), inflateSeconds);
}

void BM_MemcpySnapshotReply(benchmark::State& state)
{
    const Reply r = MakeReply(state.range(0) == 10, state.range(1) != 0);
    std::vector<uint8_t> dst(r.bytes.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), r.bytes.data(), r.bytes.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSections);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(r.bytes.size()));
}

}  // namespace

// Arguments: book levels a side (5, or 10 with money flow); 0 full, 1 differences.
BENCHMARK(BM_DecodeSnapshots)
    ->ArgNames({"levels", "delta"})
    ->Args({5, 0})
    ->Args({10, 0})
    ->Args({5, 1})
    ->Args({10, 1})
    ->UseManualTime();
BENCHMARK(BM_MemcpySnapshotReply)
    ->ArgNames({"levels", "delta"})
    ->Args({5, 0})
    ->Args({10, 0})
    ->Args({5, 1})
    ->Args({10, 1});

BENCHMARK_MAIN();
