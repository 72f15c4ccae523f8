// The main window's log with the file on: a batch of notices handled by
// CLogConsole (parse, stamp, two appends each to the day's file through the
// log writer) beside the baseline of appending the same CR LF and line with
// AppendToFile, timed in the same iterations:
//   records_per_second    notices handled with SaveLog on
//   baseline_per_second   the same lines appended by AppendToFile
//   x_baseline            handled time / baseline time

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/CSmartLog.h"
#include "platform/Files.h"
#include "shell/LogConsole.h"

namespace {

constexpr int kBatch = 200;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void LogRecords(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    folder += "/";
    SetProgramFolderForTests(folder);
    std::vector<std::string> records;
    for (int i = 0; i < kBatch; ++i)
        records.push_back("0|7|0|quote link: snapshot of 600000 merged, record " + std::to_string(i) + "|1");
    {
        CSmartLog log;
        CLogConsole console(&log);
        console.SaveLog = true;
        std::vector<std::string> lines;
        for (const std::string& r : records)
            lines.push_back("\r\n" + console.Handle(r.c_str()).str());
        const std::string baseline = folder + "baseline.log";
        double fullSeconds = 0;
        double baselineSeconds = 0;
        for (auto _ : state) {
            const double t0 = Now();
            for (const std::string& line : lines)
                AppendToFile(baseline, line);
            const double t1 = Now();
            for (const std::string& r : records)
                benchmark::DoNotOptimize(console.Handle(r.c_str()));
            const double t2 = Now();
            baselineSeconds += t1 - t0;
            fullSeconds += t2 - t1;
            state.SetIterationTime(t2 - t1);
        }
        const double n = static_cast<double>(state.iterations()) * kBatch;
        state.counters["records_per_second"] = n / fullSeconds;
        state.counters["baseline_per_second"] = n / baselineSeconds;
        state.counters["x_baseline"] = fullSeconds / baselineSeconds;
    }
    SetProgramFolderForTests("");
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(LogRecords)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
