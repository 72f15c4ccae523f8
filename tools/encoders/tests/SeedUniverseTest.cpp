// The Latin short names of the seeded goods, which the quote server sends
// beside the GBK names and the stock page shows under the name: the
// initials of the syllables, Latin letters and digits kept, and no
// character of any name without its initial.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tools/encoders/SeedUniverse.h"

TEST(SeedUniverseLatinNames, AreTheSyllablesInitialsOfEveryCharacter)
{
    const CSeedUniverse universe(1, 5000);
    const struct {
        uint32_t id;
        const char* latin;
    } known[] = {
        {600000, "PFYH"},
        {1000651, "GLDQ"},
        {1002594, "BYD"},
        {601318, "ZGPA"},
        {1000002, "WKA"},
        {1, "SZZS"},
        {300, "HS300"},
        {510050, "50ETF"},
        {10107, "GZ0107"},
        {580026, "JTCWB1"},
        {3000700, "TXKG"},
        {4000001, "IF0001"},
    };
    for (const auto& k : known) {
        const CSeedGoods* g = universe.Find(k.id);
        ASSERT_NE(g, nullptr) << k.id;
        EXPECT_EQ(g->latin, k.latin) << k.id;
    }
    // Every goods, core and drawn: one letter per GBK character, the
    // single-byte ones upper-cased.
    for (const CSeedGoods& g : universe.Goods()) {
        std::size_t characters = 0;
        for (std::size_t i = 0; i < g.name.size(); ++i, ++characters)
            if (static_cast<unsigned char>(g.name[i]) >= 0x80)
                ++i;
        EXPECT_EQ(g.latin.size(), characters) << g.id << " " << g.latin;
        for (char c : g.latin)
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << g.id << " " << g.latin;
    }
}
