// The stock list script for a goods table of 20,000 stocks (initials of four
// level-one characters each, escaping, the UTF-16 save) beside the save alone
// of a text of the same length, the same script read back.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "libs/qcommon/CCommonHelper.h"
#include "marketdata/Globalvar.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/tests/TestFolder.h"
#include "shell/StockListScript.h"

namespace {

constexpr int kGoods = 20000;

struct ListedModel {
    ListedModel()
    {
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        model = std::make_unique<CGlobalVar>(setup);
        for (int i = 0; i < kGoods; ++i) {
            // Half Shanghai 600000 on, half Shenzhen 000001 on.
            const uint32_t id = i % 2 == 0 ? 600000u + i / 2 : 1000001u + i / 2;
            CGoods* g = model->GetOrAddGoods(id);
            for (int c = 0; c < 4; ++c) {
                // Level-one characters spread over the rows B0..D6.
                const int n = (i * 7 + c * 1301) % (39 * 94);
                g->m_ShortName[2 * c] = static_cast<char>(0xB0 + n / 94);
                g->m_ShortName[2 * c + 1] = static_cast<char>(0xA1 + n % 94);
            }
        }
        path = folder.Path() + "stockdata.js";
    }
    TestFolder folder;
    std::unique_ptr<CGlobalVar> model;
    std::string path;
};

void BM_WriteStockList(benchmark::State& state)
{
    ListedModel m;
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteStockList(*m.model, m.path));
    std::string bytes;
    ReadWholeFile(m.path, bytes);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteStockList)->Unit(benchmark::kMillisecond);

void BM_SaveUnicodeBaseline(benchmark::State& state)
{
    ListedModel m;
    WriteStockList(*m.model, m.path);
    std::string bytes;
    ReadWholeFile(m.path, bytes);
    const std::string text = Utf16ToGbk(LeBytesToUtf16(bytes.substr(2)));
    for (auto _ : state)
        CCommonHelper::SaveUnicode(m.path, text);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_SaveUnicodeBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
