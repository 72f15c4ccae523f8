// Texts a script call carries: an article with unassigned pairs, names with
// a 0x5C trail byte, quotes and breaks, a cut lead byte, and UTF-8.

#include "Seeds.h"

void MakeSeeds(SeedWriter& out)
{
    out.Add("article", "贵州茅台\xFE\x50发布公告\r\n\"年报\"</p>\xA8\xBF");
    out.Add("backslash-trail", "禱淺'\xFE\x5C'\xA1\x40\\");
    out.Add("cut-lead", "股票\xD6");
    out.Add("stray-bytes", "\x80\xFF\x81'<\\/script>");
    out.Add("utf8", "\xE2\x80\xA8\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\x80");
}
