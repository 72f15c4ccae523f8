// Loading and saving a 100,000-row chart document in the Unicode file form,
// beside rapidxml parsing and printing the same text in memory (the floor
// under both: what is left is reading, writing and the GBK/UTF-16 conversion).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "libs/cxmlkit/RapidXml.h"
#include "libs/stockxmlkit/stockXml.h"

namespace {

constexpr int kRows = 100000;

struct ChartFile {
    ChartFile()
    {
        path = (std::filesystem::temp_directory_path() / ("xmlbench." + std::to_string(std::random_device{}()) + ".xml")).string();
        CStockXml xml;
        xml.PutChartHead("caption", "\xB8\xF6\xC8\xCB");  // GBK text, as the program's captions
        xml.PutChartHead("m_dblInitMoney", "1000000");
        xml.PutDataSetHead("INUM", "0");
        std::vector<SNodeStr> dates;
        std::vector<SNodeStr> values;
        dates.reserve(kRows);
        values.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            char date[16];
            char value[64];
            std::snprintf(date, sizeof date, "%012d", 240101000 + i);
            std::snprintf(value, sizeof value, "%d.%02d,%d.%02d,%d.%02d,%d.%02d,%d,%d", 10 + i % 7, i % 100,
                          11 + i % 5, i % 97, 9 + i % 3, i % 89, 10 + i % 4, i % 83, 1000 + i, 100000 + i * 3);
            dates.push_back({"date", date});
            values.push_back({"value", value});
        }
        xml.PutDataSet(dates, values, "set", nullptr);
        xml.SaveXML(path.c_str(), true);

        rapidxml::print(std::back_inserter(text), *xml.GetDocument(), 0);
        bytes = std::filesystem::file_size(path);
    }
    ~ChartFile() { std::filesystem::remove(path); }

    std::string path;
    std::string text;  // the printed GBK text with bare line feeds
    std::size_t bytes = 0;
};

const ChartFile& Chart()
{
    static const ChartFile chart;
    return chart;
}

void BM_LoadXML_Unicode(benchmark::State& state)
{
    const ChartFile& chart = Chart();
    for (auto _ : state) {
        CStockXml xml;
        if (!xml.LoadXML(chart.path.c_str()))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(xml.GetDocument()->first_node());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chart.bytes));
}

void BM_Baseline_RapidxmlParse(benchmark::State& state)
{
    const ChartFile& chart = Chart();
    std::vector<char> buffer;
    for (auto _ : state) {
        buffer.assign(chart.text.begin(), chart.text.end());
        buffer.push_back('\0');
        rapidxml::xml_document<char> doc;
        doc.parse<0>(buffer.data());
        benchmark::DoNotOptimize(doc.first_node());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chart.text.size()));
}

void BM_SaveXML_Unicode(benchmark::State& state)
{
    const ChartFile& chart = Chart();
    CStockXml xml;
    xml.LoadXML(chart.path.c_str());
    const std::string out = chart.path + ".out";
    for (auto _ : state) {
        if (!xml.SaveXML(out.c_str(), true))
            state.SkipWithError("save failed");
    }
    std::filesystem::remove(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chart.bytes));
}

void BM_Baseline_RapidxmlPrint(benchmark::State& state)
{
    const ChartFile& chart = Chart();
    CStockXml xml;
    xml.LoadXML(chart.path.c_str());
    for (auto _ : state) {
        std::string text;
        rapidxml::print(std::back_inserter(text), *xml.GetDocument(), 0);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chart.text.size()));
}

BENCHMARK(BM_LoadXML_Unicode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_RapidxmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveXML_Unicode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_RapidxmlPrint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
