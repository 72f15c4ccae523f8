// Chart cache files: rows of both forms written by hand (the day-chart
// builder's 12-digit dates with six values, and the short six-piece rows),
// in the GBK and the UTF-16 file forms, for day-based and intraday periods.

#include <string>
#include <vector>

#include "Seeds.h"

namespace {

std::vector<uint8_t> Input(uint8_t choice, const std::string& file)
{
    std::vector<uint8_t> in = {choice};
    in.insert(in.end(), file.begin(), file.end());
    return in;
}

// The UTF-16LE form of an ASCII text, with its byte-order mark.
std::string Utf16(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    const std::string days = "<chart latestDate='20120314'>\r\n"
                             "\t<dataset LDATE='20120314' INUM='4'>\r\n"
                             "\t\t<set date='201203120000' value='10.5,10.8,10.2,10.6,12345600,130000000'/>\r\n"
                             "\t\t<set date='201203130000' value='10.6,11,10.5,10.9,1000,10900'/>\r\n"
                             "\t\t<set date='201203140000' value='11,11.2,10.8,11.1,2000,22200'/>\r\n"
                             "\t\t<set date='201203150000' value='11,11,11,11,100,1100'/>\r\n"
                             "\t</dataset>\r\n"
                             "</chart>\r\n";
    const std::string shortRows = "<chart><dataset>"
                                  "<set a='20120309' b='10.50' c='10.80' d='10.20' e='10.60' f='123456'/>"
                                  "<set a='20120312' b='10.6' c='10.9' d='10.4' e='10.7' f='1000' g='7'/>"
                                  "<set a='' b='1' c='1' d='1' e='1' f='1'/>"
                                  "</dataset></chart>";
    const std::string minutes = "<chart><dataset>"
                                "<set date='201203140935' value='10.5,10.6,10.4,10.55,10000,105500'/>"
                                "<set date='201203141130' value='10.55,10.7,10.5,10.6,20000,212000'/>"
                                "<set date='201203141305' value='10.6,10.6,10.5,10.5,5000,52500'/>"
                                "<set date='201203150935' value='10.5,10.5,10.5,10.5,1,1'/>"
                                "</dataset></chart>";
    out.Add("days-week-gbk", Input(2 << 1 | 0, days));
    out.Add("days-day-utf16", Input(1 << 1 | 0x20, Utf16(days)));
    out.Add("days-multi-index", Input(0 << 1 | 0x10, days));
    out.Add("short-rows-day", Input(1 << 1, shortRows));
    out.Add("minutes-5", Input(2 << 1 | 1, minutes));
    out.Add("minutes-60-utf16", Input(5 << 1 | 1, Utf16(minutes)));
    out.Add("empty", Input(1 << 1, ""));
}
