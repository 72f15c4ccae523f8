// The asset manager end to end: a login over the loopback servers, the
// asset manager shown in the main window, and the user's whole round on its
// page (capital, a buy with and one without the checkbox, part of a holding
// sold, the rest of another, a deletion, the reset), the real message boxes
// answered. After each step the table, the figures, the held codes and their
// quote subscription, data/test.db and the return curve follow. The window
// is wired as the program wires it, so the curve is the window's own build
// of data/breakline.xml and the day bars its own requests; the test only
// watches the calls on their way through.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "links/Ksvar.h"
#include "marketdata/DataObjects.h"
#include "marketdata/Globalvar.h"
#include "pages/AssetManageDialog.h"
#include "pages/PageSwitcher.h"
#include "pages/tests/FakePageServices.h"
#include "pages/Zxginfo.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "shell/Config.h"
#include "shell/FirstPages.h"
#include "shell/Loginpageform.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "webforms/PageFolder.h"
#include "webforms/PageHelpers.h"
#include "shell/PagesPlumbing.h"
#include "shell/tests/gtk/LoginOverLoopback.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/quoteserver/QuoteServer.h"

namespace fs = std::filesystem;

namespace {

struct AssetRound : ProgramFolderFixture {
    void SetUp() override
    {
        ProgramFolderFixture::SetUp();
        if (IsSkipped())
            return;
        WriteConf(ConfDat::DefaultSkin, "black");
        QuoteServerOptions q;
        q.codeTableGoods = 40;
        q.accounts = {{"trader", "4567"}};
        quotes = std::make_unique<CQuoteServer>(q);
        ASSERT_TRUE(quotes->Start());
        DataCentreServerOptions d;
        d.accounts = {{"trader", "4567"}};
        centre = std::make_unique<CDataCentreServer>(d);
        ASSERT_TRUE(centre->Start());
        std::ofstream(root + "host.dat", std::ios::binary)
            << ("[SYSTEM]\nCount=1\nDefault=1\nName1=本地行情\nDSServer1=127.0.0.1\nDSPort1=" +
                   std::to_string(quotes->Port()) + "\nKSServer1=127.0.0.1\nKSPort1=" + std::to_string(centre->Port()) +
                   "\n");
        WriteConf(ConfDat::TipsOncePop, 1);
        fs::create_directories(root + "data");
        // The window's once-a-process flags as a fresh program has them: a
        // round run after another in the same process must ask for the
        // index's day bars again.
        ResetLoginFlags();
        StartZxginfo();
        // As the program's start-up: the goods make their chart objects.
        SetDataObjectFactory(&MakeDataObject);
        CGlobalVarSetup setup;
        setup.programFolder = root;
        setup.workingFolder = root;
        setup.edition = 93;
        model = StartGlobalVar(std::move(setup));
        KSVar.SetModel(model);
        KSVar.ClearCodes();
        link = std::make_unique<CTMSocket>(*model);
        SetDataLink(link.get());
        backend->BoxHookForTests = [this](const TMessageBoxRequest& r) {
            boxes.push_back(r.text);
            return (r.flags & MB_YESNO) != 0 ? IDYES : IDOK;
        };
        TMainWindowSetup mainSetup;
        mainSetup.DSSocket = link.get();
        mainSetup.ExitProcess = [](int) {};
        login = std::make_unique<TfrmLoginPage>();
        mainSetup.LoginPage = login.get();
        main = std::make_unique<TfrmMain>(std::move(mainSetup));
        // As the main program wires the window: the asset manager asks the
        // window's own page services, watched on the way, and waits on the
        // window's stock list gate.
        IPageServices& program = main->PageServices();
        watched.Next = &program;
        watched.OnRefreshQuotePages = [this, &program](int kind) {
            refreshes.push_back(kind);
            program.RefreshQuotePages(kind);
        };
        watched.OnRequestDayKLine = [this, &program](uint32_t id, uint16_t type, int start, uint16_t period) {
            dayRequests.push_back(std::to_string(id) + "," + std::to_string(type) + "," + std::to_string(start) +
                "," + std::to_string(period));
            program.RequestDayKLine(id, type, start, period);
        };
        watched.OnBuildBreakLineXml = [this, &program](std::function<void()> built) {
            program.BuildBreakLineXml([this, built] {
                curves.push_back(CurveFile());
                built();
            });
        };
        PageSwitcher.Register(kPageAsset,
            [this](const TPageRow&, TForm*) { return MakeAssetManagePage(watched, main->StockListGate()); });
        login->Show();
        login->FormCreate();
        ASSERT_TRUE(Await([this] { return !login->PageControl.Loading; }));
        ASSERT_EQ(login->RunScript("var s = document.getElementById('selSite'); s.value = '1';"
                                   "s.dispatchEvent(new Event('change'));"
                                   "document.getElementById('txtUserName').value = 'trader';"
                                   "document.getElementById('txtPassWord').value = '4567';"
                                   "document.getElementById('btnLogin').click();"),
            1);
        ASSERT_TRUE(Await([this] { return main->Visible() && main->KSSocket.IsLoggedIn() && model->TradeDate > 0; }));
        // The curve's first reply asks for the index's day bars, which the
        // curve is drawn against.
        ASSERT_TRUE(Await([this] { return main->Charts().FindIndexDayData(model->TradeDate).value > 0; }))
            << "the index's day bars";
        // The curve's own timer rebuilds it every half minute of market
        // hours on the real clock; the round counts the builds its own steps
        // cause, so a slow run must not see extra ones.
        for (CRefreshThread* t : {static_cast<CRefreshThread*>(main->Periodic().RequestTaskThread.get()),
                 static_cast<CRefreshThread*>(main->Periodic().RecvThread.get()),
                 static_cast<CRefreshThread*>(main->Periodic().QuickThread.get())})
            if (t != nullptr)
                t->StopAndWait();
    }
    void TearDown() override
    {
        main.reset();
        login.reset();
        if (link) {
            link->Stop();
            SetDataLink(nullptr);
            link.reset();
        }
        KSVar.SetModel(nullptr);
        KSVar.ClearCodes();
        StopGlobalVar();
        SetDataObjectFactory(nullptr);
        StopZxginfo();
        if (quotes)
            quotes->Stop();
        if (centre)
            centre->Stop();
        ResetLoginFlags();
        AllocConsole("");
        Application->OnException = nullptr;
        ProgramFolderFixture::TearDown();
    }
    // The round's waits: generous, since a loaded machine runs the browser
    // and both servers several times slower; the bound only ends a broken run.
    template <class Done> static bool Await(Done done) { return PumpUntil(done, 180000); }
    TfrmAssetManageDialog* Form() { return dynamic_cast<TfrmAssetManageDialog*>(PageSwitcher.Page(kPageAsset)); }
    // data/breakline.xml as text, "" while missing.
    std::string CurveFile()
    {
        std::ifstream in(GbkToUtf8(root + "data/breakline.xml"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0)
            return bytes;
        return Utf16ToGbk(LeBytesToUtf16(bytes.substr(2)));
    }
    // The curve's points: "date change,product,own" of each set.
    static std::vector<std::string> CurvePoints(const std::string& xml)
    {
        std::vector<std::string> out;
        for (size_t at = xml.find("<set "); at != std::string::npos; at = xml.find("<set ", at + 1)) {
            const size_t end = xml.find("/>", at);
            out.push_back(xml.substr(at, end == std::string::npos ? std::string::npos : end - at));
        }
        return out;
    }
    // Fills the page's fields by script, then clicks one of its buttons and
    // waits until done holds.
    template <class Done> void Press(const std::string& fill, const char* button, Done done)
    {
        TfrmAssetManageDialog* f = Form();
        ASSERT_NE(f, nullptr);
        const std::string click = *button ? std::string(";document.getElementById('") + button + "').click();" : ";";
        ASSERT_EQ(f->RunScript(fill + click), 1);
        ASSERT_TRUE(Await(done)) << fill << " " << button;
    }
    std::string Text(const char* id) { return Form()->ElementValue(id, true).str(); }
    // Two stocks of the code table.
    std::vector<uint32_t> TwoStocks()
    {
        std::vector<uint32_t> ids;
        model->ForEachGoods([&](CGoods& g) {
            if (ids.size() < 2 && !g.IsIndex() && !g.IsBond() && !g.IsThreeDecimalPrice() && g.GetGoodsID() < 1000000)
                ids.push_back(g.GetGoodsID());
        });
        return ids;
    }
    bool Subscribed(uint32_t id)
    {
        const std::vector<uint32_t> ids = quotes->Stats().lastSubscribedIds;
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    std::string Date() const
    {
        const uint32_t d = model->TradeDate;
        return std::to_string(d / 10000) + "-" + std::to_string(d / 100 % 100 + 100).substr(1) + "-" +
            std::to_string(d % 100 + 100).substr(1);
    }
    std::string Buy(uint32_t id, const char* qty, const char* price, bool ticked)
    {
        return "var d=document.getElementById('zcBuyDate');d.value='" + Date() +
            "';d.dispatchEvent(new Event('change'));document.getElementById('TxtSotckCode').value='" +
            std::to_string(id) + "';document.getElementById('TxtNum').value='" + qty +
            "';document.getElementById('TxtPrice').value='" + price +
            "';document.getElementById('cboAutoCaculate').checked=" + (ticked ? "true" : "false");
    }
    std::string Sell(int row, const char* qty, const char* price)
    {
        return "document.querySelectorAll('a.zc-sell')[" + std::to_string(row) +
            "].click();var d=document.getElementById('zcSellDate');d.value='" + Date() +
            "';d.dispatchEvent(new Event('change'));document.getElementById('txtStockSL').value='" + qty +
            "';document.getElementById('txtStockSJ').value='" + price + "'";
    }
    std::vector<std::string> StoredTrades()
    {
        std::vector<std::string> out;
        for (const gplist& t : GetZxginfo()->GetTrades())
            out.push_back(t.zqdm + "," + std::to_string(t.mmlb) + "," + std::to_string(t.cbsl));
        return out;
    }
    // Built again since the before-th build, and the page shows the last
    // build's points.
    bool Rebuilt(size_t before) { return curves.size() > before && CurveShown(); }
    bool CurveShown()
    {
        return !curves.empty() &&
            Form()->RunScript("var z=document.getElementById('zcProbe');if(!z){z=document.createElement('input');"
                              "z.type='hidden';z.id='zcProbe';document.body.appendChild(z);}"
                              "z.value=document.getElementById('breakLineChart').getAttribute('data-state');") == 1 &&
            Form()->ElementValue("zcProbe") == AnsiString("drawn " + std::to_string(CurvePoints(curves.back()).size()));
    }

    std::vector<std::string> boxes;
    std::vector<int> refreshes;
    std::vector<std::string> dayRequests;
    // data/breakline.xml after each of the asset manager's curve builds.
    std::vector<std::string> curves;
    std::unique_ptr<CQuoteServer> quotes;
    std::unique_ptr<CDataCentreServer> centre;
    CGlobalVar* model = nullptr;
    std::unique_ptr<CTMSocket> link;
    std::unique_ptr<TfrmLoginPage> login;
    // What the asset manager asks; outlives the window and its pages.
    TFakePageServices watched;
    std::unique_ptr<TfrmMain> main;
};

TEST_F(AssetRound, CapitalBuysSalesADeletionAndTheResetFollowThroughBooksQuotesAndCurve)
{
    main->Pages().ShowPage(kPageAsset, true);
    ASSERT_TRUE(Await([&] { return Form() != nullptr && !Form()->PageControl.Loading && Form()->webBrowser->Visible(); }));
    EXPECT_EQ(main->CurrentPageId, kPageAsset);
    EXPECT_TRUE(PageSwitcher.IsVisible(kPageAsset));
    const std::vector<uint32_t> ids = TwoStocks();
    ASSERT_EQ(ids.size(), 2u);
    const uint32_t a = ids[0], b = ids[1];
    const std::string A = std::to_string(a), B = std::to_string(b);
    const std::string bookPath = root + "data/grzcglq.xml";

    Press("document.getElementById('inputQSZC').value='200,000'", "zcInitMoney",
        [&] { return Text("zcCapital") == "200,000.00" && Rebuilt(0); });
    EXPECT_TRUE(FileExists(bookPath));
    EXPECT_EQ(refreshes.front(), 4);
    // Drawn against the index's days: the curve has points.
    EXPECT_FALSE(CurvePoints(curves.back()).empty());

    // Bought as typed, then one bought through the dividend adjustment.
    Press(Buy(a, "1000", "10.00", true), "zcBuyOk", [&] { return Form()->PositionKeys().size() == 1; });
    ASSERT_TRUE(quotes->WaitFor([&](const QuoteServerStats& s) {
        return std::find(s.lastSubscribedIds.begin(), s.lastSubscribedIds.end(), a) != s.lastSubscribedIds.end();
    }));
    EXPECT_TRUE(KSVar.HasCode(a));
    EXPECT_EQ(dayRequests, std::vector<std::string>{A + ",4,-88,1"});
    // The stock's day bars come back and the curve is built again with it.
    size_t built = curves.size();
    ASSERT_TRUE(Await([&] { return Rebuilt(built); }));
    built = curves.size();
    Press(Buy(b, "500", "20.00", false), "zcBuyOk", [&] { return Form()->PositionKeys().size() == 2; });
    ASSERT_TRUE(Await([&] { return Subscribed(a) && Subscribed(b); }));
    EXPECT_EQ(StoredTrades(), (std::vector<std::string>{A + ",0,1000", B + ",0,500"}));
    EXPECT_EQ(Text("zcCash"), "180,000.00");
    EXPECT_NE(Text("zcRows").find(A), std::string::npos);
    EXPECT_NE(Text("zcRows").find(B), std::string::npos);
    ASSERT_TRUE(Await([&] { return Rebuilt(built); })) << "the second stock's day bars";
    WaitForPaint();
    ASSERT_TRUE(SaveWebViewSnapshot(Form()->webBrowser->View(), ArtefactPath("asset-manager-e2e-bought.png"), 10000));

    // Part of the first holding sold, the whole second one.
    const std::string keyA = Form()->PositionKeys()[A < B ? 0 : 1].str();
    built = curves.size();
    Press(Sell(A < B ? 0 : 1, "400", "11.00"), "zcSellOk",
        [&] { return Form()->PositionKeys().size() == 2 && Form()->PositionKeys()[A < B ? 0 : 1] != keyA; });
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "确定减持:" + A + " " + model->GetFieldText(A, -1).str() + " 400 股?"),
        boxes.end());
    ASSERT_TRUE(Await([&] { return Rebuilt(built); }))
        << curves.size() << " " << Form()->ElementValue("zcProbe").str() << " " << boxes.back();
    EXPECT_TRUE(KSVar.HasCode(a)) << "the curve's reload brings the code back";
    built = curves.size();
    Press(Sell(A < B ? 1 : 0, "500", "21.00"), "zcSellOk", [&] { return Form()->PositionKeys().size() == 1; });
    ASSERT_TRUE(Await([&] { return Rebuilt(built); }));
    EXPECT_FALSE(KSVar.HasCode(b));
    EXPECT_EQ(StoredTrades(),
        (std::vector<std::string>{A + ",0,1000", B + ",0,500", A + ",1,400", B + ",1,500"}));
    EXPECT_EQ(Text("zcCash"), "194,900.00");

    // The deletion gives the rest of the first holding back at its cost.
    built = curves.size();
    Press("document.querySelector('a.zc-del').click()", "",
        [&] { return Form()->PositionKeys().empty() && Rebuilt(built); });
    EXPECT_EQ(Text("zcCash"), "200,900.00");
    EXPECT_FALSE(KSVar.HasCode(a));
    EXPECT_EQ(StoredTrades(), (std::vector<std::string>{B + ",0,500", B + ",1,500"}));

    // The reset.
    built = curves.size();
    Press("", "zcClear", [&] { return Text("zcCapital") == "1,000,000.00" && Rebuilt(built); });
    EXPECT_TRUE(StoredTrades().empty());
    EXPECT_TRUE(KSVar.GetCodes().empty());
    EXPECT_EQ(Text("zcCash"), "1,000,000.00");
    WaitForPaint();
    ASSERT_TRUE(SaveWebViewSnapshot(Form()->webBrowser->View(), ArtefactPath("asset-manager-e2e-reset.png"), 10000));
}

}  // namespace
