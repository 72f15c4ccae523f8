/*
 * Pins down how text is escaped for a JavaScript string literal, in GBK and in UTF-8, and for
 * HTML. In GBK the second byte of a character can equal a backslash, so the escaper has to step
 * over whole characters, not single bytes. Tables fix the single cases; a seeded random run then
 * checks that the escaped text reads back as the same bytes, and a sweep over byte pairs checks
 * that it still converts to UTF-8.
 */
#include "platform/JsLiteral.h"
#include "platform/testing/GbkLiteralReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/GbkChars.h"
#include "platform/TextCodec.h"

namespace {

// A u8 literal consists of char8_t, which std::string does not take, hence the cast. The copy
// stops at the first zero byte.
std::string U8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(JsLiteral, GbkTextsKeepTheirCharactersAndLoseEveryWayOut)
{
    // "禱" and "淺" are GBK B6 5C and 9C 5C: their trail byte is a backslash.
    ASSERT_EQ(std::string("禱"), "\xB6\x5C");
    // Fatal on purpose: if the compiler did not turn the literals into GBK, the cases below would
    // test other bytes than they name.
    ASSERT_EQ(std::string("淺"), "\x9C\x5C");
    // A lead byte without a trail has to be written as \x81 and not left raw. In 81 27 the quote
    // gains a backslash, and a raw 81 would pair up with that 5C into one character, leaving the
    // quote free to end the literal.
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"backslash", "C:\\程序\\", "C:\\\\程序\\\\"},
        {"single quote", "晨会'纪要", "晨会\\'纪要"},
        {"double quote", "\"沪深\"", "\\\"沪深\\\""},
        {"CR and LF", "第一行\r\n第二行", "第一行\\r\\n第二行"},
        {"end of a script", "</script><script>x()</script>", "<\\/script><script>x()<\\/script>"},
        {"slash alone", "1/2 a/b", "1/2 a/b"},
        {"trail byte 0x5C", "禱告", "禱告"},
        {"trail byte 0x5C before a quote", "淺'", "淺\\'"},
        {"trail byte 0x5C last", "淺", "淺"},
        {"other control bytes", std::string("a\tb\x01\x7f\0c", 7), "a\\x09b\\x01\\x7f\\x00c"},
        {"0x80 is a character of its own", "\x80'", "\x80\\'"},
        {"lead byte without a trail before a quote", "\x81'", "\\x81\\'"},
        {"lead byte without a trail at the end", "a\xD6", "a\\xd6"},
        {"0xFF begins nothing", "\xFF\\", "\\xff\\\\"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeJsString(c.in), c.want) << c.name;
}

TEST(JsLiteral, Utf8TextsAlsoEscapeTheLineSeparators)
{
    // Bytes that form no valid UTF-8 are escaped one by one, so E4 B8 followed by a quote gives
    // \xe4\xb8\' and the quote is still seen as a quote. C0 AF would be a slash in an overlong
    // form and is treated as two invalid bytes.
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"U+2028", U8(u8"甲\u2028乙"), U8(u8"甲\\u2028乙")},
        {"U+2029", U8(u8"\u2029"), "\\u2029"},
        {"their neighbours stay", U8(u8"\u2027\u202A"), U8(u8"\u2027\u202A")},
        {"quotes, backslash, breaks, </", U8(u8"它's \"x\"\\\r\n</p>"), U8(u8"它\\'s \\\"x\\\"\\\\\\r\\n<\\/p>")},
        {"four-byte character", U8(u8"\U0001F600'"), U8(u8"\U0001F600\\'")},
        {"cut sequence before a quote", "\xE4\xB8'", "\\xe4\\xb8\\'"},
        {"surrogate half", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeJsString(c.in, TJsTextEncoding::Utf8), c.want) << c.name;
}

TEST(JsLiteral, NoMixOfGbkAndSpecialBytesEndsTheLiteralOrLosesAByte)
{
    // The bytes that matter side by side: lead bytes, the 0x5C trail, both
    // quotes, the breaks, "<" and "/", 0x80 and 0xFF.
    const unsigned char alphabet[] = {
        0x81, 0xB6, 0xD6, 0x5C, 0x27, 0x22, 0x0D, 0x0A, '<', '/', 'a', 0xD0, 0x80, 0xFF, 0x40};
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(20240521);
    // Both ends of the distribution are inclusive: the 15 bytes have the indexes 0 to 14, and a
    // length of 0 tests the empty text too.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1), length(0, 12);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n)
            text += static_cast<char>(alphabet[pick(random)]);
        const TGbkLiteralRead read = ReadGbkLiteral(EscapeJsString(text));
        ASSERT_EQ(read.fault, "") << ::testing::PrintToString(text);
        // This equality needs an alphabet whose pairs all have a character behind them. Adding FE
        // and 50, for instance, would bring in a pair that is escaped to a question mark and does
        // not read back.
        ASSERT_EQ(read.bytes, text) << ::testing::PrintToString(text);
    }
}

TEST(JsLiteral, EscapedGbkTextStillConvertsForTheWebView)
{
    // The web view converts the whole script to UTF-8: an escaped valid text
    // must stay valid GBK.
    const std::string text = "禱'淺\"\\</表>\r\n";
    EXPECT_EQ(GbkToUtf8(EscapeJsString(text)), U8(u8"禱\\'淺\\\"\\\\<\\/表>\\r\\n"));
}

TEST(JsLiteral, PairsTheConverterCannotTakeBecomeAQuestionMarkAndTheScriptConverts)
{
    // FE50 and A8BF have the shape of GBK characters but no character
    // behind them; FE5C's trail byte is a backslash.
    struct Case {
        // Two bytes become one question mark. For FE 5C the trail goes with its lead, so the only
        // backslash in the result is the one written for the quote.
        const char* name;
        std::string in;
        std::string want;
    } cases[] = {
        {"FE50 in an article", "标题\xFE\x50日期", "标题?日期"},
        {"A8BF", "\xA8\xBF'", "?\\'"},
        {"user-defined pair, backslash trail, then a quote", "\xFE\x5C'", "?\\'"},
        {"user-defined pair before a break", "\xA1\x40\n", "?\\n"},
    };
    for (const Case& c : cases) {
        const std::string escaped = EscapeJsString(c.in);
        EXPECT_EQ(escaped, c.want) << c.name;
        EXPECT_NO_THROW(GbkToUtf8(escaped)) << c.name;
    }
    // Every pair of the lead and trail ranges, with a quote after it.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead)
        for (unsigned trail = 0x30; trail <= 0xFF; ++trail) {
            // The trail values start below 0x40, the lowest GBK trail byte, so the sweep also
            // covers leads followed by a byte that cannot belong to them.
            const std::string text = {static_cast<char>(lead), static_cast<char>(trail), '\''};
            EXPECT_NO_THROW(GbkToUtf8(EscapeJsString(text))) << std::hex << lead << " " << trail;
        }
}

TEST(HtmlText, MarkupCharactersBecomeEntitiesAndCharactersStayWhole)
{
    // An ampersand is escaped even where it already starts an entity: "&amp;" becomes "&amp;amp;",
    // so escaping a text twice changes it twice.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"'><img src=x onerror=alert(1)>", "&#39;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"a&b \"c\"", "a&amp;b &quot;c&quot;"},
        {"&amp;", "&amp;amp;"},
        {"浦发<表>", "浦发&lt;表&gt;"},  // 表 ends in 0x5C, which stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeHtmlText(c.text), c.escaped) << c.text;
}

}  // namespace
