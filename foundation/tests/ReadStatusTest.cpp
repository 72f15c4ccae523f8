/*
 * Checks how ReadGuarded turns an int thrown inside a read into a CReadStatus, and how ReadOr
 * swaps one for a fallback value, while an exception of another type passes through to the caller.
 */
#include "foundation/ReadStatus.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "foundation/CBuffer.h"

namespace {

TEST(ReadStatus, AShortBufferStopsTheReadAndKeepsWhatCameBefore)
{
    CBuffer b;
    b.readMode = 1;
    b.WriteWord(7);
    b.WriteByte(1);
    uint16_t first = 0;
    uint32_t second = 0;
    const CReadStatus r = ReadGuarded([&] {
        first = b.ReadWord();
        // Three bytes were written and ReadWord took two, so this four-byte read throws before the
        // assignment and second keeps its 0.
        second = b.ReadDWord();  // one byte left
    });
    EXPECT_FALSE(r.Whole());
    EXPECT_EQ(r.Code(), -1);
    EXPECT_TRUE(r.CutShort());
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(b.GetDataSize(), 1u) << "the failed read took nothing";
}

TEST(ReadStatus, CodesAreReportedAndNothingElseIsCaught)
{
    struct Case {
        int thrown;
        int code;
        bool cutShort;
    } cases[] = {
        {-1, -1, true},   // a buffer ran out
        {-2, -2, true},   // the bit stream's data ended
        {-3, -3, false},  // a code no table knows
        {0, -1, true},    // never taken for whole
    };
    for (const Case& c : cases) {
        const CReadStatus r = ReadGuarded([&] { throw c.thrown; });
        EXPECT_FALSE(r.Whole()) << c.thrown;
        EXPECT_EQ(r.Code(), c.code) << c.thrown;
        EXPECT_EQ(r.CutShort(), c.cutShort) << c.thrown;
    }
    EXPECT_TRUE(ReadGuarded([] {}).Whole());
    EXPECT_THROW(ReadGuarded([] { throw std::runtime_error("not a read"); }), std::runtime_error);
    EXPECT_EQ(ReadOr(-2, [] { return 5; }), 5);
    // A negative result that is returned, not thrown, comes back unchanged; the fallback -2
    // replaces only a thrown code, as with -3 below.
    EXPECT_EQ(ReadOr(-2, [] { return -5; }), -5);
    EXPECT_EQ(ReadOr(-2, []() -> int { throw -3; }), -2);
}

}  // namespace
