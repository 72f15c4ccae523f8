#pragma once
// TProgramPageServices: the program's answer to what its pages ask
// (IPageServices). Each call goes to the part of the main window that owns
// it: the data-centre requests to the window's CKSSocket, the subscription
// and chart requests to its chart requests over the quote link, the index day,
// the held codes and the curve to its model side, the stock page, the asset
// manager, the history and the home button to its page buttons, the service
// mail to its menu, and outside programs to the platform.
//
// Owner: the main window (TfrmMain::PageServices), which makes it before its
// pages and destroys it after them. Main thread only.

#include "pages/PageServices.h"

class TfrmMain;

class TProgramPageServices final : public IPageServices {
public:
    // main must outlive the object.
    explicit TProgramPageServices(TfrmMain& main) : m_main(main) { }

    int SendNewsTitleData(int newsClass, int offset, int count, int dateFilter) override;
    int SendNewsData(int newsClass, int newsId) override;
    int SendRecommendedData(const AnsiString& day) override;
    int SendStockRecommendedData(const AnsiString& code) override;
    int SendStockNewsData(int newsId, const AnsiString& code) override;
    void SubscribeQuotes(const AnsiString& extra) override;
    void RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period) override;
    void RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period) override;
    int UpdateFlashChart(IPageForm* page, CPageControl& state, const AnsiString& chart) override;
    uint32_t GetPreviousIndexDate() override;
    int LoadAssetCodeList(bool cleanStore) override;
    void BuildBreakLineXml(std::function<void()> built) override;
    // Nothing until the window's quote refresh is wired.
    void RefreshQuotePages(int kind) override;
    // To the chart controller's curve service, which saves into the
    // program's store; false when there is no store.
    bool SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>& prices) override;
    void OpenStockPage(const AnsiString& code, int listKind) override;
    void ShowAssetManager() override;
    void PushHistory(int32_t pageId) override;
    void SetHomeVisible(bool visible) override;
    void N_ServiceMailClick() override;
    bool StartProgram(const std::string& file, const std::vector<std::string>& args) override;

private:
    TfrmMain& m_main;
};
