/*
 * Each function passes its call to the matching hook in ContentPageHooks if one is set. Without a
 * hook the send functions return 0, and PageStartProgram starts the process itself.
 */
#include "pages/ContentPageHooks.h"

#include "platform/desktop/Processes.h"

TContentPageHooks ContentPageHooks;

int PageSendNewsTitleData(int newsClass, int offset, int count, int dateFilter)
{
    return ContentPageHooks.SendNewsTitleData ? ContentPageHooks.SendNewsTitleData(newsClass, offset, count, dateFilter)
                                              : 0;
}

int PageSendNewsData(int newsClass, int newsId)
{
    return ContentPageHooks.SendNewsData ? ContentPageHooks.SendNewsData(newsClass, newsId) : 0;
}

int PageSendRecommendedData(const AnsiString& day)
{
    return ContentPageHooks.SendRecommendedData ? ContentPageHooks.SendRecommendedData(day) : 0;
}

bool PageStartProgram(const std::string& file, const std::vector<std::string>& args)
{
    // A set hook decides alone: when it returns false, no start is tried here.
    if (ContentPageHooks.StartProgram)
        return ContentPageHooks.StartProgram(file, args);
    std::unique_ptr<TChildProcess> child = TChildProcess::Start(file, args, "", nullptr);
    if (!child)
        return false;
    child->Detach();
    return true;
}
