/*
 * Replacing and splitting walk the text once with find and copy the stretches between hits; the
 * append after each loop adds what follows the last hit.
 */
#include "foundation/TextFunctions.h"

std::string ReplaceString(const std::string& text, const std::string& from, const std::string& to)
{
    // An empty pattern matches at start without moving it, so the loop would never end.
    if (from.empty())
        return text;
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size()) {
        result.append(text, start, hit - start);
        result.append(to);
    }
    result.append(text, start, std::string::npos);
    return result;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& separator)
{
    if (separator.empty())
        return {text};
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "a," start ends at 2, the text's length, where find still gives npos.
    for (std::size_t hit; (hit = text.find(separator, start)) != std::string::npos; start = hit + separator.size())
        parts.emplace_back(text, start, hit - start);
    parts.emplace_back(text, start, std::string::npos);
    return parts;
}

AnsiString IntToAnsiString(int n) { return AnsiString::FromInt(n); }
