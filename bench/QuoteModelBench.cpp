// The quote model's bulk paths, each beside a baseline measured in the same run:
//
//   BM_ConnectToCodeTable/<goods>   connect, login and the code table applied
//       to an empty model, through the loopback quote server (manual time,
//       from Start to the table being ready). Baseline
//       BM_CodeTableInMemory/<goods>/<order>: unpacking and applying the same
//       packed table without the link, its records in id order as the test
//       server sends them (order 0) or shuffled (order 1: a server may send
//       them in any order). Each iteration builds a new model; the first
//       one also grows the heap (first_ms), the later ones reuse what the
//       previous model freed, so the row's time is the median of many and
//       first_ms is shown beside it. The summary at the end prints the
//       20,000/5,000 ratio of each (4.0 would be linear growth).
//   BM_ApplyPushes                  pushed snapshot replies (one full reply,
//       then difference replies, for 200 goods of every market) framed and
//       parsed into the model by CDS_ValueData::ParseReply. Baseline
//       BM_CopyPushes: the same frames built and their bodies copied once,
//       the least a parse could cost. snapshots/s counts one goods of one
//       reply.
//   BM_SaveGoodsFile, BM_LoadGoodsFile   Goods5.dat of 20,000 goods with their
//       quotes. Baselines BM_PlainWrite and BM_PlainRead: the same number of
//       bytes written with std::ofstream and read back with std::ifstream.
//       bytes_per_second is over the file's size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CBuffer.h"
#include "links/CDS_Downloads.h"
#include "links/CDS_QuoteData.h"
#include "links/CTMSocket.h"
#include "links/DownloadChunks.h"
#include "links/QuoteFrame.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "marketdata/ModelFiles.h"
#include "platform/tests/TestFolder.h"
#include "tools/encoders/CodeTableGen.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

using BenchClock = std::chrono::steady_clock;

// Ends a wait that would never end: the benchmark then reports an error.
constexpr long kSpinGuard = 200000000;
constexpr uint32_t kSeed = 42;
constexpr int kFileGoods = 20000;
constexpr int kPushGoods = 200;
constexpr int kDifferenceReplies = 63;

// Mean seconds per iteration of each run, by name, for the summary.
std::map<std::string, double>& Means()
{
    static std::map<std::string, double> means;
    return means;
}

double Seconds(BenchClock::time_point from, BenchClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Wall time per iteration since begin, paused parts included.
void RecordMean(const std::string& name, const benchmark::State& state, BenchClock::time_point begin)
{
    if (state.iterations() > 0)
        Means()[name] = Seconds(begin, BenchClock::now()) / static_cast<double>(state.iterations());
}

// A model in its own folder, with the character list the program ships
// (every goods' pinyin is looked up in it); only one model exists at a time.
struct ModelInFolder {
    ModelInFolder()
    {
        std::ifstream list(VELMORA_ASSETS_DIR "/HZNew.txt", std::ios::binary);
        std::ofstream(folder.Path() + "HZNew.txt", std::ios::binary) << list.rdbuf();
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        model = std::make_unique<CGlobalVar>(setup);
    }
    TestFolder folder;
    std::unique_ptr<CGlobalVar> model;
};

std::vector<CodeTableRecord> SeededRecords(int goods)
{
    const std::vector<uint8_t> packed = PackBlock(SeedCodeTable(kSeed, goods));
    std::vector<CodeTableRecord> records;
    ReadCodeTable(packed.data(), packed.size(), &records);
    return records;
}

void BM_ConnectToCodeTable(benchmark::State& state)
{
    const int goods = static_cast<int>(state.range(0));
    QuoteServerOptions options;
    options.seed = kSeed;
    options.codeTableGoods = goods;
    CQuoteServer server(options);
    if (!server.Start()) {
        state.SkipWithError("server did not start");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        CodeTableReady = 0;
        auto m = std::make_unique<ModelInFolder>();
        auto link = std::make_unique<CTMSocket>(*m->model);
        link->SetUserInfo("demo", "secret", 3);
        const auto start = BenchClock::now();
        link->Start("127.0.0.1", server.Port(), 1, WM_DS_MESSAGE, 0);
        long i = 0;
        while (CodeTableReady.load() != 1 && ++i < kSpinGuard)
            std::this_thread::yield();
        const double s = Seconds(start, BenchClock::now());
        state.SetIterationTime(s);
        total += s;
        if (i >= kSpinGuard || m->model->GetGoodsCount() != goods) {
            state.SkipWithError("code table not applied");
            break;
        }
        link->Stop();
    }
    CodeTableReady = 0;
    server.Stop();
    const double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    Means()["link/" + std::to_string(goods)] = mean;
    state.counters["goods"] = goods;
    state.counters["table_bytes"] = static_cast<double>(server.PackedCodeTable().size());
    state.counters["us_per_goods"] = mean * 1e6 / goods;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_CodeTableInMemory(benchmark::State& state)
{
    const int goods = static_cast<int>(state.range(0));
    const bool shuffled = state.range(1) != 0;
    std::vector<uint8_t> packed = PackBlock(SeedCodeTable(kSeed, goods));
    if (shuffled) {
        std::vector<CodeTableRecord> records;
        ReadCodeTable(packed.data(), packed.size(), &records);
        std::shuffle(records.begin(), records.end(), std::mt19937(kSeed));
        packed = PackBlock(WriteCodeTable(records));
    }
    // Every iteration builds a new model where the previous one was freed.
    // Left to itself the allocator returns some of that memory to the system
    // and keeps the rest, depending on where the heap happened to end, and a
    // page fault costs tens of microseconds on a busy virtual machine: the
    // row then measured the heap's layout more than the table. So freed
    // memory is kept from here on (the row runs last, so no other row sees
    // the setting); first_ms still shows the first iteration, which may grow
    // the heap.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    std::vector<double> times;
    for (auto _ : state) {
        auto m = std::make_unique<ModelInFolder>();
        const auto start = BenchClock::now();
        std::vector<CodeTableRecord> records;
        ReadCodeTable(packed.data(), packed.size(), &records);
        const int applied = ApplyCodeTable(*m->model, records);
        const double s = Seconds(start, BenchClock::now());
        state.SetIterationTime(s);
        times.push_back(s);
        if (applied != goods) {
            state.SkipWithError("code table not applied");
            break;
        }
    }
    const double median = Median(times);
    Means()[(shuffled ? "shuffled/" : "memory/") + std::to_string(goods)] = median;
    state.counters["goods"] = goods;
    state.counters["median_ms"] = median * 1e3;
    state.counters["first_ms"] = times.empty() ? 0 : times.front() * 1e3;
    state.counters["us_per_goods"] = median * 1e6 / goods;
}

// One full reply then difference replies, for the first kPushGoods ids of the
// seeded table spread over its whole id range.
struct PushReplies {
    std::vector<uint32_t> ids;
    std::vector<std::vector<uint8_t>> bodies;
};

PushReplies MakePushReplies(const std::vector<CodeTableRecord>& records)
{
    PushReplies r;
    const std::size_t step = records.size() / kPushGoods;
    for (std::size_t i = 0; i < records.size() && r.ids.size() < kPushGoods; i += step)
        r.ids.push_back(records[i].id);
    QuoteServerOptions options;
    options.seed = kSeed;
    const CQuoteServer server(options);
    CQuoteServer::QuoteState sent;
    r.bodies.push_back(server.QuoteBody(r.ids, true, sent));
    for (int i = 0; i < kDifferenceReplies; ++i)
        r.bodies.push_back(server.QuoteBody(r.ids, false, sent));
    return r;
}

void Frame(CBuffer& frame, uint32_t seq, const std::vector<uint8_t>& body)
{
    FrameHeader h;
    h.type = kMsgQuotes;
    h.seq = seq;
    h.length = static_cast<uint32_t>(body.size());
    uint8_t head[kFrameHeaderSize];
    WriteFrameHeader(head, h);
    frame.Clear();
    frame.readMode = 1;
    frame.Write(head, kFrameHeaderSize);
    frame.Write(body.data(), static_cast<int>(body.size()));
}

std::size_t BodyBytes(const PushReplies& r)
{
    std::size_t n = 0;
    for (const auto& b : r.bodies)
        n += b.size();
    return n;
}

void BM_ApplyPushes(benchmark::State& state)
{
    ModelInFolder m;
    const std::vector<CodeTableRecord> records = SeededRecords(kFileGoods);
    ApplyCodeTable(*m.model, records);
    const PushReplies r = MakePushReplies(records);
    CDS_ValueData req(nullptr, *m.model);
    req.SetIds(r.ids);
    CBuffer frame;
    bool ok = true;
    const auto begin = BenchClock::now();
    for (auto _ : state) {
        for (const auto& body : r.bodies) {
            Frame(frame, req.Seq(), body);
            int used = -1;
            try {
                used = req.ParseReply(frame);
            } catch (int) {
            }
            if (used != static_cast<int>(body.size()))
                ok = false;
        }
    }
    RecordMean("ApplyPushes", state, begin);
    if (!ok)
        state.SkipWithError("a push was not parsed whole");
    const double snapshots = static_cast<double>(state.iterations()) * r.ids.size() * r.bodies.size();
    state.counters["snapshots/s"] = benchmark::Counter(snapshots, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodyBytes(r)));
}

void BM_CopyPushes(benchmark::State& state)
{
    const PushReplies r = MakePushReplies(SeededRecords(kFileGoods));
    CBuffer frame;
    CBuffer copy;
    const auto begin = BenchClock::now();
    for (auto _ : state) {
        for (const auto& body : r.bodies) {
            Frame(frame, 1, body);
            copy.Clear();
            copy.Write(frame.GetBuffer(kFrameHeaderSize), static_cast<int>(frame.Used() - kFrameHeaderSize));
            benchmark::DoNotOptimize(copy.GetBuffer());
        }
        benchmark::ClobberMemory();
    }
    RecordMean("CopyPushes", state, begin);
    const double snapshots = static_cast<double>(state.iterations()) * r.ids.size() * r.bodies.size();
    state.counters["snapshots/s"] = benchmark::Counter(snapshots, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BodyBytes(r)));
}

// A model of kFileGoods goods, each with a full quote, and its Goods5.dat.
class GoodsFileFixture {
public:
    GoodsFileFixture()
    {
        const std::vector<CodeTableRecord> records = SeededRecords(kFileGoods);
        ApplyCodeTable(*m_Model.model, records);
        std::vector<uint32_t> ids;
        for (const auto& rec : records)
            ids.push_back(rec.id);
        QuoteServerOptions options;
        options.seed = kSeed;
        const CQuoteServer server(options);
        CQuoteServer::QuoteState sent;
        CDS_ValueData req(nullptr, *m_Model.model);
        req.SetIds(ids);
        CBuffer frame;
        Frame(frame, req.Seq(), server.QuoteBody(ids, true, sent));
        try {
            req.ParseReply(frame);
        } catch (int) {
        }
        m_Path = m_Model.folder.Path() + "Goods5.dat";
        Save();
        std::ifstream in(m_Path, std::ios::binary);
        m_Image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool Save() const
    {
        return SaveGoodsFile(
            m_Path, [this](const std::function<void(const CGoods&)>& f) { m_Model.model->ForEachGoods(f); });
    }

    const std::string& Path() const { return m_Path; }
    const std::vector<char>& Image() const { return m_Image; }
    std::string Folder() const { return m_Model.folder.Path(); }

private:
    ModelInFolder m_Model;
    std::string m_Path;
    std::vector<char> m_Image;  // the saved file's bytes
};

// Made by the first file benchmark and kept for the others (making it takes
// longer than they run); main frees it, as only one model may exist at a time
// and the file benchmarks run last.
std::unique_ptr<GoodsFileFixture> g_File;

GoodsFileFixture& SharedFile()
{
    if (!g_File)
        g_File = std::make_unique<GoodsFileFixture>();
    return *g_File;
}

void BM_SaveGoodsFile(benchmark::State& state)
{
    GoodsFileFixture& f = SharedFile();
    const auto begin = BenchClock::now();
    for (auto _ : state) {
        if (!f.Save()) {
            state.SkipWithError("save failed");
            break;
        }
    }
    RecordMean("SaveGoodsFile", state, begin);
    state.counters["goods"] = kFileGoods;
    state.counters["file_bytes"] = static_cast<double>(f.Image().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Image().size()));
}

void BM_PlainWrite(benchmark::State& state)
{
    GoodsFileFixture& f = SharedFile();
    const std::string path = f.Folder() + "plain.dat";
    const auto begin = BenchClock::now();
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(f.Image().data(), static_cast<std::streamsize>(f.Image().size()));
        out.close();
        if (!out) {
            state.SkipWithError("write failed");
            break;
        }
    }
    RecordMean("PlainWrite", state, begin);
    state.counters["file_bytes"] = static_cast<double>(f.Image().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Image().size()));
}

void BM_LoadGoodsFile(benchmark::State& state)
{
    GoodsFileFixture& f = SharedFile();
    std::size_t loaded = 0;
    const auto begin = BenchClock::now();
    for (auto _ : state) {
        // A fresh table each time, as at start-up; its making and freeing are
        // outside the timed part only where they would not be in a start.
        std::map<uint32_t, std::unique_ptr<CGoods>> goods;
        LoadGoodsFile(f.Path(), [&](uint32_t id) {
            auto& g = goods[id];
            g = std::make_unique<CGoods>();
            return g.get();
        });
        loaded = goods.size();
        state.PauseTiming();
        goods.clear();
        state.ResumeTiming();
    }
    RecordMean("LoadGoodsFile", state, begin);
    if (loaded != static_cast<std::size_t>(kFileGoods))
        state.SkipWithError("not every goods loaded");
    state.counters["goods"] = kFileGoods;
    state.counters["file_bytes"] = static_cast<double>(f.Image().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Image().size()));
}

void BM_PlainRead(benchmark::State& state)
{
    GoodsFileFixture& f = SharedFile();
    std::vector<char> buf;
    const auto begin = BenchClock::now();
    for (auto _ : state) {
        std::ifstream in(f.Path(), std::ios::binary);
        buf.resize(f.Image().size());
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        if (in.gcount() != static_cast<std::streamsize>(buf.size())) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    RecordMean("PlainRead", state, begin);
    state.counters["file_bytes"] = static_cast<double>(f.Image().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.Image().size()));
}

BENCHMARK(BM_ConnectToCodeTable)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyPushes)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_ApplyPushes)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_SaveGoodsFile)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_LoadGoodsFile)->Unit(benchmark::kMillisecond)->MinTime(0.3);
// Last: it changes how the allocator keeps freed memory.
BENCHMARK(BM_CodeTableInMemory)
    ->ArgsProduct({{5000, 20000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_File.reset();
    const auto& m = Means();
    const auto ratio = [&](const std::string& kind) {
        const auto a = m.find(kind + "/5000");
        const auto b = m.find(kind + "/20000");
        return a != m.end() && b != m.end() && a->second > 0 ? b->second / a->second : 0.0;
    };
    const auto over = [&](const std::string& a, const std::string& b) {
        return m.count(a) && m.count(b) && m.at(b) > 0 ? m.at(a) / m.at(b) : 0.0;
    };
    if (m.count("ApplyPushes") && m.count("CopyPushes"))
        std::printf(
            "pushes: parsing takes %.0fx the time of copying the same bodies\n", over("ApplyPushes", "CopyPushes"));
    if (m.count("SaveGoodsFile") && m.count("PlainWrite"))
        std::printf("Goods5.dat of %d goods: saving takes %.1fx a plain write of its bytes\n", kFileGoods,
            over("SaveGoodsFile", "PlainWrite"));
    if (m.count("LoadGoodsFile") && m.count("PlainRead"))
        std::printf("Goods5.dat of %d goods: loading takes %.1fx a plain read of its bytes\n", kFileGoods,
            over("LoadGoodsFile", "PlainRead"));
    if (m.count("link/5000") && m.count("link/20000"))
        std::printf("code table 20000/5000 goods time ratio: through the link %.2f (4.00 = linear)\n", ratio("link"));
    if (m.count("memory/5000") && m.count("memory/20000"))
        std::printf("code table 20000/5000 goods time ratio in memory: in id order %.2f, shuffled %.2f (4.00 = linear)\n",
            ratio("memory"), ratio("shuffled"));
    return 0;
}
