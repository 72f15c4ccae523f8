/*
 * Turns each message of the data-centre link into status text, page updates or follow-up requests.
 * A login result of 1 sends the first requests and arms a list of expected keys; the replies come
 * back through the same handler, which marks those keys. When the list is complete and the refresh
 * is still pending, the strategy page is refreshed once. After a login, news class 606 is
 * requested only by the handling of reply 3107, so that key depends on the portfolio reply
 * arriving first.
 */
#include "shell/DataCentreController.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/CSmartLog.h"
#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "marketdata/Globalvar.h"
#include "pages/PageSwitcher.h"
#include "pages/ReplyRoutes.h"
#include "platform/Console.h"
#include "pages/Apphelper.h"
#include "shell/FirstPages.h"
#include "shell/LoginController.h"
#include "shell/MainWindowFlags.h"

namespace {

void Console(const std::string& line) { ConsoleWrite(line + "\n"); }

}  // namespace

void TDataCentreController::OnKSMessage(WPARAM wParam, LPARAM lParam)
{
    MAIN_THREAD_ONLY();
    // Takes over the heap copy carried in lParam, so it is freed however the handler ends. Text
    // posted onward needs a NewStrCopy of its own, because this one is gone before the posted
    // message is handled.
    const std::unique_ptr<char[]> owned = TakeStrCopy(lParam);
    const AnsiString text = owned ? owned.get() : "";
    const AnsiString prefix = m_link.IsLoggedIn() && m_link.IsConnected() ? "a岚枢" : "岚枢";
    PostLogMessage(prefix + text, 12, 0, 0, 6, 0);

    switch (wParam) {
    case 1:
        PostMessage(m_window.WindowHandle(), WM_STATUS_TEXT, 1, reinterpret_cast<LPARAM>(NewStrCopy(text)));
        break;
    case 3:
        m_window.ServerStatusLine(text, 2);
        break;
    case 6:
        m_link.Stop();
        PageSwitcher.ShowTipMessage(text, 0);
        break;
    case 7:
        Console("KS提示:" + text.str());
        break;
    case 8:
        m_window.ServerStatusLine("连接失败,请重新登录/启动应用.", 2);
        m_login.ReturnToLogin();
        break;
    case 3001: {
        // The first character is the result and the rest is the message: "0abc" gives 0 and "abc".
        // The empty test matters, since substr(1) on an empty string throws.
        const int result = std::atoi(text.str().substr(0, 1).c_str());
        const AnsiString message = text.IsEmpty() ? AnsiString() : AnsiString(text.str().substr(1));
        if (result == 1) {
            m_window.ServerStatusLine("登录数据服务器成功", 1);
            RequestFirstPages();
        } else {
            m_window.ServerStatusLine(message, 2);
            PageSwitcher.ShowTipMessage(message, 0);
        }
        break;
    }
    case 3101: {
        // Text that does not start with a number reads as class 0, which matches neither 606 nor
        // 605 and goes on to DeliverReply.
        const int32_t newsClass = static_cast<int32_t>(std::atol(text.c_str()));
        if (newsClass == 606) {
            KSVar.RevaluePortfolio();
            MarkFirstPageData(606);
        } else if (newsClass == 605) {
            m_window.ShowMarqueeText(GetNewsTitlesText(605, 0));
            MarkFirstPageData(605);
        } else if (DeliverReply(PageSwitcher, 3101, newsClass) == kPageCzcl) {
            // The strategy page's list came: its latest item, unless the
            // first pages' one refresh will show it.
            if (IPageForm* page = PageSwitcher.Page(kPageCzcl); page != nullptr && !FirstPagePending)
                page->LoadLatestStrategy();
            // Marked after the test of FirstPagePending above. Marking can complete the list,
            // clear the flag and load the latest strategy itself; done first, it would make that
            // test load the item a second time.
            MarkFirstPageData(101);
        }
        break;
    }
    case 3102:
        DeliverReply(PageSwitcher, 3102, static_cast<int32_t>(std::atol(text.c_str())));
        break;
    case 3103:
        DeliverReply(PageSwitcher, 3103, 0);
        break;
    case 3105:
        Console("_KSDATA_CPCLDAY_RECOMMENDED");
        DeliverReply(PageSwitcher, 3105, 0);
        break;
    case 3106: {
        Console("收到_资产曲线之岚枢收益's数据........");
        // Marked before the FirstCurveReply test, so later curve replies count for a newly armed
        // list too.
        MarkFirstPageData(3106);
        if (!FirstCurveReply) {
            PostMessage(m_window.WindowHandle(), WM_CURVE_REFRESH, 4, reinterpret_cast<LPARAM>(NewStrCopy("")));
            break;
        }
        PostMessage(m_window.WindowHandle(), WM_CURVE_REFRESH, 1, reinterpret_cast<LPARAM>(NewStrCopy("")));
        const uint32_t first = KSVar.GetFirstChartDate();
        CGlobalVar* model = GetGlobalVar();
        const uint32_t tradeDate = model != nullptr ? model->TradeDate.load() : 0;
        // FirstCurveReply stays true on this exit, so the next curve reply tries again once both
        // dates are known. A null model also leaves here, as its trade date reads as 0, which is
        // why model is used below without a test.
        if (first == 0 || tradeDate == 0)
            break;
        // For a first date of 20240304 and a trade date of 20240404, the difference is -31 days;
        // 31 / 12 * 2 takes off 4, giving a start of -27.
        const int32_t count = IndexDayCountFor(first, tradeDate);
        model->IndexDayCount = count;
        Console("岚枢最小日期=" + std::to_string(first) + ",sysdate=" + std::to_string(tradeDate) +
            ",days=" + std::to_string(count));
        (m_indexDayBarsOverride != nullptr ? *m_indexDayBarsOverride : m_indexDayBars).RequestKLine(1, 4, count, 1);
        FirstCurveReply = false;
        break;
    }
    case 3107: {
        const int flag = text.IsEmpty() ? 0 : std::atoi(text.str().substr(0, 1).c_str());
        Console("_KSDATA_TZZHINFO:::" + text.str());
        MarkFirstPageData(3107);
        // The number of positions sets how many titles of class 606 are requested; with no
        // positions, 50 are requested instead.
        int count = KSVar.GetPositionCount();
        if (count == 0)
            count = 50;
        m_link.SendNewsTitleData(606, 0, count, 0);
        if (flag != 0) {
            m_link.SendStockNewsTitleData(KSVar.GetPortfolioCodes());
            m_login.SubscribeQuotes("");
        }
        break;
    }
    case 3108:
        Console("_KSDATA_CPCLSTOCK_RECOMMENDED");
        DeliverReply(PageSwitcher, 3108, 0);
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
    // The cases end in break and not return, so that the login hears of every message, including
    // those with no case of their own.
    m_login.MessageHandled(wParam);
}

// ---- link state ----

bool TDataCentreController::IsLoggedIn() const
{
    return m_link.IsLoggedIn() && m_login.QuoteLoggedIn();
}

bool TDataCentreController::IsConnected() const
{
    return m_link.IsConnected() && m_login.QuoteConnected();
}

// ---- news requests ----

void TDataCentreController::RequestFirstPages()
{
    MAIN_THREAD_ONLY();
    if (!IsLoggedIn())
        return;
    // Drops keys left from an earlier round; otherwise an old unanswered key would hold back the
    // completion refresh. The new keys may be added after the sends, because replies are handled
    // on this same thread and so not before this method returns.
    ClearFirstPages();
    m_link.SendTzzhInfoData();
    m_link.SendChartLSSYData();
    m_link.SendNewsTitleData(101, AppHelper.ListOffset101, 1, AppHelper.StrategyDateFilter);
    m_link.SendNewsTitleData(605, AppHelper.ListOffset605, 1, 0);
    for (uint32_t key : {3107u, 3106u, 101u, 606u, 605u})
        AddFirstPageKey(key);
}

void TDataCentreController::RequestAllNews(bool withPortfolio)
{
    MAIN_THREAD_ONLY();
    if (!IsLoggedIn())
        return;
    ClearFirstPages();
    if (withPortfolio) {
        m_link.SendTzzhInfoData();
        m_link.SendChartLSSYData();
        AddFirstPageKey(3107);
        AddFirstPageKey(3106);
    }
    // One row per list: class, start offset, number of items and filter. Only class 101 passes a
    // date filter.
    const CAppHelper& h = AppHelper;
    const struct {
        int32_t newsClass, offset, count, filter;
    } lists[] = {
        {100, h.ListOffset100, 12, 0},
        {101, h.ListOffset101, 1, h.StrategyDateFilter},
        {102, h.ListOffset102, 12, 0},
        {107, h.ListOffset107, 12, 0},
        {103, h.ListOffset103, 12, 0},
        {104, h.ListOffset104, 12, 0},
        {105, h.ListOffset105, 12, 0},
        {106, h.ListOffset106, 12, 0},
        {603, h.ListOffset603, 6, 0},
        {604, h.ListOffset604, 3, 0},
        {605, h.ListOffset605, 1, 0},
    };
    for (const auto& l : lists)
        m_link.SendNewsTitleData(l.newsClass, l.offset, l.count, l.filter);
    for (uint32_t key : {101u, 606u, 605u})
        AddFirstPageKey(key);
}

void TDataCentreController::RequestQuickNews()
{
    // Arms no keys and does not test the login state, unlike the two methods above.
    MAIN_THREAD_ONLY();
    m_link.SendNewsTitleData(101, AppHelper.ListOffset101, 1, AppHelper.StrategyDateFilter);
    m_link.SendNewsTitleData(605, AppHelper.ListOffset605, 1, 0);
}

void TDataCentreController::MarkFirstPageData(uint32_t key)
{
    MAIN_THREAD_ONLY();
    // A reply that arrives while the strategy page is hidden leaves its key unmarked, so the list
    // stays incomplete until the same reply comes again with the page visible, or the list is
    // cleared.
    if (!PageSwitcher.IsVisible(kPageCzcl))
        return;
    MarkFirstPageKey(key);
    // The list is tested first, so its progress lines reach the console even when no refresh is
    // pending.
    if (!AllFirstPagesReceived() || !FirstPagePending)
        return;
    // Cleared first: nothing of the refresh may start it again, should a
    // step of it ever hand a reply to this handler.
    FirstPagePending = false;
    if (IPageForm* page = PageSwitcher.Page(kPageCzcl)) {
        page->LoadLatestStrategy();
        page->UpdatePies(1);
        page->DrawBreakLine(1);
    }
}
