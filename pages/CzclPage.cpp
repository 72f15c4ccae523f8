/*
 * Drives one web page: data goes in as script calls, and the page's commands come back through
 * ExecuteCommand. Some commands redraw from KSVar; others set the selection, filter or page number
 * in PageControl and then send a request through m_services. The drawing methods first ask
 * WaitsForPage, which turns them away while the page loads, unless PageLoaded is running.
 * PageLoaded calls them in a fixed order: list mark, latest item with the portfolio, pies, curve.
 */
#include "pages/CzclPage.h"

#include <string>

#include "foundation/HeaderTexts.h"
#include "foundation/TextFunctions.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/DisplayCodes.h"
#include "pages/NewsCommand.h"
#include "pages/NewsPage.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "pages/Apphelper.h"
#include "webforms/PageHelpers.h"

namespace {

constexpr int32_t kStrategyClass = 101;

bool Demo() { return KSVar.m_nDemo.load() != 0; }

// A JSON text of the store that stands for no entry.
bool NoEntries(const AnsiString& json) { return json.IsEmpty() || json == "''"; }

// Gives 0 when there is no model. The advice test in UpdateNewsContentData then fails, since it
// needs a day of at least 1 that is not later than this date.
uint32_t TradeDate()
{
    const CGlobalVar* model = GetGlobalVar();
    return model != nullptr ? model->TradeDate.load() : 0;
}

}  // namespace

std::string StrategyDayText(const std::string& date)
{
    // substr throws when its start lies past the end, so a short date gives empty parts instead.
    // "2024-05-17" becomes "20240517" and "2024-05" becomes "202405"; the separators are skipped
    // without being looked at.
    auto part = [&date](std::size_t at, std::size_t n) { return at < date.size() ? date.substr(at, n) : std::string(); };
    return part(0, 4) + part(5, 2) + part(8, 2);
}

TfrmCzclPage::TfrmCzclPage(IPageServices& services)
    : TWebPageForm(*FindWebForm("TfrmCzclPage")), m_services(services)
{
    SetCaption("操作策略");
    ShowBrowser(webBrowser.get(), pnFormPanel.get(), false, false, 0, 0, 0, 0);
    PageControl.NewsClass = kStrategyClass;
    PageControl.NewsId = -1;
    PageControl.CurrentPage = 1;
}

// The script runs in the destructor's body, while the base form that RunScript belongs to still
// exists.
TfrmCzclPage::~TfrmCzclPage() { RunScript("freeChart();freePie();"); }

std::string TfrmCzclPage::PageFile() const { return Demo() ? "VelYS.html" : Row().pageFile; }

const std::vector<std::string>& TfrmCzclPage::Calculators()
{
    static const std::vector<std::string> list = {
        "gnome-calculator", "kcalc", "mate-calc", "galculator", "qalculate-gtk", "xcalc"};
    return list;
}

void TfrmCzclPage::LoadPage(const AnsiString&, int)
{
    MAIN_THREAD_ONLY();
    TWebPageForm::LoadPage();
}

void TfrmCzclPage::PageLoaded()
{
    // Lets the four calls below past WaitsForPage even if PageControl.Loading is still set;
    // without it they could return at once and leave the page blank. It is cleared afterwards so
    // that the usual check holds again.
    m_firstScripts = true;
    UpdateNewsListData();
    LoadLatestStrategy();
    UpdatePies(1);
    DrawBreakLine(1);
    m_firstScripts = false;
}

void TfrmCzclPage::UpdateNewsListData()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    // The key is class and id joined by an underscore: a form that has selected nothing yet sends
    // '101_-1'.
    RunScript(ScriptCall("SetLastSelectedNews",
        {JsText(std::to_string(PageControl.NewsClass) + "_" + std::to_string(PageControl.NewsId))}));
    if (Demo())
        RunScript("UpdateCpclDetailTitle('演示版本','演示版本');LoadZHDetail('');SetCzclZHDetailScroll();");
}

void TfrmCzclPage::LoadLatestStrategy()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    if (Demo())
        return;
    const int32_t first = FirstNewsId(kStrategyClass);
    PageControl.NewsClass = kStrategyClass;
    PageControl.NewsId = first;
    // An id of 0 or below stands for no item. No request goes out then, so the title and text are
    // emptied here.
    if (PageControl.NewsClass <= 0 || PageControl.NewsId <= 0)
        RunScript("UpdateCpclDetailTitle('','');LoadZHDetail('');LoadCpclDetailZHData();");
    else
        m_services.SendNewsData(kStrategyClass, PageControl.NewsId);
    // Must come before UpdatePortfolioStats, which reads the positions and totals that the
    // revaluation changes.
    KSVar.RevaluePortfolio();
    UpdatePortfolioStats(1);
}

void TfrmCzclPage::UpdateNewsContentData()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    if (Demo())
        return;
    // Copies, because building the texts may handle pending messages, and a command run meanwhile
    // can change PageControl. Title and article thus belong to the same item.
    const int32_t newsClass = PageControl.NewsClass;
    const int32_t newsId = PageControl.NewsId;
    AnsiString script;
    // The stored check comes before the casts: an id of -1 would turn into 4294967295 as uint32_t.
    const std::optional<CLSNewsTitlesData> item = NewsTitleStored(newsClass, newsId)
        ? KSVar.FindNewsTitle(static_cast<uint32_t>(newsClass), static_cast<uint32_t>(newsId))
        : std::nullopt;
    if (item) {
        // Date and title are the server's texts: a quote or a backslash in
        // them stays text.
        script = ScriptCall("UpdateCpclDetailTitle", {JsText(item->date.view()), JsText(item->title.view())});
        const std::string day = StrategyDayText(item->date.str());
        ConsoleWrite("请求推荐:tmp->m_strDate=" + item->date.str() + ",rq=" + day + "\n");
        m_services.SendRecommendedData(day);
        const uint32_t previous = m_services.GetPreviousIndexDate();
        const int64_t d = ReadPageNumber(day);
        // The advice counts as current from the previous index date up to the trade date, both
        // included. With 20240516 and 20240517, an item of either day gives '1' and one of
        // 20240515 gives '0'. A previous date of 0 means unknown and gives '0'.
        const bool current = previous != 0 && previous <= d && d <= TradeDate();
        KSVar.m_cAdvice = current ? '1' : '0';
    } else {
        ConsoleWrite("Czcl.UpdateNewsContentData.未获取到数据:" + std::to_string(newsClass) + "," +
            std::to_string(newsId) + "\n");
        // Without this the flag of the item shown before would stay in force.
        KSVar.m_cAdvice = '0';
    }
    std::string content;
    if (item) {
        // The article's text as the store holds it, with the line breaks
        // taken out: the page shows it on one line.
        char archive = 0;
        content = GetNewsDetailJson(static_cast<short>(newsClass), newsId, archive, false).str();
        if (!content.empty())
            content = ReplaceString(ReplaceString(content, "\r", ""), "\n", "");
    }
    // Runs for a missing item too: content is then empty, so the old article does not stay on the
    // page.
    script += ScriptCall("LoadZHDetail", {JsText(content)}) + "SetCzclZHDetailScroll();";
    RunScript(script);
}

void TfrmCzclPage::UpdateRecommendedData()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    if (Demo())
        return;
    AnsiString json;
    KSVar.GetRecommendedJson(json);
    // The list goes in as a bare script value, not through JsText, which would make it a quoted
    // text.
    RunScript("LoadCpclDetailZHData(" + WithDisplayCodes(json) + ");SetCzclZHDetailScroll();");
}

void TfrmCzclPage::UpdatePortfolioStats(int first)
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    if (Demo())
        return;
    AnsiString costRatio;
    AnsiString totalReturn;
    AnsiString json;
    AnsiString sign;
    KSVar.GetPositionsJson(costRatio, totalReturn, json, sign);
    // List and totals come from one GetPositionsJson call and go out in one script, so they match
    // each other.
    RunScript((first ? "LoadZhbjTJData(" : "UpdateZhbjTJData(") + WithDisplayCodes(json) + ");" +
        ScriptCall("UpdateZhbjTotal", {JsText(costRatio.view()), JsText(totalReturn.view()), JsText(sign.view())}));
}

void TfrmCzclPage::UpdatePies(int first)
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    if (Demo()) {
        RunScript("InitPie('ccfb','');InitPie('bkfb','');");
        return;
    }
    AnsiString holdings;
    AnsiString categories;
    KSVar.GetAssetDistributionJson(holdings, categories);
    const std::string call = first ? "InitPie(" : "RefreshPie(";
    std::string text;
    // The two pies are drawn as a pair: if either text is missing, both are emptied.
    if (NoEntries(holdings) || NoEntries(categories))
        text = call + "'ccfb','');" + call + "'bkfb','');";
    else
        text = call + "'ccfb'," + holdings.str() + ");" + call + "'bkfb'," + categories.str() + ");";
    RunScript(ReplaceString(ReplaceString(text, "\t", ""), "\n", ""));
}

void TfrmCzclPage::DrawBreakLine(int first)
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    if (Demo()) {
        RunScript("initBreakLine('');");
        return;
    }
    const CGlobalVar* model = GetGlobalVar();
    const AnsiString path = model != nullptr ? model->GetDataPath(-1, -1, false) : AnsiString();
    // Without a data path there is no file to name, so the curve is left as it is.
    if (path.IsEmpty())
        return;
    RunScript(ScriptCall(first ? "initBreakLine" : "changeBreakLine", {JsText(path.str() + "breakline.xml")}));
}

void TfrmCzclPage::OpenStock(const AnsiString& code, int listKind)
{
    // A stock command with nothing after its name ends here, before the home page is hidden.
    if (code.IsEmpty())
        return;
    m_services.SetHomeVisible(false);
    m_services.OpenStockPage(code, listKind);
    m_services.PushHistory(kPageStock);
}

void TfrmCzclPage::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    if (Demo())
        return;
    CPageControl& s = PageControl;
    TNewsCommand news;
    AnsiString code;
    if (ParseNewsCommand(command, &news)) {
        s.NewsClass = news.newsClass;
        s.NewsId = news.newsId;
        // Sent after the selection is set, so that an UpdateNewsContentData that follows looks up
        // the item asked for.
        m_services.SendNewsData(s.NewsClass, s.NewsId);
    } else if (CommandIs(command, "$FUN_ZCGLQ")) {
        m_services.SetHomeVisible(false);
        m_services.ShowAssetManager();
        m_services.PushHistory(kPageAsset);
        TrimWorkingSet();
    } else if (CommandStartsWith(command, "$FUN_RECOMMENDED_STOCKINFO", &code)) {
        OpenStock(code, 1);
    } else if (CommandStartsWith(command, "$FUN_STOCKINFO", &code)) {
        OpenStock(code, 0);
    } else if (CommandIs(command, "$FUN_CALC")) {
        // A calculator that is not installed fails quietly, as the next one
        // is tried.
        for (const std::string& calculator : Calculators())
            if (m_services.StartProgram(calculator, {}))
                break;
    } else if (CommandIs(command, "$FUN_TC")) {
        m_services.StartProgram(ProgramPath("qCall"), {g_TradeToolToken});
    } else if (CommandIs(command, "$SELECTDATE")) {
        // Read first: the read runs the loop, and the state is set after it.
        const int32_t date = ReadPageNumber(ElementValue("hidSELECTDATE").str());
        s.DateFilter = date;
        AppHelper.StrategyDateFilter = date;
        // Another filter means another list, so page and offset go back to the start together.
        s.CurrentPage = 1;
        AppHelper.ListOffset101 = 0;
        m_services.SendNewsTitleData(kStrategyClass, 0, 1, date);
    } else if (CommandIs(command, "$SELECTNEWS_ALL")) {
        s.DateFilter = 0;
        AppHelper.StrategyDateFilter = 0;
        s.CurrentPage = 1;
        AppHelper.ListOffset101 = 0;
        m_services.SendNewsTitleData(kStrategyClass, 0, 1, 0);
    } else if (CommandIs(command, "$btnSubPage")) {
        const int32_t page = TakeRequestedPage(ElementValue("hidCurrPage"));
        if (page <= 0)
            return;
        s.CurrentPage = page;
        // With one item a page the offset is the page less one: page 4 asks for one title from
        // offset 3. The date filter goes along, so paging stays within the chosen day.
        AppHelper.ListOffset101 = page - 1;
        m_services.SendNewsTitleData(kStrategyClass, page - 1, 1, s.DateFilter);
    } else if (CommandIs(command, "$SHOW_PIE")) {
        // Passes 0 because PageLoaded has already set the pies up; the curve below does the same,
        // while the zoomed list is loaded anew with 1.
        UpdatePies(0);
    } else if (CommandIs(command, "$FUN_ZOOMLIST")) {
        UpdatePortfolioStats(1);
    } else if (CommandIs(command, "$FUN_ZOOMCHART")) {
        DrawBreakLine(0);
    }
}

std::unique_ptr<IPageForm> MakeCzclPage(IPageServices& services) { return std::make_unique<TfrmCzclPage>(services); }
