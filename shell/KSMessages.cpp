// The main window's handler of the data-centre link's messages
// (TfrmMain::OnKSMessage, declared in Mainform.h): every message is logged,
// the login result starts the first page's requests, stored replies go to
// the one page that shows them, and the first return-curve reply starts the
// index's day-bar request. Main thread only; the link's worker stored the
// records before it posted.

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/CSmartLog.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "platform/Console.h"
#include "pages/Apphelper.h"
#include "shell/FirstPages.h"
#include "shell/MainWindowFlags.h"
#include "shell/Mainform.h"
#include "shell/PagesPlumbing.h"

namespace {

// The page order of the news replies: the first of these pages whose panel
// is visible is the only one asked, and it reacts only to its own classes.
struct TNewsRoute {
    int32_t pageId;
    int32_t classes[2];
};
// The order decides which page gets a reply when several are visible: class 102 belongs to both
// kPageDjbg and kPageStock, and the former comes first. A 0 fills the unused second slot.
constexpr TNewsRoute kNewsRoutes[] = {
    {kPageJrsd, {100, 0}},
    {kPageCzcl, {101, 0}},
    {kPageDjbg, {102, 0}},
    {kPageLsch, {107, 0}},
    {kPageHydt, {103, 0}},
    {kPageTzwd, {104, 0}},
    {kPageLcjl, {105, 0}},
    {kPageXxrs, {106, 0}},
    {kPageHdjlb, {603, 604}},
    {kPageStock, {102, 0}},
};

// The first visible page of the order and whether newsClass is its own;
// nullptr when no page of the order is visible.
const TNewsRoute* FirstVisibleRoute()
{
    // Stops at the first visible page whether or not the class is its own. With kPageCzcl found
    // first, a reply of class 102 updates no page, even if kPageStock is visible as well.
    for (const TNewsRoute& r : kNewsRoutes)
        if (PageSwitcher.IsVisible(r.pageId))
            return &r;
    return nullptr;
}

bool Owns(const TNewsRoute& r, int32_t newsClass)
{
    // Class 0 is refused explicitly, because it would otherwise match the 0 that fills an unused
    // slot; text without a leading number reads as 0.
    return newsClass != 0 && (r.classes[0] == newsClass || r.classes[1] == newsClass);
}

void Console(const std::string& line) { ConsoleWrite(line + "\n"); }

}  // namespace

void TfrmMain::OnKSMessage(WPARAM wParam, LPARAM lParam)
{
    MAIN_THREAD_ONLY();
    // Owns the heap copy from lParam until the handler returns; a null lParam is treated as empty
    // text. Each message posted below carries a fresh copy, since this one is freed first.
    const std::unique_ptr<char[]> owned = TakeStrCopy(lParam);
    const AnsiString text = owned ? owned.get() : "";
    const AnsiString prefix = KSSocket.IsLoggedIn() && KSSocket.IsConnected() ? "a岚枢" : "岚枢";
    PostLogMessage(prefix + text, 12, 0, 0, 6, 0);

    switch (wParam) {
    case 1:
        PostMessage(Handle(), WM_STATUS_TEXT, 1, reinterpret_cast<LPARAM>(NewStrCopy(text)));
        break;
    case 3:
        ServerStatusLine(text, 2);
        break;
    case 6:
        KSSocket.Stop();
        PageSwitcher.ShowTipMessage(text, 0);
        break;
    case 7:
        Console("KS提示:" + text.str());
        break;
    case 8:
        ServerStatusLine("连接失败,请重新登录/启动应用.", 2);
        // The hooks may be unset, and calling an empty std::function would throw, so each is
        // tested before its call.
        if (PagesHooks.ReturnToLogin)
            PagesHooks.ReturnToLogin();
        break;
    case 3001: {
        // Splits a one-character result from the message after it: "1ok" gives 1 and "ok". Empty
        // text gives result 0 and an empty message, and so takes the failure branch.
        const int result = std::atoi(text.str().substr(0, 1).c_str());
        const AnsiString message = text.IsEmpty() ? AnsiString() : AnsiString(text.str().substr(1));
        if (result == 1) {
            ServerStatusLine("登录数据服务器成功", 1);
            RequestFirstPages();
        } else {
            ServerStatusLine(message, 2);
            PageSwitcher.ShowTipMessage(message, 0);
        }
        break;
    }
    case 3101: {
        const int32_t newsClass = static_cast<int32_t>(std::atol(text.c_str()));
        // Classes 606 and 605 are handled whichever page is visible; the remaining classes depend
        // on the page order above.
        if (newsClass == 606) {
            KSVar.RevaluePortfolio();
            MarkFirstPageData(606);
        } else if (newsClass == 605) {
            SetMarqueeText(GetNewsTitlesText(605, 0));
            MarkFirstPageData(605);
        } else if (const TNewsRoute* r = FirstVisibleRoute(); r != nullptr && Owns(*r, newsClass)) {
            // The route was chosen because this page is visible, and the page pointer is used on
            // that ground without a null test.
            IPageForm& page = *PageSwitcher.Page(r->pageId);
            if (r->pageId == kPageStock) {
                page.UpdateCompanyNews(1);
            } else {
                page.UpdateNewsListData();
                if (r->pageId == kPageCzcl) {
                    // The flag is read before key 101 is marked, so the test sees the state from
                    // before this reply was counted. While the first pages are pending, the latest
                    // item is left to their completion refresh.
                    if (!FirstPagePending)
                        page.LoadLatestStrategy();
                    MarkFirstPageData(101);
                }
            }
        }
        break;
    }
    case 3102: {
        const int32_t newsClass = static_cast<int32_t>(std::atol(text.c_str()));
        // Content replies follow the same order and ownership test as the lists, but mark no key.
        if (const TNewsRoute* r = FirstVisibleRoute(); r != nullptr && Owns(*r, newsClass))
            PageSwitcher.Page(r->pageId)->UpdateNewsContentData();
        break;
    }
    case 3103:
        if (PageSwitcher.IsVisible(kPageCzcl))
            PageSwitcher.Page(kPageCzcl)->UpdatePortfolioStats(1);
        break;
    case 3105:
        Console("_KSDATA_CPCLDAY_RECOMMENDED");
        if (PageSwitcher.IsVisible(kPageCzcl))
            PageSwitcher.Page(kPageCzcl)->UpdateRecommendedData();
        break;
    case 3106: {
        Console("收到_资产曲线之岚枢收益's数据........");
        MarkFirstPageData(3106);
        // Replies after the first successful one only ask for a curve build (4). Until then each
        // reply posts 1 and goes on to the index request below.
        if (!FirstCurveReply) {
            PostMessage(Handle(), WM_CURVE_REFRESH, 4, reinterpret_cast<LPARAM>(NewStrCopy("")));
            break;
        }
        PostMessage(Handle(), WM_CURVE_REFRESH, 1, reinterpret_cast<LPARAM>(NewStrCopy("")));
        const uint32_t first = KSVar.GetFirstChartDate();
        CGlobalVar* model = GetGlobalVar();
        const uint32_t tradeDate = model != nullptr ? model->TradeDate.load() : 0;
        // Leaves FirstCurveReply set, so a reply that came before either date was known does not
        // use up the one index request. It also covers a null model, whose trade date was taken as
        // 0.
        if (first == 0 || tradeDate == 0)
            break;
        // From 20240101 to 20240701 is 182 days, so d = -182; 182 / 12 * 2 is 30, and the start
        // becomes -152.
        const int32_t count = IndexDayCountFor(first, tradeDate);
        model->IndexDayCount = count;
        Console("岚枢最小日期=" + std::to_string(first) + ",sysdate=" + std::to_string(tradeDate) +
            ",days=" + std::to_string(count));
        if (PagesHooks.RequestKLine)
            PagesHooks.RequestKLine(1, 4, count, 1);
        // Reached only with both dates known, and cleared even when no RequestKLine hook is set.
        FirstCurveReply = false;
        break;
    }
    case 3107: {
        // Only the first character counts: "0" or empty text skips the stock news and the quote
        // subscription, while the request for class 606 is sent in either case.
        const int flag = text.IsEmpty() ? 0 : std::atoi(text.str().substr(0, 1).c_str());
        Console("_KSDATA_TZZHINFO:::" + text.str());
        MarkFirstPageData(3107);
        // The position count is the number of titles to request, with 50 standing in when there
        // are no positions.
        int count = KSVar.GetPositionCount();
        if (count == 0)
            count = 50;
        KSSocket.SendNewsTitleData(606, 0, count, 0);
        if (flag != 0) {
            KSSocket.SendStockNewsTitleData(KSVar.GetPortfolioCodes());
            if (PagesHooks.SubscribeQuotes)
                PagesHooks.SubscribeQuotes("");
        }
        break;
    }
    case 3108:
        Console("_KSDATA_CPCLSTOCK_RECOMMENDED");
        if (PageSwitcher.IsVisible(kPageStock))
            PageSwitcher.Page(kPageStock)->UpdateRecommendedData();
        break;
    case 3109:
        Console("收到_搜索新闻's数据........");
        break;
    case 3110:
        Console("收到_投资组合<历史记录的日期值>'s数据........");
        break;
    case 3111:
        Console("收到_投资组合<历史记录>'s数据........");
        break;
    default:
        break;
    }
    // Runs after the switch for every wParam, known or not, so a new case must leave with break; a
    // return would skip this hook.
    if (PagesHooks.KSMessageHandled)
        PagesHooks.KSMessageHandled(wParam);
}
