#pragma once
// TProgramPageServices: the program's answer to what its pages ask
// (IPageServices). Each call goes to the part of the main window that owns
// it (TProgramPageParts): the data-centre requests to the data-centre link,
// the subscription and the held codes to the login, the chart requests, the
// index day, the curve and the stock page to the charts, the history to the
// page buttons, the home button's visibility to the button itself, the
// asset manager to the page switcher, and the service mail and outside
// programs to the platform.
//
// Owner: the main window (TfrmMain::PageServices), which makes it before its
// pages and destroys it after them. Main thread only.

#include "pages/PageServices.h"

class CKSSocket;
class TChartController;
class TExButton;
class TLoginController;
class TPageController;

// The parts of the main window the page services go to; each outlives the
// services.
struct TProgramPageParts {
    CKSSocket& DataCentreLink;
    TLoginController& Login;
    TChartController& Charts;
    TPageController& Pages;
    TExButton& HomeButton;
};

class TProgramPageServices final : public IPageServices {
public:
    explicit TProgramPageServices(TProgramPageParts parts) : m_parts(parts) { }

    int SendNewsTitleData(int newsClass, int offset, int count, int dateFilter) override;
    int SendNewsData(int newsClass, int newsId) override;
    int SendRecommendedData(const AnsiString& day) override;
    int SendStockRecommendedData(const AnsiString& code) override;
    int SendStockNewsData(int newsId, const AnsiString& code) override;
    void SubscribeQuotes(const AnsiString& extra) override;
    void RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period) override;
    void RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period) override;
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
    TProgramPageParts m_parts;
};
