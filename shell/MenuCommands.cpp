/*
 * Builds the strings that the menu commands post, open or launch with, holding no state and
 * starting nothing itself; FeedbackBody escapes its text through FormEncode, while UserCenterBody
 * joins its fields exactly as given.
 */
#include "shell/MenuCommands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/HeaderTexts.h"

namespace {

bool InEditionRange(int edition) { return edition >= 0 && edition < static_cast<int>(g_ProductNumbers.size()); }

}  // namespace

std::string FormEncode(const std::string& gbk)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(gbk.size() * 3);
    for (const char ch : gbk) {
        // Made unsigned first: where char is signed, a GBK byte above 0x7F would be negative and c
        // >> 4 would index before kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // High four bits, then low: "&" is 0x26 and becomes "%26".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string UserCenterBody(int pid, const std::string& encryptedUser, const std::string& encryptedPassword)
{
    return "pid=" + std::to_string(pid) + "&user=" + encryptedUser + "&pwd=" + encryptedPassword;
}

std::string FeedbackBody(const AnsiString& userName) { return "user=" + FormEncode(userName.str()); }

std::string ServiceMailLink(int edition)
{
    const char* suffix = InEditionRange(edition) ? g_EditionSuffixes[static_cast<std::size_t>(edition)] : "";
    return std::string("mailto:") + kServiceMailbox + "?subject=岚枢" + suffix + "&body=";
}

std::vector<std::string> TradeToolConfigArgs() { return {g_TradeToolToken, "config"}; }
