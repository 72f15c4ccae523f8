/*
 * Checks how dividend and rights events are stored, turned into price factors, carried through a
 * holding, and written to and read from the dividend file. Small helpers build an event, lay out
 * expected bytes and fetch one cash figure through the file cache. The later tests pair the table
 * with the cache: the table's edition goes into each look-up, so the cache can tell a new version
 * even where the file's size and time look unchanged. In the worked figures, cash and share ratios
 * count in ten-millionths (1500000 is 0.15) and the rights price in thousandths (5000 is 5).
 */
#include "marketdata/Dividends.h"
#include "marketdata/HoldingCarry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "marketdata/tests/TestFiles.h"

namespace {

// Appends the low n bytes of v, least significant first, so Le(out, 1, 2) adds 01 00. Higher bytes
// are dropped silently, so n must be wide enough for the value.
void Le(std::vector<uint8_t>& out, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

CFHSP Event(uint32_t id, uint32_t date, int64_t cash = 0)
{
    CFHSP e;
    e.goodsId = id;
    e.date = date;
    e.cash = cash;
    return e;
}

TEST(DividendsTest, SameGoodsAndDateReplaces)
{
    CFHSPAll t;
    t.Add(Event(600000, 20120315, 100));
    t.Add(Event(600000, 20110610, 50));
    t.Add(Event(1000001, 20120315, 7));
    // Same goods and same date as the first event, so it takes that event's place: the count stays
    // 3 and the old cash of 100 is gone. The date alone is not the key, as 1000001 keeps its own
    // event of that day.
    t.Add(Event(600000, 20120315, 999));
    EXPECT_EQ(t.GetCount(), 3);
    EXPECT_EQ(t.GetGoodsCount(), 2);
    CSortArrayEx<CFHSP> events;
    ASSERT_TRUE(t.GetGoodsFHSP(600000, events));
    ASSERT_EQ(events.GetSize(), 2);
    EXPECT_EQ(events[0].date, 20110610u);  // out of order in, date order out
    EXPECT_EQ(events[1].cash, 999);
}

TEST(DividendsTest, GoodsWithoutEventsLeaveTheOutputAlone)
{
    CFHSPAll t;
    t.Add(Event(600000, 20120315));
    CSortArrayEx<CFHSP> events;
    // A marker event put in beforehand: a miss must neither clear the caller's array nor add to
    // it.
    events.Add(Event(1, 2));
    EXPECT_FALSE(t.GetGoodsFHSP(600001, events));
    ASSERT_EQ(events.GetSize(), 1);
    EXPECT_EQ(events[0].goodsId, 1u);
}

TEST(DividendsTest, AdjustmentFactors)
{
    // The rows follow one pair of formulas. Type 1 gives a = 1 + bonus + transfer + rights and b =
    // cash - rights * price; type 2 gives the inverse, 1 / a and -b / a. For rights of 0.3 at 5,
    // type 1 is 1.3 and -1.5, and type 2 is 1 / 1.3 and 1.5 / 1.3. Cash below zero counts as no
    // cash, and a rights price without a ratio has no effect.
    struct Case {
        const char* what;
        int64_t cash, bonus, transfer, rights;
        uint32_t rightsPrice;
        uint8_t type;
        double a, b;
    };
    const Case cases[] = {
        {"cash type 2", 1500000, 0, 0, 0, 0, 2, 1, -0.15},
        {"cash type 1", 1500000, 0, 0, 0, 0, 1, 1, 0.15},
        {"ten for ten", 0, 10000000, 0, 0, 0, 2, 0.5, 0},
        {"bonus and transfer", 0, 3000000, 2000000, 0, 0, 1, 1.5, 0},
        {"rights", 0, 0, 0, 3000000, 5000, 2, 1 / 1.3, 1.5 / 1.3},
        {"rights type 1", 0, 0, 0, 3000000, 5000, 1, 1.3, -1.5},
        {"negative cash is none", -1500000, 0, 0, 0, 0, 2, 1, 0},
        {"rights price without ratio", 0, 0, 0, 0, 5000, 2, 1, 0},
    };
    for (const Case& c : cases) {
        CFHSP e;
        e.cash = c.cash;
        e.bonusShares = c.bonus;
        e.transferShares = c.transfer;
        e.rightsRatio = c.rights;
        e.rightsPrice = c.rightsPrice;
        // No row expects -7, so an output that was not written shows up as a failure.
        double a = -7, b = -7;
        EXPECT_EQ(CalcFHSPFactor(e, c.type, a, b), 0) << c.what;
        EXPECT_NEAR(a, c.a, 1e-12) << c.what;
        EXPECT_NEAR(b, c.b, 1e-12) << c.what;
    }
    CFHSP e;
    e.cash = 1500000;
    // Types other than 1 and 2 are handed back as the return value, and both outputs keep what the
    // caller had in them.
    for (uint8_t type : {0, 3}) {
        double a = -7, b = -7;
        EXPECT_EQ(CalcFHSPFactor(e, type, a, b), type);
        EXPECT_EQ(a, -7);
        EXPECT_EQ(b, -7);
    }
}

TEST(DividendsTest, HoldingFactors)
{
    CFHSP e;
    e.cash = 2000000;
    e.bonusShares = 5000000;
    double a = 0, b = 0;
    // Type 0 reports -1 and still fills in the type 1 factors: 1 + 0.5 = 1.5 and cash 0.2. A
    // caller therefore cannot take a non-zero result to mean that the outputs are untouched,
    // unlike with CalcFHSPFactor.
    EXPECT_EQ(CalcFHSPHoldingFactor(e, 0, a, b), -1);
    EXPECT_NEAR(a, 1.5, 1e-12);
    EXPECT_NEAR(b, 0.2, 1e-12);
    EXPECT_EQ(CalcFHSPHoldingFactor(e, 1, a, b), 0);
    EXPECT_NEAR(a, 1.5, 1e-12);
    EXPECT_NEAR(b, 0.2, 1e-12);
    // Type 2 returns 2 rather than 0, yet writes the inverted share factor.
    EXPECT_EQ(CalcFHSPHoldingFactor(e, 2, a, b), 2);
    EXPECT_NEAR(a, 1 / 1.5, 1e-12);
}

// Worked by hand from the holding factors: a cash dividend keeps the share
// count and takes a tenth of itself as tax; bonus shares grow the count and
// are taxed a tenth of their face; a rights issue takes its price in.
TEST(DividendsTest, HoldingCarriedThroughEvents)
{
    struct Ev {
        uint32_t date;
        int64_t cash, bonus, transfer, rights;
        uint32_t rightsPrice;
    };
    // The sequential flag selects the price that allows for the tax, and the returned amount is
    // then 0. The rights flag decides whether rights issues are taken in at all.
    struct Case {
        const char* what;
        std::vector<Ev> events;
        double price, quantity;
        bool sequential, rights;
        double newPrice, newQuantity, amount;
    };
    // The carried window is open at the start and closed at the end: an event on 20120101 is left
    // out, one on 20121231 counts. For cash 0.15 on 1000 shares the plain price is 10 - 0.15 =
    // 9.85 and the sequential one 10 - 0.135 = 9.865; the gap of 0.015 times 1000 is the amount of
    // 15. The row with cash above the price works the same way: (0.1 - -0.4) * 100 = 50. The
    // passed-over factors are 1 + 1 - 2 = 0 and 1 + 1 - 3 = -1.
    const Case cases[] = {
        {"no event", {}, 10, 1000, false, false, 10, 1000, 0},
        {"events on the start date and after the end are not carried",
            {{20120101, 1500000, 0, 0, 0, 0}, {20130101, 1500000, 0, 0, 0, 0}}, 10, 1000, false, false, 10, 1000, 0},
        {"cash 0.15", {{20120315, 1500000, 0, 0, 0, 0}}, 10, 1000, false, false, 9.85, 1000, 15},
        {"cash 0.15, sequential", {{20120315, 1500000, 0, 0, 0, 0}}, 10, 1000, true, false, 9.865, 1000, 0},
        {"event on the end date", {{20121231, 1500000, 0, 0, 0, 0}}, 10, 1000, false, false, 9.85, 1000, 15},
        {"bonus 0.3", {{20120315, 0, 3000000, 0, 0, 0}}, 10, 1000, false, false, 10 / 1.3, 1300, 30},
        {"cash, then bonus", {{20120315, 1500000, 0, 0, 0, 0}, {20120601, 0, 3000000, 0, 0, 0}}, 10, 1000, false,
            false, 9.85 / 1.3, 1300, 45},
        {"rights 0.2 at 5 taken in", {{20120315, 0, 0, 0, 2000000, 5000}}, 10, 1000, false, true, 11 / 1.2, 1200, 0},
        {"rights left out", {{20120315, 0, 0, 0, 2000000, 5000}}, 10, 1000, false, false, 10, 1000, 0},
        {"a zero factor is passed over", {{20120315, 0, 10000000, -20000000, 0, 0}}, 10, 1000, false, false, 10, 1000,
            0},
        {"a negative factor is passed over", {{20120315, 1500000, 10000000, -30000000, 0, 0}}, 10, 1000, false, false,
            10, 1000, 0},
        // 0.1 - (0.5 - 0.05) is below the floor: the net price falls back to 0.1.
        {"cash above the price", {{20120315, 5000000, 0, 0, 0, 0}}, 0.1, 100, false, false, -0.4, 100, 50},
        {"cash above the price, sequential", {{20120315, 5000000, 0, 0, 0, 0}}, 0.1, 100, true, false, 0.1, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSortArrayEx<CFHSP> events;
        for (const Ev& v : c.events) {
            CFHSP e = Event(600000, v.date, v.cash);
            e.bonusShares = v.bonus;
            e.transferShares = v.transfer;
            e.rightsRatio = v.rights;
            e.rightsPrice = v.rightsPrice;
            events.Add(e);
        }
        // Start values that no row expects: the outputs must be written even when there is no
        // event to carry, as in the first row.
        double newPrice = -1, newQuantity = -1;
        const double amount = CarryHoldingThroughFHSP(
            events, 20120101, 20121231, c.price, c.quantity, c.sequential, c.rights, newPrice, newQuantity);
        EXPECT_NEAR(newPrice, c.newPrice, 1e-9);
        EXPECT_NEAR(newQuantity, c.newQuantity, 1e-9);
        EXPECT_NEAR(amount, c.amount, 1e-9);
    }
}

TEST(DividendsTest, FileBytes)
{
    L2DataFolder dir;
    CFHSPAll t;
    t.SetVersion(20120316, 153000);
    CFHSP e = Event(600000, 20120315, 1500000);
    e.bonusShares = 300000000;  // beyond the mantissa: packed with a loss
    e.rightsPrice = 5000;
    e.extra1 = 0xAABBCCDD;
    e.extra2 = 7;
    t.Add(e);
    ASSERT_TRUE(t.Save(dir.Path()));

    // The file is a 14 byte header (a two byte 1, then date, time and record count of four bytes
    // each) followed by 36 bytes per event, all least significant byte first.
    std::vector<uint8_t> expected;
    Le(expected, 1, 2);
    Le(expected, 20120316, 4);
    Le(expected, 153000, 4);
    Le(expected, 1, 4);
    Le(expected, 600000, 4);
    Le(expected, 20120315, 4);
    Le(expected, 1500000, 4);                 // cash, exponent 0
    // An exponent of 1 sits in the bits from 29 up and stands for a factor of 16. Since 18750000 *
    // 16 is exactly 300000000, this figure survives the round trip, and the whole event can be
    // compared for equality after loading.
    Le(expected, (1u << 29) | 18750000u, 4);  // 300000000 / 16
    Le(expected, 0, 4);
    Le(expected, 0, 4);
    Le(expected, 5000, 4);
    Le(expected, 0xAABBCCDD, 4);
    Le(expected, 7, 4);
    // Comparing the complete contents also catches a stray byte at the end or a field in another
    // order.
    EXPECT_EQ(ReadAll(dir.File(CFHSPAll::kFileName)), expected);

    CFHSPAll back;
    back.Load(dir.Path());
    EXPECT_EQ(back.GetDate(), 20120316u);
    EXPECT_EQ(back.GetTime(), 153000u);
    CSortArrayEx<CFHSP> events;
    ASSERT_TRUE(back.GetGoodsFHSP(600000, events));
    EXPECT_TRUE(events[0] == e);

    // Loading again replaces the same events: nothing doubles.
    back.Load(dir.Path());
    EXPECT_EQ(back.GetCount(), 1);
}

TEST(DividendsTest, ShortAndMissingFilesKeepWhatWasRead)
{
    L2DataFolder dir;
    CFHSPAll t;
    for (uint32_t i = 0; i < 4; ++i)
        t.Add(Event(600000 + i, 20120301 + i, i));
    ASSERT_TRUE(t.Save(dir.Path()));
    std::vector<uint8_t> bytes = ReadAll(dir.File(CFHSPAll::kFileName));
    // Offset 10 is the low byte of the record count, after 2 + 4 + 4 bytes of header. Taking five
    // bytes off the end leaves 31 of the last record's 36, so three whole events remain, and
    // neither the count nor the cut may spoil them.
    bytes[10] = 10;                             // the count promises ten records
    bytes.erase(bytes.end() - 5, bytes.end());  // and the fourth is cut short
    WriteAll(dir.File(CFHSPAll::kFileName), bytes);
    CFHSPAll back;
    back.Load(dir.Path());
    EXPECT_EQ(back.GetCount(), 3);

    CFHSPAll none;
    // Loading from a folder that does not exist simply leaves the table empty.
    none.Load(dir.Path() + "nowhere");
    EXPECT_EQ(none.GetCount(), 0);

    WriteAll(dir.File(CFHSPAll::kFileName), {1, 0, 0x10});
    // Three bytes cannot fill the header. Reload drops the three events held before it reads,
    // whereas Load merges into what is there, so nothing remains here.
    back.Reload(dir.Path());
    EXPECT_EQ(back.GetCount(), 0);
}

// The bytes of a dividend file holding one event of 600000 with that cash.
std::vector<uint8_t> OneEventFile(int64_t cash)
{
    // Records have a fixed width, so files made with different cash have the same size. The
    // rewrite at an unchanged size and time further down depends on that.
    L2DataFolder scratch;
    CFHSPAll t;
    t.Add(Event(600000, 20120315, cash));
    t.Save(scratch.Path());
    return ReadAll(scratch.File(CFHSPAll::kFileName));
}

int64_t CashInFile(const CFHSPFileCache& cache, uint64_t edition)
{
    CSortArrayEx<CFHSP> events;
    // Returns -1 when the file has no event for the goods, which cannot be mistaken for a figure
    // because the tests store only positive cash. The first event is touched only after a
    // successful look-up.
    return cache.GetGoodsFHSP(600000, edition, events) ? events[0].cash : -1;
}

// Look-ups of many goods read the file once; it is read again when it
// changes on disk, when it comes or goes, and when the program's own table
// changes or saves (its edition), also where the disk's stamp cannot tell.
TEST(DividendsTest, TheFileIsReadOncePerVersion)
{
    L2DataFolder dir;
    const std::string path = dir.File(CFHSPAll::kFileName);
    CFHSPFileCache cache(dir.Path());

    EXPECT_EQ(CashInFile(cache, 0), -1) << "no file";
    EXPECT_EQ(CashInFile(cache, 0), -1);
    // The read count runs through the test as 1 for the missing file, 2 when it comes, 3 for the
    // new edition, 4 for the other writer and 5 when it goes. Finding the file absent therefore
    // counts as a read too.
    EXPECT_EQ(cache.GetReadCount(), 1) << "a missing file is not looked for again while it stays missing";

    WriteAll(path, OneEventFile(100));
    EXPECT_EQ(CashInFile(cache, 0), 100) << "the file came";
    CSortArrayEx<CFHSP> events;
    for (uint32_t id = 600001; id < 600050; ++id)
        EXPECT_FALSE(cache.GetGoodsFHSP(id, 0, events));
    EXPECT_EQ(cache.GetReadCount(), 2) << "fifty look-ups, one read";

    // Rewritten in place at the same size, its time put back: only the
    // table's edition can tell.
    const auto written = std::filesystem::last_write_time(path);
    WriteAll(path, OneEventFile(200));
    std::filesystem::last_write_time(path, written);
    EXPECT_EQ(CashInFile(cache, 0), 100) << "the same stamp and edition are the version already read";
    EXPECT_EQ(CashInFile(cache, 1), 200) << "another edition of the program's table";
    EXPECT_EQ(cache.GetReadCount(), 3);

    // Two events make a larger file than one, so the size gives the change away while the edition
    // passed in stays at 1.
    CFHSPAll other;
    other.Add(Event(600000, 20120315, 300));
    other.Add(Event(600001, 20120315, 1));
    ASSERT_TRUE(other.Save(dir.Path()));
    EXPECT_EQ(CashInFile(cache, 1), 300) << "replaced by another writer";

    std::filesystem::remove(path);
    EXPECT_EQ(CashInFile(cache, 1), -1) << "the file went";
    EXPECT_EQ(cache.GetReadCount(), 5);
}

// Every change of the table's events and every save moves its edition.
TEST(DividendsTest, TheEditionMovesWithEachChangeAndSave)
{
    L2DataFolder dir;
    CFHSPAll t;
    uint64_t last = t.GetEdition();
    // Compares with the edition at the previous call and then moves the mark forward, so each
    // check covers only the steps since the one before it.
    const auto moved = [&] {
        const uint64_t now = t.GetEdition();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    t.Add(Event(600000, 20120315, 1));
    EXPECT_TRUE(moved()) << "an event added";
    t.Add(Event(600000, 20120315, 2));
    EXPECT_TRUE(moved()) << "an event replaced";
    ASSERT_TRUE(t.Save(dir.Path()));
    EXPECT_TRUE(moved()) << "saved";
    // The events read back equal those just saved, and the edition still has to move: it counts
    // operations, not differences in content.
    t.Reload(dir.Path());
    EXPECT_TRUE(moved()) << "reloaded";
    CSortArrayEx<CFHSP> events;
    t.GetGoodsFHSP(600000, events);
    t.GetCount();
    EXPECT_FALSE(moved()) << "reading leaves it";
}

// A reader of the file beside a thread that changes and saves the program's
// table sees whole versions only, and once the saves end, the last one.
TEST(DividendsTest, LookUpsBesideTheTablesSavesEndOnTheLastSave)
{
    L2DataFolder dir;
    CFHSPAll table;
    CFHSPFileCache cache(dir.Path());
    constexpr int kSaves = 50;
    std::thread saver([&] {
        for (int i = 1; i <= kSaves; ++i) {
            // The same goods and date each time, so the table and each saved file hold a single
            // event whose cash names the save it came from.
            table.Add(Event(600000, 20120315, i));
            table.Save(dir.Path());
        }
    });
    for (int i = 0; i < 4 * kSaves; ++i) {
        const int64_t cash = CashInFile(cache, table.GetEdition());
        // -1 is allowed because the first look-ups may come before the first save. A figure
        // outside 1 to 50 would mean that a half-written file was read.
        EXPECT_TRUE(cash == -1 || (cash >= 1 && cash <= kSaves)) << cash;
    }
    // The last look-up must follow the join: only then is the edition final, and a cache still
    // holding an earlier version would answer less than 50.
    saver.join();
    EXPECT_EQ(CashInFile(cache, table.GetEdition()), kSaves);
}

}  // namespace
