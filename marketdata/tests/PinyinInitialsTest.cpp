/*
 * Checks how an eight-byte name in GBK becomes upper-case search initials, and how a list of such
 * texts is kept. The cases pass a name through Name into MakePinyinList with hand-written lists,
 * and Join turns the result into one text to compare. The second test stores texts in a
 * CPinyinList and reads them back by index.
 */
#include "marketdata/PinyinInitials.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Copies at most eight bytes and leaves the rest zero, so a name of exactly eight bytes carries no
// terminator.
std::array<char, 8> Name(const char* bytes)
{
    std::array<char, 8> n{};
    std::memcpy(n.data(), bytes, std::min<size_t>(8, std::strlen(bytes)));
    return n;
}

// An empty list and a list of one empty text both join to "", so the kept-list test compares the
// sizes as well.
std::string Join(const std::vector<AnsiString>& list)
{
    std::string s;
    for (const AnsiString& t : list)
        s += (s.empty() ? "" : "|") + t.str();
    return s;
}

TEST(PinyinInitials, Cases)
{
    // GBK bytes: 浦发银行, 万科Ａ (full-width A), 重庆, 鑫 (outside the first-level range).
    const char* pufa = "\xC6\xD6\xB7\xA2\xD2\xF8\xD0\xD0";
    const char* vanke = "\xCD\xF2\xBF\xC6\xA3\xC1";
    const char* chongqing = "\xD6\xD8\xC7\xEC";
    const char* xin = "AB\xF6\xCE";
    struct Case {
        const char* name;
        const char* shortName;
        std::vector<AnsiString> hanzi, table;
        const char* want;
    } cases[] = {
        {"eight bytes, no terminator", pufa, {}, {}, "PFYX"},
        {"ascii kept and upper-cased", "st-Ab1*", {}, {}, "STAB1"},
        {"full-width letter", vanke, {}, {}, "WKA"},
        {"character list only when the range has none", xin, {"Q\xF6\xCE", "X\xF6\xCE"}, {}, "ABQ"},
        {"short lines of the list are skipped", xin, {"\xF6", "Z\xF6\xCE"}, {}, "ABZ"},
        {"unknown character adds nothing", xin, {}, {}, "AB"},
        {"pinyin table adds a reading", pufa, {}, {"H\xD0\xD0"}, "PFYX|PFYH"},
        {"two readings of two characters", chongqing, {}, {"C\xD6\xD8", "J\xC7\xEC"}, "ZQ|CQ|ZJ|CJ"},
        {"lead byte in the last place is dropped", "ABCDEFG\xB3", {}, {}, "ABCDEFG"},
        {"empty name", "", {}, {}, ""},
    };
    // With two readings for two characters the first character varies fastest: ZQ, CQ, then ZJ,
    // CJ.
    for (const Case& c : cases) {
        EXPECT_EQ(Join(MakePinyinList(Name(c.shortName), c.hanzi, c.table)), c.want) << c.name;
    }
}

// The list a goods keeps reads back as the texts it was made from, an empty
// text (a name without letters) counting as one, as MakePinyinList gives it.
TEST(PinyinInitials, KeptListReadsBackItsTexts)
{
    const std::vector<std::vector<AnsiString>> cases = {
        {},
        {""},
        {"PFYX"},
        {"ZQ", "CQ", "ZJ", "CJ"},
        {"", "A"},
        {"ABCDEFGH", "ABCDEFGJ", "ABCDEFGK"},
    };
    for (const std::vector<AnsiString>& texts : cases) {
        const CPinyinList list(texts);
        EXPECT_EQ(list.empty(), texts.empty()) << Join(texts);
        ASSERT_EQ(list.size(), texts.size()) << Join(texts);
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(list[i], texts[i]) << Join(texts) << " at " << i;
    }
    // A goods' list straight from a name.
    const CPinyinList made(MakePinyinList(Name("\xD6\xD8\xC7\xEC"), {}, {"C\xD6\xD8", "J\xC7\xEC"}));
    // Two readings of each character give 2 * 2 = 4 texts; the last joins both added readings, C
    // and J.
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[3], "CJ");
}

}  // namespace
