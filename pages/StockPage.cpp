#include "pages/StockPage.h"

#include <json/json.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/TextFunctions.h"
#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/Apphelper.h"
#include "pages/ChartBuilders.h"
#include "pages/DisplayCodes.h"
#include "pages/NewsCommand.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/JsLiteral.h"
#include "webforms/PageHelpers.h"

namespace {

constexpr int kMinuteChart = 2;

// The second piece of rest split at separator, read as atol reads it; 0
// when there is none.
int32_t SecondPieceNumber(const AnsiString& rest, const char* separator)
{
    const std::vector<std::string> pieces = SplitString(rest.str(), separator);
    return pieces.size() > 1 ? ReadPageNumber(pieces[1]) : 0;
}

AnsiString FirstPiece(const AnsiString& rest, const char* separator)
{
    const std::vector<std::string> pieces = SplitString(rest.str(), separator);
    return pieces.empty() ? AnsiString() : AnsiString(pieces[0]);
}

}  // namespace

TfrmStockPageDialog::TfrmStockPageDialog(IPageServices& services)
    : TWebPageForm(*FindWebForm("TfrmStockPageDialog")), m_services(services)
{
    SetCaption("个股信息");
    SetBounds(0, 0, 1116, 700);
    pnFormPanel->SetColor(clBlack);
    PageControl.StockCode = "";
    PageControl.ChartKind = kMinuteChart;
    PageControl.ChartPeriod = 1;
}

TfrmStockPageDialog::~TfrmStockPageDialog()
{
    RunScript("freeChartGGXQ();");
}

void TfrmStockPageDialog::FormCreate() { LoadPage("", 0); }

void TfrmStockPageDialog::LoadPage(const AnsiString& code, int listKind)
{
    MAIN_THREAD_ONLY();
    ListKey = listKind == 1 ? "lstj" : "lszh";
    // The code is the showing's before the page loads: the load completes
    // inside the navigation, and its first steps must ask for this stock,
    // not for the one shown before.
    if (!code.IsEmpty())
        PageControl.StockCode = code;
    // Sets Loading and SelectPending (the next chart is the first of this
    // showing) and navigates.
    TWebPageForm::LoadPage();
}

void TfrmStockPageDialog::PageLoaded() { FirstSteps(); }

AnsiString TfrmStockPageDialog::ListPositions()
{
    AnsiString costRatio, totalReturn, positions = "''", sign;
    KSVar.GetPositionsJson(costRatio, totalReturn, positions, sign);
    return WithDisplayCodes(positions);
}

void TfrmStockPageDialog::FirstSteps()
{
    const AnsiString positions = ListPositions();
    AnsiString names = "''";
    KSVar.GetRecommendedNamesJson(names);
    names = WithDisplayCodes(names);
    RunScript("LoadZhListData(" + positions + "," + names + "," + JsText(ListKey.view()) + ");");
    RunScript(ScriptCall("SetLastSelected", {JsText(PageControl.StockCode.view())}));
    RequestStockData(true);
    UpdateQuoteInfo(true);
}

uint32_t TfrmStockPageDialog::GoodsId() const
{
    return static_cast<uint32_t>(std::atol(PageControl.StockCode.c_str()));
}

bool TfrmStockPageDialog::ShowsChart(uint32_t goodsId, int16_t type, int16_t period) const
{
    MAIN_THREAD_ONLY();
    return !PageControl.StockCode.IsEmpty() && GoodsId() == goodsId && PageControl.ChartKind == type &&
        PageControl.ChartPeriod == period;
}

void TfrmStockPageDialog::RequestStockData(bool subscribe)
{
    MAIN_THREAD_ONLY();
    if (PageControl.StockCode.IsEmpty())
        return;
    const AnsiString code = PageControl.StockCode;
    if (subscribe)
        m_services.SubscribeQuotes(code);
    const uint32_t id = GoodsId();
    const auto kind = static_cast<uint16_t>(PageControl.ChartKind);
    if (PageControl.ChartKind == kMinuteChart) {
        m_services.RequestKLine(id, kind, kStockChartStart, static_cast<int16_t>(PageControl.ChartPeriod));
    } else {
        if (CGlobalVar* model = GetGlobalVar())
            model->AddMulitDayData(
                id, static_cast<int16_t>(PageControl.ChartKind), static_cast<int16_t>(PageControl.ChartPeriod));
        m_services.RequestDayKLine(id, kind, kStockChartStart, static_cast<uint16_t>(PageControl.ChartPeriod));
    }
    m_services.SendStockRecommendedData(code);
}

void TfrmStockPageDialog::UpdateQuoteInfo(bool withNews)
{
    MAIN_THREAD_ONLY();
    // A quote push (a showing or a pick has just drawn the list): the list's
    // prices follow the market as the quote row does.
    if (!withNews)
        RunScript("UpdateZhListData(" + ListPositions() + ");");
    if (PageControl.StockCode.Trim().IsEmpty())
        return;
    CGlobalVar* model = GetGlobalVar();
    const AnsiString gid = model != nullptr ? model->GetGoodsIDText(PageControl.StockCode) : AnsiString();
    if (gid.IsEmpty() || gid == "0")
        return;
    RunScript(ScriptCall("LoadGgxqInfo", {JsText(model->GetQuoteRow(gid).view())}));
    RunScript(ScriptCall("SetLastSelected", {JsText(PageControl.StockCode.view())}));
    if (withNews)
        UpdateCompanyNews(0);
}

void TfrmStockPageDialog::SelectStock(const AnsiString& code, bool subscribe)
{
    MAIN_THREAD_ONLY();
    PageControl.StockCode = code;
    RequestStockData(subscribe);
    UpdateQuoteInfo(true);
}

void TfrmStockPageDialog::UpdateCompanyNews(int)
{
    MAIN_THREAD_ONLY();
    CGlobalVar* model = GetGlobalVar();
    const AnsiString display = model != nullptr ? model->GetCodeText(PageControl.StockCode) : AnsiString();
    // Copies taken under the title list's read hold, in store order; the
    // first title that holds the display code anywhere, its start included,
    // is the company's news. An empty display code matches nothing.
    std::optional<CLSNewsTitlesData> match;
    if (!display.IsEmpty())
        for (CLSNewsTitlesData& t : KSVar.GetNewsTitles(kCompanyNewsClass, false))
            if (t.title.str().find(display.str()) != std::string::npos) {
                match = std::move(t);
                break;
            }
    if (!match) {
        RunScript("LoadCompanyNews('');LoadZHDetail('');SetXGBGScroll();");
        return;
    }
    const std::string id = std::to_string(match->id);
    Json::Value item(Json::objectValue);
    item["_C"] = JsonText("<a href='$NEWS_" + std::to_string(kCompanyNewsClass) + "_" + id + "'>" +
        EscapeHtmlText(match->title.view()) + "</a>");
    item["_ID"] = id;
    item["_T"] = "";
    Json::Value array(Json::arrayValue);
    array.append(item);
    RunScript("LoadCompanyNews(" + JsonArrayText(array) + ");");
    PageControl.NewsClass = kCompanyNewsClass;
    PageControl.NewsId = static_cast<int32_t>(match->id);
    if (PageControl.NewsClass > 0 && PageControl.NewsId > 0)
        m_services.SendNewsData(PageControl.NewsClass, PageControl.NewsId);
}

void TfrmStockPageDialog::UpdateNewsContentData()
{
    MAIN_THREAD_ONLY();
    char archive = 0;
    const AnsiString content = GetNewsDetailJson(
        static_cast<short>(PageControl.NewsClass), PageControl.NewsId, archive, false);
    // The article keeps its line breaks: the escaper carries them into the
    // literal as escapes.
    RunScript("LoadZHDetail(" + JsText(content.view()) + "); SetXGBGScroll();");
    if (PageControl.NewsId > 0)
        RunScript("SetLastSelectedNews('" + std::to_string(PageControl.NewsId) + "');");
}

void TfrmStockPageDialog::UpdateRecommendedData()
{
    MAIN_THREAD_ONLY();
    AnsiString json = "''";
    KSVar.GetStockRecommendedJson(PageControl.StockCode, json);
    RunScript("LoadCpclDetailZHData(" + json + ");");
}

void TfrmStockPageDialog::UpdateMinuteChart(const AnsiString& chart)
{
    MAIN_THREAD_ONLY();
    if (!chart.IsEmpty())
        DrawStockChart(*this, PageControl);
}

void TfrmStockPageDialog::ApplySkin(const AnsiString& script)
{
    MAIN_THREAD_ONLY();
    RunScript(script);
    // Drawn afresh in the new colours from the file the page showed.
    PageControl.SelectPending = true;
    DrawStockChart(*this, PageControl);
}

void TfrmStockPageDialog::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    AnsiString rest;
    if (CommandStartsWith(command, "$CONTENT_NEWS_", &rest)) {
        PageControl.StockCode = FirstPiece(rest, "|");
        PageControl.NewsId = SecondPieceNumber(rest, "|");
        m_services.SendStockNewsData(PageControl.NewsId, PageControl.StockCode);
    } else if (CommandStartsWith(command, "$FUN_STOCKINFO", &rest)) {
        SelectStock(rest, false);
    } else if (CommandIs(command, "$BTN_MINUTE")) {
        PageControl.ChartKind = kMinuteChart;
        PageControl.ChartPeriod = 1;
        m_services.RequestKLine(GoodsId(), kMinuteChart, kStockChartStart, 1);
    } else if (CommandIs(command, "$BTN_DAY")) {
        PageControl.ChartKind = 4;
        PageControl.ChartPeriod = 1;
        if (CGlobalVar* model = GetGlobalVar())
            model->AddMulitDayData(GoodsId(), 4, 1);
        m_services.RequestDayKLine(GoodsId(), 4, kStockChartStart, 1);
    } else if (TNewsCommand news; ParseNewsCommand(command, &news)) {
        // The link's class is not read: the company news are the news
        // page's own class.
        OpenCompanyNews(news.newsId);
    }
}

void TfrmStockPageDialog::OpenCompanyNews(int32_t newsId)
{
    PageSwitcher.ShowDjbgPage(false);
    // After the switch (queued when another runs): the news page selects
    // the item as its own list update does, and asks for its article when
    // it is stored, so the article shown is the one the user picked and not
    // the page's first title; an item that left the store gives the first.
    PageSwitcher.RunAfterSwitch([newsId] {
        auto* news = dynamic_cast<TWebPageForm*>(PageSwitcher.Page(kPageDjbg));
        if (news == nullptr)
            return;
        news->PageControl.NewsClass = kCompanyNewsClass;
        news->PageControl.NewsId = newsId;
        news->PageControl.SelectPending = true;
        PageSwitcher.Page(kPageDjbg)->UpdateNewsListData();
    });
}

void DrawStockChart(IPageForm& page, CPageControl& state)
{
    MAIN_THREAD_ONLY();
    const CGlobalVar* model = GetGlobalVar();
    const auto type = static_cast<int16_t>(state.ChartKind);
    const auto period = static_cast<int16_t>(state.ChartPeriod);
    const AnsiString absolute =
        model != nullptr ? ChartFilePath(*model, type, period, state.StockCode, false) : AnsiString();
    const AnsiString relative =
        model != nullptr ? ChartFilePath(*model, type, period, state.StockCode, true) : AnsiString();
    Json::Value value;
    if (!absolute.IsEmpty() && FileExists(absolute.str())) {
        Json::Value item(Json::objectValue);
        item["_T"] = JsonText(state.ChartKind == kMinuteChart ? "即时" : "日线");
        item["_D"] = JsonText(relative);
        item["_F"] = "0";
        value.append(item);
    }
    page.RunScript(state.ChartKind == kMinuteChart ? "SetCurrFlashType('BTN_MINUTE');" : "SetCurrFlashType('BTN_DAY');");
    const std::string json = Json::StyledWriter().write(value);
    if (state.SelectPending) {
        state.SelectPending = false;
        page.RunScript(AnsiString("InitFlashData(" + json + ")"));
    } else {
        page.RunScript(AnsiString("RefreshFlashData(" + json + ")"));
    }
}

std::unique_ptr<IPageForm> MakeStockPage(IPageServices& services)
{
    auto form = std::make_unique<TfrmStockPageDialog>(services);
    form->FormCreate();
    return form;
}
