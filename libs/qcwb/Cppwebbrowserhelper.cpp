#include "libs/qcwb/Cppwebbrowserhelper.h"

#include "platform/EventLoop.h"
#include "platform/Files.h"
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
    return !gbkPath.empty() && GetPathKind(gbkPath) != PathKind::Missing;
}

// "scroll" is what older engines read; overflow is what the others do.
const char kBrowserStyleScript[] = "(function(){var b=document.body;if(!b)return;b.setAttribute('scroll','no');"
                                   "b.style.overflow='hidden';b.style.border='none';})();";

const char kQuietErrorsScript[] = "window.onerror=function(){return true;};";
