// The asset manager on the headless back end: the page's commands with the
// answers of the boxes scripted, over a real asset book and trade store in a
// temporary folder and a small priced goods table with one dividend event.

#include "pages/AssetManageDialog.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TextFunctions.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "marketdata/Dividends.h"
#include "marketdata/Globalvar.h"
#include "pages/StockListGate.h"
#include "pages/Zxginfo.h"
#include "pages/sqlite3x.h"
#include "pages/tests/FakePageServices.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"
#include "platform/testing/ChildTest.h"
#include "platform/desktop/tests/AwaitLoad.h"
#include "platform/tests/TestFolder.h"
#include "pages/HeldCodes.h"
#include "webforms/PageFolder.h"

namespace {

// The trading date: a trade dated later is refused, and a holding carried through dividend events
// gets it as its base date.
constexpr uint32_t kTradeDate = 20240105;

// The fixture plays the page: it sets the fields, sends a command as a navigation, and reads back
// the scripts and boxes the form produced. The book and the trade store are real files under root;
// the program's other services are fakes that note their calls in calls, in order.
struct AssetManager : ::testing::Test {
    // The program folder of the test: a temporary one, or another test's.
    virtual std::string Root() { return folder.Path(); }
    void SetUp() override
    {
        // Root is virtual and must be asked here, not in a constructor, so that KilledManager's
        // override is reached.
        root = Root();
        InitEventLoop();
        auto backend = std::make_unique<THeadlessBackend>();
        headless = backend.get();
        SetDesktopBackend(std::move(backend));
        SetProgramFolderForTests(root);
        ASSERT_TRUE(CreateFolders(PageFolder()));
        ASSERT_TRUE(WriteFileAtomically(PageFolder() + "VelZcglq.html", "<html></html>"));
        ASSERT_TRUE(CreateFolders(root + "data"));

        CGlobalVarSetup setup;
        setup.programFolder = root;
        setup.workingFolder = root;
        model = std::make_unique<CGlobalVar>(setup);
        model->TradeDate = kTradeDate;
        // Previous close, open and last price in thousandths: 11.00, 11.10 and 11.50. 1000002 has
        // no last price.
        Goods(600000, "浦发银行", 11000, 11100, 11500);
        Goods(1000002, "万科A", 8000, 8000, 0);
        Goods(600036, "招商银行", 30000, 30000, 31000);

        store = std::make_unique<zxginfo>(root + "data/test.db");
        bookPath = root + "data/grzcglq.xml";
        services.OnLoadAssetCodeList = [this](bool clean) {
            calls.push_back(std::string("LoadAssetCodeList ") + (clean ? "1" : "0"));
            return 0;
        };
        // The build ends at once here, so the curve is drawn within the command that asked for it.
        // Tests about a later end put their own function in its place.
        services.OnBuildBreakLineXml = [this](std::function<void()> built) {
            calls.push_back("BuildBreakLineXml");
            built();
        };
        services.OnRefreshQuotePages = [this](int kind) { calls.push_back("RefreshQuotePages " + std::to_string(kind)); };
        services.OnSubscribeQuotes = [this](const AnsiString& extra) { calls.push_back("SubscribeQuotes " + extra.str()); };
        services.OnRequestDayKLine = [this](uint32_t id, uint16_t type, int start, uint16_t period) {
            calls.push_back("RequestDayKLine " + std::to_string(id) + "," + std::to_string(type) + "," +
                std::to_string(start) + "," + std::to_string(period));
        };
        // Last, because the form is built on the model, store, path and services above and loads
        // its page at once.
        LoadForm();
    }
    void TearDown() override
    {
        // The form goes first, while the back end that gave it its web view is still there.
        form.reset();
        SetProgramFolderForTests("");
        SetDesktopBackend(nullptr);
    }

    // A goods with a name and prices in yuan × 1000 (0: none).
    void Goods(uint32_t id, const char* name, uint32_t preClose, uint32_t open, uint32_t last)
    {
        CGoods* g = model->GetOrAddGoods(id);
        ASSERT_NE(g, nullptr);
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_ShortName.fill(0);
        // A name longer than the field is cut at its size, and one that fills it has no closing
        // zero; the fill before clears what a longer earlier name left.
        std::memcpy(g->m_ShortName.data(), name, std::min(std::strlen(name), g->m_ShortName.size()));
        g->m_nPreClose = preClose;
        g->m_nOpen = open;
        g->m_nLast = last;
    }
    // One event: cash per share and bonus shares per share.
    void Event(uint32_t id, uint32_t date, double cash, double bonus)
    {
        CFHSP e;
        e.goodsId = id;
        e.date = date;
        // Amounts are held in units of 1e-7: 0.5 yuan becomes 5000000. The 0.5 added rounds to the
        // nearest unit, which works for amounts from 0 up.
        e.cash = static_cast<int64_t>(cash * 1e7 + 0.5);
        e.bonusShares = static_cast<int64_t>(bonus * 1e7 + 0.5);
        model->GetFHSPAll().Add(e);
    }

    THeadlessWebView& View() { return dynamic_cast<THeadlessWebView&>(form->webBrowser->View()); }
    // A new form on bookPath with its page loaded and its first scripts run.
    void LoadForm()
    {
        // A form already there is destroyed after the new one is built, so for a moment both
        // exist. bookPath is passed at this point, so a test may change it and call this again to
        // get a form on another book.
        form = std::make_unique<TfrmAssetManageDialog>(services, TAssetManagerSetup{model.get(), &ksvar, store.get(), bookPath});
        View().SetAutoComplete(true);
        form->LoadPage("", 0);
        ASSERT_TRUE(AwaitLoadEnd(View()));
    }
    // The page sends a command; the scripts it ran come back.
    std::vector<std::string> Command(const std::string& command)
    {
        // Scripts are cleared and the box count is noted before the navigation, so Scripts and
        // Boxes cover this one command. The form answers a command by cancelling the navigation,
        // which is what RaiseNavigation's result is checked for.
        View().ClearScripts();
        headlessBoxes = headless->Boxes().size();
        EXPECT_TRUE(View().RaiseNavigation(PageFolder() + command)) << "a page command is cancelled";
        return View().Scripts();
    }
    void Fields(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [id, value] : values)
            View().SetElement(id, value);
    }
    void Checkbox(bool ticked) { View().SetInputElements({{"checkbox", "cboAutoCaculate", ticked, "on"}}); }
    // Ticked, the buy is booked as typed; unticked, it is first carried through the dividend
    // events between its date and the trading date. No answer is queued, as a buy asks no
    // question.
    void Buy(const char* date, const char* code, const char* qty, const char* price, bool ticked = true)
    {
        Fields({{"hidSELECTDATE", date}, {"TxtSotckCode", code}, {"TxtNum", qty}, {"TxtPrice", price}});
        Checkbox(ticked);
        Command("$BTN_OK");
    }
    void Capital(const char* amount)
    {
        Fields({{"inputQSZC", amount}});
        Command("$BTN_INITMONEY");
    }
    // key is a holding's key, date_code_cost_quantity, as PositionKeys lists it. The answer is
    // queued first because the question comes up and is answered inside Command.
    void Sell(const std::string& key, const char* date, const char* qty, const char* price, int answer = IDYES)
    {
        Fields({{"hidStockFlag", key.c_str()}, {"hidTRADEDATE", date}, {"txtStockSL", qty}, {"txtStockSJ", price}});
        headless->QueueAnswer(answer);
        Command("$BTN_SELL_OK");
    }
    // The boxes the last command showed, as "caption|text|flags".
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> out;
        for (std::size_t i = headlessBoxes; i < headless->Boxes().size(); ++i) {
            const TMessageBoxRequest& b = headless->Boxes()[i];
            out.push_back(b.caption + "|" + b.text + "|" + std::to_string(b.flags));
        }
        return out;
    }

    std::unique_ptr<CStockXml> Book() const
    {
        // Read from disk at the current bookPath, so the checks see what was saved and not what
        // the form remembers.
        auto doc = std::make_unique<CStockXml>();
        EXPECT_TRUE(doc->LoadXML(bookPath.c_str()));
        return doc;
    }
    std::vector<std::string> Rows() const { return Book()->GetDataSet("", true, "set"); }
    std::string Head(const char* name) const { return Book()->GetChartAttribute(name); }
    std::vector<std::string> Trades()
    {
        // One text per trade: code, mmlb, price, quantity, date. In these tests mmlb is 0 for a
        // buy and 1 for a sale, and %g drops trailing zeros, so a buy at 10.00 reads
        // "600000,0,10,1000,20240102".
        std::vector<std::string> out;
        for (const gplist& t : store->GetTrades())
            out.push_back(t.zqdm + "," + std::to_string(t.mmlb) + "," + AnsiString::Format("%g", t.cbjg).str() +
                "," + std::to_string(t.cbsl) + "," + t.jyrq);
        return out;
    }
    static bool Has(const std::vector<std::string>& scripts, const std::string& piece)
    {
        for (const std::string& s : scripts)
            if (s.find(piece) != std::string::npos)
                return true;
        return false;
    }

    TestFolder folder;
    std::string root;
    THeadlessBackend* headless = nullptr;
    std::size_t headlessBoxes = 0;
    std::unique_ptr<CGlobalVar> model;
    CKSVar ksvar;
    std::unique_ptr<zxginfo> store;
    std::string bookPath;
    TFakePageServices services;
    std::vector<std::string> calls;
    // Declared last, so it is destroyed before the store, services and ksvar it works on even when
    // TearDown did not reset it.
    std::unique_ptr<TfrmAssetManageDialog> form;
};

const int kNotice = MB_OK;
const int kError = MB_ICONERROR;
const int kQuestion = MB_YESNO | MB_ICONQUESTION;

std::string Box(const char* caption, const std::string& text, int flags)
{
    return std::string(caption) + "|" + text + "|" + std::to_string(flags);
}

TEST_F(AssetManager, WithoutABookThePageIsEmptyAndTheCurveWaitsForTheTradingDate)
{
    // Without a book the tables are cleared and the figures are '0'. The load starts the curve
    // with initBreakLine; later draws use changeBreakLine. While TradeDate is 0 the file named is
    // a bare breakline.xml and not the one under data.
    EXPECT_EQ(View().Scripts(), (std::vector<std::string>{"SetTradeDate('20240105');",
                                    "LoadCCZQData('');UpdateTotalYK('');LoadFixedData('0','0','0','0');InitPie('');",
                                    "initBreakLine('../../data/breakline.xml');"}));
    model->TradeDate = 0;
    View().ClearScripts();
    form->DrawBreakLine(true);
    EXPECT_EQ(View().Scripts(), std::vector<std::string>{"changeBreakLine('breakline.xml');"});
}

TEST_F(AssetManager, WorkedScenarioCapitalTwoBuysMergedAReductionAndADeletion)
{
    // Capital on a missing book.
    Capital("100,000");
    // The comma in the typed amount is dropped. With no book there yet, the whole capital becomes
    // cash.
    EXPECT_TRUE(Has(View().Scripts(), "SaveQSZC(100000);"));
    EXPECT_EQ(Head("m_dblInitMoney"), "100000");
    EXPECT_EQ(Head("m_zzc"), "100000.00");
    EXPECT_EQ(calls, (std::vector<std::string>{"LoadAssetCodeList 0", "BuildBreakLineXml", "RefreshQuotePages 4"}));
    calls.clear();

    // First buy, checkbox ticked: booked as typed.
    Buy("2024-01-02", "600000", "1000", "10.00");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,1000,10.00,20240102"});
    // 1000 × 10.00 out of 100000. The new row's date also becomes the book's start date.
    EXPECT_EQ(Head("m_zzc"), "90000.00");
    EXPECT_EQ(Book()->GetDataSetAttribute("IMINDATE"), "20240102");
    EXPECT_EQ(Trades(), std::vector<std::string>{"600000,0,10,1000,20240102"});
    EXPECT_EQ(form->PositionKeys(), std::vector<AnsiString>{"20240102_600000_10.00_1000"});
    EXPECT_EQ(calls, (std::vector<std::string>{"SubscribeQuotes ", "RequestDayKLine 600000,4,-88,1"}));
    EXPECT_NE(model->FindMulitDayData(600000, 4, 1), nullptr);
    const std::vector<std::string> scripts = View().Scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_NE(scripts[0].find("LoadCCZQData([\n"), std::string::npos) << scripts[0];
    // 1000 × 11.50 is worth 11500, 1500 above the cost: 15% of the holding's cost, but 1.5% of the
    // capital of 100000 in the total.
    EXPECT_NE(scripts[0].find("\"_SZ\" : \"11500.00\""), std::string::npos);
    EXPECT_NE(scripts[0].find("\"_YKB\" : \"+15.00%\""), std::string::npos);
    EXPECT_NE(scripts[0].find("\"_YKE\" : \"1500.00\""), std::string::npos);
    EXPECT_NE(scripts[0].find("\"_K\" : \"_600000\""), std::string::npos);
    EXPECT_NE(scripts[0].find("\"_C\" : \"20240102_600000_10.00_1000\""), std::string::npos);
    EXPECT_NE(scripts[0].find("UpdateTotalYK('+1.5000%','1500');"), std::string::npos) << scripts[0];
    // Total assets, capital, value of the holdings, cash: 11500 + 90000 = 101500. The pie names
    // its slices in escaped form and gives the cash without decimals.
    EXPECT_EQ(scripts[1], "LoadFixedData(101500,100000,11500,90000.00);");
    EXPECT_EQ(scripts[2],
        "InitPie([   {      \"_N\" : \"\\u6d66\\u53d1\\u94f6\\u884c\",      \"_V\" : \"11500.00\"   },   {      "
        "\"_N\" : \"\\u73b0\\u91d1\",      \"_V\" : \"90000\"   }]);");

    // Second buy merges into one row at the average cost.
    calls.clear();
    Buy("20240103", "600000", "1000", "12.00");
    // (1000 × 10 + 1000 × 12) / 2000 = 11, written with four decimals. The row takes the later
    // trade's date, 12000 leaves the cash, and the store keeps both trades apart.
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,2000,11.0000,20240103"});
    EXPECT_EQ(Head("m_zzc"), "78000.00");
    EXPECT_EQ(Trades(), (std::vector<std::string>{"600000,0,10,1000,20240102", "600000,0,12,1000,20240103"}));
    EXPECT_EQ(Book()->GetDataSetAttribute("IMINDATE"), "20240102") << "the start date stays the earliest";

    // A reduction keeps the cost and takes the sale date as its base.
    Sell("20240103_600000_11.0000_2000", "20240104", "500", "13.00");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "确定减持:600000 浦发银行 500 股?", kQuestion)});
    EXPECT_EQ(View().Scripts().back(), "CloseSellStock();");
    EXPECT_TRUE(Has(View().Scripts(), "changeBreakLine('../../data/breakline.xml');"));
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,1500,11.0000,20240104"});
    // 78000 + 500 × 13 = 84500. The remaining 1500 shares stay at 11, so the gain of the sale
    // shows in the cash and not in the cost.
    EXPECT_EQ(Head("m_zzc"), "84500.00");
    EXPECT_EQ(Trades().back(), "600000,1,13,500,20240104");

    // A deletion gives the holding's book value back and clears its trades.
    Fields({});
    headless->QueueAnswer(IDYES);
    // The cash gets quantity × cost back, 1500 × 11 = 16500 on top of 84500, whatever the last
    // price is. The trades of the stock go with the row, the sale included.
    Command("$BTN_DELETE_20240104_600000_11.0000_1500");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "确定清除:600000 浦发银行 的持仓数据 ?", kQuestion)});
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Head("m_zzc"), "101000.00");
    EXPECT_TRUE(Trades().empty());
    EXPECT_EQ(View().Scripts().front(), "LoadCCZQData('');UpdateTotalYK('');");
}

TEST_F(AssetManager, TheCurveIsDrawnWhenItsBuildEndsAfterThePricesAndNotOnceTheFormHasGone)
{
    // The build ends later, on its own thread's schedule.
    std::vector<std::function<void()>> builds;
    // The callback is kept instead of called, so the test decides when the build ends.
    services.OnBuildBreakLineXml = [&](std::function<void()> built) {
        calls.push_back("BuildBreakLineXml");
        builds.push_back(std::move(built));
    };
    Capital("100,000");
    EXPECT_EQ(calls, (std::vector<std::string>{"LoadAssetCodeList 0", "BuildBreakLineXml", "RefreshQuotePages 4"}));
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_FALSE(Has(View().Scripts(), "changeBreakLine(")) << "drawn before the file was written";
    View().ClearScripts();
    builds[0]();
    EXPECT_EQ(View().Scripts(), std::vector<std::string>{"changeBreakLine('../../data/breakline.xml');"});

    // A build that ends after the form went draws nothing.
    form->RebuildBreakLine(false, 0);
    ASSERT_EQ(builds.size(), 2u);
    form.reset();
    // The callback outlives the form here, so it has to find out for itself that there is no page
    // left to draw on.
    builds[1]();
}

TEST_F(AssetManager, APageLoadedWhileTheStockListIsRewrittenWaitsForItsEndAndNotOnceTheFormHasGone)
{
    // The page reads js/stockdata.js as it loads: while a rewrite runs, the
    // load is not even asked for, however often the form is told to load.
    CStockListGate gate;
    // The gate belongs to this test and the form is a member that would outlive it, so the form is
    // reset before the test ends.
    form = std::make_unique<TfrmAssetManageDialog>(
        services, TAssetManagerSetup{model.get(), &ksvar, store.get(), bookPath, &gate});
    View().SetAutoComplete(true);
    gate.Begin();
    form->LoadPage("", 0);
    // Two requests during one rewrite, to be answered by a single load when the gate ends. Pumping
    // the messages gives a load that was queued too early the chance to show itself.
    form->LoadPage("", 0);
    ProcessMessages();
    EXPECT_FALSE(View().Busy());
    EXPECT_FALSE(form->PageControl.Loading) << "the page loaded before the stock list was whole";
    EXPECT_TRUE(View().Scripts().empty());

    // The rewrite ends: one load, with the page's first scripts.
    gate.End();
    EXPECT_TRUE(form->PageControl.Loading);
    ASSERT_TRUE(AwaitLoadEnd(View()));
    EXPECT_TRUE(Has(View().Scripts(), "LoadFixedData("));
    gate.End();
    EXPECT_FALSE(View().Busy()) << "a second load";

    // A form that goes while its load waits leaves nothing behind to run.
    gate.Begin();
    form->LoadPage("", 0);
    form.reset();
    gate.End();
    EXPECT_FALSE(gate.Rewriting());
}

TEST(StockListGateTest, StepsRunInOrderAtTheEndAndOnesAfterANewBeginWaitForIt)
{
    InitEventLoop();
    CStockListGate gate;
    std::vector<std::string> ran;
    gate.WhenWhole([&] { ran.push_back("open"); });
    EXPECT_EQ(ran, std::vector<std::string>{"open"}) << "no rewrite: at once";
    // Begin does not count: two of them are undone by the one End below.
    gate.Begin();
    gate.Begin();
    gate.WhenWhole([&] { ran.push_back("a"); });
    // This step starts a new rewrite while the waiting steps are being run. The run stops there:
    // "c", queued before, and "d", queued inside, wait for the next End and then run in that
    // order.
    gate.WhenWhole([&] {
        ran.push_back("b");
        gate.Begin();
        gate.WhenWhole([&] { ran.push_back("d"); });
    });
    gate.WhenWhole([&] { ran.push_back("c"); });
    gate.End();
    EXPECT_EQ(ran, (std::vector<std::string>{"open", "a", "b"}));
    EXPECT_TRUE(gate.Rewriting());
    gate.End();
    EXPECT_EQ(ran, (std::vector<std::string>{"open", "a", "b", "c", "d"}));
    // The program's end drops what still waits.
    gate.Begin();
    gate.WhenWhole([&] { ran.push_back("e"); });
    gate.Abandon();
    gate.End();
    EXPECT_EQ(ran.size(), 5u);
    EXPECT_FALSE(gate.Rewriting());
}

TEST_F(AssetManager, AWholeSaleRemovesTheRowAndTheHeldCode)
{
    Capital("100000");
    Buy("20240102", "600036", "100", "30.00");
    // LoadAssetCodeList is a fake here, so the held code is put in by hand for the sale to take
    // out.
    ksvar.AddCode(600036);
    Sell("20240102_600036_30.00_100", "20240105", "100", "32.50");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "确定抛出:600036 招商银行 的股票数据 ?", kQuestion)});
    EXPECT_TRUE(Rows().empty());
    // 100000 - 100 × 30 + 100 × 32.50 = 100250. The row's quantity matches the sale exactly, so
    // the question speaks of selling out and not of reducing.
    EXPECT_EQ(Head("m_zzc"), "100250.00");
    EXPECT_FALSE(ksvar.HasCode(600036));
    EXPECT_EQ(Trades().back(), "600036,1,32.5,100,20240105");

    // Refused: more than held, and a "no" answer; the panel closes both times.
    Buy("20240102", "600036", "100", "30.00");
    // One share more than held: a notice and no question. Unlike a malformed field, which leaves
    // the panel open, this closes it.
    Sell("20240102_600036_30.00_100", "20240105", "101", "32.50");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "抛出数量不能大于股票余额", kNotice)});
    EXPECT_EQ(View().Scripts(), std::vector<std::string>{"CloseSellStock();"});
    Sell("20240102_600036_30.00_100", "20240105", "100", "32.50", IDNO);
    EXPECT_EQ(View().Scripts(), std::vector<std::string>{"CloseSellStock();"});
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(AssetManager, TheResetLeavesAMillionAndAnEmptyStore)
{
    Capital("100000");
    Buy("20240102", "600000", "100", "10.00");
    ksvar.AddCode(600000);
    headless->QueueAnswer(IDYES);
    const std::vector<std::string> scripts = Command("$BTN_CLEARWIN");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "确定清零?", kQuestion)});
    // The reset writes the capital and the cash as the same plain number, without the two decimals
    // a capital change gives the cash.
    EXPECT_EQ(Head("m_dblInitMoney"), "1000000");
    EXPECT_EQ(Head("m_zzc"), "1000000");
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Trades().empty());
    EXPECT_TRUE(ksvar.GetCodes().empty());
    ASSERT_GE(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], "LoadCCZQData('');UpdateTotalYK('');");
    EXPECT_EQ(scripts[1], "LoadFixedData(1000000,1000000,0,1000000);");
    EXPECT_EQ(scripts[2], "InitPie([   {      \"_N\" : \"\\u73b0\\u91d1\",      \"_V\" : \"1000000\"   }]);");
    EXPECT_EQ(scripts[3], "changeBreakLine('../../data/breakline.xml');");

    // The buy in between shows no box, so the queued no is still there for the reset's question.
    headless->QueueAnswer(IDNO);
    Buy("20240102", "600000", "100", "10.00");
    Command("$BTN_CLEARWIN");
    EXPECT_EQ(Rows().size(), 1u) << "only yes resets";
}

TEST_F(AssetManager, ADepositMovesTheCashAndAWithdrawalAboveTheCashIsRefused)
{
    Capital("100000");
    Buy("20240102", "600000", "8000", "10.00");  // cash 20000
    Capital("150000");
    EXPECT_EQ(Head("m_dblInitMoney"), "150000");
    // A change of capital moves the cash by the difference: 20000 + 50000 = 70000. Going from
    // 150000 down to 50000 would take 100000 out of those 70000, so it is refused; 149999.5 takes
    // 0.5.
    EXPECT_EQ(Head("m_zzc"), "70000.00");
    EXPECT_TRUE(Has(View().Scripts(), "SaveQSZC(150000);"));

    Capital("50000");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "本次提取额为100000.00,不能大于资金余额:70000.00", kNotice)});
    EXPECT_TRUE(View().Scripts().empty());
    EXPECT_EQ(Head("m_dblInitMoney"), "150000");

    Capital("149999.5");
    EXPECT_EQ(Head("m_dblInitMoney"), "149999.5");
    EXPECT_EQ(Head("m_zzc"), "69999.50");
}

TEST_F(AssetManager, EveryMalformedInputIsRefusedWithItsNoticeAndNothingIsBooked)
{
    Capital("100000");
    // Focus is parked on an element the form does not know, so a focus it did not move is told
    // apart from one it set.
    View().SetElement("none", "");
    View().FocusElement("none");
    const std::string date = "输入不合法,请重新输入日期...";
    const std::string late = "输入不合法日期,不能大于交易日.请重新输入日期...";
    struct Case {
        const char *dateText, *code, *qty, *price;
        std::string box;
        const char* focus;
    };
    // Each case breaks one rule and leaves the other fields good, in the order date, code,
    // quantity, price, stock, cash. Dates pass as yyyymmdd or yyyy-mm-dd with both digits of month
    // and day, must exist in the calendar, and may not lie after the trading date. The last case
    // would cost 1000000 with 100000 in cash.
    const Case buys[] = {
        {"", "600000", "100", "10", Box("提示信息", date, kNotice), ""},
        {"2024-1-2", "600000", "100", "10", Box("提示信息", date, kNotice), ""},
        {"20240230", "600000", "100", "10", Box("提示信息", date, kNotice), ""},
        {"2024/01/02", "600000", "100", "10", Box("提示信息", date, kNotice), ""},
        {"2024010x", "600000", "100", "10", Box("提示信息", date, kNotice), ""},
        {"20240106", "600000", "100", "10", Box("提示信息", late, kNotice), ""},
        {"2024-01-08", "600000", "100", "10", Box("提示信息", late, kNotice), ""},
        {"20240102", "", "100", "10", Box("提示信息", "输入不合法,请重新输入股票代码...", kNotice), "TxtSotckCode"},
        {"20240102", "600000", "", "10", Box("提示信息", "输入不合法,请重新输入数量...", kNotice), "TxtNum"},
        {"20240102", "600000", "0", "10", Box("提示信息", "输入不合法,请重新输入数量...", kNotice), "TxtNum"},
        {"20240102", "600000", "-5", "10", Box("提示信息", "输入不合法,请重新输入数量...", kNotice), "TxtNum"},
        {"20240102", "600000", "1.5", "10", Box("提示信息", "输入不合法,请重新输入数量...", kNotice), "TxtNum"},
        {"20240102", "600000", "abc", "10", Box("提示信息", "输入不合法,请重新输入数量...", kNotice), "TxtNum"},
        {"20240102", "600000", "99999999999", "10", Box("提示信息", "输入不合法,请重新输入数量...", kNotice), "TxtNum"},
        {"20240102", "600000", "100", "", Box("提示信息", "输入不合法,请重新输入成本价...", kNotice), "TxtPrice"},
        {"20240102", "600000", "100", "0", Box("提示信息", "输入不合法,请重新输入成本价...", kNotice), "TxtPrice"},
        {"20240102", "600000", "100", "-1", Box("提示信息", "输入不合法,请重新输入成本价...", kNotice), "TxtPrice"},
        {"20240102", "600000", "100", "1e3", Box("提示信息", "输入不合法,请重新输入成本价...", kNotice), "TxtPrice"},
        {"20240102", "600000", "100", "10.0.1", Box("提示信息", "输入不合法,请重新输入成本价...", kNotice), "TxtPrice"},
        {"20240102", "600000", "100", "nan", Box("提示信息", "输入不合法,请重新输入成本价...", kNotice), "TxtPrice"},
        {"20240102", "999999", "100", "10", Box("", "未找到此股票代码！", kError), ""},
        {"20240102", "600000", "100000", "10", Box("", "买入成本不能大于现金余额...", kError), ""},
    };
    for (const Case& c : buys) {
        Buy(c.dateText, c.code, c.qty, c.price);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.dateText << " " << c.code << " " << c.qty << " "
                                                            << c.price;
        EXPECT_EQ(View().FocusedElement(), *c.focus ? c.focus : "none") << c.box;
        View().FocusElement("none");
    }
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Trades().empty());
    EXPECT_EQ(Head("m_zzc"), "100000.00");

    // The price keeps its typed digits, "10.50", and so does the holding's key, which the sales
    // below have to spell the same way.
    Buy("20240102", "600000", "100", "10.50");
    ASSERT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,100,10.50,20240102"}) << "stored as typed";
    const std::string key = "20240102_600000_10.50_100";
    const struct {
        const char *date, *qty, *price;
        std::string box;
        const char* focus;
    } sells[] = {
        {"", "10", "11", Box("提示信息", date, kNotice), ""},
        {"20240109", "10", "11", Box("提示信息", late, kNotice), ""},
        {"20240104", "--", "11", Box("提示信息", "请输入减持数量...", kNotice), "txtStockSL"},
        {"20240104", "0", "11", Box("提示信息", "请输入减持数量...", kNotice), "txtStockSL"},
        {"20240104", "1x", "11", Box("提示信息", "请输入减持数量...", kNotice), "txtStockSL"},
        {"20240104", "10", "--", Box("提示信息", "请输入抛出价格...", kNotice), "txtStockSJ"},
        {"20240104", "10", "0.000", Box("提示信息", "请输入抛出价格...", kNotice), "txtStockSJ"},
        {"20240104", "10", "11;", Box("提示信息", "请输入抛出价格...", kNotice), "txtStockSJ"},
    };
    for (const auto& c : sells) {
        Sell(key, c.date, c.qty, c.price);
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.box}) << c.date << " " << c.qty << " " << c.price;
        EXPECT_EQ(View().FocusedElement(), *c.focus ? c.focus : "none");
        EXPECT_TRUE(View().Scripts().empty()) << "the panel stays open for a correction";
        View().FocusElement("none");
    }
    // Keys: the wrong piece count, or pieces that are not what they claim.
    for (const char* bad : {"20240102_600000_10.50", "20240102_600000_10.50_100_1", "2024010_600000_10.50_100",
             "20240102_600000'_10.50_100", "20240102_600000_1e1_100", "20240102_600000_10.50_-1",
             "20240132_600000_10.50_100", "20240102_600000);x(_10.50_100"}) {
        // The list covers a missing and an extra piece, a date of seven digits, codes with other
        // characters, a cost with an exponent, a negative quantity and a day that does not exist.
        // For these the form does nothing at all: no box, no script, not even CloseSellStock.
        Sell(bad, "20240104", "10", "11");
        EXPECT_TRUE(Boxes().empty()) << bad;
        EXPECT_TRUE(View().Scripts().empty()) << bad;
        Command(std::string("$BTN_DELETE_") + bad);
        EXPECT_TRUE(Boxes().empty()) << bad;
    }
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Trades().size(), 1u);

    // Amounts: below one, or not a plain number.
    for (const char* amount : {"0.5", "", "abc", "1e6", "-100000", "100000x", "1,0.0.0", "nan", "inf"}) {
        // Commas are dropped before the amount is read, so "1,0.0.0" fails for its second point,
        // and "0.5" is a number but below the smallest capital of 1.
        Capital(amount);
        EXPECT_EQ(Boxes(), std::vector<std::string>{Box("", "输入的金额太小,请重新输入...", kError)}) << amount;
        EXPECT_TRUE(View().Scripts().empty()) << amount;
    }
    EXPECT_EQ(Head("m_dblInitMoney"), "100000");
}

// The page's field shows the book's capital as the script prints the
// number: the largest amount the field lets a person type, eighteen nines,
// comes back as 10^18, nineteen digits, and setting it again was refused
// as too small.
TEST_F(AssetManager, TheLargestCapitalTheFieldTakesIsTakenBackAsThePageShowsIt)
{
    Capital("999999999999999999");
    EXPECT_TRUE(Boxes().empty());
    // A double cannot hold eighteen nines; the nearest value is 10^18, which the script prints as
    // 1e+18. The second Capital then changes nothing, so the cash stays the same.
    EXPECT_TRUE(Has(View().Scripts(), "SaveQSZC(1e+18);"));
    Capital("1000000000000000000");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Has(View().Scripts(), "SaveQSZC(1e+18);"));
    EXPECT_EQ(Head("m_dblInitMoney"), "1e+18");
    EXPECT_EQ(Head("m_zzc"), "1000000000000000000.00");
}

TEST_F(AssetManager, CashChecksRefuseABuyOnAnEmptyPurse)
{
    Capital("100000");
    Buy("20240102", "600000", "10000", "10");  // the whole cash
    EXPECT_EQ(Head("m_zzc"), "0.00");
    // With the cash at 0 the size of the buy no longer matters: even 1 yuan gets the notice for an
    // empty purse, not the one for a buy above the cash.
    Buy("20240102", "600036", "1", "1");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("", "现金不充足...", kError)});
}

// A buy books only a holding the book can go on merging, selling and
// deleting: one cheaper than the book's smallest cost (four decimals) was
// replaced, shares and all, by the next buy of the stock; a merge past the
// largest whole quantity gave a key that no sale or deletion takes.
TEST_F(AssetManager, ABuyIsRefusedWhereItsHoldingCouldNoLongerBeMergedSoldOrDeleted)
{
    Capital("1000000");
    const std::string price = "输入不合法,请重新输入成本价...";
    const std::string quantity = "输入不合法,请重新输入数量...";
    View().SetElement("none", "");
    // The cases build on one another. The fourth books 2147483647 shares, the largest signed
    // 32-bit integer, for about 214748 yuan; the last two fail because merging 1 share or as many
    // again would pass that number. Costs under 0.0001 are refused outright, 0.00009999 being the
    // closest one tried.
    const struct {
        const char *qty, *price;
        std::string box;
        const char* focus;
    } buys[] = {
        {"100", "0.00001", Box("提示信息", price, kNotice), "TxtPrice"},
        {"100", "0.00009999", Box("提示信息", price, kNotice), "TxtPrice"},
        {"100", "0.00000000000000000001", Box("提示信息", price, kNotice), "TxtPrice"},
        {"2147483647", "0.0001", "", ""},
        {"1", "0.0001", Box("提示信息", quantity, kNotice), "TxtNum"},
        {"2147483647", "0.0001", Box("提示信息", quantity, kNotice), "TxtNum"},
    };
    for (const auto& c : buys) {
        View().FocusElement("none");
        Buy("20240102", "600000", c.qty, c.price);
        EXPECT_EQ(Boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box})
            << c.qty << " at " << c.price;
        EXPECT_EQ(View().FocusedElement(), *c.focus ? c.focus : "none") << c.qty << " at " << c.price;
    }
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,2147483647,0.0001,20240102"});
    EXPECT_EQ(Trades(), std::vector<std::string>{"600000,0,0.0001,2147483647,20240102"});

    // The holding is still whole to sell.
    ASSERT_EQ(form->PositionKeys(), std::vector<AnsiString>{"20240102_600000_0.0001_2147483647"});
    // The key from the form is taken as it stands, which shows that the largest quantity still
    // passes the key's checks.
    Sell(form->PositionKeys()[0].str(), "20240104", "2147483647", "0.0001");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "确定抛出:600000 浦发银行 的股票数据 ?", kQuestion)});
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Trades().size(), 2u);
}

TEST_F(AssetManager, AnUntickedBuyIsCarriedThroughABonusAndAMergeCarriesTheHolding)
{
    // Ten bonus shares per ten, and 1 yuan cash per share, on 2024-01-04.
    Event(600000, 20240104, 1.0, 1.0);
    Capital("100000");
    Buy("20240103", "600000", "1000", "10.00", false);
    // Carried: 2000 shares at (10 - 1) / 2 = 4.5, based on the trading date;
    // the tax withheld (|4.5 - 4.5 + (0.1 + 0.1) / 2| × 2000 = 200) leaves the cash.
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,2000,4.500,20240105"});
    // The trade is stored carried as well, 2000 at 4.5, but under the date it was bought. The cash
    // pays 9000 for it and 200 tax: 100000 - 9200 = 90800.
    EXPECT_EQ(Trades(), std::vector<std::string>{"600000,0,4.5,2000,20240103"});
    EXPECT_EQ(Head("m_zzc"), "90800.00");
}

TEST_F(AssetManager, ATickedMergeCarriesTheOlderHoldingThroughTheEventFirst)
{
    Event(600000, 20240104, 1.0, 1.0);
    Capital("100000");
    Buy("20240103", "600000", "1000", "10.00", true);
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,1000,10.00,20240103"});
    Buy("20240105", "600000", "1000", "5.00", true);
    // The old 1000 at 10 become 2000 at 4.5 on the 4th: 3000 at (2000 × 4.5 + 1000 × 5) / 3000.
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,3000,4.6667,20240105"});
    // 100000 - 10000 - 5000 - 200 = 84800; the tax on the old holding falls due at the merge, as
    // its row was booked as typed.
    EXPECT_EQ(Head("m_zzc"), "84800.00") << "the withheld tax of the carried holding leaves the cash";

    // A sale is checked against the carried quantity.
    Sell("20240103_600000_10.00_1000", "20240105", "1500", "5.00");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("提示信息", "确定减持:600000 浦发银行 1500 股?", kQuestion)});
}

TEST_F(AssetManager, ElevenHoldingsGiveTenSlicesOtherAndCash)
{
    Capital("1000000");
    // Eleven holdings of 100 × 10 = 1000 leave 989000 in cash. The first ten get slices of their
    // own, the eleventh becomes the rest, and the cash comes last.
    for (uint32_t i = 0; i < 11; ++i) {
        const uint32_t id = 600100 + i;
        Goods(id, ("股" + std::to_string(i)).c_str(), 10000, 10000, 10000);
        Buy("20240102", std::to_string(id).c_str(), "100", "10");
    }
    // A row of the wrong shape after the last one leaves "其他" in place.
    View().ClearScripts();
    form->UpdatePie();
    ASSERT_EQ(View().Scripts().size(), 1u);
    const std::string pie = View().Scripts()[0];
    EXPECT_NE(pie.find("\"_N\" : \"\\u80a19\""), std::string::npos) << pie;
    EXPECT_EQ(pie.find("\"_N\" : \"\\u80a110\""), std::string::npos) << "the eleventh goes to the rest";
    const std::size_t other = pie.find("\"_N\" : \"\\u5176\\u4ed6\",      \"_V\" : \"1000.00\"");
    const std::size_t cash = pie.find("\"_N\" : \"\\u73b0\\u91d1\",      \"_V\" : \"989000\"");
    EXPECT_NE(other, std::string::npos) << pie;
    EXPECT_NE(cash, std::string::npos) << pie;
    EXPECT_LT(other, cash);
    EXPECT_EQ(pie.find('\n'), std::string::npos);
}

TEST_F(AssetManager, QuoteRefreshesKeepTheCarriedCostAfterADividend)
{
    Capital("100000");
    Buy("20240102", "600000", "1000", "10.00");
    // An event after the buy: 0.5 yuan a share and no bonus shares. The cost goes from 10 to 9.5
    // and 50 of tax leaves the cash, 90000 to 89950. Loading twice checks that the second load
    // does not withhold it again.
    Event(600000, 20240104, 0.5, 0);
    form->LoadPositions();
    View().ClearScripts();
    form->LoadPositions();
    const std::string loaded = View().Scripts()[0];
    EXPECT_NE(loaded.find("\"_CBJ\" : \"9.500\""), std::string::npos) << loaded;
    EXPECT_EQ(View().Scripts()[1], "LoadFixedData(101450,100000,11500,89950.00);") << "the tax of 50 withheld";

    Goods(600000, "浦发银行", 11000, 11100, 12000);
    View().ClearScripts();
    form->RefreshPrices();
    ASSERT_EQ(View().Scripts().size(), 2u);
    // A refresh sends the rows through UpdateSJ with the names left empty. Profit is taken from
    // the carried cost: (12 - 9.5) × 1000 = 2500.
    const std::string refreshed = View().Scripts()[0];
    EXPECT_EQ(refreshed.rfind("UpdateSJ([", 0), 0u);
    EXPECT_NE(refreshed.find("\"_CBJ\" : \"9.500\""), std::string::npos) << "no flip to the stored cost";
    EXPECT_NE(refreshed.find("\"_N\" : \"\""), std::string::npos);
    EXPECT_NE(refreshed.find("\"_SJ\" : \"12.00\""), std::string::npos);
    EXPECT_NE(refreshed.find("\"_YKE\" : \"2500.00\""), std::string::npos);
    EXPECT_EQ(View().Scripts()[1], "LoadFixedData(101950,100000,12000,89950.00);");

    // A holding without any price stores no price of the day.
    Goods(600036, "招商银行", 0, 0, 0);
    Buy("20240102", "600036", "100", "30");
    AnsiString newest, oldest;
    // GetDateRange gives the newest and oldest date of stored prices; an empty text means the
    // stock has none.
    store->GetDateRange("600036", newest, oldest);
    EXPECT_EQ(newest, "");
    store->GetDateRange("600000", newest, oldest);
    EXPECT_EQ(newest, "20240105");
}

// Holdings whose stocks have no events in the model's table are carried
// through the events of the dividend file, which a load of the page reads
// once for all its rows and the next load not at all.
TEST_F(AssetManager, HoldingsCarriedThroughTheDividendFileReadItOnce)
{
    Capital("100000");
    Buy("20240102", "600000", "1000", "10.00");
    Buy("20240102", "600036", "100", "30");
    CFHSPAll onDisk;
    for (const uint32_t id : {600000u, 600036u}) {
        CFHSP e;
        e.goodsId = id;
        e.date = 20240104;
        e.cash = 5000000;  // 0.5 a share
        onDisk.Add(e);
    }
    CreateFolders(root + "L2Data");
    // Saved under the program folder and not added to the model's own table, so the form has to go
    // to the file for both stocks.
    ASSERT_TRUE(onDisk.Save(root));
    const int readsBefore = model->GetHoldingFHSPFileReads();
    for (int load = 0; load < 2; ++load) {
        View().ClearScripts();
        form->LoadPositions();
        const std::string loaded = View().Scripts()[0];
        EXPECT_NE(loaded.find("\"_CBJ\" : \"9.500\""), std::string::npos) << loaded;
        EXPECT_NE(loaded.find("\"_CBJ\" : \"29.500\""), std::string::npos) << loaded;
        // One read on the first load serves both rows, and the count does not move on the second.
        EXPECT_EQ(model->GetHoldingFHSPFileReads(), readsBefore + 1) << "load " << load;
    }
}

TEST_F(AssetManager, ARefreshShowsTheTableAFreshFormShowsWhateverItsRowsShowedBefore)
{
    // Three holdings; each case moves what one of them shows between two
    // refreshes of a form. The form that refreshed before must show the same table,
    // byte for byte, as a form that never did, and the table is the text
    // the writer gives for it whole.
    struct Case {
        const char* what;
        std::function<void(AssetManager&)> move;
    };
    // Puts 600036 into a model portfolio without touching a price, so the row must change for that
    // reason alone.
    const auto portfolioHolding = [](AssetManager& t) {
        CLSTzzhData pf;
        CLSTzzhData::ZH z;
        z.code = "600036";
        pf.positions = {z};
        t.ksvar.ReplacePortfolios({pf});
    };
    const Case cases[] = {
        {"nothing", [](AssetManager&) {}},
        {"the last price", [](AssetManager& t) { t.Goods(600036, "招商银行", 30000, 30000, 32500); }},
        {"the close before", [](AssetManager& t) { t.Goods(600036, "招商银行", 29000, 30000, 32500); }},
        {"the open", [](AssetManager& t) { t.Goods(600036, "招商银行", 29000, 30500, 32500); }},
        {"the last price gone", [](AssetManager& t) { t.Goods(600036, "招商银行", 29000, 30500, 0); }},
        {"a model-portfolio code", portfolioHolding},
    };
    const auto table = [](TfrmAssetManageDialog& f) {
        auto& view = dynamic_cast<THeadlessWebView&>(f.webBrowser->View());
        view.ClearScripts();
        f.RefreshPrices();
        EXPECT_EQ(view.Scripts().size(), 2u);
        return view.Scripts().empty() ? std::string() : view.Scripts()[0];
    };
    Capital("1000000");
    Buy("20240102", "600000", "1000", "10.00");
    Buy("20240102", "600036", "100", "30");
    Buy("20240102", "1000002", "200", "8");
    // Each case goes on from where the one before left the market.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = table(*form);
        c.move(*this);
        const std::string kept = table(*form);
        // Guards the comparison below: a move that did not alter the table would let an
        // out-of-date row pass unseen.
        EXPECT_EQ(kept == before, std::string(c.what) == "nothing");
        // LoadForm replaces form, so the one that has refreshed is moved aside first; else it
        // would be destroyed. The fresh form is then the one the next case starts from.
        std::unique_ptr<TfrmAssetManageDialog> seen = std::move(form);
        LoadForm();
        EXPECT_EQ(kept, table(*form));

        const std::string head = "UpdateSJ(", tail = ");UpdateTotalYK(";
        ASSERT_EQ(kept.rfind(head, 0), 0u) << kept;
        const std::string json = kept.substr(head.size(), kept.find(tail) - head.size());
        Json::Value parsed;
        ASSERT_TRUE(Json::Reader().parse(json, parsed)) << json;
        EXPECT_EQ(parsed.size(), 3u);
        // Parsing the table and writing it again must give the same text, so a table put together
        // from kept rows has the exact layout of Json::StyledWriter.
        EXPECT_EQ(Json::StyledWriter().write(parsed), json);
        seen.reset();
    }
}

TEST_F(AssetManager, ARefreshValuesTheTotalsAsAFreshFormWouldAtEachMoveOfThePrices)
{
    // Rows of the same stock, a stock without a last price and one bought by
    // another copy after this form loaded: the fixed figures a refresh sends
    // are those a form loaded afresh sends after its own refresh.
    struct Case {
        const char* what;
        std::function<void(AssetManager&)> move;
    };
    const Case cases[] = {
        {"nothing", [](AssetManager&) {}},
        {"the last price", [](AssetManager& t) { t.Goods(600036, "招商银行", 30000, 30000, 32500); }},
        {"the last price gone", [](AssetManager& t) { t.Goods(600000, "浦发银行", 11000, 11100, 0); }},
        {"a stock the form does not show", [](AssetManager& t) { t.Goods(600016, "民生银行", 4000, 4100, 4200); }},
    };
    const auto refreshed = [](TfrmAssetManageDialog& f) {
        auto& view = dynamic_cast<THeadlessWebView&>(f.webBrowser->View());
        view.ClearScripts();
        f.RefreshPrices();
        EXPECT_EQ(view.Scripts().size(), 2u);
        return view.Scripts();
    };
    Capital("1000000");
    Goods(600016, "民生银行", 4000, 4100, 4300);
    Buy("20240102", "600000", "1000", "10.00");
    Buy("20240102", "600036", "100", "30");
    Buy("20240103", "600036", "300", "31");
    // mine stays loaded from before the buy of 600016, which the new form books into the same file
    // and store. The totals mine sends must count that buy too, since the fresh form they are
    // compared with has it.
    std::unique_ptr<TfrmAssetManageDialog> mine = std::move(form);
    LoadForm();
    Buy("20240103", "600016", "500", "4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.move(*this);
        const std::vector<std::string> kept = refreshed(*mine);
        LoadForm();
        const std::vector<std::string> fresh = refreshed(*form);
        ASSERT_EQ(kept.size(), 2u);
        ASSERT_EQ(fresh.size(), 2u);
        EXPECT_EQ(kept[1], fresh[1]);
        EXPECT_EQ(kept[1].rfind("LoadFixedData(", 0), 0u) << kept[1];
    }
}

TEST_F(AssetManager, ARefreshShowsAHoldingWhoseGoodsAnotherThreadHoldsAsThatThreadLeftIt)
{
    // A link worker holds the first holding's goods while it changes its
    // price, and lets go while the refresh runs: the row and the totals show
    // the price it left, whether the refresh found the goods busy or not.
    Capital("100000");
    Goods(600036, "招商银行", 30000, 30000, 30000);
    Buy("20240102", "600000", "1000", "10.00");
    Buy("20240102", "600036", "100", "30");
    CGoods* busy = model->FindGoods(600000);
    ASSERT_NE(busy, nullptr);
    std::atomic<bool> held{false}, started{false};
    // The thread takes the lock and says so, then waits for started before it changes the price.
    // The main thread sets started before it refreshes; the other way round both could wait for
    // ever, the refresh for the lock and the thread for the signal.
    std::thread link([&] {
        TCriticalSectionHolder hold(busy->m_Lock);
        held = true;
        held.notify_one();
        started.wait(false);
        busy->m_nLast = 12500;
    });
    held.wait(false);
    View().ClearScripts();
    started = true;
    started.notify_one();
    form->RefreshPrices();
    link.join();
    ASSERT_EQ(View().Scripts().size(), 2u);
    EXPECT_NE(View().Scripts()[0].find("\"_SJ\" : \"12.50\""), std::string::npos) << View().Scripts()[0];
    EXPECT_EQ(View().Scripts()[1].rfind("LoadFixedData(", 0), 0u);
    // 1000 × 12.50 + 100 × 30.00 = 15500, the value of the holdings at the price the thread left.
    EXPECT_NE(View().Scripts()[1].find(",15500,"), std::string::npos) << View().Scripts()[1];
}

TEST_F(AssetManager, AQuotePushValuesTheTradesAnotherCopyBookedOnceItsBookShowsThem)
{
    const auto total = [](TfrmAssetManageDialog& f) {
        auto& view = dynamic_cast<THeadlessWebView&>(f.webBrowser->View());
        view.ClearScripts();
        f.RefreshPrices();
        const std::string table = view.Scripts().empty() ? std::string() : view.Scripts()[0];
        // Cuts off the rows and keeps the total, which is what the two forms must agree on.
        const std::size_t at = table.find("UpdateTotalYK(");
        return at == std::string::npos ? table : table.substr(at);
    };
    Capital("100000");
    Buy("20240102", "600000", "1000", "10.00");
    std::unique_ptr<TfrmAssetManageDialog> mine = std::move(form);
    const std::string before = total(*mine);
    // The other copy's form, on the same book and store, books a buy.
    LoadForm();
    Buy("20240102", "600036", "100", "30");
    const std::string after = total(*form);
    EXPECT_NE(after, before) << after;
    // mine was loaded when the profit was 1500; the other form's buy adds 100 × (31 - 30), and
    // mine has to take in the new trade to reach 1600.
    EXPECT_EQ(total(*mine), after);
}

TEST_F(AssetManager, ThePricesOfTheDayGoToTheProgramsWorkerAndTheTotalIsValuedAtThemMeanwhile)
{
    // The program saves them on a worker that has not run yet: the store
    // holds none of them while the page is drawn.
    std::vector<std::vector<CLSSYChartData::ChartData>> handed;
    // Returning true says the prices were taken over, so the form does not store them itself.
    services.OnSaveHoldingPrices = [&handed](const std::vector<CLSSYChartData::ChartData>& prices) {
        handed.push_back(prices);
        return true;
    };
    const auto stored = [this](const char* code) {
        AnsiString newest, oldest;
        store->GetDateRange(code, newest, oldest);
        return newest.str();
    };
    Capital("100000");
    // Without any price 600036 is left out of the prices handed over, and its buy alone hands over
    // nothing. The total leaves it out as well: 1500 is the gain of 600000, with no loss of 3000
    // for the other.
    Goods(600036, "招商银行", 0, 0, 0);
    Buy("20240102", "600036", "100", "30");
    Buy("2024-01-02", "600000", "1000", "10.00");
    EXPECT_NE(View().Scripts()[0].find("UpdateTotalYK('+1.5000%','1500');"), std::string::npos)
        << View().Scripts()[0];
    ASSERT_EQ(handed.size(), 1u) << "a stock without any price has no price of the day";
    ASSERT_EQ(handed[0].size(), 1u);
    EXPECT_EQ(handed[0][0].first, 600000u);
    EXPECT_EQ(handed[0][0].date, 20240105u) << "the trading date";
    EXPECT_EQ(handed[0][0].value, 11.5);

    Goods(600000, "浦发银行", 11000, 11100, 12000);
    View().ClearScripts();
    form->RefreshPrices();
    ASSERT_EQ(View().Scripts().size(), 2u);
    EXPECT_NE(View().Scripts()[0].find("UpdateTotalYK('+2.0000%','2000');"), std::string::npos)
        << View().Scripts()[0];
    ASSERT_EQ(handed.size(), 2u);
    ASSERT_EQ(handed[1].size(), 1u);
    EXPECT_EQ(handed[1][0].value, 12.0);
    EXPECT_EQ(stored("600000"), "") << "no save on the main thread";
    EXPECT_EQ(stored("600036"), "");

    // Where the program has no worker, the form stores them itself.
    services.OnSaveHoldingPrices = nullptr;
    form->RefreshPrices();
    EXPECT_EQ(stored("600000"), "20240105");
    EXPECT_EQ(stored("600036"), "");
}

TEST_F(AssetManager, TheCurvesRefreshValuesThePricesAtTheTradesReadLastWithoutReadingTheStore)
{
    Capital("100000");
    Buy("2024-01-02", "600000", "1000", "10.00");
    // The program refreshes the page's prices at the refresh's request.
    services.OnRefreshQuotePages = [this](int kind) {
        calls.push_back("RefreshQuotePages " + std::to_string(kind));
        form->RefreshPrices();
    };
    // Any read of the trades now fails: it would wait for the curve
    // worker's reads of the store in the program.
    {
        sqlite3x::sqlite3_connection con;
        con.open(root + "data/test.db");
        con.execute("drop table gpsyb;");
    }
    calls.clear();
    const std::vector<std::string> scripts = Command("$FUN_ZOOMCHART");
    // The refresh runs inside the command and is valued with the trades the form already had. The
    // build's end is reported before RefreshQuotePages is called, yet the curve's script is sent
    // after the two scripts of the prices.
    EXPECT_EQ(calls, (std::vector<std::string>{"LoadAssetCodeList 0", "BuildBreakLineXml", "RefreshQuotePages 4"}));
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].rfind("UpdateSJ([\n", 0), 0u) << scripts[0];
    EXPECT_NE(scripts[0].find("UpdateTotalYK('+1.5000%','1500');"), std::string::npos) << scripts[0];
    EXPECT_EQ(scripts[1], "LoadFixedData(101500,100000,11500,90000.00);");
    EXPECT_EQ(scripts[2], "changeBreakLine('../../data/breakline.xml');");
}

TEST_F(AssetManager, ABuyWhoseRowCannotBeSavedTakesItsTradeBackAndSaysSo)
{
    Capital("100000");
    // A book the program can read but never replace: its temporary name
    // would be longer than any path may be.
    std::string longFolder = folder.Path() + "data/";
    // Folders of 200 characters bring the path near the limit and a last one of 1 to 201 fills it
    // to 4091, so no single name grows past what common file systems take. The path itself fits in
    // 4096; a longer temporary name beside it does not.
    while (longFolder.size() + 200 + std::string("/grzcglq.xml").size() < 4090)
        longFolder += std::string(200, 'a') + "/";
    longFolder += std::string(4090 - longFolder.size() - std::string("grzcglq.xml").size(), 'b') + "/";
    ASSERT_TRUE(CreateFolders(longFolder));
    bookPath = longFolder + "grzcglq.xml";
    ASSERT_GE(bookPath.size(), 4090u);
    ASSERT_LT(bookPath.size(), 4096u);
    // The book is copied so the new form has a readable one to start from, with 100000 in cash;
    // the trade store is still the first one.
    std::filesystem::copy_file(folder.Path() + "data/grzcglq.xml", bookPath);
    LoadForm();
    calls.clear();

    Buy("20240102", "600000", "100", "10.00");
    EXPECT_EQ(Boxes(), std::vector<std::string>{Box("", "资产管理文件保存失败,本次操作未完成...", kError)});
    EXPECT_TRUE(Trades().empty()) << "the trade went back out of the store";
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Head("m_zzc"), "100000.00") << "no cash moved";
    EXPECT_TRUE(calls.empty()) << "no subscription, no day bars";
}

TEST_F(AssetManager, TheCheckboxIsTheLastCheckboxOfThatIdInAnyCase)
{
    struct Case {
        std::vector<TInputElement> inputs;
        bool ticked;
    };
    // The id is compared without case and outer blanks, and the type has to be checkbox. Where the
    // id comes twice the last one decides, so ticked then unticked is false, and a ticked box of
    // another id does not count. The id is cboAutoCaculate as spelled: the spelling with a second
    // "l" is another id.
    const Case cases[] = {
        {{}, false},
        {{{"checkbox", "cboAutoCaculate", true, ""}}, true},
        {{{"checkbox", " CBOAUTOCACULATE ", true, ""}}, true},
        {{{"text", "cboAutoCaculate", true, ""}}, false},
        {{{"checkbox", "cboAutoCalculate", true, ""}}, false},
        {{{"checkbox", "cboAutoCaculate", true, ""}, {"checkbox", "cboautocaculate", false, ""}}, false},
        {{{"checkbox", "cboAutoCaculate", false, ""}, {"checkbox", "other", true, ""}}, false},
    };
    for (const Case& c : cases) {
        View().SetInputElements(c.inputs);
        EXPECT_EQ(form->IsAutoCalculateChecked(), c.ticked);
    }
}

TEST_F(AssetManager, FiguresAndRatiosOfOneHolding)
{
    // The ratio is (last - cost) / cost with four decimals: 1.23456 / 10 gives 0.1235. A cost of 0
    // gives 0.0000 in place of a division by zero, and a last price of "--" counts as 0, a loss of
    // the whole cost.
    const struct {
        const char *cost, *last, *qty, *value, *ratio, *profit;
    } cases[] = {
        {"10.00", "11.50", "1000", "11500.00", "0.1500", "1500.00"},
        {"10", "11.23456", "1", "11.23", "0.1235", "1.23"},
        {"0", "5", "10", "50.00", "0.0000", "50.00"},
        {"10", "--", "10", "0.00", "-1.0000", "-100.00"},
    };
    for (const auto& c : cases) {
        AnsiString v, r, p;
        TfrmAssetManageDialog::PositionFigures(c.cost, c.last, c.qty, v, r, p);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(r, c.ratio);
        EXPECT_EQ(p, c.profit);
    }
}

TEST_F(AssetManager, ANameWithACommaKeepsItsHoldingAndItsTrades)
{
    // The quote server's name of the stock holds a ",".
    Goods(600000, "浦发,A", 11000, 11100, 11500);
    Capital("100000");
    Buy("20240102", "600000", "1000", "10.00");
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发，A,1000,10.00,20240102"}) << "six fields";
    EXPECT_EQ(form->PositionKeys(), std::vector<AnsiString>{"20240102_600000_10.00_1000"}) << "shown";
    // ReadHeldBook reads the file by itself, apart from the form. It must recognise the row too,
    // or 600000 would count as not held and its trade could be pruned.
    const CHeldBook held = ReadHeldBook(bookPath);
    EXPECT_EQ(held.ids, std::vector<uint32_t>{600000});
    EXPECT_TRUE(CodesToPrune(held, store->GetStockCodes(), store->GetTrades()).empty()) << "the start keeps its trade";
}

TEST_F(AssetManager, ABookThatCannotBeReadFailsEveryChangeWithTheSaveBox)
{
    Capital("100000");
    Buy("20240102", "600000", "1000", "10.00");
    const std::string damaged = "<chart m_dblInitMoney='100000' m_zzc='90000.00'><dataset>";
    ASSERT_TRUE(WriteFileAtomically(bookPath, damaged));
    calls.clear();
    const std::string failed = Box("", "资产管理文件保存失败,本次操作未完成...", kError);

    Capital("150000");
    EXPECT_EQ(Boxes(), std::vector<std::string>{failed});
    EXPECT_FALSE(Has(View().Scripts(), "SaveQSZC")) << "the page is not told of a capital that was not booked";

    // Deletion and sale ask their question first and fail on the save after the yes, hence two
    // boxes; the capital change has no question and shows one.
    headless->QueueAnswer(IDYES);
    Command("$BTN_DELETE_20240102_600000_10.00_1000");
    EXPECT_EQ(Boxes(),
        (std::vector<std::string>{Box("提示信息", "确定清除:600000 浦发银行 的持仓数据 ?", kQuestion), failed}));

    Sell("20240102_600000_10.00_1000", "20240104", "400", "11.00");
    EXPECT_EQ(
        Boxes(), (std::vector<std::string>{Box("提示信息", "确定减持:600000 浦发银行 400 股?", kQuestion), failed}));

    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(bookPath, bytes));
    EXPECT_EQ(bytes, damaged) << "the book is left for its owner to mend";
    EXPECT_EQ(Trades(), std::vector<std::string>{"600000,0,10,1000,20240102"}) << "nothing booked";
    EXPECT_TRUE(calls.empty()) << "no curve rebuilt";
}

TEST_F(AssetManager, ABackDatedTradeAppliesAnEventBetweenTheDatesOnce)
{
    // Ten bonus shares per ten and 1 yuan per share on 2024-01-03.
    Event(600000, 20240103, 1.0, 1.0);
    Capital("100000");
    Buy("20240104", "600000", "1000", "10.00");
    ASSERT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,1000,10.00,20240104"});

    // Bought before the event: by the holding's base date those 1000 are
    // 2000 at 4.5, with 200 withheld; the merged row stays on the 4th.
    Buy("20240102", "600000", "1000", "10.00");
    // (1000 × 10 + 2000 × 4.5) / 3000 = 6.3333. The cash is 100000 - 10000 - 10000 - 200 = 79800.
    // The row keeps the 4th and does not go back to the 2nd, because a base date before the event
    // would have it applied again on the next load.
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,3000,6.3333,20240104"});
    EXPECT_EQ(Head("m_zzc"), "79800.00");
    EXPECT_EQ(Book()->GetDataSetAttribute("IMINDATE"), "20240102");
    EXPECT_EQ(form->PositionKeys(), std::vector<AnsiString>{"20240104_600000_6.3333_3000"});
    EXPECT_TRUE(Has(View().Scripts(), "\"_SL\" : \"3000\"")) << "shown without the event applied again";

    // A sale dated before the base date leaves the rest on that base date.
    Sell("20240104_600000_6.3333_3000", "20240102", "1000", "11.00");
    // Dated the 2nd, these 2000 shares would be doubled by the event of the 3rd when shown; the
    // 4th keeps them as they are.
    EXPECT_EQ(Rows(), std::vector<std::string>{",600000,浦发银行,2000,6.3333,20240104"});
    EXPECT_TRUE(Has(View().Scripts(), "\"_SL\" : \"2000\""));
}

TEST_F(AssetManager, TheCurveReadsTheBookTheManagerWrote)
{
    Capital("100000");
    Buy("20240102", "600000", "1000", "10.00");
    Buy("20240103", "600036", "100", "30.00");
    double initial = -1, total = -1;
    ksvar.m_nMinDate = 0;
    std::vector<CLSSYChartData::ChartData> points = ksvar.LoadAssetChart(initial, total);
    ASSERT_EQ(points.size(), 2u);
    // The sort makes the checks independent of the order the points come in.
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Goods id, quantity and cost of each holding.
    EXPECT_EQ(points[0].first, 600000u);
    EXPECT_EQ(points[0].date, 1000u);
    EXPECT_EQ(points[0].value, 10.0);
    EXPECT_EQ(points[1].first, 600036u);
    EXPECT_EQ(points[1].date, 100u);
    EXPECT_EQ(points[1].value, 30.0);
    EXPECT_EQ(initial, 100000);
    // total equals the cash left, not a sum with the holdings: 100000 - 10000 - 3000 = 87000.
    EXPECT_EQ(total, 87000);
    EXPECT_EQ(ksvar.m_nMinDate.load(), 20240102u);
}

// The return curve reads the book on its worker, over and over, while the
// main thread books buys dated after the book's start: each buy keeps that
// start. Also run under ThreadSanitizer.
TEST_F(AssetManager, ABuyDuringACurveBuildKeepsTheBooksStartDate)
{
    Capital("1000000");
    Buy("20240102", "600000", "100", "10.00");
    std::atomic<bool> stop{false};
    std::atomic<int> builds{0};
    // A build stores the start date it read into ksvar.m_nMinDate, the word the main thread's buys
    // also use, so the two meet there over and over. The count is raised after the load, so a
    // waiter knows that a build has ended.
    std::thread curve([&] {
        while (!stop.load()) {
            double initial = 0, total = 0;
            ksvar.LoadAssetChart(initial, total);
            builds.fetch_add(1);
            builds.notify_all();
        }
    });
    // Thirty buys of 10 × 30 merge into one row, which is why two rows are left at the end.
    // builds.wait blocks until the count differs from the one just loaded.
    for (int i = 0; i < 30; ++i) {
        // At least one more build between two buys.
        builds.wait(builds.load());
        Buy("20240104", "600036", "10", "30.00");
        EXPECT_EQ(Book()->GetDataSetAttribute("IMINDATE"), "20240102") << "buy " << i;
    }
    stop = true;
    curve.join();
    EXPECT_EQ(Rows().size(), 2u);
}

// ---- a program killed in the middle of a command ----

// What the next start finds, after it finished what the journal holds.
struct TBooksFound {
    std::vector<std::string> rows;
    std::string capital, cash, start;
    std::vector<std::string> trades;
    // The default comparison takes in rows, amounts, start date and trades together, so a book
    // that moved without its trade, or the other way round, is equal to neither the state before
    // nor the one after.
    bool operator==(const TBooksFound&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TBooksFound& b)
{
    out << "capital " << b.capital << " cash " << b.cash << " start " << b.start << " rows";
    for (const std::string& r : b.rows)
        out << " [" << r << "]";
    out << " trades";
    for (const std::string& t : b.trades)
        out << " [" << t << "]";
    return out;
}

// The values travel to the child as decimal text and are matched in its switch.
enum TKillCommand { kKillBuy, kKillReduce, kKillSellAll, kKillDelete, kKillCapital };
// Where the child dies: before write n (1 to 4) of the command, inside the
// platform's replacement of the journal or of the book (before its rename),
// not at all, or without running the command (the books before it).
constexpr int kInsideJournal = 11, kInsideBook = 13, kNoKill = 0, kSetUpOnly = -1;

// A global, because the hook is a plain function without a state of its own.
int g_KillAt = kNoKill;

void KillAtWrite(int write)
{
    // SIGKILL cannot be caught, so no destructor or handler tidies up: the files stay as they are
    // at that moment. A kill point above 10 does not die here but arms the replace hook, so 13
    // lets write 3 start and dies inside it.
    if (write == g_KillAt)
        std::raise(SIGKILL);
    if (write + 10 == g_KillAt)
        SetReplaceHookForTests([] { std::raise(SIGKILL); });
}

// The child's books live in the folder its parent names.
struct KilledManager : AssetManager {
    std::string Root() override
    {
        // The argument is folder, command and kill point separated by tabs, as RunKilled puts it
        // together; the folder is the part before the first tab. Run without a parent, the test
        // falls back to its own temporary folder.
        TParentChannel* parent = ParentChannel();
        return parent == nullptr ? folder.Path() : parent->Argument().substr(0, parent->Argument().find('\t'));
    }
};

// The DISABLED_ prefix keeps this test out of an ordinary run; RunKilled starts it in a process of
// its own. The first three commands build the same books in each child, before the kill point is
// set and the hook installed, so they cannot be hit by it.
TEST_F(KilledManager, DISABLED_BooksACommandUntilKilled)
{
    TParentChannel* parent = ParentChannel();
    if (parent == nullptr)
        GTEST_SKIP() << "run by AKilledCommandIsFoundWholeOrNotAtAll";
    const std::vector<std::string> a = SplitString(parent->Argument(), "\t");
    ASSERT_EQ(a.size(), 3u);
    const int command = std::atoi(a[1].c_str());
    Capital("100000");
    Buy("20240102", "600000", "1000", "10.00");
    Buy("20240103", "600036", "100", "30.00");
    ASSERT_EQ(Rows().size(), 2u);
    g_KillAt = std::atoi(a[2].c_str());
    // With kSetUpOnly the child ends here, and its books are the state before the command.
    if (g_KillAt == kSetUpOnly)
        return;
    SetBookWriteHookForTests(&KillAtWrite);
    const std::string key = "20240102_600000_10.00_1000";
    switch (command) {
    case kKillBuy:
        Buy("20240104", "1000002", "200", "8.00");
        break;
    case kKillReduce:
        Sell(key, "20240104", "400", "11.00");
        break;
    case kKillSellAll:
        Sell(key, "20240104", "1000", "11.00");
        break;
    case kKillDelete:
        headless->QueueAnswer(IDYES);
        Command("$BTN_DELETE_" + key);
        break;
    case kKillCapital:
        Capital("150000");
        break;
    }
    SetBookWriteHookForTests(nullptr);
    // Sales and deletions show their one question; a second box would be the notice of a failed
    // save.
    EXPECT_TRUE(Boxes().size() <= 1u) << "no failure box";
}

// Runs the child on a fresh folder, then does what the next start does
// with the books, and reads them.
TBooksFound RunKilled(int command, int killAt, bool killed, std::string* log)
{
    TestFolder folder;
    auto child = TChildTest::Start("KilledManager.DISABLED_BooksACommandUntilKilled",
        folder.Path() + "\t" + std::to_string(command) + "\t" + std::to_string(killAt));
    EXPECT_NE(child, nullptr);
    if (child == nullptr)
        return {};
    // -1 stands for a child that was killed, 0 for one that ran through.
    EXPECT_EQ(child->Wait(), killed ? -1 : 0) << "command " << command << " kill " << killAt;

    const std::string bookPath = folder.Path() + "data/grzcglq.xml";
    // The order of a start: the store is opened, the journal is finished into store and book, and
    // then both are read. The journal has to be gone afterwards, whether there was one or not.
    zxginfo store(folder.Path() + "data/test.db");
    *log = RecoverAssetBook(bookPath, store);
    EXPECT_FALSE(FileExists(bookPath + ".journal"));
    TBooksFound found;
    CStockXml book;
    EXPECT_TRUE(book.LoadXML(bookPath.c_str()));
    found.rows = book.GetDataSet("", true, "set");
    found.capital = book.GetChartAttribute("m_dblInitMoney");
    found.cash = book.GetChartAttribute("m_zzc");
    found.start = book.GetDataSetAttribute("IMINDATE");
    for (const gplist& t : store.GetTrades())
        found.trades.push_back(t.zqdm + "," + std::to_string(t.mmlb) + "," + AnsiString::Format("%g", t.cbjg).str() +
            "," + std::to_string(t.cbsl) + "," + t.jyrq);
    return found;
}

TEST(AssetBookKill, AKilledCommandIsFoundWholeOrNotAtAll)
{
    InitEventLoop();
    const char* const names[] = {"buy", "reduction", "whole sale", "deletion", "capital change"};
    for (int command : {kKillBuy, kKillReduce, kKillSellAll, kKillDelete, kKillCapital}) {
        SCOPED_TRACE(names[command]);
        std::string log;
        const TBooksFound before = RunKilled(command, kSetUpOnly, false, &log);
        const TBooksFound after = RunKilled(command, kNoKill, false, &log);
        // If the command changed nothing, before and after would be the same and the cases below
        // would prove nothing.
        ASSERT_NE(before, after);
        // A capital change touches no trades and has no journal: its one write is number 3. So
        // kill points 1 and 4 are not reached, and the child ends by itself with the command done.
        const bool trade = command != kKillCapital;
        struct Case {
            int killAt;
            bool killed;  // the command reaches that write
            bool whole;   // the next start finds the command done
        };
        // For a trade, the journal decides. Killed before write 1 or inside the journal's
        // replacement, no whole journal exists and the books are as before. From write 2 on the
        // journal is whole and the next start finishes the command from it, also at 4, where the
        // book is written already and the journal is still to be removed.
        const std::vector<Case> cases = trade
            ? std::vector<Case>{{kInsideJournal, true, false}, {1, true, false}, {2, true, true}, {3, true, true},
                  {kInsideBook, true, true}, {4, true, true}}
            : std::vector<Case>{{kInsideBook, true, false}, {3, true, false}, {1, false, true}, {4, false, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE("killed at " + std::to_string(c.killAt));
            const TBooksFound found = RunKilled(command, c.killAt, c.killed, &log);
            EXPECT_EQ(found, c.whole ? after : before);
            // The start says what it finished, exactly when there was
            // something to finish.
            EXPECT_EQ(!log.empty(), trade && c.killed && c.whole) << log;
        }
    }
}

}  // namespace
