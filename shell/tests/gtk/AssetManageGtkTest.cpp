// The asset manager's page in a real browser view: every function the
// program calls takes empty, null and filled data without a script error;
// the fields and the checkbox the form reads are the page's; real commands
// from the page's own buttons book into a real book and store, the boxes
// answered; the page photographed empty and filled in each skin.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/AssetManageDialog.h"
#include "pages/Zxginfo.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Dialogs.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "webforms/PageFolder.h"
#include "webforms/PageHelpers.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Utf16File(const std::string& gbk) { return "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(gbk)); }

constexpr int kPageWidth = 1070, kPageHeight = 468;

// A return curve of count trading days from 2024-01-02, three lines.
std::string CurveFile(int count)
{
    std::string rows;
    double a = 0, b = 0, c = 0;
    for (int i = 0; i < count; ++i) {
        const int month = 1 + i / 20, day = 2 + i % 20;
        char line[128];
        std::snprintf(
            line, sizeof line, "<set date=\"2024%02d%02d\" value=\"%.3f,%.3f,%.3f\"/>\r\n", month, day, a, b, c);
        rows += line;
        a += ((i * 7) % 5 - 2) * 0.31;
        b += ((i * 11) % 7 - 2.6) * 0.27;
        c += ((i * 5) % 9 - 3.7) * 0.22;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<chart caption=\"资产曲线图\">\r\n"
           "<dataset LName=\"上证指数,岚枢收益,自选股收益\" LColor=\"ffe400,ff3b3b,A64DFF\">\r\n" +
        rows + "</dataset>\r\n</chart>\r\n";
}

struct AssetPage : PageKitFixture {
    void SetUp() override
    {
        PageKitFixture::SetUp();
        if (IsSkipped())
            return;
        std::ofstream(kit / "js/JVelConfig.js", std::ios::binary)
            << Utf16File("var currskin  = 'black';\nvar currtitle = '黑色';");
        std::ofstream(kit / "js/stockdata.js", std::ios::binary)
            << Utf16File("var EALists =[{_C:\"600000\",_S:\"PFYH\",_N:\"浦发银行\"},"
                         "{_C:\"600036\",_S:\"ZSYH\",_N:\"招商银行\"}];");
        fs::create_directories(GbkToUtf8(root + "data"));
        std::string rows;
        const char* dates[] = {"20231229", "20240102", "20240103", "20240104", "20240105"};
        const char* values[] = {"0.000,0.000,0.000", "-0.430,0.210,0.000", "-1.120,0.380,0.520",
            "-0.870,0.950,1.310", "-0.310,1.420,2.260"};
        for (int i = 0; i < 5; ++i)
            rows += std::string("<set date=\"") + dates[i] + "\" value=\"" + values[i] + "\"/>\r\n";
        std::ofstream(GbkToUtf8(root + "data/breakline.xml"), std::ios::binary)
            << Utf16File("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<chart caption=\"资产曲线图\">\r\n"
                         "<dataset LName=\"上证指数,岚枢收益,自选股收益\" LColor=\"ffe400,ff3b3b,A64DFF\">\r\n" +
                rows + "</dataset>\r\n</chart>\r\n");

        CGlobalVarSetup setup;
        setup.programFolder = root;
        setup.workingFolder = root;
        model = std::make_unique<CGlobalVar>(setup);
        model->TradeDate = 20240105;
        Goods(600000, "浦发银行", 11000, 11100, 11500);
        Goods(600036, "招商银行", 30000, 30000, 29400);
        store = std::make_unique<zxginfo>(root + "data/test.db");
        backend->BoxHookForTests = [this](const TMessageBoxRequest& box) {
            boxes.push_back(box.text);
            return (box.flags & MB_YESNO) != 0 ? IDYES : IDOK;
        };
        form = std::make_unique<TfrmAssetManageDialog>(IdlePageServices(),
            TAssetManagerSetup{model.get(), &ksvar, store.get(), root + "data/grzcglq.xml"});
        // The main window's page area at its default size.
        form->SetBounds(40, 40, kPageWidth, kPageHeight);
        form->Show();
        form->LoadPage("", 0);
        ASSERT_TRUE(PumpUntil([this] { return !form->PageControl.Loading && form->webBrowser->Visible(); }));
    }
    void TearDown() override
    {
        form.reset();
        PageKitFixture::TearDown();
    }
    void Goods(uint32_t id, const char* name, uint32_t preClose, uint32_t open, uint32_t last)
    {
        CGoods* g = model->GetOrAddGoods(id);
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_ShortName.fill(0);
        std::memcpy(g->m_ShortName.data(), name, std::min(std::strlen(name), g->m_ShortName.size()));
        g->m_nPreClose = preClose;
        g->m_nOpen = open;
        g->m_nLast = last;
    }
    // Runs script in the page; its outcome ("ok" or the error) comes back.
    std::string Try(const std::string& script)
    {
        form->RunScript("(function(){var r=document.getElementById('zcProbe');if(!r){r=document.createElement('input');"
                        "r.type='hidden';r.id='zcProbe';document.body.appendChild(r);}try{" +
            script + ";r.value='ok';}catch(e){r.value='error: '+e.message;}})();");
        return form->ElementValue("zcProbe").str();
    }
    // Every part of the page lies whole inside the view and inside the card
    // that holds it, the charts have room to be read, the form needs no
    // scrolling and the table shows a few rows: "" when so, else what is
    // wrong.
    std::string LayoutFaults()
    {
        const std::string faults = Try(R"(
            var out = [];
            var vw = window.innerWidth, vh = window.innerHeight;
            function box(id) { return document.getElementById(id).getBoundingClientRect(); }
            function inside(r, o, what) {
              if (r.width <= 0 || r.height <= 0) { out.push(what + ' not shown'); return; }
              if (r.left < o.left - 0.5 || r.top < o.top - 0.5 || r.right > o.right + 0.5 || r.bottom > o.bottom + 0.5)
                out.push(what + ' cut (' + [r.left, r.top, r.right, r.bottom].map(Math.round) + ' in ' +
                         [o.left, o.top, o.right, o.bottom].map(Math.round) + ')');
            }
            var view = { left: 0, top: 0, right: vw, bottom: vh };
            ['zcTotal', 'zcCapital', 'zcMarket', 'zcCash', 'zcTotalProfit', 'zcTotalRatio', 'zcBuyDate',
             'TxtSotckCode', 'TxtNum', 'TxtPrice', 'cboAutoCaculate', 'zcBuyOk', 'inputQSZC', 'zcInitMoney',
             'zcClear', 'zcPie', 'breakLineChart', 'zcZoom', 'zcCount'].forEach(function (id) {
              var e = document.getElementById(id);
              if (id === 'zcCount' && !e.textContent) return;
              inside(box(id), view, id);
              var card = e.closest('.vel-card, .zc-figure');
              if (card) inside(box(id), card.getBoundingClientRect(), id + ' in its card');
            });
            var side = document.querySelector('.zc-side');
            if (side.scrollHeight > side.clientHeight + 1)
              out.push('form scrolls ' + side.scrollHeight + '/' + side.clientHeight);
            [['zcPie', 150, 240], ['breakLineChart', 150, 400]].forEach(function (c) {
              var r = box(c[0]);
              if (r.height < c[1] || r.width < c[2]) out.push(c[0] + ' small ' + Math.round(r.width) + 'x' + Math.round(r.height));
            });
            var wrap = document.querySelector('.zc-table-wrap');
            var head = document.querySelector('.zc-table thead').getBoundingClientRect().height;
            if (wrap.clientHeight < head + 3 * 24) out.push('table shows ' + wrap.clientHeight + 'px');
            if (wrap.scrollWidth > wrap.clientWidth + 1) out.push('table scrolls sideways');
            document.querySelectorAll('.zc-figure').forEach(function (f, i) {
              if (f.scrollWidth > f.clientWidth) out.push('figure ' + i + ' cut');
            });
            if (out.length) throw new Error(out.join('; '));)");
        return faults == "ok" ? "" : faults;
    }
    void Fill(int holdings)
    {
        std::string rows;
        const char* names[] = {"浦发银行", "招商银行", "平安银行", "万科Ａ", "贵州茅台", "中国平安", "格力电器",
            "五粮液", "比亚迪", "宁德时代", "中信证券", "美的集团"};
        std::string slices;
        for (int i = 0; i < holdings; ++i) {
            const int code = 600000 + 17 * i;
            const double cost = 8.5 + 3.1 * i, price = cost * (1 + ((i % 5) - 2) * 0.043);
            const int qty = 100 * (3 + (i * 7) % 20);
            char row[512];
            std::snprintf(row, sizeof row,
                "%s{\"_C\":\"20240102_%d_%.2f_%d\",\"_K\":\"_%d\",\"_N\":\"%s\",\"_SL\":\"%d\","
                "\"_CBJ\":\"%.2f\",\"_SJ\":\"%.2f\",\"_KPJ\":\"%.2f\",\"_SPJ\":\"%.2f\",\"_SZ\":\"%.2f\","
                "\"_YKB\":\"%+.2f%%\",\"_YKE\":\"%.2f\",\"_F\":\"%s\"}",
                i ? "," : "", code, cost, qty, code, GbkToUtf8(names[i % 12]).c_str(), qty, cost, price, cost * 1.01,
                cost * 0.99, price * qty, 100 * (price - cost) / cost, (price - cost) * qty, i % 4 == 1 ? "1" : "0");
            rows += row;
            std::snprintf(row, sizeof row, "%s{\"_N\":\"%s\",\"_V\":\"%.2f\"}", i ? "," : "",
                GbkToUtf8(names[i % 12]).c_str(), price * qty);
            if (i < 10)
                slices += row;
        }
        slices += std::string(holdings ? "," : "") + "{\"_N\":\"" + GbkToUtf8("其他") + "\",\"_V\":\"18000\"}," +
            "{\"_N\":\"" + GbkToUtf8("现金") + "\",\"_V\":\"236500.25\"}";
        ASSERT_EQ(Try(Utf8ToGbk("LoadCCZQData([" + rows + "]);InitPie([" + slices +
                      "]);"
                      "LoadFixedData('1052430.75','1000000','815930.50','236500.25');"
                      "UpdateTotalYK('+5.2431%','52430.75');initBreakLine('../../data/curve.xml')")),
            "ok");
    }
    // A skin change has the form load the page's data again from the book:
    // fill (when given) puts the test's own data back after it.
    void Shoot(const std::string& name, const std::function<void()>& fill = nullptr)
    {
        for (const char* skin : {"black", "yellow", "lightgold"}) {
            form->ApplySkin(ScriptCall("SetStyle", {JsText(skin), JsText(""), JsText("VelZcglq.html")}));
            if (fill)
                fill();
            // The curve file is read in the background: its chart first.
            PumpUntil([&] {
                return Try("if(document.getElementById('breakLineChart').getAttribute('data-state')==='loading')"
                           "throw new Error('loading')") == "ok";
            });
            WaitForPaint();
            ASSERT_TRUE(SaveWebViewSnapshot(
                form->webBrowser->View(), ArtefactPath("asset-manager-" + name + "-" + skin + ".png"), 10000));
        }
    }

    std::unique_ptr<CGlobalVar> model;
    CKSVar ksvar;
    std::unique_ptr<zxginfo> store;
    std::unique_ptr<TfrmAssetManageDialog> form;
    std::vector<std::string> boxes;
};

TEST_F(AssetPage, EveryFunctionTakesEmptyNullAndFilledDataWithoutAScriptError)
{
    const std::string row =
        "{\"_C\":\"20240102_600000_10.00_1000\",\"_K\":\"_600000\",\"_N\":\"\\u6d66\\u53d1\",\"_SL\":\"1000\","
        "\"_CBJ\":\"10.00\",\"_SJ\":\"11.50\",\"_KPJ\":\"11.10\",\"_SPJ\":\"11.00\",\"_SZ\":\"11500.00\","
        "\"_YKB\":\"+15.00%\",\"_YKE\":\"1500.00\",\"_F\":\"1\"}";
    const std::vector<std::string> calls = {"LoadCCZQData('')", "LoadCCZQData(null)", "LoadCCZQData([" + row + "])",
        "UpdateSJ('')", "UpdateSJ(null)", "UpdateSJ([" + row + "])", "UpdateTotalYK('')",
        "UpdateTotalYK('+1.5000%','1500')", "LoadFixedData('0','0','0','0')",
        "LoadFixedData(101500,100000,11500,90000.00)", "InitPie('')", "InitPie(null)",
        "InitPie([{\"_N\":\"\\u73b0\\u91d1\",\"_V\":\"90000\"}])", "initBreakLine('breakline.xml')",
        "initBreakLine('../../data/breakline.xml')", "changeBreakLine('../../data/breakline.xml')",
        "SaveQSZC(100000)", "CloseSellStock()", "SetStyle('yellow','','VelZcglq.html')", "freeChart()",
        "InitPie([{\"_N\":\"\\u73b0\\u91d1\",\"_V\":\"90000\"}])", "SetStyle('black','','VelZcglq.html')"};
    for (const std::string& call : calls)
        EXPECT_EQ(Try(call), "ok") << call;
    // The total profit comes in the program's shortest form and is shown
    // as the other figures are.
    const std::pair<const char*, const char*> profits[] = {{"178.4", "178.40"}, {"-57.6", "-57.60"},
        {"+52430.75", "+52,430.75"}, {"1500", "1,500.00"}, {"0", "0.00"}, {"--", "--"}};
    for (const auto& [sent, shown] : profits) {
        ASSERT_EQ(Try(std::string("UpdateTotalYK('+1.0000%','") + sent + "')"), "ok");
        form->RunScript("document.getElementById('zcProbe').value=document.getElementById('zcTotalProfit').textContent;");
        EXPECT_EQ(form->ElementValue("zcProbe").str(), shown) << sent;
    }
    // What the charts drew: the pie's slice, the curve's five dates.
    EXPECT_EQ(Try("document.getElementById('zcProbe').value='x'"), "ok");
    ASSERT_EQ(Try("InitPie([{\"_N\":\"a\",\"_V\":\"1\"},{\"_N\":\"b\",\"_V\":\"2\"}]);"
                  "initBreakLine('../../data/breakline.xml')"),
        "ok");
    auto state = [&](const char* id) {
        form->RunScript(std::string("document.getElementById('zcProbe').value=document.getElementById('") + id +
            "').getAttribute('data-state');");
        return form->ElementValue("zcProbe").str();
    };
    EXPECT_TRUE(PumpUntil([&] { return state("zcPie") == "drawn 2" && state("breakLineChart") == "drawn 5"; }))
        << state("zcPie") << " " << state("breakLineChart");
    // The amount field follows the book's capital, a reset to the default
    // included, but never while the user is typing into it.
    EXPECT_EQ(form->ElementValue("inputQSZC"), "100000");
    ASSERT_EQ(Try("LoadFixedData('1000000','1000000','0','1000000')"), "ok");
    EXPECT_EQ(form->ElementValue("inputQSZC"), "1000000");
    ASSERT_EQ(Try("var q=document.getElementById('inputQSZC');q.focus();q.value='5';"
                  "LoadFixedData('1000000','1000000','0','1000000')"),
        "ok");
    EXPECT_EQ(form->ElementValue("inputQSZC"), "5");
    // Fresh prices for the same holdings keep the rows and their links, so
    // a click pressed before a quote and released after it still lands;
    // other holdings redraw the table.
    const std::string fresh =
        "{\"_C\":\"20240102_600000_10.00_1000\",\"_K\":\"_600000\",\"_N\":\"\",\"_SL\":\"1000\","
        "\"_CBJ\":\"10.00\",\"_SJ\":\"12.00\",\"_KPJ\":\"11.10\",\"_SPJ\":\"11.00\",\"_SZ\":\"12000.00\","
        "\"_YKB\":\"+20.00%\",\"_YKE\":\"2000.00\",\"_F\":\"1\"}";
    EXPECT_EQ(Try("LoadCCZQData([" + row + "]);window.zcKeep=document.querySelector('#zcRows a.zc-sell');UpdateSJ([" +
                  fresh +
                  "]);var tr=document.querySelector('#zcRows tr');"
                  "if(!window.zcKeep.isConnected)throw new Error('the sell link went');"
                  "if(tr.cells[4].textContent!=='12.00'||tr.cells[8].textContent!=='2,000.00')"
                  "throw new Error('stale figures '+tr.innerText);"
                  "if(tr.cells[1].textContent===''||tr.cells[0].textContent.indexOf('600000')!==0)"
                  "throw new Error('the name or code went '+tr.innerText);"
                  "UpdateSJ([" +
                  fresh.substr(0, 7) + "20240103" + fresh.substr(15) +
                  "]);if(window.zcKeep.isConnected)throw new Error('another holding kept the old row')"),
        "ok");
    // The table shows what it was given, escaped.
    EXPECT_EQ(Try("LoadCCZQData([{\"_C\":\"k\",\"_N\":\"<b>x</b>\"}])"), "ok");
    EXPECT_EQ(form->ElementValue("zcRows", true).str().find("<b>x</b>") != std::string::npos, true);
}

TEST_F(AssetPage, TheFormReadsThePagesFieldsAndCheckboxAndBooksThroughItsButtons)
{
    Shoot("empty");
    // Capital, typed with separators.
    ASSERT_EQ(Try("document.getElementById('inputQSZC').value='100,000'"), "ok");
    form->RunScript("document.getElementById('zcInitMoney').click();");
    ASSERT_TRUE(PumpUntil([&] { return FileExists(root + "data/grzcglq.xml"); }));
    ASSERT_TRUE(PumpUntil([&] { return form->ElementValue("zcCapital", true) == "100,000.00"; }));

    // A buy with the checkbox ticked from the page.
    ASSERT_EQ(Try("var d=document.getElementById('zcBuyDate');d.value='2024-01-02';"
                  "d.dispatchEvent(new Event('change'));"
                  "document.getElementById('TxtSotckCode').value='600000';"
                  "document.getElementById('TxtNum').value='1000';"
                  "document.getElementById('TxtPrice').value='10.00';"
                  "document.getElementById('cboAutoCaculate').click()"),
        "ok");
    EXPECT_EQ(form->ElementValue("hidSELECTDATE"), "20240102");
    EXPECT_TRUE(form->IsAutoCalculateChecked());
    form->RunScript("document.getElementById('zcBuyOk').click();");
    ASSERT_TRUE(PumpUntil([&] { return form->PositionKeys().size() == 1; }));
    EXPECT_EQ(form->PositionKeys()[0], "20240102_600000_10.00_1000");

    ASSERT_EQ(Try("document.getElementById('TxtSotckCode').value='ZSYH'"), "ok");
    ASSERT_EQ(Try("document.getElementById('TxtSotckCode').value='600036';"
                  "document.getElementById('TxtNum').value='500';"
                  "document.getElementById('TxtPrice').value='30.2'"),
        "ok");
    form->RunScript("document.getElementById('zcBuyOk').click();");
    ASSERT_TRUE(PumpUntil([&] { return form->PositionKeys().size() == 2; }));

    // The sell panel is filled from a row and sends the row's key.
    ASSERT_EQ(Try("document.querySelector('a.zc-sell').click()"), "ok");
    EXPECT_EQ(form->ElementValue("hidStockFlag"), form->PositionKeys()[0]);
    EXPECT_EQ(form->ElementValue("txtStockSL"), "1000");
    ASSERT_EQ(Try("document.getElementById('txtStockSL').value='400';var d=document.getElementById('zcSellDate');"
                  "d.value='2024-01-04';d.dispatchEvent(new Event('change'))"),
        "ok");
    EXPECT_EQ(form->ElementValue("hidTRADEDATE"), "20240104");
    form->RunScript("document.getElementById('zcSellOk').click();");
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    ASSERT_TRUE(PumpUntil([&] { return form->ElementValue("hidStockFlag").IsEmpty(); }));
    EXPECT_EQ(boxes.back(), "确定减持:600000 浦发银行 400 股?");
    ASSERT_TRUE(PumpUntil([&] { return form->PositionKeys()[0] == "20240104_600000_10.00_600"; }));
    EXPECT_EQ(store->GetTrades().size(), 3u);
    Shoot("filled");
}

// The total profit is 0.00 once capital is set and nothing is held (the
// program sends none then; the figures tell it), the gain of the sales once
// all is sold, and no figure without capital. The table's amounts read in
// yuan and fen with separators, like the figures above it.
TEST_F(AssetPage, TheTotalProfitAndTheTablesAmountsReadAsTheFiguresDo)
{
    auto text = [&](const char* id) { return form->ElementValue(id, true).str(); };
    ASSERT_EQ(Try("document.getElementById('inputQSZC').value='100,000'"), "ok");
    form->RunScript("document.getElementById('zcInitMoney').click();");
    ASSERT_TRUE(PumpUntil([&] { return text("zcCapital") == "100,000.00"; }));
    EXPECT_EQ(text("zcTotalProfit"), "0.00");
    EXPECT_EQ(text("zcTotalRatio"), "+0.0000%");
    EXPECT_EQ(text("zcMarket"), "0.00");
    Shoot("capital-only");

    const struct {
        const char* figures;
        const char* profit;
        const char* ratio;
    } cases[] = {
        {"1012500,1000000,0,1012500", "12,500.00", "+1.2500%"},
        {"990000,1000000,0,990000", "-10,000.00", "-1.0000%"},
        {"'0','0','0','0'", "--", "--"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Try(std::string("LoadCCZQData('');UpdateTotalYK('');LoadFixedData(") + c.figures + ")"), "ok");
        EXPECT_EQ(text("zcTotalProfit"), c.profit) << c.figures;
        EXPECT_EQ(text("zcTotalRatio"), c.ratio) << c.figures;
    }
    // With holdings the program's own figure stands.
    const std::string row =
        "{\"_C\":\"20240102_600000_10.00_100000\",\"_K\":\"_600000\",\"_N\":\"x\",\"_SL\":\"100000\","
        "\"_CBJ\":\"10.00\",\"_SJ\":\"11.50\",\"_KPJ\":\"11.10\",\"_SPJ\":\"11.00\",\"_SZ\":\"1150000.00\","
        "\"_YKB\":\"+15.00%\",\"_YKE\":\"150000.00\",\"_F\":\"0\"}";
    ASSERT_EQ(Try("LoadCCZQData([" + row + "]);UpdateTotalYK('+15.0000%','150000');"
                  "LoadFixedData(1150000,1000000,1150000,0)"),
        "ok");
    EXPECT_EQ(text("zcTotalProfit"), "150,000.00");
    EXPECT_EQ(text("zcMarket"), "1,150,000.00");
    EXPECT_EQ(Try("var tr=document.querySelector('#zcRows tr');"
                  "if(tr.cells[7].textContent!=='1,150,000.00'||tr.cells[8].textContent!=='150,000.00')"
                  "throw new Error(tr.cells[7].textContent+' '+tr.cells[8].textContent)"),
        "ok");
}

// An amount as large as the book takes, a loss as deep, a ratio as long as a
// holding bought for next to nothing gives: each figure shows its whole text
// inside its card, drawn smaller or wrapped, never cut at the card's edge.
TEST_F(AssetPage, EveryFigureShowsItsWholeTextInsideItsCard)
{
    auto text = [&](const char* id) { return form->ElementValue(id, true).str(); };
    const std::string whole = R"(
        var out = [];
        document.querySelectorAll('.zc-figure').forEach(function (f, i) {
          var c = f.getBoundingClientRect();
          if (f.scrollWidth > f.clientWidth || f.scrollHeight > f.clientHeight) out.push('card ' + i + ' overflows');
          f.querySelectorAll('b, span').forEach(function (e) {
            var r = e.getBoundingClientRect();
            if (e.scrollWidth > e.clientWidth) out.push(e.id + ' cut');
            if (r.left < c.left || r.right > c.right || r.top < c.top || r.bottom > c.bottom) out.push(e.id + ' outside');
          });
        });
        if (out.length) throw new Error(out.join('; '));)";

    // Typed and booked through the page's own button.
    ASSERT_EQ(Try("document.getElementById('inputQSZC').value='100000100000'"), "ok");
    form->RunScript("document.getElementById('zcInitMoney').click();");
    ASSERT_TRUE(PumpUntil([&] { return text("zcCapital") == "100,000,100,000.00"; }));
    EXPECT_EQ(text("zcTotal"), "100,000,100,000.00");
    EXPECT_EQ(text("zcCash"), "100,000,100,000.00");
    EXPECT_EQ(Try(whole), "ok");
    EXPECT_EQ(LayoutFaults(), "");

    // The largest amount the field takes, and then set again as the field
    // shows it after the book: 10^18.
    ASSERT_EQ(Try("document.getElementById('inputQSZC').value='999999999999999999'"), "ok");
    form->RunScript("document.getElementById('zcInitMoney').click();");
    ASSERT_TRUE(PumpUntil([&] { return text("zcCapital") == "1,000,000,000,000,000,000.00"; }));
    EXPECT_EQ(form->ElementValue("inputQSZC"), "1000000000000000000");
    EXPECT_EQ(Try(whole), "ok");
    boxes.clear();
    ASSERT_EQ(Try("document.getElementById('zcCapital').textContent='x'"), "ok");
    form->RunScript("document.getElementById('zcInitMoney').click();");
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty() || text("zcCapital") != "x"; }));
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_EQ(text("zcCapital"), "1,000,000,000,000,000,000.00");
    EXPECT_EQ(LayoutFaults(), "");

    const struct {
        const char* script;
        const char *total, *profit, *ratio;
    } cases[] = {
        {"LoadCCZQData('');UpdateTotalYK('');LoadFixedData(99999999999999999,99999999999999999,0,99999999999999999)",
            "100,000,000,000,000,000.00", "0.00", "+0.0000%"},
        {"LoadCCZQData('');UpdateTotalYK('+99999999900.0000%','99999999999999.5');"
         "LoadFixedData(100000000000000,1,99999999999999.5,0.5)",
            "100,000,000,000,000.00", "99,999,999,999,999.50", "+99999999900.0000%"},
        {"LoadCCZQData('');UpdateTotalYK('-99.9999%','-999999999999999.5');"
         "LoadFixedData(0.5,1000000000000000,0,0.5)",
            "0.50", "-999,999,999,999,999.50", "-99.9999%"},
        {"LoadCCZQData('');UpdateTotalYK('-25.0000%','-2.5e+17');"
         "LoadFixedData(750000000000000000,1000000000000000000,0,750000000000000000)",
            "750,000,000,000,000,000.00", "-250,000,000,000,000,000.00", "-25.0000%"},
        {"LoadCCZQData('');UpdateTotalYK('');LoadFixedData(1000000,1000000,0,1000000)", "1,000,000.00", "0.00",
            "+0.0000%"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Try(c.script), "ok") << c.script;
        EXPECT_EQ(text("zcTotal"), c.total) << c.script;
        EXPECT_EQ(text("zcTotalProfit"), c.profit) << c.script;
        EXPECT_EQ(text("zcTotalRatio"), c.ratio) << c.script;
        EXPECT_EQ(Try(whole), "ok") << c.script;
        EXPECT_EQ(LayoutFaults(), "") << c.script;
    }
    // A figure that fits again is drawn at its own size.
    EXPECT_EQ(Try("var b=document.getElementById('zcTotal');if(b.style.fontSize||b.classList.contains('zc-wrap'))"
                  "throw new Error(b.style.fontSize+' '+b.className)"),
        "ok");
    Shoot("absurd-amounts", [&] { Try(cases[1].script); });
}

// The date fields speak yyyy-mm-dd whatever the machine's locale, open on
// the trading date (a calendar date past it is refused, as on a weekend),
// read the ways a person types a date and leave no date for the program to
// take where none was meant.
TEST_F(AssetPage, TheDateFieldsOpenOnTheTradingDateAndReadTheWaysAPersonTypesADate)
{
    EXPECT_EQ(form->ElementValue("zcBuyDate"), "2024-01-05");
    EXPECT_EQ(form->ElementValue("hidSELECTDATE"), "20240105");
    const struct {
        const char* typed;
        const char* shown;
        const char* read;
    } cases[] = {
        {"2024-01-02", "2024-01-02", "20240102"},
        {"2024-1-3", "2024-01-03", "20240103"},
        {"2024/01/04", "2024-01-04", "20240104"},
        {"2023.12.29", "2023-12-29", "20231229"},
        {"2024年1月2日", "2024-01-02", "20240102"},
        {" 20240103 ", "2024-01-03", "20240103"},
        {"2024-02-30", "2024-02-30", ""},
        {"2024-13-01", "2024-13-01", ""},
        {"01/02/2024", "01/02/2024", ""},
        {"2024-01-02x", "2024-01-02x", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Try(std::string("var d=document.getElementById('zcSellDate');d.value='") + c.typed +
                      "';d.dispatchEvent(new Event('change'))"),
            "ok");
        EXPECT_EQ(form->ElementValue("zcSellDate"), c.shown) << c.typed;
        EXPECT_EQ(form->ElementValue("hidTRADEDATE"), c.read) << c.typed;
    }
    // A later trading date moves a field still on the old one, not a date
    // the person typed.
    ASSERT_EQ(Try("var d=document.getElementById('zcSellDate');d.value='2024-01-03';d.dispatchEvent(new Event('change'));"
                  "SetTradeDate('20240108')"),
        "ok");
    EXPECT_EQ(form->ElementValue("zcBuyDate"), "2024-01-08");
    EXPECT_EQ(form->ElementValue("zcSellDate"), "2024-01-03");

    // A buy on a day the calendar lacks is refused with the program's notice
    // instead of booking a date it cannot read.
    ASSERT_EQ(Try("document.getElementById('inputQSZC').value='100000'"), "ok");
    form->RunScript("document.getElementById('zcInitMoney').click();");
    ASSERT_TRUE(PumpUntil([&] { return form->ElementValue("zcCapital", true) == "100,000.00"; }));
    ASSERT_EQ(Try("var d=document.getElementById('zcBuyDate');d.value='2024-02-30';"
                  "d.dispatchEvent(new Event('change'));"
                  "document.getElementById('TxtSotckCode').value='600000';"
                  "document.getElementById('TxtNum').value='100';"
                  "document.getElementById('TxtPrice').value='10.00'"),
        "ok");
    boxes.clear();
    form->RunScript("document.getElementById('zcBuyOk').click();");
    ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.front(), "输入不合法,请重新输入日期...");
    EXPECT_TRUE(form->PositionKeys().empty());
}

// The code field's suggestions open inside the buying card, each line whole:
// code, name and initials, none cut by the card's edge.
TEST_F(AssetPage, TheCodeSuggestionsLieWholeInsideTheBuyingCard)
{
    ASSERT_EQ(Try("var t=document.getElementById('TxtSotckCode');t.focus();t.value='60';"
                  "t.dispatchEvent(new Event('input'))"),
        "ok");
    EXPECT_EQ(Try("var box=document.getElementById('zcSuggest');"
                  "var card=document.querySelector('.zc-side').getBoundingClientRect();"
                  "var items=box.querySelectorAll('li');"
                  "if(getComputedStyle(box).display==='none'||items.length!==2)throw new Error('shown '+items.length);"
                  "items.forEach(function(li){var r=li.getBoundingClientRect();"
                  "if(r.left<card.left||r.right>card.right)throw new Error('line '+r.left+'..'+r.right+' card '+"
                  "card.left+'..'+card.right);"
                  "li.querySelectorAll('b,span,i').forEach(function(e){var q=e.getBoundingClientRect();"
                  "if(q.right>r.right+0.5||e.scrollWidth>e.clientWidth+1)throw new Error('cut: '+e.textContent);});})"),
        "ok");
}

// A suggestion chosen with the mouse fills the code and leaves the caret in
// the quantity, wherever the pointer comes up: the list lies inside the code
// field's label, whose click would take the focus back to the code.
TEST_F(AssetPage, AChosenSuggestionFillsTheCodeAndMovesOnToTheQuantity)
{
    ASSERT_EQ(Try("var t=document.getElementById('TxtSotckCode');t.focus();t.value='60';"
                  "t.dispatchEvent(new Event('input'))"),
        "ok");
    EXPECT_EQ(Try("var li=document.querySelectorAll('#zcSuggest li')[1];var code=li.getAttribute('data-code');"
                  "var down=new MouseEvent('mousedown',{bubbles:true,cancelable:true});li.dispatchEvent(down);"
                  "if(!down.defaultPrevented)throw new Error('the press would take the focus from the code');"
                  "li.dispatchEvent(new MouseEvent('mouseup',{bubbles:true,cancelable:true}));"
                  "li.dispatchEvent(new MouseEvent('click',{bubbles:true,cancelable:true}));"
                  "if(document.getElementById('TxtSotckCode').value!==code)throw new Error('code '+"
                  "document.getElementById('TxtSotckCode').value);"
                  "if(document.activeElement.id!=='TxtNum')throw new Error('focus on '+document.activeElement.id);"
                  "if(getComputedStyle(document.getElementById('zcSuggest')).display!=='none')"
                  "throw new Error('the list stays')"),
        "ok");
}

TEST_F(AssetPage, AtTheDefaultPageAreaEveryPartIsWholeAndLargerWindowsUseTheRoom)
{
    std::ofstream(GbkToUtf8(root + "data/curve.xml"), std::ios::binary) << Utf16File(CurveFile(60));
    ASSERT_EQ(Try("if(window.innerWidth!==" + std::to_string(kPageWidth) + "||window.innerHeight!==" +
                  std::to_string(kPageHeight) + ")throw new Error(window.innerWidth+'x'+window.innerHeight)"),
        "ok");
    EXPECT_EQ(LayoutFaults(), "") << "empty";
    Shoot("default-empty");
    Shoot("default-filled", [&] { Fill(12); });
    EXPECT_EQ(LayoutFaults(), "") << "filled";
    // The sell panel over the filled page.
    ASSERT_EQ(Try("document.querySelectorAll('a.zc-sell')[2].click()"), "ok");
    WaitForPaint();
    ASSERT_TRUE(SaveWebViewSnapshot(form->webBrowser->View(), ArtefactPath("asset-manager-default-sell.png"), 10000));
    ASSERT_EQ(Try("CloseSellStock()"), "ok");

    // A larger window: the charts and the table grow with it.
    auto height = [&](const char* selector) {
        form->RunScript(std::string("document.getElementById('zcProbe').value=Math.round(document.querySelector('") +
            selector + "').getBoundingClientRect().height);");
        return std::stoi(form->ElementValue("zcProbe").str());
    };
    const int pie = height("#zcPie"), table = height(".zc-table-wrap");
    form->SetBounds(40, 40, 1500, 820);
    ASSERT_TRUE(PumpUntil([&] { return Try("if(window.innerHeight!==820)throw new Error('')") == "ok"; }));
    Fill(4);
    EXPECT_EQ(LayoutFaults(), "") << "large";
    EXPECT_GT(height("#zcPie"), pie + 120);
    EXPECT_GT(height(".zc-table-wrap"), table + 120);
    Shoot("large-filled", [&] { Fill(12); });
}

}  // namespace
