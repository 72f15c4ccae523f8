#pragma once
// The news pages: seven pages of the main window, each showing the titles
// of one news class of the data centre, twelve a page, and the article of
// the selected title. They differ in the class, the caption and the page
// file; 今日视点 also hands its page the audio folder of an article and
// keeps its selection pending until the article has come.
//
// The page's script calls and its commands:
//   list update:    InitSubPage(count,page); LoadNewsList(list);
//                   [LoadNewsDetail(detail) when the class has no title;]
//                   SetLastSelectedNews('class_id');
//   article update: [SetYYPlayFlag();SetCurrAudio('tmp/<id>/' or '');]
//                   LoadNewsDetail(detail);
//   "$NEWS_<class>_<id>" selects the item and asks for its article;
//   "$btnSubPage" asks for the page written into hidCurrPage.
// Titles and articles come from the data-centre store (the program's
// KSVar) through the application helper's texts; requests go through
// the page services the form was made with.
//
// Main thread only. A list or article update may run inside another (the
// texts' builders and a page read handle pending messages): every update
// reads the page state afresh. An update asked for while the page is still
// loading (a reply handled while the view loads) does nothing: its scripts
// would reach the document that goes, and the selection it made would be
// spent; the page's first scripts then make the selection and ask for the
// article afresh.

#include <cstdint>
#include <memory>
#include <string>

#include "pages/PageServices.h"
#include "pages/PageSwitcher.h"
#include "pages/Apphelper.h"
#include "webforms/WebPageForm.h"

// One news page of the main window.
struct TNewsPageRow {
    int32_t pageId;
    // The form's class name in the web-form table ("TfrmDjbgPage").
    const char* formName;
    const char* caption;
    int32_t newsClass;
    // The class's list offset in the application helper.
    int32_t CAppHelper::*listOffset;
    // 今日视点: the article's audio folder goes to the page, and the
    // selection stays pending until the article update.
    bool audio;
};
// 独家报道, 行业动态, 投资闻道, 理财锦囊, 休闲人生, 岚枢晨会, 今日视点.
extern const TNewsPageRow kNewsPages[7];
// The row of pageId; nullptr for a page that is no news page.
const TNewsPageRow* FindNewsPage(int32_t pageId);

// The titles a page shows at once, and the first title of page n.
constexpr int32_t kNewsTitlesPerPage = 12;

class TfrmNewsPage : public TWebPageForm, public IPageForm {
public:
    // row and services must outlive the form (the rows of kNewsPages do).
    // The state is that of a page never shown: class K, no item (-1), page 1.
    explicit TfrmNewsPage(const TNewsPageRow& row, IPageServices& services = IdlePageServices());
    const TNewsPageRow& NewsRow() const { return m_news; }

    // ---- IPageForm ----
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *pnFormPanel; }
    // Loads the page file (code and listKind are the stock page's).
    void LoadPage(const AnsiString& code, int listKind) override;
    int RunScript(const AnsiString& script) override { return TWebPageForm::RunScript(script); }
    // The list update: the page count and number, the stored titles, and the
    // selection, which is made again (the class's first title, its article
    // requested) when it is pending or its title is no longer stored.
    void UpdateNewsListData() override;
    // The article update: the stored article of the selection ("''" when it
    // is not stored).
    void UpdateNewsContentData() override;

protected:
    // A form of another row layout (the club page).
    TfrmNewsPage(const TNewsPageRow& row, const TWebFormRow& form, IPageServices& services);
    void PageLoaded() override;
    void ExecuteCommand(const AnsiString& command) override;
    // Whether an update is to wait for the page's first scripts: the page
    // is loading and they are not running.
    bool WaitsForPage() const { return PageControl.Loading && !m_firstScripts; }

    const TNewsPageRow& m_news;
    // What the page asks of the program.
    IPageServices& m_services;

private:
    bool m_firstScripts = false;
};

// The form of a news page id (its row of kNewsPages) asking services;
// nullptr for another id.
std::unique_ptr<IPageForm> MakeNewsPage(int32_t pageId, IPageServices& services);

// The detail text of (newsClass, newsId) as the pages receive it, and the
// title's archive flag into *archive (0 when the title is not stored); "''"
// for an item the store cannot hold (a class outside 0 .. 32767 or a
// negative id), without asking the store. Handles pending messages.
AnsiString NewsDetailText(int32_t newsClass, int32_t newsId, char* archive);
// Whether the store holds the title (newsClass, newsId); false for an item
// it cannot hold.
bool NewsTitleStored(int32_t newsClass, int32_t newsId);
// The id of the first stored title of newsClass; 0 when there is none.
// Handles pending messages.
int32_t FirstNewsId(int32_t newsClass);
