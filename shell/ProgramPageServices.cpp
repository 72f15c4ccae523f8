/*
 * Passes the pages' requests on to the program's parts: news and recommendations to the
 * data-centre link, quote subscriptions and asset codes to the login part, K-lines and curves to
 * the charts, history to the page controller. Most methods are plain forwards that return the
 * part's own result, so the rules of a request live in the part that takes it. The parts come from
 * m_parts, while the page switcher and KSVar are reached as globals.
 */
#include "shell/ProgramPageServices.h"

#include <utility>

#include "links/CKSSocket.h"
#include "links/Ksvar.h"
#include "pages/CurveService.h"
#include "pages/PageSwitcher.h"
#include "pages/Zxginfo.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Processes.h"
#include "shell/ChartController.h"
#include "shell/LoginController.h"
#include "shell/MenuCommands.h"
#include "shell/PageController.h"
#include "webforms/Exbutton.h"

int TProgramPageServices::SendNewsTitleData(int newsClass, int offset, int count, int dateFilter)
{
    return m_parts.DataCentreLink.SendNewsTitleData(newsClass, offset, count, dateFilter);
}

int TProgramPageServices::SendNewsData(int newsClass, int newsId)
{
    return m_parts.DataCentreLink.SendNewsData(newsClass, newsId);
}

int TProgramPageServices::SendRecommendedData(const AnsiString& day)
{
    return m_parts.DataCentreLink.SendRecommendedData(day);
}

int TProgramPageServices::SendStockRecommendedData(const AnsiString& code)
{
    return m_parts.DataCentreLink.SendStockRecommendedData(code);
}

int TProgramPageServices::SendStockNewsData(int newsId, const AnsiString& code)
{
    return m_parts.DataCentreLink.SendStockNewsData(newsId, code);
}

void TProgramPageServices::SubscribeQuotes(const AnsiString& extra) { m_parts.Login.SubscribeQuotes(extra); }

void TProgramPageServices::RequestKLine(uint32_t goodsId, uint16_t type, int start, int16_t period)
{
    m_parts.Charts.RequestKLine(goodsId, type, start, period);
}

void TProgramPageServices::RequestDayKLine(uint32_t goodsId, uint16_t type, int start, uint16_t period)
{
    m_parts.Charts.RequestDayKLine(goodsId, type, start, period);
}

uint32_t TProgramPageServices::GetPreviousIndexDate() { return m_parts.Charts.GetPreviousIndexDate(); }

int TProgramPageServices::LoadAssetCodeList(bool cleanStore) { return m_parts.Login.LoadAssetCodeList(cleanStore); }

void TProgramPageServices::BuildBreakLineXml(std::function<void()> built)
{
    // The callback is handed on, not run here; the first argument marks the asset manager as the
    // requester.
    m_parts.Charts.RequestBreakLineXml(TChartController::kCurveForAssetManager, std::move(built));
}

bool TProgramPageServices::SaveHoldingPrices(const std::vector<CLSSYChartData::ChartData>& prices)
{
    // False means there was no Zxginfo object and nothing was passed on; true says only that the
    // save call was made.
    if (GetZxginfo() == nullptr)
        return false;
    m_parts.Charts.CurveService().SaveHoldingPrices(prices);
    return true;
}

void TProgramPageServices::RefreshQuotePages(int kind)
{
    m_parts.Charts.RefreshQuotePagesNow(kind);
}

void TProgramPageServices::OpenStockPage(const AnsiString& code, int listKind) { m_parts.Charts.OpenStockPage(code, listKind); }

// Goes straight to the switcher, so no history entry is pushed here, unlike a recorded
// TPageController::ShowPage.
void TProgramPageServices::ShowAssetManager() { PageSwitcher.ShowAssetManager(false); }

// Records the id without switching pages. It is stored as text, 5 as "5", which PrevClick and
// NextClick parse back.
void TProgramPageServices::PushHistory(int32_t pageId) { m_parts.Pages.PushHistory(pageId); }

void TProgramPageServices::SetHomeVisible(bool visible)
{
    m_parts.HomeButton.SetVisible(visible);
}

void TProgramPageServices::N_ServiceMailClick()
{
    MAIN_THREAD_ONLY();
    ShellOpen(ServiceMailLink(KSVar.m_nEdition.load()), "");
}

bool TProgramPageServices::StartProgram(const std::string& file, const std::vector<std::string>& args)
{
    return StartDetachedProgram(file, args);
}
