// The asset manager's full reload of its page: LoadPositions over fifty
// holdings whose stocks each had a cash dividend and a bonus since their
// base date (every row carried through its events) beside the same fifty
// rows of stocks without events, and beside the same rows when the
// dividend file on disk holds the events of many other stocks (a holding
// whose stock has no event in memory is looked up in that file).
//
// The price refresh of the fifty rows at a quote push, while a thread walks
// the held stocks' goods in the order of the rows, holding each one's lock
// for 20 microseconds as the quote link does while it takes apart a held
// stock's bars; beside the refresh with the goods free.
//
// Beside it, two disk steps of the main thread: the held book's parse at a
// rebuild of the curve (beside one stat of the book, what telling an
// unchanged book costs), and the skin's script file written whole through a
// temporary file with its flush to the disk (beside the same bytes renamed
// over it without the flush).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "libs/qcommon/CCommonHelper.h"
#include "links/Ksvar.h"
#include "marketdata/Dividends.h"
#include "marketdata/Globalvar.h"
#include "pages/AssetManageDialog.h"
#include "pages/HeldCodes.h"
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/tests/TestFolder.h"

namespace {

constexpr int kHoldings = 50;
constexpr uint32_t kTradeDate = 20240105;
// Events in the dividend file, of stocks not held: the size of a downloaded
// table of a few thousand stocks.
constexpr int kFileEvents = 12000;

void WriteDividendFile(const std::string& folder)
{
    CFHSPAll table;
    for (int i = 0; i < kFileEvents; ++i) {
        CFHSP e;
        e.goodsId = 1000000 + static_cast<uint32_t>(i / 3);
        e.date = 20200101 + static_cast<uint32_t>(i % 3) * 10000;
        e.cash = 1000000 + i;
        table.Add(e);
    }
    CreateFolders(folder + "L2Data");
    table.Save(folder);
}

struct Portfolio {
    explicit Portfolio(bool withEvents, bool fileOnDisk = false, IPageServices& services = IdlePageServices())
    {
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        model = std::make_unique<CGlobalVar>(setup);
        model->TradeDate = kTradeDate;
        CreateFolders(folder.Path() + "data");
        if (fileOnDisk)
            WriteDividendFile(folder.Path());
        store = std::make_unique<zxginfo>(folder.Path() + "data/test.db");
        form = std::make_unique<TfrmAssetManageDialog>(services,
            TAssetManagerSetup{model.get(), &ksvar, store.get(), folder.Path() + "data/grzcglq.xml"});
        form->Book().CreateAssetBook("10000000");
        for (int i = 0; i < kHoldings; ++i) {
            const uint32_t id = 600000 + static_cast<uint32_t>(i);
            CGoods* g = model->GetOrAddGoods(id);
            {
                TCriticalSectionHolder hold(g->m_Lock);
                g->m_nPreClose = 10000 + static_cast<uint32_t>(i) * 10;
                g->m_nLast = 10500 + static_cast<uint32_t>(i) * 10;
            }
            if (withEvents) {
                CFHSP cash;
                cash.goodsId = id;
                cash.date = 20230615;
                cash.cash = 5000000;
                model->GetFHSPAll().Add(cash);
                CFHSP bonus;
                bonus.goodsId = id;
                bonus.date = 20231020;
                bonus.bonusShares = 3000000;
                model->GetFHSPAll().Add(bonus);
            }
            form->Book().PutPositionRow("20230102", "20230102", std::to_string(id), "\xb9\xc9", "1000", "10.00", false);
        }
    }
    TestFolder folder;
    CKSVar ksvar;
    std::unique_ptr<CGlobalVar> model;
    std::unique_ptr<zxginfo> store;
    std::unique_ptr<TfrmAssetManageDialog> form;
};

void Setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    InitEventLoop();
    SetDesktopBackend(std::make_unique<THeadlessBackend>());
}

void Run(benchmark::State& state, bool withEvents, bool fileOnDisk = false)
{
    Setup();
    Portfolio p(withEvents, fileOnDisk);
    // The reload's console lines would time the terminal: the console is
    // closed while it runs, as in the program until its settings open one.
    FreeConsole();
    for (auto _ : state)
        p.form->LoadPositions();
    AllocConsole("");
    state.SetItemsProcessed(state.iterations() * kHoldings);
}

void BM_LoadPositionsWithDividendEvents(benchmark::State& state) { Run(state, true); }
void BM_LoadPositionsWithoutEvents_Baseline(benchmark::State& state) { Run(state, false); }
void BM_LoadPositionsWithoutEventsBesideADividendFile(benchmark::State& state) { Run(state, false, true); }

// The program hands the prices of the day to its worker: the refresh saves
// nothing itself.
class THandingServices : public TIdlePageServices {
public:
    bool SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>&) override { return true; }
};

void Refresh(benchmark::State& state, bool linkWalking)
{
    Setup();
    THandingServices services;
    Portfolio p(false, false, services);
    FreeConsole();
    p.form->LoadPositions();
    std::atomic<bool> stop{false};
    std::thread link;
    if (linkWalking) {
        link = std::thread([&] {
            while (!stop.load()) {
                for (int i = 0; i < kHoldings && !stop.load(); ++i) {
                    CGoods* g = p.model->FindGoods(600000 + static_cast<uint32_t>(i));
                    TCriticalSectionHolder hold(g->m_Lock);
                    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
                    while (std::chrono::steady_clock::now() < until) {
                    }
                }
            }
        });
    }
    for (auto _ : state)
        p.form->RefreshPrices();
    stop = true;
    if (link.joinable())
        link.join();
    AllocConsole("");
    state.SetItemsProcessed(state.iterations() * kHoldings);
}

void BM_RefreshPricesWhileTheLinkWalksTheHeldGoods(benchmark::State& state) { Refresh(state, true); }
void BM_RefreshPricesWithTheGoodsFree_Baseline(benchmark::State& state) { Refresh(state, false); }

void BM_ReadHeldBookOfFiftyHoldings(benchmark::State& state)
{
    Setup();
    Portfolio p(false);
    const std::string path = p.folder.Path() + "data/grzcglq.xml";
    for (auto _ : state) {
        const CHeldBook book = ReadHeldBook(path);
        benchmark::DoNotOptimize(book.ids.data());
    }
}

void BM_StampOfTheHeldBook_Baseline(benchmark::State& state)
{
    Setup();
    Portfolio p(false);
    const std::string path = p.folder.Path() + "data/grzcglq.xml";
    for (auto _ : state)
        benchmark::DoNotOptimize(GetFileStamp(path));
}

// The script file's text for a skin id and title, as a skin change writes it.
const char kSkinScript[] = "var currskin  = 'blue';\nvar currtitle = '\xc0\xb6\xc9\xab';";

void BM_SkinScriptSavedWhole(benchmark::State& state)
{
    TestFolder folder;
    const std::string path = folder.Path() + "JVelConfig.js";
    for (auto _ : state)
        CCommonHelper::SaveUnicode(path, kSkinScript);
}

void BM_SkinScriptRenamedUnflushed_Baseline(benchmark::State& state)
{
    TestFolder folder;
    const std::string path = folder.Path() + "JVelConfig.js";
    const std::string bytes = std::string("\xff\xfe") + std::string(2 * sizeof kSkinScript, 'x');
    for (auto _ : state) {
        std::ofstream(path + "~", std::ios::binary | std::ios::trunc) << bytes;
        std::filesystem::rename(path + "~", path);
    }
}

BENCHMARK(BM_LoadPositionsWithDividendEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPositionsWithoutEvents_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadPositionsWithoutEventsBesideADividendFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshPricesWhileTheLinkWalksTheHeldGoods)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RefreshPricesWithTheGoodsFree_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadHeldBookOfFiftyHoldings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StampOfTheHeldBook_Baseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinScriptSavedWhole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinScriptRenamedUnflushed_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
