/*
 * Works out what is held, what may be deleted and what to subscribe to. ReadHeldBook turns the
 * book file into ids and a parsed flag, and CodesToPrune relies on that flag before it names any
 * code. SubscriptionCodes stands apart and merges code lists.
 */
#include "pages/HeldCodes.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "foundation/TextFunctions.h"
#include "libs/stockxmlkit/stockXml.h"
#include "pages/Zxginfo.h"
#include "platform/Files.h"

CHeldBook ReadHeldBook(const std::string& path)
{
    CHeldBook out;
    if (!FileExists(path))
        return out;
    CStockXml book;
    try {
        if (!book.LoadXML(path.c_str()))
            return out;
    } catch (const rapidxml::parse_error&) {
        return out;
    } catch (const std::runtime_error&) {
        // Gone between the check and the read, or not convertible.
        return out;
    }
    // An empty file parses, yet is no book.
    if (book.GetNode(CXml::Path{"chart"}) == nullptr)
        return out;
    out.parsed = true;
    for (const std::string& joined : book.GetDataSet("", true, "set")) {
        const std::vector<std::string> f = SplitString(joined, ",");
        if (f.size() != 6)
            continue;
        // The second field is the id: " 1000651 " gives 1000651, and a field without leading
        // digits gives 0.
        out.ids.push_back(static_cast<uint32_t>(std::atol(AnsiString(f[1]).Trim().c_str())));
    }
    return out;
}

std::vector<uint32_t> CodesToPrune(
    const CHeldBook& book, const std::vector<uint32_t>& stored, const std::vector<gplist>& trades)
{
    std::vector<uint32_t> out;
    // An unread book has no ids, so without this check every stored code lacking a sale would be
    // listed for deletion.
    if (!book.parsed)
        return out;
    const std::set<uint32_t> held(book.ids.begin(), book.ids.end());
    std::set<uint32_t> sold;
    for (const gplist& t : trades)
        if (t.mmlb == 1)
            sold.insert(static_cast<uint32_t>(std::atol(t.zqdm.c_str())));
    for (uint32_t id : stored)
        if (held.count(id) == 0 && sold.count(id) == 0)
            out.push_back(id);
    return out;
}

std::vector<AnsiString> SubscriptionCodes(const std::vector<AnsiString>& portfolio,
    const std::vector<AnsiString>& recommended, const std::vector<AnsiString>& held, const AnsiString& extra)
{
    // The set both sorts and removes duplicates, comparing the lists' codes exactly; only extra is
    // compared without regard to case.
    std::set<std::string> set;
    for (const auto* list : {&portfolio, &recommended, &held})
        for (const AnsiString& code : *list)
            set.insert(code.str());
    if (!extra.IsEmpty()) {
        const AnsiString wanted = extra.LowerCase();
        const bool present =
            std::any_of(set.begin(), set.end(), [&](const std::string& c) { return AnsiString(c).LowerCase() == wanted; });
        // Added in its own spelling; with "BK2001" already there, "bk2001" is left out.
        if (!present)
            set.insert(extra.str());
    }
    return std::vector<AnsiString>(set.begin(), set.end());
}
