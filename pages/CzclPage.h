#pragma once
// The strategy page "操作策略", the main window's home page: one strategy
// item (a title of news class 101) at a time with its date, title and text,
// the day recommendations of its date, the model portfolio with its totals,
// the holdings and category pies and the return curve. Its page is
// VelCzcl.html, or VelYS.html in demo mode, where it shows fixed demo texts
// and empty charts, asks for nothing and ignores every page command.
//
// Script calls into the page (texts through the forms' escaper, JSON bare):
//   SetLastSelectedNews('101_<id>')
//   UpdateCpclDetailTitle(date,title);LoadZHDetail(content);SetCzclZHDetailScroll();
//   LoadCpclDetailZHData(json);SetCzclZHDetailScroll();
//   LoadZhbjTJData(json) | UpdateZhbjTJData(json); UpdateZhbjTotal(p1,p2,sign);
//   InitPie|RefreshPie('ccfb',json);..('bkfb',json);
//   initBreakLine|changeBreakLine(data path + 'breakline.xml');
//   freeChart();freePie();   (when the form goes)
// Page commands: "$NEWS_", "$FUN_ZCGLQ", "$FUN_STOCKINFO" + code,
// "$FUN_RECOMMENDED_STOCKINFO" + code, "$FUN_CALC", "$FUN_TC",
// "$SELECTDATE" (hidSELECTDATE), "$SELECTNEWS_ALL", "$btnSubPage"
// (hidCurrPage, one item a page), "$SHOW_PIE", "$FUN_ZOOMLIST",
// "$FUN_ZOOMCHART".
//
// Main thread only. The updates may run inside each other (the texts'
// builders handle pending messages); each reads the page state afresh. An
// update asked for while the page is still loading does nothing: the page's
// first scripts show the latest item, its portfolio, pies and curve afresh,
// and ask again for what follows from them.

#include <memory>
#include <string>
#include <vector>

#include "pages/PageServices.h"
#include "pages/PageSwitcher.h"
#include "webforms/WebPageForm.h"

class TfrmCzclPage : public TWebPageForm, public IPageForm {
public:
    // The state of a page never shown: class 101, no item (-1), page 1.
    // services must outlive the form.
    explicit TfrmCzclPage(IPageServices& services = IdlePageServices());
    // Frees the page's charts.
    ~TfrmCzclPage() override;

    // The page file: "VelYS.html" while the store's demo flag is set.
    std::string PageFile() const override;

    // ---- IPageForm ----
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *pnFormPanel; }
    void LoadPage(const AnsiString& code, int listKind) override;
    int RunScript(const AnsiString& script) override { return TWebPageForm::RunScript(script); }
    // Marks the selected item; in demo mode then the demo texts.
    void UpdateNewsListData() override;
    // Selects the first stored strategy item and asks for its text (the
    // empty item when none is stored), then revalues the portfolio and
    // shows it. Nothing in demo mode.
    void LoadLatestStrategy() override;
    // Shows the selected item and asks for the recommendations of its date;
    // sets the store's advice flag. Nothing in demo mode.
    void UpdateNewsContentData() override;
    void UpdateRecommendedData() override;
    void UpdatePortfolioStats(int first) override;
    void UpdatePies(int first) override;
    void DrawBreakLine(int first) override;

    // The calculators "$FUN_CALC" tries, in this order; the first that
    // starts is the one.
    static const std::vector<std::string>& Calculators();

protected:
    void PageLoaded() override;
    void ExecuteCommand(const AnsiString& command) override;

private:
    void OpenStock(const AnsiString& code, int listKind);
    bool WaitsForPage() const { return PageControl.Loading && !m_firstScripts; }

    bool m_firstScripts = false;
    IPageServices& m_services;
};

std::unique_ptr<IPageForm> MakeCzclPage(IPageServices& services);

// The day text yyyymmdd of a date yyyy-mm-dd: its characters 1 to 4, 6 to 7
// and 9 to 10, as far as the date has them. Any thread.
std::string StrategyDayText(const std::string& date);
