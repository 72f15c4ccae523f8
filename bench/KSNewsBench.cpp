// News-title replies of the data-centre link, 500 titles each, packed the way
// the data centre packs large replies: unpacked, parsed and stored in the
// data-centre store per second, beside the baseline of merely unpacking the
// same packed bodies, timed in the same iterations:
//   replies_per_second   unpack + parse + replace the class's titles
//   unpack_per_second    unpack alone
//   x_unpack             full time / unpack time (1.0 = parsing is free)
//
// Stock news: a reply of 10,000 items merged into a store holding 10,000,
// half of the reply replacing held items, beside building the merged list
// (15,000 owned records) from scratch, timed in the same iterations:
//   merge_ms             MergeStockNews, the reply's list moved in
//   scratch_ms           the 15,000 records of the result copied into a list
//   x_scratch            merge time / scratch time

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "links/KSFrame.h"
#include "links/KSNews.h"
#include "links/KSReplyOwner.h"
#include "links/Ksvar.h"
#include "tools/encoders/KSContentGen.h"
#include "tools/encoders/KSPack.h"
#include "tools/encoders/KSReplies.h"

namespace {

constexpr int kTitles = 500;

// Monotonic seconds.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The link as the parsers see it, without a socket: posts and console lines
// go nowhere.
class QuietOwner : public CKSReplyOwner {
public:
    CKSVar& Store() const override { return m_Store; }
    const CRSACoderPub& EnvelopeKey() const override { return m_Key; }
    void PostReply(WPARAM, const AnsiString&) override { }
    void ReplyConsoleLine(const AnsiString&) override { }

private:
    mutable CKSVar m_Store;
    CRSACoderPub m_Key;  // never loaded: the benchmark parses, it sends nothing
};

struct PackedReply {
    uint32_t newsClass;
    std::vector<uint8_t> frame;
};

// One packed 500-title reply for each of the classes 100 to 107.
std::vector<PackedReply> MakeReplies()
{
    const CKSContent content(1, kTitles);
    std::vector<PackedReply> replies;
    uint32_t seq = 1;
    for (uint32_t cls = 100; cls <= 107; ++cls, ++seq) {
        const KSBytes plain = KSReply(
            seq, 101, 3101, 1, "", KSNewsTitleFields(content.ClassVersion(cls), content.TitlePage(cls, 0, kTitles, 0)));
        replies.push_back({cls, PackKSReply(plain)});
    }
    return replies;
}

void NewsTitleReplies(benchmark::State& state)
{
    const std::vector<PackedReply> replies = MakeReplies();
    QuietOwner owner;
    owner.Store().m_nEdition = 3;
    std::vector<uint8_t> plain;
    double fullSeconds = 0;
    double unpackSeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        for (const PackedReply& r : replies) {
            if (UnpackKSReply(r.frame.data(), r.frame.size(), &plain) != kKSUnpackOk) {
                state.SkipWithError("unpack failed");
                return;
            }
            benchmark::DoNotOptimize(plain.data());
        }
        const double t1 = Now();
        for (const PackedReply& r : replies) {
            if (UnpackKSReply(r.frame.data(), r.frame.size(), &plain) != kKSUnpackOk) {
                state.SkipWithError("unpack failed");
                return;
            }
            CKS_SDDNewsTitleData request(&owner);
            request.newsClass = static_cast<int32_t>(r.newsClass);
            request.ParseReply(plain.data(), plain.size());
        }
        const double t2 = Now();
        unpackSeconds += t1 - t0;
        fullSeconds += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    if (owner.Store().GetNewsTitles(107, false).size() != static_cast<std::size_t>(kTitles)) {
        state.SkipWithError("titles not stored");
        return;
    }
    const double n = static_cast<double>(replies.size()) * static_cast<double>(state.iterations());
    state.counters["replies_per_second"] = n / fullSeconds;
    state.counters["unpack_per_second"] = n / unpackSeconds;
    state.counters["x_unpack"] = fullSeconds / unpackSeconds;
}

CLSStockNewsData StockNewsItem(uint32_t id, uint32_t stock, const char* prefix)
{
    CLSStockNewsData n;
    n.id = id;
    // Every fourth held code comes with blanks around it, as some do.
    const std::string code = std::to_string(600000 + stock % 3000);
    n.code = id % 4 == 0 && prefix[0] == 'h' ? " " + code + " " : code;
    n.title = std::string(prefix) + " title of the item, about thirty bytes " + std::to_string(id);
    n.date = "2024-01-02";
    return n;
}

void StockNewsMerge(benchmark::State& state)
{
    constexpr uint32_t kHeld = 10000;
    constexpr uint32_t kReply = 10000;
    std::vector<CLSStockNewsData> held, reply, merged;
    for (uint32_t i = 0; i < kHeld; ++i)
        held.push_back(StockNewsItem(i, i, "held"));
    // Even items replace the held item of their id, odd ones are new.
    for (uint32_t k = 0; k < kReply; ++k)
        reply.push_back(StockNewsItem(k % 2 == 0 ? k : kHeld + k, k, "reply"));
    for (uint32_t i = 1; i < kHeld; i += 2)
        merged.push_back(held[i]);
    merged.insert(merged.end(), reply.begin(), reply.end());

    // Both are timed from the same state: a store holding the 10,000 and the
    // reply's list just built, as the parser leaves it.
    double mergeSeconds = 0;
    double scratchSeconds = 0;
    for (auto _ : state) {
        double seconds[2] = {};
        for (int round = 0; round < 2; ++round) {
            CKSVar store;
            store.MergeStockNews(held);
            std::vector<CLSStockNewsData> batch = reply;
            std::vector<std::unique_ptr<CLSStockNewsData>> fresh;
            const double t0 = Now();
            if (round == 0) {
                store.MergeStockNews(std::move(batch));
            } else {
                fresh.reserve(merged.size());
                for (const CLSStockNewsData& n : merged)
                    fresh.push_back(std::make_unique<CLSStockNewsData>(n));
                benchmark::DoNotOptimize(fresh.data());
            }
            seconds[round] = Now() - t0;
            if (round == 0 && store.GetStockNews().size() != merged.size()) {
                state.SkipWithError("merged list of the wrong length");
                return;
            }
        }
        mergeSeconds += seconds[0];
        scratchSeconds += seconds[1];
        state.SetIterationTime(seconds[0]);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["merge_ms"] = mergeSeconds * 1000 / n;
    state.counters["scratch_ms"] = scratchSeconds * 1000 / n;
    state.counters["x_scratch"] = mergeSeconds / scratchSeconds;
}

}  // namespace

BENCHMARK(NewsTitleReplies)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StockNewsMerge)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
