// The two table files as the tables save them: dividend events of a few
// goods (cash, bonus, transfer and rights issues) and fundamentals records.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Seeds.h"
#include "fuzz/FuzzFiles.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/Dividends.h"
#include "marketdata/Fundamentals.h"

namespace {

// Puts the table's kind, 0 for dividends and 1 for fundamentals, in front of the file's bytes. A
// file that cannot be opened yields the kind byte alone.
std::string Saved(char kind, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(1, kind);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    const std::string folder = fuzzfiles::Scratch().Path();
    std::filesystem::create_directories(folder + "L2Data");

    CFHSPAll events;
    events.SetVersion(20120215, 93000);
    // One e serves all three events, so a field keeps its value until set again: the second event
    // still has cash 1500000, and the third clears cash but carries the bonus and transfer shares
    // on.
    CFHSP e;
    e.goodsId = 600000;
    e.date = 20110620;
    e.cash = 1500000;
    events.Add(e);
    e.date = 20120610;
    e.bonusShares = 3000000;
    e.transferShares = 2000000;
    events.Add(e);
    e.goodsId = 1000001;
    e.date = 20100505;
    e.cash = 0;
    e.rightsRatio = 2000000;
    e.rightsPrice = 8500;
    e.extra1 = 7;
    events.Add(e);
    events.Save(folder);
    out.Add("dividends", Saved(0, folder + CFHSPAll::kFileName));

    CJBMAll records;
    records.SetVersion(20120215, 150000);
    for (uint32_t id : {600000u, 1000001u, 1399001u}) {
        CGoodsJBM r;
        r.goodsId = id;
        r.reportDate = 20111231;
        // The cast makes the whole product 64-bit. For 600000 the values run -12345, 24690, 37035,
        // -49380; 1000001 and 1399001 both have factor 2 and so share their values, differing in
        // goodsId and extra2.
        for (int i = 0; i < kJBMFieldCount; ++i)
            r.values[i] = MakePacked(int64_t(id % 1000 + 1) * (i + 1) * (i % 3 == 0 ? -1 : 1) * 12345);
        r.extra2 = id;
        records.Add(r);
    }
    records.Save(folder);
    out.Add("fundamentals", Saved(1, folder + CJBMAll::kFileName));
}
