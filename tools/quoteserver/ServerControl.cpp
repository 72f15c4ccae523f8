#include "tools/quoteserver/ServerControl.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <string>

#include "tools/quoteserver/QuoteServer.h"

void RunControlCommands(std::istream& in, std::ostream& out, CQuoteServer& server)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb))
            continue;
        if (verb != "kick") {
            out << "error unknown command " << verb << std::endl;
            continue;
        }
        int flag = 1;
        std::string extra;
        if (!words.eof() && !(words >> flag)) {
            out << "error kick takes a number" << std::endl;
            continue;
        }
        if (flag < 0 || flag > 255 || (words >> extra)) {
            out << "error kick takes one flag of 0 to 255" << std::endl;
            continue;
        }
        server.KickAll(static_cast<uint8_t>(flag));
        out << "ok kick " << flag << std::endl;
    }
}
