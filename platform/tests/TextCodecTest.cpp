#include "platform/TextCodec.h"

#include "platform/GbkChars.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }
}  // namespace

TEST(TextCodec, NarrowLiteralsAreGbkAtRunTime)
{
    // The product is built with a GBK execution character set.
    EXPECT_EQ(std::string("中"), std::string("\xD6\xD0"));
}

TEST(TextCodec, RoundTripsBetweenGbkUtf8AndUtf16)
{
    const std::string gbk = "目录创建失败.";
    const std::string utf8 = U8(u8"目录创建失败.");
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
    const std::u16string utf16 = u"目录创建失败.";
    EXPECT_EQ(GbkToUtf16(gbk), utf16);
    EXPECT_EQ(Utf16ToGbk(utf16), gbk);
    EXPECT_EQ(GbkToUtf16LeBytes(gbk), Utf16ToLeBytes(utf16));
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(GbkToUtf8(""), "");
}

TEST(TextCodec, UnconvertibleTextFailsLoudly)
{
    EXPECT_THROW(Utf8ToGbk("emoji \xF0\x9F\x98\x80"), TextConversionError);  // not in GBK
    EXPECT_THROW(GbkToUtf8("\xD6"), TextConversionError);                    // cut double-byte
    EXPECT_THROW(Utf8ToGbk("\xFF\xFE"), TextConversionError);                // not UTF-8
    EXPECT_THROW(LeBytesToUtf16("abc"), TextConversionError);                // odd length
}

TEST(TextCodec, AConversionThatFailedHalfWayLeavesNothingForTheNextOnTheSameThread)
{
    // Each conversion, whole or not, is followed by a whole one of the same
    // pair: whatever the first left behind must not show in the second.
    const std::string gbk = "目录创建失败.";
    const std::string utf8 = U8(u8"目录创建失败.");
    const struct {
        const char* name;
        std::string (*convert)(std::string_view);
        std::string first, whole, expected;
    } cases[] = {
        {"GBK cut after a lead byte", GbkToUtf8, "中\xD6", gbk, utf8},
        {"GBK pair unknown", GbkToUtf8, "中\x81\x20", gbk, utf8},
        {"GBK whole", GbkToUtf8, gbk, gbk, utf8},
        {"UTF-8 not in GBK", Utf8ToGbk, U8(u8"中") + "\xF0\x9F\x98\x80", utf8, gbk},
        {"UTF-8 cut", Utf8ToGbk, U8(u8"中") + "\xE4\xB8", utf8, gbk},
        {"UTF-8 whole", Utf8ToGbk, utf8, utf8, gbk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.convert(c.first);
        } catch (const TextConversionError&) {
        }
        EXPECT_EQ(c.convert(c.whole), c.expected);
    }
}

// An object torn down after the thread's kept converters (the model saving
// its files at the exit) still converts.
TEST(TextCodec, ConvertsInTheThreadsLastTeardown)
{
    static std::string lastWords;
    struct LastWords {
        ~LastWords() { lastWords = GbkToUtf8("目录创建失败."); }
    };
    std::thread([] {
        thread_local LastWords words;  // made before the converters, so gone after them
        static_cast<void>(&words);
        EXPECT_EQ(GbkToUtf8("中"), U8(u8"中"));
    }).join();
    EXPECT_EQ(lastWords, U8(u8"目录创建失败."));
}

TEST(TextCodec, Utf16LeByteImage)
{
    EXPECT_EQ(Utf16ToLeBytes(u"A中"), std::string("A\0\x2D\x4E", 4));
    EXPECT_EQ(LeBytesToUtf16(std::string("A\0\x2D\x4E", 4)), u"A中");
}

TEST(TextCodec, GbkCharAtCallsConvertibleExactlyWhatConverts)
{
    // Every byte and every pair of the lead and trail ranges: the shared
    // reading and the converter must agree, or a text the escaper passed
    // would be refused at the web view.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        bool converts = true;
        try {
            GbkToUtf8(one);
        } catch (const TextConversionError&) {
            converts = false;
        }
        EXPECT_EQ(GbkCharAt(one, 0).convertible, converts) << std::hex << lead;
        EXPECT_EQ(GbkCharAt(one, 0).length, 1u);
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
            const TGbkChar c = GbkCharAt(pair, 0);
            if (c.length != 2)
                continue;
            converts = true;
            try {
                converts = GbkToUtf8(pair).size() > 1;
            } catch (const TextConversionError&) {
                converts = false;
            }
            EXPECT_EQ(c.convertible, converts) << std::hex << lead << " " << trail;
        }
    }
}

TEST(TextCodec, ReplacingConversionKeepsTheTextAndMarksWhatCannotConvert)
{
    struct Case {
        const char* name;
        std::string in;
        std::string want;
        std::size_t replaced;
    } cases[] = {
        {"valid text unchanged", "中文 abc", U8(u8"中文 abc"), 0},
        {"unassigned pair FE50", "中\xFE\x50文", U8(u8"中?文"), 1},
        {"unassigned pair A8BF", "\xA8\xBF", "?", 1},
        {"user-defined pair with a backslash trail", "\xFE\x5C'", "?'", 1},
        {"lead byte cut at the end", "a\xD6", "a?", 1},
        {"0xFF", "\xFF" "b", "?b", 1},
        {"lead byte before a byte that is no trail", "\xD6" "!", "?!", 1},
        {"several", "\xFE\x50\xFF\xD6\xD0\xA8\xBF", U8(u8"??中?"), 3},
    };
    for (const Case& c : cases) {
        std::size_t replaced = 99;
        EXPECT_EQ(GbkToUtf8Replacing(c.in, &replaced), c.want) << c.name;
        EXPECT_EQ(replaced, c.replaced) << c.name;
    }
}
