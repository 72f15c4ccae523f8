/*
 * Pins down the rules of the string class: positions that start at 1, trimming, case mapping that
 * respects GBK characters, strict number parsing, and formatting and editing in place. Each test
 * builds its own strings and shares nothing with the others.
 */
#include "platform/AnsiString.h"

#include <gtest/gtest.h>
#include <stdexcept>

TEST(AnsiString, PositionsAreOneBasedAndClamped)
{
    const AnsiString s("abcdef");
    EXPECT_EQ(s.SubString(2, 3), "bcd");
    EXPECT_EQ(s.SubString(5, 100), "ef");
    // A start below 1 is moved to 1 with the count kept whole, hence two characters and not one.
    EXPECT_EQ(s.SubString(0, 2), "ab");
    EXPECT_EQ(s.SubString(7, 1), "");
    EXPECT_EQ(s.Pos("cd"), 3);
    EXPECT_EQ(s.Pos("x"), 0);
    EXPECT_EQ(s.Pos(""), 0);
    // The argument is a set of characters, not a substring; the last slash of a/b/c is its fourth
    // character.
    EXPECT_EQ(AnsiString("a/b/c").LastDelimiter("/\\"), 4);
    EXPECT_EQ(s[1], 'a');
}

TEST(AnsiString, TrimRemovesBlanksAndControls)
{
    EXPECT_EQ(AnsiString(" \t a b\r\n").Trim(), "a b");
    EXPECT_EQ(AnsiString("  x ").TrimLeft(), "x ");
    EXPECT_EQ(AnsiString("  x ").TrimRight(), "  x");
    EXPECT_EQ(AnsiString("   ").Trim(), "");
}

TEST(AnsiString, CaseMappingLeavesGbkTrailBytesAlone)
{
    // "中" is D6 D0; "阿" is B0 A2; a character whose trail byte is 'a' (0x61).
    const AnsiString mixed(std::string("ab\xB0\x61z"));
    // Mapping byte by byte would turn the trail byte 0x61 into 0x41 and so make a different
    // character.
    EXPECT_EQ(mixed.UpperCase().str(), std::string("AB\xB0\x61Z"));
    EXPECT_EQ(AnsiString("AbC").LowerCase(), "abc");
}

TEST(AnsiString, NumbersParseWholeTextOnly)
{
    struct Case {
        const char* text;
        int def;
        int expected;
    };
    // In the rows that parse, def differs from expected, so a fallback cannot pass for a parse.
    // 0x1F is 16 + 15 = 31; 99999999999 does not fit a 32-bit int and falls back.
    const Case cases[] = {
        {"42", -1, 42},
        {"-5", 0, -5},
        {"+7", 0, 7},
        {"0x1F", 0, 31},
        {"", 9, 9},
        {"12a", 9, 9},
        {" 1", 9, 9},
        {"99999999999", 9, 9},
        {"--5", 9, 9},
        {"+-5", 9, 9},
        {"0x-5", 9, 9},
        {"-0x-5", 9, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiString(c.text).ToIntDef(c.def), c.expected) << c.text;
    EXPECT_THROW(AnsiString("x").ToInt(), std::invalid_argument);
    EXPECT_DOUBLE_EQ(AnsiString("3.25").ToDouble(), 3.25);
    EXPECT_THROW(AnsiString("3,25").ToDouble(), std::invalid_argument);
    EXPECT_THROW(AnsiString("+-3.25").ToDouble(), std::invalid_argument);
}

TEST(AnsiString, FormatAndEditing)
{
    EXPECT_EQ(AnsiString::Format("%d|%s|%.2f", -3, "x", 1.5), "-3|x|1.50");
    AnsiString s("abc");
    s.cat_sprintf("%04d", 7);
    EXPECT_EQ(s, "abc0007");
    // From abc0007 the first step removes b and c, leaving a0007; the second puts XY before
    // position 1.
    s.Delete(2, 2).Insert("XY", 1);
    EXPECT_EQ(s, "XYa0007");
    EXPECT_EQ(IntToStr(-5), "-5");
    EXPECT_EQ(AnsiString(nullptr), "");
    EXPECT_EQ("a" + AnsiString("b") + 'c', "abc");
}
