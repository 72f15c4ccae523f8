#pragma once
// TfrmStockPageDialog: the stock page "个股信息" (VelGgxq.html) inside the main
// window's content area: one stock's quote panel, its minute or day chart,
// its recommendation and its company news, beside the list the user picks
// stocks from.
//
// A showing: LoadPage(code, listKind) -> document complete -> the first
// steps (the list, the selection, the quote subscription, the chart request,
// the recommendation request, the quote row, the company news and, when one
// matches, its article request) -> the replies come back as
// UpdateMinuteChart, UpdateRecommendedData, UpdateCompanyNews and
// UpdateNewsContentData. The first chart of a showing is drawn afresh, later
// ones replace its data (SelectPending, which DrawStockChart reads and clears).
//
// Every text pasted into the page goes through the one escaper: the code
// (it comes back from page commands), the quote row and the article (line
// breaks reach the page as escapes); titles pasted into the news link are
// HTML-escaped.
//
// What the page asks of the program (the subscription, the chart requests,
// the data-centre requests 3108, 3102 and 3104) goes through the page
// services it was made with; a built chart's hand-over ends in the page,
// which points its chart script at the chart's file.
//
// Main thread only. The form owns its page panel and browser; the page
// switcher owns the form.

#include <cstdint>
#include <functional>
#include <memory>

#include "pages/PageServices.h"
#include "pages/PageSwitcher.h"
#include "platform/AnsiString.h"
#include "webforms/CPageControl.h"
#include "webforms/WebPageForm.h"

// The news class of the company news.
constexpr int32_t kCompanyNewsClass = 102;
// The start of every chart request of the page: that many bars from the end.
constexpr int kStockChartStart = -88;

// The chart a stock page shows: a K-line reply of another stock (a held
// stock's day bars, asked for by the status timer while the page is open)
// is not the page's, and goes where it would go without the page. Who
// routes the replies (the main window's charts) asks the shown stock page's
// form, which the page switcher owns, so it never asks a form that is gone.
class IStockPageChart {
public:
    virtual ~IStockPageChart() = default;
    virtual bool ShowsChart(uint32_t goodsId, int16_t type, int16_t period) const = 0;
};

class TfrmStockPageDialog : public TWebPageForm, public IPageForm, public IStockPageChart {
public:
    // The form without its page; FormCreate loads it. services must outlive
    // the form.
    explicit TfrmStockPageDialog(IPageServices& services = IdlePageServices());
    // Runs "freeChartGGXQ();" in the page (FormDestroy).
    ~TfrmStockPageDialog() override;

    // The page loaded once with no code, as the form is built. Pumps the
    // message loop.
    void FormCreate();

    // "lstj" for a page opened from a day recommendation (list kind 1),
    // "lszh" otherwise; handed to the page's list.
    AnsiString ListKey;

    // ---- IPageForm ----
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *pnFormPanel; }
    // Loads the page for code (empty: the stock shown stays) and listKind.
    // The completion runs the first steps once, for code. Pumps the loop.
    void LoadPage(const AnsiString& code, int listKind) override;
    int RunScript(const AnsiString& script) override { return TWebPageForm::RunScript(script); }
    // The skin's script, then the chart drawn anew from its file.
    void ApplySkin(const AnsiString& script) override;
    // A title list of the company-news class arrived (flag unused).
    void UpdateCompanyNews(int flag) override;
    // The article of (NewsClass, NewsId) arrived or left the store.
    void UpdateNewsContentData() override;
    // The stock-recommendation reply arrived.
    void UpdateRecommendedData() override;
    // A minute or K-line chart of the page's stock was built; "" is ignored.
    // The page points its chart at the file (DrawStockChart).
    void UpdateMinuteChart(const AnsiString& chart) override;
    // The quote row again; with withNews the company news too. Nothing
    // without a stock that resolves to a goods. Without withNews (a quote
    // push, day data, an asset change) the list's prices first, also
    // without a stock.
    void UpdateQuoteInfo(bool withNews) override;

    // ---- IStockPageChart ----
    // Whether the page's stock, chart kind and period are those.
    bool ShowsChart(uint32_t goodsId, int16_t type, int16_t period) const override;

    // ---- the page's own steps ----
    // Subscribes (with subscribe) and asks for the chart and the
    // recommendation of StockCode; nothing for an empty code.
    void RequestStockData(bool subscribe);
    // StockCode := code (also ""), then its requests and quote row.
    void SelectStock(const AnsiString& code, bool subscribe);

protected:
    void PageLoaded() override;
    void ExecuteCommand(const AnsiString& command) override;

private:
    void FirstSteps();
    // The model portfolio for the list: the store's positions at the
    // current prices, with their display codes.
    static AnsiString ListPositions();
    // The id of StockCode as the requests take it (atol).
    uint32_t GoodsId() const;
    void OpenCompanyNews(int32_t newsId);

    IPageServices& m_services;
};

// Points page's chart script at the chart file of state's stock, kind and
// period: SetCurrFlashType, then InitFlashData while state.SelectPending
// (which it clears), else RefreshFlashData; the data is null while the file
// is missing or the model has no trading date. The page reads the file
// itself. Main thread only.
void DrawStockChart(IPageForm& page, CPageControl& state);

// The stock page's form with its page loaded once (FormCreate).
std::unique_ptr<IPageForm> MakeStockPage(IPageServices& services);
