// The news list a page receives: GetNewsListJson over 2,000 stored titles of
// one class (among 2,000 of another), beside the baseline of writing the same
// rows, already copied out of the store, with JsonArrayText, timed in the same
// iterations:
//   lists_per_second      GetNewsListJson (pump, copy under the read hold, walk, write)
//   baseline_per_second   the same array built from the copied rows and written
//   x_baseline            full time / baseline time (1.0 = the copy is free)

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <chrono>
#include <string>
#include <vector>

#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "platform/EventLoop.h"
#include "pages/Apphelper.h"

namespace {

constexpr int kTitles = 2000;
constexpr short kClass = 102;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::vector<CLSNewsTitlesData> MakeTitles(uint32_t newsClass)
{
    // A GBK headline of some 20 characters with a running number.
    const std::string headline = "\xbb\xa6\xd6\xb8\xca\xd5\xd5\xc7\xa3\xac\xb0\xe5\xbf\xe9\xc2\xd6\xb6\xaf\xbc\xd3"
                                 "\xbf\xec\xa3\xac\xd7\xca\xbd\xf0\xc1\xf7\xc8\xeb ";
    std::vector<CLSNewsTitlesData> titles;
    for (int i = 0; i < kTitles; ++i) {
        CLSNewsTitlesData t;
        t.id = 5000 + static_cast<uint32_t>(i);
        t.flag = i % 7 == 0 ? 1 : 0;
        t.newsClass = static_cast<int32_t>(newsClass);
        t.title = headline + std::to_string(i);
        t.date = "2026-03-02";
        titles.push_back(t);
    }
    return titles;
}

// What GetNewsListJson writes for the rows, without the store.
AnsiString Baseline(const std::vector<CLSNewsTitlesData>& rows)
{
    Json::Value array(Json::arrayValue);
    for (const CLSNewsTitlesData& t : rows) {
        Json::Value object(Json::objectValue);
        object["_ID"] = std::to_string(kClass) + "_" + std::to_string(t.id);
        object["_T"] = JsonText(t.title);
        object["_D"] = JsonText(t.date);
        object["_F"] = t.flag == 1 ? "1" : "0";
        array.append(std::move(object));
    }
    return JsonArrayText(array);
}

void NewsListJson(benchmark::State& state)
{
    InitEventLoop();
    KSVar.ReplaceNewsTitles(kClass, MakeTitles(kClass));
    KSVar.ReplaceNewsTitles(103, MakeTitles(103));
    const std::vector<CLSNewsTitlesData> copied = KSVar.GetNewsTitles(kClass, false);
    if (GetNewsListJson(kClass, -1, false) != Baseline(copied)) {
        state.SkipWithError("the baseline writes another text");
        return;
    }
    double fullSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        const AnsiString base = Baseline(copied);
        benchmark::DoNotOptimize(base.data());
        const double t1 = Now();
        const AnsiString full = GetNewsListJson(kClass, -1, false);
        benchmark::DoNotOptimize(full.data());
        const double t2 = Now();
        baselineSeconds += t1 - t0;
        fullSeconds += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lists_per_second"] = n / fullSeconds;
    state.counters["baseline_per_second"] = n / baselineSeconds;
    state.counters["x_baseline"] = fullSeconds / baselineSeconds;
    KSVar.ReplaceNewsTitles(kClass, {});
    KSVar.ReplaceNewsTitles(103, {});
}

}  // namespace

BENCHMARK(NewsListJson)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
