// The asset manager's page in a real browser view: every function the
// program calls takes empty, null and filled data without a script error;
// the fields and the checkbox the form reads are the page's; real commands
// from the page's own buttons book into a real book and store, the boxes
// answered; the page photographed empty and filled in each skin.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "shell/PageFolder.h"
#include "shell/PageHelpers.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace fs = std::filesystem;

namespace {

std::string Utf16File(const std::string& gbk) { return "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(gbk)); }

struct AssetPage : GtkFixture {
    void SetUp() override
    {
        GtkFixture::SetUp();
        if (IsSkipped())
            return;
        const std::string gbk = pages.Gbk();
        root = gbk.substr(0, gbk.size() - std::string("L2Data/html/").size());
        SetProgramFolderForTests(root);
        const fs::path target = GbkToUtf8(gbk);
        fs::copy(VELMORA_PAGE_KIT_DIR, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(VELMORA_PAGE_JS_DIR) / "echarts.min.js", target / "js/echarts.min.js",
            fs::copy_options::overwrite_existing);
        std::ofstream(target / "js/JVelConfig.js", std::ios::binary)
            << Utf16File("var currskin  = 'black';\nvar currtitle = '黑色';");
        std::ofstream(target / "js/stockdata.js", std::ios::binary)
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
        form = std::make_unique<TfrmAssetManageDialog>(
            TAssetManagerSetup{model.get(), &ksvar, store.get(), root + "data/grzcglq.xml"});
        form->SetBounds(40, 40, 846, 570);
        form->Show();
        form->LoadPage("", 0);
        ASSERT_TRUE(PumpUntil([this] { return !form->PageControl.Loading && form->webBrowser->Visible(); }));
    }
    void TearDown() override
    {
        form.reset();
        SetProgramFolderForTests("");
        GtkFixture::TearDown();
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
    void Shoot(const std::string& name)
    {
        for (const char* skin : {"black", "yellow", "lightgold"}) {
            form->ApplySkin(ScriptCall("SetStyle", {JsText(skin), JsText(""), JsText("VelZcglq.html")}));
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

    class PageFolder pages;
    std::string root;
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

}  // namespace
