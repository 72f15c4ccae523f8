/*
 * Adds the word kick to the shared line-command loop; the parsed flag goes to KickAll and the
 * returned text answers the line.
 */
#include "tools/quoteserver/ServerControl.h"

#include <sstream>
#include <string>

#include "tools/quoteserver/QuoteServer.h"
#include "tools/webserver/LoopbackServer.h"

namespace {

// "kick" with the rest of its line: nothing, or one flag.
std::string Kick(CQuoteServer& server, const std::string& rest)
{
    std::istringstream words(rest);
    int flag = 1;
    std::string extra;
    // A bare kick skips the parse and keeps flag 1.
    if (!rest.empty() && !(words >> flag))
        return "error kick takes a number";
    // Checked before the narrowing to uint8_t, which would turn 256 into 0.
    if (flag < 0 || flag > 255 || (words >> extra))
        return "error kick takes one flag of 0 to 255";
    server.KickAll(static_cast<uint8_t>(flag));
    return "ok kick " + std::to_string(flag);
}

}  // namespace

void RunControlCommands(std::istream& in, std::ostream& out, CQuoteServer& server)
{
    RunServerCommands(in, out, {{"kick", [&server](const std::string& rest) { return Kick(server, rest); }}});
}
