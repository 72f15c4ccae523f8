/*
 * Gives the helpers the view they may act on, tells whether a GBK path names an existing page, and
 * holds the two fixed scripts they run in pages.
 */
#include "libs/qcwb/Cppwebbrowserhelper.h"

#include <filesystem>
#include <system_error>

#include "platform/EventLoop.h"
#include "platform/TextCodec.h"
#include "platform/desktop/WebBrowser.h"

TWebView* DocumentView(TCppWebBrowser* browser)
{
    MAIN_THREAD_ONLY();
    if (browser == nullptr || browser->Document() == nullptr)
        return nullptr;
    return &browser->View();
}

bool PageFileExists(const std::string& gbkPath)
{
    MAIN_THREAD_ONLY();
    if (gbkPath.empty())
        return false;
    std::string utf8;
    try {
        utf8 = GbkToUtf8(gbkPath);
    } catch (const TextConversionError&) {
        return false;
    }
    // With an error_code, a lookup that fails, for instance in an unreadable folder, gives false
    // instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(utf8, ec);
}

// "scroll" is what older engines read; overflow is what the others do.
const char kBrowserStyleScript[] = "(function(){var b=document.body;if(!b)return;b.setAttribute('scroll','no');"
                                   "b.style.overflow='hidden';b.style.border='none';})();";

const char kQuietErrorsScript[] = "window.onerror=function(){return true;};";
