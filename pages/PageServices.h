#pragma once
// IPageServices: everything a page form asks of the program, in one place.
// Each page form receives it when it is made (its constructor, or the
// factory the page registers with the page switcher) and keeps it for its
// life; no page reaches the program any other way.
//
// Who answers: the program, through the main window's one implementation
// (shell/ProgramPageServices.h), which the window owns and which outlives
// every page form it hands out. Each group below names the link or part of
// the program that answers it there. Tests hand a page a fake of their own.
//
// Replies: a data-centre request is answered later, when its reply has been
// stored. The reply reaches the page that shows it through the page
// switcher's reply table (pages/ReplyRoutes.h), as the page's IPageForm
// reaction; a chart request's reply reaches the stock page as its
// UpdateMinuteChart.
//
// Main thread only, every call. A call may handle pending messages (a link
// that is not ready, a page switch): a page reads its own state afresh after
// it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/KSRecords.h"  // CLSSYChartData::ChartData
#include "platform/AnsiString.h"

class IPageServices {
public:
    virtual ~IPageServices() = default;

    // ---- the data centre: the program's data-centre link (CKSSocket). Each
    // answers 1 when the request was queued, 0 when it was not sent (the link
    // is not logged in). ----
    // 3101: count titles of newsClass from offset (dateFilter yyyymmdd, 0 none).
    virtual int SendNewsTitleData(int newsClass, int offset, int count, int dateFilter) = 0;
    // 3102: the article of (newsClass, newsId).
    virtual int SendNewsData(int newsClass, int newsId) = 0;
    // 3105: the day recommendations of day (yyyymmdd).
    virtual int SendRecommendedData(const AnsiString& day) = 0;
    // 3108: the recommendation of one stock.
    virtual int SendStockRecommendedData(const AnsiString& code) = 0;
    // 3104: the company news item newsId of code.
    virtual int SendStockNewsData(int newsId, const AnsiString& code) = 0;

    // ---- the quote link: the main window's quote subscription and chart
    // requests over the program's quote link (CTMSocket) ----
    // The subscription of the portfolio's, the recommendations' and the held
    // codes, with extra added when not empty.
    virtual void SubscribeQuotes(const AnsiString& extra) = 0;
    // The current chart request replaced (minute and intraday charts).
    virtual void RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period) = 0;
    // The pending multi-day requests equal to (goodsId, type, period) asked
    // for from start; the page registers the request with the model first.
    virtual void RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period) = 0;

    // ---- the model and the books: the main window's index day list, held
    // codes, return curve and quote-bearing pages ----
    // The date (yyyymmdd) of the second-to-last point of the index's day
    // list; 0 while it holds fewer than three points.
    virtual uint32_t GetPreviousIndexDate() = 0;
    // Reloads the held codes from the asset book (cleanStore: the trade store
    // cleaned up too); the rows read.
    virtual int LoadAssetCodeList(bool cleanStore) = 0;
    // Has the return-curve file data/breakline.xml rewritten from the books;
    // built runs on the main thread once it is written, at once from inside
    // the call or later. A build that fails runs nothing.
    virtual void BuildBreakLineXml(std::function<void()> built) = 0;
    // The pages showing quotes take the newest prices (4: an asset change).
    virtual void RefreshQuotePages(int kind) = 0;
    // Has the held stocks' prices of the day {goods id, yyyymmdd, price}
    // stored in the program's trade store, in their order, away from the main
    // thread and before any curve build asked for later. false: the program
    // has no worker for them (or no store), and the caller stores them itself.
    virtual bool SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>& prices) = 0;

    // ---- the page switcher and the history: the main window's page
    // buttons ----
    // The stock page for code (list kind 0 the portfolio, 1 the
    // recommendations), with its chart.
    virtual void OpenStockPage(const AnsiString& code, int listKind) = 0;
    // The personal asset manager in the content area.
    virtual void ShowAssetManager() = 0;
    virtual void PushHistory(int32_t pageId) = 0;
    virtual void SetHomeVisible(bool visible) = 0;

    // ---- the main window's menu ----
    // The "服务信箱" command.
    virtual void N_ServiceMailClick() = 0;

    // ---- outside programs: the platform's processes ----
    // Starts file (a path, or a bare name looked up along PATH) with args and
    // lets it run on its own; false when it cannot be started.
    virtual bool StartProgram(const std::string& file, const std::vector<std::string>& args) = 0;
};

// The services of a program whose links are not up and whose window is not
// there: no request is sent (0), no index day, nothing is switched, a curve
// build is done at once and an outside program is started for real. What a
// page made without the program gets.
class TIdlePageServices : public IPageServices {
public:
    int SendNewsTitleData(int, int, int, int) override { return 0; }
    int SendNewsData(int, int) override { return 0; }
    int SendRecommendedData(const AnsiString&) override { return 0; }
    int SendStockRecommendedData(const AnsiString&) override { return 0; }
    int SendStockNewsData(int, const AnsiString&) override { return 0; }
    void SubscribeQuotes(const AnsiString&) override { }
    void RequestKLine(uint32_t, uint16_t, int, int16_t) override { }
    void RequestDayKLine(uint32_t, uint16_t, int, uint16_t) override { }
    uint32_t GetPreviousIndexDate() override { return 0; }
    int LoadAssetCodeList(bool) override { return 0; }
    void BuildBreakLineXml(std::function<void()> built) override
    {
        if (built)
            built();
    }
    void RefreshQuotePages(int) override { }
    bool SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>&) override { return false; }
    void OpenStockPage(const AnsiString&, int) override { }
    void ShowAssetManager() override { }
    void PushHistory(int32_t) override { }
    void SetHomeVisible(bool) override { }
    void N_ServiceMailClick() override { }
    bool StartProgram(const std::string& file, const std::vector<std::string>& args) override;
};

// One shared idle instance (it holds no state). Any thread may take it; its
// calls are main thread only like every page's.
IPageServices& IdlePageServices();

// Starts file with args as its own process, detached; false when it cannot
// be started. The program's StartProgram.
bool StartDetachedProgram(const std::string& file, const std::vector<std::string>& args);
