/*
 * Checks the functions that turn a numeric goods id, a market number or a clock time into board
 * kinds, flags, units, texts and trading minutes. The larger tests are tables of inputs and wanted
 * results, run in a loop that prints the failing input. They share no state, so their order does
 * not matter. The time functions rest on one scale: minute index 0 is the first minute after the
 * open, the lunch break takes up no index, and a period slot is a run of such indexes named by its
 * last minute.
 */
#include "marketdata/GoodsId.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One input of ClassifyGoods with its two wanted outputs. The flags are compared as a whole mask,
// so an extra bit fails a case just as a missing one does.
struct ClassCase {
    uint32_t id;
    const char* name;
    uint8_t board;
    uint32_t flags;
};

// The unsigned 1 keeps a shift up to bit 31 well defined; n must stay within 0 to 31.
uint32_t Bit(int n) { return 1u << n; }

TEST(GoodsIdTest, ClassifiesBoardKindAndFlags)
{
    // The rows under "Name bits" show that the name adds a bit that depends on the board: a
    // leading N gives bit 9 on board 1, bit 20 on board 3 and nothing on board 13. ST counts with
    // or without the star, but the bare name "ST" sets no bit, so something has to follow it.
    const ClassCase cases[] = {
        {1399001, "ABC", 0, Bit(12)},
        {1000001, "ABC", 3, Bit(13)},
        {1002001, "ABC", 9, Bit(25)},
        {580001, "ABC", 12, Bit(26)},
        {600000, "ABC", 1, Bit(1)},
        {300, "ABC", 0, Bit(0) | Bit(30)},
        {900901, "ABC", 2, Bit(2)},
        {500001, "ABC", 5, Bit(3)},
        {10001, "ABC", 7, Bit(4)},
        {110001, "ABC", 7, Bit(5)},
        {201001, "ABC", 7, Bit(6)},
        {1030001, "ABC", 12, Bit(26)},
        {1100001, "ABC", 8, Bit(16)},
        {1110001, "ABC", 8, Bit(17)},
        {1150001, "ABC", 6, Bit(15)},
        {1200001, "ABC", 4, Bit(14)},
        {1300001, "ABC", 14, Bit(28)},
        {1400001, "ABC", 8, Bit(29)},
        {2001001, "ABC", 41, Bit(21)},
        {2004001, "ABC", 44, Bit(24)},
        {3000001, "ABC", 13, Bit(27)},
        {5000001, "ABC", 13, Bit(27)},
        {4000001, "ABC", 15, Bit(30)},
        // Name bits.
        {600001, "*STAB", 1, Bit(1) | Bit(7)},
        {600001, "STAB", 1, Bit(1) | Bit(7)},
        {600001, "NAB", 1, Bit(1) | Bit(9)},
        {600001, "ST", 1, Bit(1)},
        {1000002, "NAB", 3, Bit(13) | Bit(20)},
        {1000002, "*STX", 3, Bit(13) | Bit(18)},
        {3000002, "NAB", 13, Bit(27)},
    };
    for (const ClassCase& c : cases) {
        // Zero filling ends the name, as the longest one in the table has five characters and the
        // copy leaves out the terminator.
        char name[8] = {};
        std::memcpy(name, c.name, std::strlen(c.name));
        // No case wants 99, so a board that ClassifyGoods fails to write shows up as a mismatch.
        uint8_t board = 99;
        uint32_t flags = 0;
        ClassifyGoods(c.id, name, board, flags);
        EXPECT_EQ(board, c.board) << c.id << " " << c.name;
        EXPECT_EQ(flags, c.flags) << c.id << " " << c.name;
    }
}

TEST(GoodsIdTest, BlockCodesOutsideTheFamiliesKeepTheBoardKind)
{
    // Both outputs start with values that tell the outcomes apart: for this id the board must keep
    // its 42, while the flags must be cleared from 123 to 0. A caller therefore has to set the
    // board before the call.
    uint8_t board = 42;
    uint32_t flags = 123;
    ClassifyGoods(2009001, nullptr, board, flags);
    EXPECT_EQ(board, 42);
    EXPECT_EQ(flags, 0u);
}

TEST(GoodsIdTest, IdTestsAndUnits)
{
    struct Case {
        uint32_t id;
        bool index, warrant, threeDecimal, bond, futures;
        // A lot is the number of units in one hand. It is 100 for the stock, warrant and block
        // rows, but 1 for the index, bond and futures rows, where volume and hands are the same
        // number.
        uint16_t lot, priceDiv;
        // Futures trade 270 minutes a day against 240 in the other rows, which matches the last
        // indexes 269 and 239 in MinuteMaps.
        int wire, minutes;
    };
    const Case cases[] = {
        {600000, false, false, false, false, false, 100, 1000, 10, 240},
        {580001, false, true, true, false, false, 100, 1000, 1, 240},
        {1399001, true, false, false, false, false, 1, 1000, 1, 240},
        {5500001, true, false, true, false, false, 1, 1000, 1, 240},
        {10001, false, false, false, true, false, 1, 1000, 10, 240},
        {1110001, false, false, true, true, false, 1, 1000, 1, 240},
        {1030001, false, true, true, false, false, 100, 1000, 1, 240},
        {4000001, false, false, false, false, true, 1, 10, 1, 270},
        {2002001, false, false, false, false, false, 100, 1000, 1, 240},
        {5000001, false, false, true, false, false, 100, 1000, 1, 240},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsIndexID(c.id), c.index) << c.id;
        EXPECT_EQ(IsWarrantID(c.id), c.warrant) << c.id;
        EXPECT_EQ(IsThreeDecimalID(c.id), c.threeDecimal) << c.id;
        EXPECT_EQ(IsBondID(c.id), c.bond) << c.id;
        EXPECT_EQ(IsFuturesID(c.id), c.futures) << c.id;
        EXPECT_EQ(GetLotSize(c.id), c.lot) << c.id;
        EXPECT_EQ(GetPriceDivisor(c.id), c.priceDiv) << c.id;
        EXPECT_EQ(GetWirePriceFactor(c.id), c.wire) << c.id;
        EXPECT_EQ(GetMinutesPerDay(c.id), c.minutes) << c.id;
    }
    EXPECT_EQ(GetAmountDivisor(4000001), 1);
    EXPECT_EQ(GetAmountDivisor(600000), 1000);
    EXPECT_TRUE(IsHKMarket(3));
    EXPECT_TRUE(IsHKMarket(5));
    // Market 4 lies between the two Hong Kong numbers, so a plain range test from 3 to 5 would be
    // wrong.
    EXPECT_FALSE(IsHKMarket(4));
}

TEST(GoodsIdTest, VolumeToHandsRoundsHalfUp)
{
    // With a lot of 100, 149 is just below one and a half hands and gives 1, while 150 is exactly
    // on the half and gives 2. A bond has a lot of 1, so its 149 stays as it is.
    EXPECT_EQ(VolumeToHands(149, 600000), 1);
    EXPECT_EQ(VolumeToHands(150, 600000), 2);
    EXPECT_EQ(VolumeToHands(149, 10001), 149);
    EXPECT_EQ(HandsToVolume(3, 600000), 300);
    EXPECT_EQ(HandsToVolume(3, 4000001), 3);
}

TEST(GoodsIdTest, CodeAndNameTexts)
{
    // The literal is split because a hex escape takes in all hex digits that follow it; joined up,
    // "\xB8" would swallow the 0001.
    const char futuresName[] = "\xB9\xC9\xD6\xB8"
                               "0001";  // 股指0001 in GBK
    EXPECT_EQ(GetCodeText(4000001), "IF0001");
    // The stored name "xx" does not appear in the result: a futures name is built from the id,
    // like its code.
    EXPECT_EQ(GetNameText(4000001, "xx"), futuresName);
    EXPECT_EQ(GetCodeText(2002001), "BK2001");
    EXPECT_EQ(GetCodeText(5000001), "HK0001");
    EXPECT_EQ(GetCodeText(3000017), "HK0017");
    EXPECT_EQ(GetCodeText(1000001), "000001");
    EXPECT_EQ(GetCodeText(600000), "600000");
}

TEST(GoodsIdTest, ShortNameIsReadWithinItsEightBytes)
{
    // A name that fills all 8 bytes has no terminator; the bytes after it
    // belong to another field and must not show.
    struct Record {
        char name[8];
        char next[4];
    } rec;
    std::memcpy(rec.name, "ABCDEFGH", 8);
    std::memcpy(rec.next, "XYZ", 4);
    EXPECT_EQ(GetNameText(600000, rec.name), "ABCDEFGH");
    // Reading ends at the first zero byte, so the leftover C and D stay out of the text.
    char shortName[8] = {'A', 'B', 0, 'C', 'D', 0, 0, 0};
    EXPECT_EQ(GetNameText(600000, shortName), "AB");
    EXPECT_EQ(GetNameText(600000, nullptr), "");
}

TEST(GoodsIdTest, MinuteMaps)
{
    struct Case {
        int t;
        uint8_t market;
        int index;
    };
    // Times outside the sessions are pulled to a neighbouring minute: before the open to index 0,
    // in the lunch break to the last morning index, after the close to the last index. In market 3
    // the morning runs from 10:01 to 12:30, which is 150 minutes, so 14:31 gets index 150.
    const Case toIndex[] = {
        {900, 0, 0},
        {930, 0, 0},
        {931, 0, 0},
        {1130, 0, 119},
        {1200, 0, 119},
        {1300, 0, 119},
        {1301, 0, 120},
        {1500, 0, 239},
        {1501, 0, 239},
        {1001, 3, 0},
        {1230, 3, 149},
        {1431, 3, 150},
        {1600, 3, 239},
        {1700, 3, 239},
        {916, 4, 0},
        {917, 4, 1},
        {1130, 4, 134},
        {1301, 4, 135},
        {1515, 4, 269},
        {1530, 4, 269},
    };
    for (const Case& c : toIndex)
        EXPECT_EQ(MinuteIndexOfTime(c.t, c.market), c.index) << c.t << "@" << int(c.market);

    // In this table t is the wanted result and index the input. An index below 0 or past the end
    // gives the first or last minute of the day.
    const Case toTime[] = {
        {931, 0, 0},
        {931, 0, -1},
        {1130, 0, 119},
        {1301, 0, 120},
        {1500, 0, 239},
        {1500, 0, 300},
        {1001, 3, -1},
        {1001, 3, 0},
        {1230, 3, 149},
        {1431, 3, 150},
        {1600, 3, 239},
        {916, 4, 0},
        {1130, 4, 134},
        {1301, 4, 135},
        {1515, 4, 269},
        {1515, 4, 270},
    };
    for (const Case& c : toTime)
        EXPECT_EQ(TimeOfMinuteIndex(c.index, c.market), c.t) << c.index << "@" << int(c.market);
}

TEST(GoodsIdTest, NextTradingMinute)
{
    struct Case {
        // The hour has no leading zero, because C++ would read such a number as octal.
        int hhmmss;
        uint8_t market;
        int hhmm;
    };
    // A whole minute already counts as begun, so 9:30:00 gives 931, the same minute that 9:30:01
    // would fall in. The lunch break differs by market: 12:00:00 in market 0 stays at 1130, but
    // 12:30:00 in market 3 moves on to 1430.
    const Case cases[] = {
        {95959, 0, 1000},
        {120000, 0, 1130},
        {91000, 0, 930},
        {112959, 0, 1130},
        {130001, 0, 1301},
        {150100, 0, 1500},
        {93000, 0, 931},
        {95000, 3, 1000},
        {122900, 3, 1230},
        {123000, 3, 1430},
        {125900, 3, 1430},
        {155959, 3, 1600},
        {160100, 3, 1600},
        {91000, 4, 915},
        {91500, 4, 916},
        {121500, 4, 1130},
        {151400, 4, 1515},
        {152000, 4, 1515},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextTradingMinute(c.hhmmss, c.market), c.hhmm) << c.hhmmss;
}

TEST(GoodsIdTest, PeriodSlotEndsAtTheLastMinuteOfItsSlot)
{
    struct Case {
        // The last four digits are the time hhmm; the digits above them are the date and come back
        // unchanged. The row with plain 1300 has no date part.
        uint32_t t;
        int kind;
        uint8_t market;
        uint32_t end;
    };
    // Kinds 0 to 3 are slots of 5, 15, 30 and 60 minutes, counted in trading minutes and not on
    // the clock. In market 4, 13:01 has index 135, which falls in the 30-minute slot 120 to 149;
    // that slot began before lunch and ends at index 149, or 13:15.
    const Case cases[] = {
        {1203150931, 0, 0, 1203150935},
        {1203150935, 0, 0, 1203150935},
        {1203150936, 0, 0, 1203150940},
        {1203151130, 0, 0, 1203151130},
        {1203151301, 0, 0, 1203151305},
        {1203151500, 0, 0, 1203151500},
        {1203150925, 0, 0, 1203150935},
        {1203150931, 1, 0, 1203150945},
        {1203150946, 1, 0, 1203151000},
        {1203151001, 2, 0, 1203151030},
        {1203151300, 2, 0, 1203151130},
        {1203150931, 3, 0, 1203151030},
        {1203151031, 3, 0, 1203151130},
        {1203151301, 3, 0, 1203151400},
        {1203151001, 0, 3, 1203151005},
        {1203151431, 0, 3, 1203151435},
        {1203150916, 2, 4, 1203150945},
        {1203151301, 2, 4, 1203151315},
        {1300, 0, 0, 1130},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PeriodSlotEnd(c.t, c.kind, c.market), c.end) << c.t << " kind " << c.kind;
}

}  // namespace
