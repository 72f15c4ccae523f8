/*
 * Finds a form's row by exact, case-sensitive class name and tests a page command against a mask
 * of link kinds, one digit matcher serving every kind.
 */
#include "webforms/WebFormTable.h"

const TWebFormRow* FindWebForm(std::string_view formName)
{
    for (const TWebFormRow& row : kWebForms)
        if (formName == row.formName)
            return &row;
    return nullptr;
}

namespace {

// Whether text begins with prefix and, after it, holds one to nine digits,
// which end the text or come before the character stop.
bool DigitsAfter(std::string_view text, std::string_view prefix, char stop, std::string_view* rest)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    if (n == 0 || n > 9)
        return false;
    text.remove_prefix(n);
    // A stop of 0 means the digits must end the text; rest is then left unwritten.
    if (stop == 0)
        return text.empty();
    if (text.empty() || text.front() != stop)
        return false;
    *rest = text.substr(1);
    return true;
}

}  // namespace

bool IsServerLinkCommand(std::string_view command, unsigned links)
{
    std::string_view rest;
    // "$NEWS_3_125" leaves "125" in rest, which the second call, with no prefix, must consume
    // whole; "$NEWS_3_" fails there for want of a digit.
    if ((links & kLinkNews) != 0 && DigitsAfter(command, "$NEWS_", '_', &rest) && DigitsAfter(rest, "", 0, &rest))
        return true;
    if ((links & kLinkStock) != 0 && DigitsAfter(command, "$FUN_STOCKINFO", 0, &rest))
        return true;
    return (links & kLinkRecommended) != 0 && DigitsAfter(command, "$FUN_RECOMMENDED_STOCKINFO", 0, &rest);
}
