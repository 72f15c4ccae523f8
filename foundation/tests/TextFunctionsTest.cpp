/*
 * Table-driven checks of the text helpers: each row holds an input and its exact expected result,
 * and a failing row prints its input so it can be found. The rows concentrate on the edges, such
 * as empty text, empty patterns, overlapping matches and the limits of int.
 */
#include "foundation/TextFunctions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TextFunctions, ReplaceStringReplacesLeftToRightWithoutRescanning)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // Matching resumes after the matched text: in "aaa" with "aa" to "b", the first two letters
    // become "b" and the lone last "a" is copied, giving "ba".
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},  // the inserted "aa" is not searched again
        {"abc", "x", "y", "abc"}, {"1,234,567.00", ",", "", "1234567.00"}, {"a\r\nb\r\n", "\r\n", "", "ab"},
        {"aaaa", "aa", "b", "bb"},  // non-overlapping, leftmost first
        {"aaa", "aa", "b", "ba"}, {"abab", "ab", "ab", "abab"}, {"x", "x", "xyx", "xyx"}, {"", "a", "b", ""},
        {"abc", "abc", "", ""}, {"abc", "abcd", "z", "abc"},
        {"abc", "", "z", "abc"},  // an empty pattern matches nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceString(c.text, c.from, c.to), c.expected)
            << '"' << c.text << "\" \"" << c.from << "\" -> \"" << c.to << '"';
}

TEST(TextFunctions, ReplaceStringKeepsEmbeddedNulBytes)
{
    // The explicit length 4 keeps both zero bytes; built from the bare literal, the string would
    // end at the first one and hold just "a". The pattern needs its length 1 likewise, or it would
    // be empty.
    const std::string text("a\0b\0", 4);
    EXPECT_EQ(ReplaceString(text, std::string("\0", 1), "-"), "a-b-");
}

TEST(TextFunctions, SplitStringKeepsEveryPart)
{
    using Parts = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* separator;
        Parts expected;
    };
    // N separators give N + 1 parts, so ",," yields three empty ones and empty text yields one,
    // never an empty list.
    const Case cases[] = {
        {"a,b,", ",", {"a", "b", ""}},
        {"a,b", ",", {"a", "b"}},
        {"", ",", {""}},
        {",", ",", {"", ""}},
        {",,", ",", {"", "", ""}},
        {",a", ",", {"", "a"}},
        {"abc", ",", {"abc"}},
        {"20240102,10.5,11,10,10.8,12345", ",", {"20240102", "10.5", "11", "10", "10.8", "12345"}},
        {"101_20345", "_", {"101", "20345"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
        {"a<b", "<>", {"a<b"}},
        {"abc", "", {"abc"}},  // an empty separator gives the whole text
        {"", "", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitString(c.text, c.separator), c.expected) << '"' << c.text << "\" at \"" << c.separator << '"';
}

TEST(TextFunctions, IntToAnsiString)
{
    struct Case {
        int n;
        const char* text;
    };
    // The lowest int is written as a subtraction because 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {0, "0"},
        {-5, "-5"},
        {42, "42"},
        {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToAnsiString(c.n), c.text) << c.n;
}
