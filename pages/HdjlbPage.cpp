/*
 * Runs a page with two news lists that share one selection and one article. HdrrxState.NewsClass
 * tells which list holds the selection, and SelectedId finds the id that goes with it. A title or
 * page command changes this state and sends a request; the two update methods then write lists and
 * article from the store.
 */
#include "pages/HdjlbPage.h"

#include <string>

#include "links/Ksvar.h"
#include "pages/NewsCommand.h"
#include "platform/EventLoop.h"
#include "webforms/PageHelpers.h"

const TNewsPageRow kHdjlbPage = {kPageHdjlb, "TfrmHdjlbPage", "互动俱乐部", 603, &CAppHelper::ListOffset603, false};

namespace {

constexpr int32_t kClass0 = 603;
constexpr int32_t kClass1 = 604;

std::string Count(int32_t newsClass) { return std::to_string(KSVar.GetNewsVersion(static_cast<uint32_t>(newsClass))); }

}  // namespace

TfrmHdjlbPage::TfrmHdjlbPage(IPageServices& services) : TfrmNewsPage(kHdjlbPage, services)
{
    LlyqaState.NewsId = -1;
    LlyqaState.CurrentPage = 1;
}

// Returns a reference, so callers also write the id through it. The class must be right first, as
// any class but 603 leads to list 1's id.
int32_t& TfrmHdjlbPage::SelectedId() { return HdrrxState.NewsClass == kClass0 ? HdrrxState.NewsId : LlyqaState.NewsId; }

void TfrmHdjlbPage::UpdateNewsListData()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    RunScript("InitSubPage(" + Count(kClass0) + "," + std::to_string(HdrrxState.CurrentPage) + ",0);" + "InitSubPage(" +
        Count(kClass1) + "," + std::to_string(LlyqaState.CurrentPage) + ",1);");
    const AnsiString list0 = GetNewsListJson(kClass0, -1, false);
    RunScript("LoadNewsList(" + list0 + " , 0);");
    // An empty list comes as two quote characters. If it holds the selection, the article is
    // written again too.
    if (list0 == "''" && HdrrxState.NewsClass == kClass0)
        UpdateNewsContentData();
    const AnsiString list1 = GetNewsListJson(kClass1, -1, false);
    RunScript("LoadNewsList(" + list1 + " , 1);");
    if (list1 == "''" && HdrrxState.NewsClass == kClass1)
        UpdateNewsContentData();
    if (HdrrxState.SelectPending) {
        // The id looked at is that of the list holding the selection: a
        // selection in list 1 survives a reload, and an id that is no item
        // is never asked for.
        if (HdrrxState.NewsClass <= 0 || SelectedId() <= 0) {
            // The fallback is the first title of list 0, even if the selection was in list 1.
            // Setting the class to 603 makes SelectedId below read the id stored here.
            const int32_t first = FirstNewsId(kClass0);
            HdrrxState.NewsClass = kClass0;
            HdrrxState.NewsId = first;
        }
        if (HdrrxState.NewsClass <= 0 || SelectedId() <= 0)
            RunScript("LoadNewsDetail('');");
        else
            m_services.SendNewsData(HdrrxState.NewsClass, SelectedId());
        // Cleared so that later list updates keep the selection and do not ask for the article
        // again.
        HdrrxState.SelectPending = false;
    }
    const bool list0Selected = HdrrxState.NewsClass == kClass0;
    RunScript(ScriptCall("SetLastSelectedNews",
        {JsText(std::to_string(HdrrxState.NewsClass) + "_" + std::to_string(SelectedId())), list0Selected ? "0" : "1"}));
}

void TfrmHdjlbPage::UpdateNewsContentData()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    RunScript("LoadNewsDetail(" + NewsDetailText(HdrrxState.NewsClass, SelectedId(), nullptr) + ");");
}

void TfrmHdjlbPage::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    TNewsCommand news;
    if (ParseNewsCommand(command, &news)) {
        HdrrxState.NewsClass = news.newsClass;
        // Comes after the class: "$NEWS_604_25" sets 604 first, so 25 goes to list 1. The other
        // way round it could overwrite the id of the list left behind.
        SelectedId() = news.newsId;
        m_services.SendNewsData(HdrrxState.NewsClass, SelectedId());
        return;
    }
    const struct {
        const char* command;
        const char* element;
        CPageControl* state;
        int32_t newsClass;
        int32_t perPage;
        int32_t CAppHelper::*offset;
    } lists[] = {
        {"$btnHdrrxSubPage", "hidHdrrxCurrPage", &HdrrxState, kClass0, kHdrrxTitlesPerPage, &CAppHelper::ListOffset603},
        {"$btnLlyqaSubPage", "hidLlyqaCurrPage", &LlyqaState, kClass1, kLlyqaTitlesPerPage, &CAppHelper::ListOffset604},
    };
    for (const auto& l : lists) {
        if (!CommandIs(command, l.command))
            continue;
        const int32_t page = TakeRequestedPage(ElementValue(l.element));
        int32_t offset = 0;
        // A page number that gives no usable offset leaves state and list untouched.
        if (page <= 0 || !TakePageOffset(page, l.perPage, &offset))
            return;
        l.state->CurrentPage = page;
        AppHelper.*l.offset = offset;
        m_services.SendNewsTitleData(l.newsClass, offset, l.perPage, 0);
        return;
    }
    if (CommandIs(command, "$btn_MAIL"))
        m_services.N_ServiceMailClick();
}

std::unique_ptr<IPageForm> MakeHdjlbPage(IPageServices& services) { return std::make_unique<TfrmHdjlbPage>(services); }
