/*
 * Drives seven news pages with one form class, whose differences come from a row of kNewsPages. A
 * list refresh sends the titles to the page, settles which article is selected and asks the
 * services for it; UpdateNewsContentData then shows whatever the store holds for that selection.
 * Commands from the page change the selection or the list's offset and send the matching request.
 * PageControl carries the selection between these steps, and its SelectPending marks a selection
 * still to be dealt with.
 */
#include "pages/NewsPage.h"

#include <cstdio>
#include <string>

#include "links/Ksvar.h"
#include "pages/NewsCommand.h"
#include "platform/EventLoop.h"
#include "webforms/PageHelpers.h"

// The member pointer names the helper's offset that belongs to the row's class, so paging in one
// list leaves the others where they were. The last column turns on the audio steps.
const TNewsPageRow kNewsPages[7] = {
    {kPageDjbg, "TfrmDjbgPage", "独家报道", 102, &CAppHelper::ListOffset102, false},
    {kPageHydt, "TfrmHydtPage", "行业动态", 103, &CAppHelper::ListOffset103, false},
    {kPageTzwd, "TfrmTzwdPage", "投资闻道", 104, &CAppHelper::ListOffset104, false},
    {kPageLcjl, "TfrmLcjlPage", "理财锦囊", 105, &CAppHelper::ListOffset105, false},
    {kPageXxrs, "TfrmXxrsPage", "休闲人生", 106, &CAppHelper::ListOffset106, false},
    {kPageLsch, "TfrmLschPage", "岚枢晨会", 107, &CAppHelper::ListOffset107, false},
    {kPageJrsd, "TfrmJrsdPage", "今日视点", 100, &CAppHelper::ListOffset100, true},
};

const TNewsPageRow* FindNewsPage(int32_t pageId)
{
    for (const TNewsPageRow& row : kNewsPages)
        if (row.pageId == pageId)
            return &row;
    return nullptr;
}

namespace {

// A class the store's texts can be asked for: they take it as a short, and
// a wider number would name another class.
bool StorableClass(int32_t newsClass) { return newsClass >= 0 && newsClass <= 32767; }

}  // namespace

AnsiString NewsDetailText(int32_t newsClass, int32_t newsId, char* archive)
{
    char flag = 0;
    AnsiString text = "''";
    // The range is checked before the cast to short: class 65638 would otherwise narrow to 102 and
    // fetch another class's article. When the lookup is skipped or finds nothing, flag keeps its
    // 0.
    if (StorableClass(newsClass) && newsId >= 0)
        text = GetNewsDetailJson(static_cast<short>(newsClass), newsId, flag, true);
    if (archive != nullptr)
        *archive = flag;
    return text;
}

bool NewsTitleStored(int32_t newsClass, int32_t newsId)
{
    // No short is involved here, so the class needs no upper limit; negatives are refused because
    // the casts would turn them into large ids.
    return newsClass >= 0 && newsId >= 0 &&
        KSVar.FindNewsTitle(static_cast<uint32_t>(newsClass), static_cast<uint32_t>(newsId)).has_value();
}

int32_t FirstNewsId(int32_t newsClass)
{
    if (!StorableClass(newsClass))
        return 0;
    AnsiString idText;
    GetLatestNewsDetailJson(static_cast<short>(newsClass), idText);
    // idText stays empty when the class has no titles, and empty text reads as 0, the result for
    // "no article".
    return ReadPageNumber(idText.str());
}

TfrmNewsPage::TfrmNewsPage(const TNewsPageRow& row, IPageServices& services)
    : TfrmNewsPage(row, *FindWebForm(row.formName), services)
{
}

TfrmNewsPage::TfrmNewsPage(const TNewsPageRow& row, const TWebFormRow& form, IPageServices& services)
    : TWebPageForm(form), m_news(row), m_services(services)
{
    SetCaption(row.caption);
    ShowBrowser(webBrowser.get(), pnFormPanel.get(), false, false, 0, 0, 0, 0);
    PageControl.NewsClass = row.newsClass;
    // No stored title matches -1, so the first list refresh marks the selection pending and picks
    // the first title.
    PageControl.NewsId = -1;
    PageControl.CurrentPage = 1;
}

void TfrmNewsPage::LoadPage(const AnsiString&, int)
{
    MAIN_THREAD_ONLY();
    TWebPageForm::LoadPage();
}

void TfrmNewsPage::PageLoaded()
{
    m_firstScripts = true;
    UpdateNewsListData();
    m_firstScripts = false;
}

void TfrmNewsPage::UpdateNewsListData()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    CPageControl& s = PageControl;
    const int32_t k = m_news.newsClass;
    RunScript("InitSubPage(" + std::to_string(KSVar.GetNewsVersion(static_cast<uint32_t>(k))) + "," +
        std::to_string(s.CurrentPage) + ");");
    const AnsiString list = GetNewsListJson(static_cast<short>(k), -1, false);
    RunScript("LoadNewsList(" + list + ");");
    // Without titles the article area is refreshed too, still with the old selection, before the
    // steps below may replace it.
    if (list == "''")
        UpdateNewsContentData();
    if (!NewsTitleStored(s.NewsClass, s.NewsId)) {
        s.SelectPending = true;
        s.NewsId = -1;
    }
    if (s.SelectPending) {
        // A pending selection with both numbers above 0 is kept. Otherwise the class's first title
        // is taken; if there is none, the id becomes 0 and no request is sent.
        if (s.NewsClass <= 0 || s.NewsId <= 0) {
            const int32_t first = FirstNewsId(k);
            s.NewsClass = k;
            s.NewsId = first;
        }
        if (s.NewsClass > 0 && s.NewsId > 0)
            m_services.SendNewsData(s.NewsClass, s.NewsId);
        // 今日视点 keeps it until the article came, so that its audio is
        // handed over once, and a refresh before then asks again.
        if (!m_news.audio)
            s.SelectPending = false;
    }
    RunScript(ScriptCall("SetLastSelectedNews", {JsText(std::to_string(s.NewsClass) + "_" + std::to_string(s.NewsId))}));
}

void TfrmNewsPage::UpdateNewsContentData()
{
    MAIN_THREAD_ONLY();
    if (WaitsForPage())
        return;
    CPageControl& s = PageControl;
    char archive = 0;
    const AnsiString detail = NewsDetailText(s.NewsClass, s.NewsId, &archive);
    // The audio is handed over only while the selection is pending, so a later refresh of the same
    // article reloads its text without setting the audio again.
    if (m_news.audio && s.SelectPending) {
        char folder[32] = "";
        // Article 77 with an archive gives "tmp/77/"; without one the folder stays empty.
        if (archive != 0)
            std::snprintf(folder, sizeof folder, "tmp/%d/", s.NewsId);
        RunScript("SetYYPlayFlag();" + ScriptCall("SetCurrAudio", {JsText(folder)}));
        s.SelectPending = false;
    }
    RunScript("LoadNewsDetail(" + detail + ");");
}

void TfrmNewsPage::ExecuteCommand(const AnsiString& command)
{
    MAIN_THREAD_ONLY();
    CPageControl& s = PageControl;
    TNewsCommand news;
    if (ParseNewsCommand(command, &news)) {
        s.NewsClass = news.newsClass;
        s.NewsId = news.newsId;
        // Marks the new article's audio as not yet handed over; UpdateNewsContentData clears the
        // mark when it does so.
        if (m_news.audio)
            s.SelectPending = true;
        m_services.SendNewsData(s.NewsClass, s.NewsId);
        return;
    }
    if (CommandIs(command, "$btnSubPage")) {
        // Read first: the read runs the loop, and the state is set after it.
        const int32_t page = TakeRequestedPage(ElementValue("hidCurrPage"));
        int32_t offset = 0;
        // Both checks come before any state changes, so a refused page leaves CurrentPage and the
        // stored offset as they were. For a page of 0 TakeRequestedPage has already shown its
        // message.
        if (page <= 0 || !TakePageOffset(page, kNewsTitlesPerPage, &offset))
            return;
        s.CurrentPage = page;
        // Writes through the row's member pointer: the page of class 103 sets ListOffset103.
        AppHelper.*m_news.listOffset = offset;
        m_services.SendNewsTitleData(m_news.newsClass, offset, kNewsTitlesPerPage, 0);
    }
}

// An id that is not in kNewsPages gives null, so the caller can tell that it is no news page.
std::unique_ptr<IPageForm> MakeNewsPage(int32_t pageId, IPageServices& services)
{
    const TNewsPageRow* row = FindNewsPage(pageId);
    if (row == nullptr)
        return nullptr;
    return std::make_unique<TfrmNewsPage>(*row, services);
}
