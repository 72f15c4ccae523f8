/*
 * Turns the text that pages send, news links and page numbers, into values held to the 32-bit
 * range. ParseNewsCommand and TakeRequestedPage both read their numbers through ReadPageNumber, so
 * text without digits becomes 0 rather than an error. Only TakeRequestedPage shows anything to the
 * user; the other two keep no state.
 */
#include "pages/NewsCommand.h"

#include <climits>
#include <string>
#include <vector>

#include "foundation/TextFunctions.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Dialogs.h"

int32_t ReadPageNumber(std::string_view text)
{
    std::size_t i = 0;
    // The blanks C's isspace knows in the C locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // value is at most 2147483648 before this step, so ten times that plus a digit stays far
        // inside 64 bits however long the text is.
        value = value * 10 + (text[i] - '0');
        // Held once it leaves the range; further digits change nothing.
        if (value > static_cast<int64_t>(INT32_MAX) + 1) {
            // One past INT32_MAX, so that "-2147483648" still reads exactly; without the minus
            // sign it is cut to 2147483647 below.
            value = static_cast<int64_t>(INT32_MAX) + 1;
        }
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool ParseNewsCommand(const AnsiString& command, TNewsCommand* out)
{
    static constexpr std::string_view kPrefix = "$NEWS_";
    const std::string& text = command.str();
    if (text.size() < kPrefix.size())
        return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != kPrefix[i])
            return false;
    }
    // A null out asks only whether the command is a news link.
    if (out == nullptr)
        return true;
    const std::vector<std::string> pieces = SplitString(text.substr(kPrefix.size()), "_");
    out->newsClass = pieces.size() > 0 ? ReadPageNumber(pieces[0]) : 0;
    out->newsId = pieces.size() > 1 ? ReadPageNumber(pieces[1]) : 0;
    return true;
}

int32_t TakeRequestedPage(const AnsiString& value)
{
    MAIN_THREAD_ONLY();
    const int32_t n = ReadPageNumber(value.str());
    if (n > 0)
        return n;
    MessageBox(n == 0 ? "已到首页" : "已到末页", "提示信息", MB_OK | MB_ICONWARNING);
    return 0;
}
