#pragma once
// The club page "互动俱乐部": two news lists of the data centre in one page,
// list 0 of class 603 (six titles a page) and list 1 of class 604 (three a
// page), the article of the one selected title, and a button that opens
// the service mail. Built as the news pages are; the list number is the last
// argument of InitSubPage, LoadNewsList and SetLastSelectedNews, and the
// commands are "$NEWS_<class>_<id>", "$btnHdrrxSubPage" (hidHdrrxCurrPage),
// "$btnLlyqaSubPage" (hidLlyqaCurrPage) and "$btn_MAIL".
//
// The selection is (HdrrxState.NewsClass, the id of list 0 when that class
// is 603, else the id of list 1); each list keeps its own id, so a
// selection moved to the other list keeps this list's last id. A selection
// stays after its title has left the store; the page asks for an article
// only after it was loaded, and never for an id below 1.
//
// Main thread only.

#include <memory>

#include "pages/NewsPage.h"

class TfrmHdjlbPage : public TfrmNewsPage {
public:
    explicit TfrmHdjlbPage(IPageServices& services = IdlePageServices());

    // The page's Loading and SelectPending, the selected class, and the id
    // and page of list 0.
    CPageControl& HdrrxState = PageControl;
    // The id and page of list 1.
    CPageControl LlyqaState;

    void UpdateNewsListData() override;
    void UpdateNewsContentData() override;

protected:
    void ExecuteCommand(const AnsiString& command) override;

private:
    // The id of the list that holds the selection.
    int32_t& SelectedId();
};

extern const TNewsPageRow kHdjlbPage;
constexpr int32_t kHdrrxTitlesPerPage = 6;
constexpr int32_t kLlyqaTitlesPerPage = 3;

std::unique_ptr<IPageForm> MakeHdjlbPage(IPageServices& services);
