// Loading and saving a 100,000-row chart document in the Unicode file form,
// beside rapidxml parsing and printing the same text in memory (the floor
// under both: what is left is reading, writing and the GBK/UTF-16 conversion).
// The load and save lines time their baseline in the same iterations:
//   x_parse      load time over rapidxml's in-memory parse (1.0 = as fast)
//   x_print      the save's work in memory (printing the file text and
//                turning it into UTF-16LE, as SaveXML does) over rapidxml's
//                in-memory print
//   write_ms     the rest of a save: replacing the file with those bytes
//                (write, flush to the disk with fsync, rename); on a busy
//                machine this varies by tens of milliseconds between calls,
//                which is why it is timed on its own

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "libs/cxmlkit/RapidXml.h"
#include "libs/cxmlkit/XmlFileText.h"
#include "libs/stockxmlkit/stockXml.h"
#include "platform/Files.h"

namespace {

constexpr int kRows = 100000;

struct ChartFile {
    ChartFile()
    {
        path =
            (std::filesystem::temp_directory_path() / ("xmlbench." + std::to_string(std::random_device{}()) + ".xml"))
                .string();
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
            std::snprintf(value, sizeof value, "%d.%02d,%d.%02d,%d.%02d,%d.%02d,%d,%d", 10 + i % 7, i % 100, 11 + i % 5,
                i % 97, 9 + i % 3, i % 89, 10 + i % 4, i % 83, 1000 + i, 100000 + i * 3);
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

// Monotonic seconds.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// rapidxml's parse of the chart text in memory, copying the text into a
// buffer kept across calls first.
void Parse(const ChartFile& chart, std::vector<char>& buffer)
{
    buffer.assign(chart.text.begin(), chart.text.end());
    buffer.push_back('\0');
    rapidxml::xml_document<char> doc;
    doc.parse<0>(buffer.data());
    benchmark::DoNotOptimize(doc.first_node());
}

const ChartFile& Chart()
{
    static const ChartFile chart;
    return chart;
}

void BM_LoadXML_Unicode(benchmark::State& state)
{
    const ChartFile& chart = Chart();
    std::vector<char> buffer;
    double loadSeconds = 0;
    double parseSeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        {
            CStockXml xml;
            if (!xml.LoadXML(chart.path.c_str()))
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(xml.GetDocument()->first_node());
        }
        const double t1 = Now();
        Parse(chart, buffer);
        const double t2 = Now();
        state.SetIterationTime(t1 - t0);
        loadSeconds += t1 - t0;
        parseSeconds += t2 - t1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chart.bytes));
    state.counters["x_parse"] = loadSeconds / parseSeconds;
}

void BM_Baseline_RapidxmlParse(benchmark::State& state)
{
    const ChartFile& chart = Chart();
    std::vector<char> buffer;
    for (auto _ : state)
        Parse(chart, buffer);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chart.text.size()));
}

void BM_SaveXML_Unicode(benchmark::State& state)
{
    const ChartFile& chart = Chart();
    CStockXml xml;
    xml.LoadXML(chart.path.c_str());
    const std::string out = chart.path + ".out";
    double memorySeconds = 0;
    double writeSeconds = 0;
    double printSeconds = 0;
    for (auto _ : state) {
        const double t0 = Now();
        if (!xml.SaveXML(out.c_str(), true))
            state.SkipWithError("save failed");
        const double t1 = Now();
        const std::string bytes = EncodeUnicodeXmlFile(PrintXmlForFile(*xml.GetDocument()));
        const double t2 = Now();
        if (!WriteFileAtomically(out, bytes))
            state.SkipWithError("write failed");
        const double t3 = Now();
        {
            std::string text;
            rapidxml::print(std::back_inserter(text), *xml.GetDocument(), 0);
            benchmark::DoNotOptimize(text.data());
        }
        const double t4 = Now();
        state.SetIterationTime(t1 - t0);
        memorySeconds += t2 - t1;
        writeSeconds += t3 - t2;
        printSeconds += t4 - t3;
    }
    std::filesystem::remove(out);
    const auto n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chart.bytes));
    state.counters["write_ms"] = 1000 * writeSeconds / n;
    state.counters["x_print"] = memorySeconds / printSeconds;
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

BENCHMARK(BM_LoadXML_Unicode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_RapidxmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveXML_Unicode)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_RapidxmlPrint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
