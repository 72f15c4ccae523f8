// The asset manager's hooks to the main window, set in one place so that the
// program and its end-to-end test run the same calls.

#include <functional>
#include <utility>

#include "pages/AssetManageDialog.h"
#include "platform/EventLoop.h"
#include "shell/Mainform.h"

void TfrmMain::WireAssetManagerHooks()
{
    MAIN_THREAD_ONLY();
    AssetManagerHooks.LoadAssetCodeList = [this](bool cleanStore) { return LoadAssetCodeList(cleanStore); };
    AssetManagerHooks.RefreshQuotePages = [this](int kind) {
        if (RefreshQuotePages)
            RefreshQuotePages(kind);
    };
    AssetManagerHooks.SubscribeQuotes = [this](const AnsiString& extra) { SubscribeQuotes(extra); };
    AssetManagerHooks.BuildBreakLineXml = [this](std::function<void()> built) {
        RequestBreakLineXml(kCurveForAssetManager, std::move(built));
    };
    AssetManagerHooks.RequestDayKLine = [this](uint32_t goodsId, int16_t type, int32_t start, int16_t period) {
        RequestDayKLine(goodsId, static_cast<uint16_t>(type), start, static_cast<uint16_t>(period));
    };
}
