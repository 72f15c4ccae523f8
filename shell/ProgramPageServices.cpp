#include "shell/ProgramPageServices.h"

#include <utility>

#include "pages/CurveService.h"
#include "pages/PageSwitcher.h"
#include "pages/Zxginfo.h"
#include "platform/EventLoop.h"
#include "shell/Mainform.h"
#include "shell/PageController.h"

int TProgramPageServices::SendNewsTitleData(int newsClass, int offset, int count, int dateFilter)
{
    return m_main.KSSocket.SendNewsTitleData(newsClass, offset, count, dateFilter);
}

int TProgramPageServices::SendNewsData(int newsClass, int newsId)
{
    return m_main.KSSocket.SendNewsData(newsClass, newsId);
}

int TProgramPageServices::SendRecommendedData(const AnsiString& day)
{
    return m_main.KSSocket.SendRecommendedData(day);
}

int TProgramPageServices::SendStockRecommendedData(const AnsiString& code)
{
    return m_main.KSSocket.SendStockRecommendedData(code);
}

int TProgramPageServices::SendStockNewsData(int newsId, const AnsiString& code)
{
    return m_main.KSSocket.SendStockNewsData(newsId, code);
}

void TProgramPageServices::SubscribeQuotes(const AnsiString& extra) { m_main.Login().SubscribeQuotes(extra); }

void TProgramPageServices::RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period)
{
    m_main.Charts().RequestKLine(goodsId, type, start, period);
}

void TProgramPageServices::RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period)
{
    m_main.RequestDayKLine(goodsId, type, start, period);
}

int TProgramPageServices::UpdateFlashChart(IPageForm* page, CPageControl& state, const AnsiString& chart)
{
    return m_main.UpdateFlashChart(page, state, chart);
}

uint32_t TProgramPageServices::GetPreviousIndexDate() { return m_main.GetPreviousIndexDate(); }

int TProgramPageServices::LoadAssetCodeList(bool cleanStore) { return m_main.Login().LoadAssetCodeList(cleanStore); }

void TProgramPageServices::BuildBreakLineXml(std::function<void()> built)
{
    m_main.Charts().RequestBreakLineXml(TChartController::kCurveForAssetManager, std::move(built));
}

bool TProgramPageServices::SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>& prices)
{
    if (GetZxginfo() == nullptr)
        return false;
    m_main.Charts().CurveService().SaveHoldingPrices(prices);
    return true;
}

void TProgramPageServices::RefreshQuotePages(int kind)
{
    m_main.Charts().RefreshQuotePagesNow(kind);
}

void TProgramPageServices::OpenStockPage(const AnsiString& code, int listKind) { m_main.OpenStockPage(code, listKind); }

void TProgramPageServices::ShowAssetManager() { PageSwitcher.ShowAssetManager(false); }

void TProgramPageServices::PushHistory(int32_t pageId) { m_main.Pages().PushHistory(pageId); }

void TProgramPageServices::SetHomeVisible(bool visible)
{
    if (m_main.btnHome)
        m_main.btnHome->SetVisible(visible);
}

void TProgramPageServices::N_ServiceMailClick() { m_main.Menu().N_ServiceMailClick(nullptr); }

bool TProgramPageServices::StartProgram(const std::string& file, const std::vector<std::string>& args)
{
    return StartDetachedProgram(file, args);
}
