// News-title replies of the data-centre link, 500 titles each, packed the way
// the data centre packs large replies: unpacked, parsed and stored in the
// data-centre store per second, beside the baseline of merely unpacking the
// same packed bodies, timed in the same iterations:
//   replies_per_second   unpack + parse + replace the class's titles
//   unpack_per_second    unpack alone
//   x_unpack             full time / unpack time (1.0 = parsing is free)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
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

}  // namespace

BENCHMARK(NewsTitleReplies)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
