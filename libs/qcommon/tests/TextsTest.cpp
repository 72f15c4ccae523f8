// Hex dumps, system texts, random numbers, Base64, number texts and the
// byte-level text functions.

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "libs/qcommon/CCommonHelper.h"

namespace {

// Builds the first line a dump must start with. The address is at least eight hex digits wide and
// grows to as many as the pointer needs. Even sixteen digits and the longest int come to about 45
// characters, within the 64 of the buffer.
std::string Header(const void* address, int size)
{
    char line[64];
    std::snprintf(line, sizeof line, "address[%08llX] size[%d]\r\n",
        static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)), size);
    return line;
}

TEST(CCommonHelperHexLog, TwentyBytesMakeAFullAndAShortLine)
{
    // Sixteen bytes fill the first line and four are left over. Those four sit at the edges of the
    // printable range: the blank shows as itself, its neighbour 0x1F does not.
    const char bytes[20] = {
        'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', '\x7F', ' ', '\x1F', '\x80'};
    const char* dump = CCommonHelper::PrintHexLog(bytes, 20);
    // An ASSERT ends the test here on null, since building a std::string from a null pointer below
    // would be undefined.
    ASSERT_NE(dump, nullptr);
    // The padding keeps the character column in place. A full line has 50 columns between the line
    // number's blanks and the colon; the short one has 11 for its four bytes, 38 blanks of padding
    // and one more before the colon.
    const std::string expected = Header(bytes, 20) +
        "[01]:  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  :ABCDEFGHIJKLMNOP\r\n"
        // Four bytes, twelve padded positions with the extra blank before the
        // ninth, then the characters: 0x7F, 0x1F and 0x80 show as ".".
        "[02]:  7F 20 1F 80" +
        std::string(1 + 12 + 1 + 24, ' ') + " :. ..\r\n";
    EXPECT_EQ(std::string(dump), expected);
}

TEST(CCommonHelperHexLog, SizeLimits)
{
    // One byte more than the largest size accepted, so that the refused call below still describes
    // real memory.
    static char big[5121];
    std::memset(big, 'x', sizeof big);
    const char* dump = CCommonHelper::PrintHexLog(big, 5120);
    ASSERT_NE(dump, nullptr);
    // The dump is copied before PrintHexLog is called again, so the checks do not depend on what
    // later calls do with the returned text.
    const std::string text = dump;
    // 5120 bytes at sixteen to a line make exactly 320 lines, so number 320 must appear and 321
    // must not. At 76 or more characters a line the whole dump passes 24000.
    EXPECT_NE(text.find("[320]:  78 "), std::string::npos);
    EXPECT_EQ(text.find("[321]"), std::string::npos);
    EXPECT_GT(text.size(), 24000u);

    EXPECT_EQ(CCommonHelper::PrintHexLog(big, 5121), nullptr);
    EXPECT_EQ(CCommonHelper::PrintHexLog(big, -1), nullptr);
    EXPECT_EQ(CCommonHelper::PrintHexLog(nullptr, 4), nullptr);
    // Size 0 is valid and gives the header line alone; null is kept for sizes out of range and a
    // null pointer.
    EXPECT_EQ(std::string(CCommonHelper::PrintHexLog(big, 0)), Header(big, 0));
}

TEST(CCommonHelperTexts, ErrorMessagesFromTheSystemOrTheFallback)
{
    const char* fallback = "Undefined error code.An error message can not be found for this error code.";
    // 2 and 13 are the system's numbers for ENOENT and EACCES. Codes the system has no text for
    // must give the fallback, not a generic message with the number in it.
    EXPECT_EQ(CCommonHelper::getErrorMessageFromCode(2), "No such file or directory");
    EXPECT_EQ(CCommonHelper::getErrorMessageFromCode(13), "Permission denied");
    EXPECT_EQ(CCommonHelper::getErrorMessageFromCode(99999), fallback);
    EXPECT_EQ(CCommonHelper::getErrorMessageFromCode(-1), fallback);
}

TEST(CCommonHelperTexts, FileExtension)
{
    EXPECT_EQ(CCommonHelper::getFileExt("a.b.BLK"), "BLK");
    // A name without a dot and one ending in a dot both give an empty extension.
    EXPECT_EQ(CCommonHelper::getFileExt("name"), "");
    EXPECT_EQ(CCommonHelper::getFileExt("trailing."), "");
}

TEST(CCommonHelperRandom, GetDrawsDistinctValuesInRangeOrNothing)
{
    struct Case {
        int count, min, max;
        bool fills;
    };
    // A negative minimum is raised to 0 before the range is measured. From -5 to 2 only three
    // values remain, so asking for four gives nothing and asking for three succeeds. With INT_MAX
    // as the maximum, computing max + 1 as an int would overflow.
    const Case cases[] = {
        {5, 10, 20, true},
        {11, 10, 20, true},               // every value of the range
        {12, 10, 20, false},              // the range is too small
        {2, INT_MAX - 1, INT_MAX, true},  // a narrow range far above 0
        {3, 5, 4, false},                 // max below min
        {1, -5, -1, false},               // max below 0
        {4, -5, 2, false},                // only 0, 1, 2 can be drawn
        {3, -5, 2, true},
        {0, 0, 10, false},
    };
    for (const Case& c : cases) {
        int out[16];
        // -7 can never be drawn because results start at 0, so a slot that still holds it was not
        // written.
        std::fill(std::begin(out), std::end(out), -7);
        CCommonHelper::get(out, c.count, c.min, c.max);
        // A request that cannot be met leaves the whole array alone; no partial result is handed
        // out.
        if (!c.fills) {
            for (int v : out)
                EXPECT_EQ(v, -7) << c.count << " " << c.min << " " << c.max;
            continue;
        }
        // A set drops duplicates, so its size equals the count only if all drawn values differ.
        std::set<int> seen(out, out + c.count);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.count));
        for (int v : seen) {
            EXPECT_GE(v, std::max(c.min, 0));
            EXPECT_LE(v, c.max);
        }
        // The slot just after the last requested one must be untouched, which catches a write too
        // many.
        EXPECT_EQ(out[c.count], -7);
    }
}

TEST(CCommonHelperRandom, GetRandDigitsLettersOrNothing)
{
    // The second argument picks the alphabet: 0 for digits, 1 for lower-case letters. The
    // characters are random, so only the length and the alphabet can be checked.
    const AnsiString digits = CCommonHelper::GetRand(8, 0);
    EXPECT_EQ(digits.Length(), 8);
    EXPECT_EQ(digits.str().find_first_not_of("0123456789"), std::string::npos);
    const AnsiString letters = CCommonHelper::GetRand(8, 1);
    EXPECT_EQ(letters.Length(), 8);
    EXPECT_EQ(letters.str().find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    // An unknown kind and a length of zero or less both give an empty text.
    EXPECT_EQ(CCommonHelper::GetRand(3, 2), "");
    EXPECT_EQ(CCommonHelper::GetRand(0, 0), "");
    EXPECT_EQ(CCommonHelper::GetRand(-1, 1), "");
}

TEST(CCommonHelperBase64, EncodeWritesZeroDigitsAsEquals)
{
    struct Case {
        std::string bytes;
        const char* text;
    };
    // The character for the value 0 is "=" where standard Base64 has "A", in the data as well as
    // in the padding. Three zero bytes therefore give "====" and not "AAAA", and such texts differ
    // from what other encoders write. Texts without a zero digit, such as "TWFu", look the same in
    // both.
    const Case cases[] = {
        {std::string(3, '\0'), "===="},
        {"Man", "TWFu"},
        {"M", "TQ=="},
        {"Ma", "TWE="},
        {std::string("\x00\x10", 2), "=B=="},  // 000000 000001 000000 000000
        {std::string("\xFF\xFF\xFF", 3), "////"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[16];
        // The filler makes a missing terminator visible: without a NUL from encode_b64 the
        // comparison would run on into the x characters.
        std::memset(out, 'x', sizeof out);
        const int n = CCommonHelper::encode_b64(
            reinterpret_cast<const unsigned char*>(c.bytes.data()), static_cast<int>(c.bytes.size()), out);
        // The returned length leaves out the terminating NUL, so the buffer needs one byte more
        // than four for each started group of three.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
    }
}

TEST(CCommonHelperBase64, DecodeGroupsAndRefusesForeignCharacters)
{
    struct Case {
        const char* text;
        int result;         // length up to the first zero byte, or -1
        std::string bytes;  // what lies in out
    };
    // Both "=" and "A" decode to 0. The result counts only up to the first zero byte, although
    // every group writes three bytes: "=B==" returns 0 while out holds 00 10 00. Code that decodes
    // binary data must know its length from elsewhere. A text with no whole group or with any
    // foreign character, a line break included, gives -1.
    const Case cases[] = {
        {"TWFu", 3, "Man"},
        {"TQ==", 1, std::string("M\0\0", 3)},
        {"====", 0, std::string(3, '\0')},
        {"AAAA", 0, std::string(3, '\0')},
        {"=B==", 0, std::string("\x00\x10\x00", 3)},
        {"TWFuTWFu", 6, "ManMan"},
        {"", 0, ""},
        {"TWF", -1, ""},  // no whole group
        {"TW#u", -1, ""},
        {"TWFu\n", -1, ""},
        {"TW u", -1, ""},
        {"TWF\xB0", -1, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(CCommonHelper::decode_b64(c.text, static_cast<int>(std::strlen(c.text)), out), c.result) << c.text;
        // The text must be checked completely before the first byte is written: in "TWFu\n" the
        // first group is good, yet out stays as it was.
        if (c.result < 0) {
            EXPECT_EQ(out[0], 'x') << c.text;  // nothing written
        } else {
            EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes) << c.text;
            // A NUL follows the decoded bytes, so the buffer needs three bytes for each group and
            // one more.
            EXPECT_EQ(out[c.bytes.size()], '\0') << c.text;
        }
    }
    // Four bytes hold one decoded group and its NUL. A negative length is refused even though the
    // text itself is valid.
    char out[4];
    EXPECT_EQ(CCommonHelper::decode_b64("TWFu", -4, out), -1);
}

TEST(CCommonHelperBase64, EveryByteValueSurvivesTheRoundTrip)
{
    unsigned char bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    // The lengths cover every remainder by three: 3 and 255 end on a whole group, 1, 4 and 256
    // leave one byte over and 2 leaves two. The longest gives 86 groups, 344 characters, which
    // fits the 400.
    for (int length : {1, 2, 3, 4, 255, 256}) {
        char text[400] = {};
        const int n = CCommonHelper::encode_b64(bytes, length, text);
        EXPECT_EQ(n, (length + 2) / 3 * 4);
        char back[400];
        // The result is not used because the data starts with a zero byte, which makes it 0 at
        // every length. The comparison takes the length from the loop.
        CCommonHelper::decode_b64(text, n, back);
        EXPECT_EQ(0, std::memcmp(back, bytes, static_cast<std::size_t>(length))) << length;
    }
}

TEST(CCommonHelperTexts, ZMUndoesItself)
{
    const AnsiString text("行情 quote 123");
    const AnsiString scrambled = CCommonHelper::ZM(text);
    EXPECT_EQ(scrambled.Length(), text.Length());
    EXPECT_NE(scrambled, text);
    EXPECT_EQ(CCommonHelper::ZM(scrambled), text);
    // Position p is XORed with the low byte of k[p mod 5] + p: equal bytes at
    // positions five apart differ by the XOR of p and p + 5 only through the
    // carry, so the scrambled "aaaaaa" is not a repeat of one byte.
    const AnsiString run = CCommonHelper::ZM("aaaaaa");
    // AnsiString counts its characters from 1, so these are the first and the sixth, five apart.
    EXPECT_NE(run[1], run[6]);
}

TEST(CCommonHelperNumbers, CharToIntAndCharToDouble)
{
    struct IntCase {
        const char* text;
        int value;
    };
    // Blanks are skipped wherever they stand, so " 12 3" reads as 123. Signs are not accepted:
    // "-1" gives -1 as the failure value, not as a number. One above INT_MAX fails instead of
    // wrapping. An empty or blank text is 0, but null is -1.
    const IntCase ints[] = {
        {" 12 3", 123},
        {"12a", -1},
        {"", 0},
        {"   ", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"2147483648", -1},
        {"-1", -1},
        {nullptr, -1},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(CCommonHelper::CharToInt(c.text), c.value) << (c.text ? c.text : "null");

    struct DoubleCase {
        const char* text;
        double value;
    };
    // Reading stops at the first character that does not fit, a second point included, and keeps
    // what came before. Nothing readable gives 0.0, so an error looks the same as a real zero. The
    // comparison is exact: for "1.2.3" the digits must add up to the very double the literal 1.2
    // denotes.
    const DoubleCase doubles[] = {
        {"3.25", 3.25},
        {"-1.5x", -1.5},
        {"+2", 2.0},
        {"1.2.3", 1.2},
        {"abc", 0.0},
        {".5", 0.5},
        {"-", 0.0},
        {"7.", 7.0},
        {"", 0.0},
        {nullptr, 0.0},
    };
    for (const DoubleCase& c : doubles)
        EXPECT_EQ(CCommonHelper::CharToDouble(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(CCommonHelperNumbers, IntToChar)
{
    // Twelve bytes are just enough for the longest result, the eleven characters of INT_MIN and
    // the NUL. INT_MIN also has no positive counterpart in int, so negating it there would
    // overflow.
    char out[12];
    EXPECT_STREQ(CCommonHelper::IntToChar(out, 0), "0");
    EXPECT_STREQ(CCommonHelper::IntToChar(out, -5), "-5");
    EXPECT_STREQ(CCommonHelper::IntToChar(out, INT_MIN), "-2147483648");
    EXPECT_STREQ(CCommonHelper::IntToChar(out, INT_MAX), "2147483647");
}

TEST(CCommonHelperNumbers, DoubleToCharCarriesRoundUpsIntoTheDigits)
{
    struct Case {
        double value;
        const char* text;
    };
    // A remainder below 1e-7 is dropped, so 1e-8 prints as 0.0, and at least one fraction digit
    // always stands in these results. Rounding up can lengthen the whole part, as when 9.99999999
    // becomes 10.0.
    const Case cases[] = {
        {1.99999999, "2.0"},                                          // the rest is within 1e-7 of 1 before any digit
        {9.99999999, "10.0"}, {-1.99999999, "-2.0"}, {0.15, "0.15"},  // 0.1499999999999999944...: the 4 becomes 5
        {0.5, "0.5"}, {3.0, "3.0"}, {-2.25, "-2.25"}, {1e-8, "0.0"}, {0.0, "0.0"},
        {1e16, "10000000000000000.0"},  // no room left for fraction digits
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_STREQ(CCommonHelper::DoubleToChar(out, c.value), c.text) << c.value;
    }
}

TEST(CCommonHelperNumbers, AddressesAndTheirTexts)
{
    // The first part goes into the highest byte: C0 A8 01 02. That value exceeds INT_MAX and comes
    // back as a negative int, hence the cast before comparing.
    EXPECT_EQ(static_cast<unsigned>(CCommonHelper::CharToIp("192.168.1.2")), 0xC0A80102u);
    // Parts that are missing count as 0 and the ones present keep their places from the top.
    EXPECT_EQ(CCommonHelper::CharToIp("1.2.3"), 0x01020300);
    EXPECT_EQ(CCommonHelper::CharToIp("1234.1.1.1"), 0x7B010101);  // "123" of the first part
    EXPECT_EQ(CCommonHelper::CharToIp(""), 0);

    // IpToChar appends to the text already in the buffer, so the buffer must hold a terminated
    // string before the call and have room for up to fifteen more characters.
    char out[32] = "ip=";
    EXPECT_STREQ(CCommonHelper::IpToChar(static_cast<int>(0xC0A80102u), out), "ip=192.168.1.2");
    char empty[32] = "";
    EXPECT_STREQ(CCommonHelper::IpToChar(0, empty), "0.0.0.0");
}

TEST(CCommonHelperTexts, FilterReplaceFindReverse)
{
    // The filter works inside the given text, so this has to be a writable array and not a pointer
    // to a literal.
    char text[] = "a-b--c-";
    EXPECT_STREQ(CCommonHelper::StringFilter(text, '-'), "abc");

    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        const char* result;
    };
    // Matches are taken from left to right without overlap, and the replacement is not searched
    // again; otherwise "-" to "--" would never end. In "aaab" the try at index 0 fails on its
    // third character, and the search must resume at index 1, where "aab" begins. An empty search
    // text copies the input unchanged.
    const Case cases[] = {
        {"a-b-c", "-", "--", "a--b--c"},
        {"aaab", "aab", "X", "aX"},  // a partial match before the real one
        {"aaaa", "aa", "b", "bb"},
        {"abc", "", "X", "abc"},
        {"abc", "b", "", "ac"},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        char out[32];
        EXPECT_STREQ(CCommonHelper::StringReplace(out, c.text, c.search, c.replacement), c.result) << c.text;
    }

    char haystack[] = "aaab";
    // These compare addresses, not texts: the result points into the haystack itself, at index 1.
    EXPECT_EQ(CCommonHelper::StringFind(haystack, "aab"), haystack + 1);
    EXPECT_EQ(CCommonHelper::StringFind(haystack, "x"), nullptr);

    char reversed[] = "abc";
    // Source and target are the same buffer, so the reversal must not overwrite characters it
    // still has to read.
    EXPECT_STREQ(CCommonHelper::StringReverse(reversed, reversed), "cba");
}

TEST(CCommonHelperTexts, NumberAndLetterTests)
{
    // 0 means the text holds nothing but digits and -1 that it does not, so the result must not be
    // read as a truth value. An empty text passes; a sign does not.
    EXPECT_EQ(CCommonHelper::IsNumberString(""), 0);
    EXPECT_EQ(CCommonHelper::IsNumberString("0123"), 0);
    EXPECT_EQ(CCommonHelper::IsNumberString("12a"), -1);
    EXPECT_EQ(CCommonHelper::IsNumberString("-1"), -1);

    // 81 41 is one GBK character whose second byte is "A".
    EXPECT_FALSE(CCommonHelper::HaveCharInString(std::string("\x81\x41", 2)));
    // The scan must step over both bytes of the GBK character and then still look at the "z" that
    // follows it.
    EXPECT_TRUE(CCommonHelper::HaveCharInString(std::string("\x81\x41z", 3)));
    EXPECT_FALSE(CCommonHelper::HaveCharInString("12 中"));
    EXPECT_FALSE(CCommonHelper::HaveCharInString(""));
}

TEST(CCommonHelperTexts, StrposCountsGbkCharactersAndOverlaps)
{
    struct Case {
        const char* text;
        const char* pattern;
        int n;
        int position;
    };
    // Positions count characters from 1, with a GBK pair as one: in 中国abc中国abc the second "abc"
    // follows seven characters and so is at 8. Matches may overlap, so "aa" starts at 1, 2 and 3
    // in "aaaa" and a fourth does not exist. An n of 0 or less gives 0, while nothing found or an
    // empty pattern gives -1.
    const Case cases[] = {
        {"aaaa", "aa", 2, 2},
        {"aaaa", "aa", 3, 3},
        {"aaaa", "aa", 4, -1},
        {"aaaa", "aa", 0, 0},
        {"aaaa", "aa", -3, 0},
        {"中国abc中国abc", "abc", 1, 3},
        {"中国abc中国abc", "abc", 2, 8},
        {"中国abc中国abc", "国", 2, 7},
        // B0A1 B0A1: the bytes A1 B0 straddle two characters and do not count.
        {"\xB0\xA1\xB0\xA1", "\xA1\xB0", 1, -1},
        {"abc", "", 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCommonHelper::strpos(c.text, c.pattern, c.n), c.position) << c.text << " " << c.n;
}

TEST(CCommonHelperTexts, StrposStopsAtTheEndAfterALeadByte)
{
    // A lead byte as the last byte: stepping two bytes would pass the NUL.
    std::unique_ptr<char[]> text(new char[3]{'a', '\xB0', '\0'});
    // The heap block is exactly three bytes, so a read beyond the NUL leaves the allocation, where
    // a memory checker can report it.
    EXPECT_EQ(CCommonHelper::strpos(text.get(), "z", 1), -1);
    // With no second byte to pair with, the lead byte counts as one character and can be found at
    // position 2.
    EXPECT_EQ(CCommonHelper::strpos(text.get(), "\xB0", 1), 2);
}

TEST(CCommonHelperTexts, StrposTestPrintsTwoPositions)
{
    // The capture must start before the call, since the positions go to standard output and the
    // return value says nothing about them.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CCommonHelper::strpos_test(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pos1:3\npos2:8\n");
}

TEST(CCommonHelperTexts, CodePageConversionInPlace)
{
    AnsiString text("中");  // D6 D0
    // The argument itself is changed. Comparing bytes through str() shows that the two GBK bytes
    // became three of UTF-8.
    CCommonHelper::ConvertGBKToUtf8(text);
    EXPECT_EQ(text.str(), "\xE4\xB8\xAD");
    CCommonHelper::ConvertUtf8ToGBK(text);
    EXPECT_EQ(text, "中");

    // The first two bytes of a three-byte UTF-8 character. A text that cannot be converted must be
    // left exactly as it was, not cut or emptied.
    AnsiString broken(std::string("\xE4\xB8", 2));
    CCommonHelper::ConvertUtf8ToGBK(broken);
    EXPECT_EQ(broken.str(), std::string("\xE4\xB8", 2));
}

TEST(CCommonHelperStandIns, MissingDesktopServicesGiveTheirFailureResults)
{
    // The buffer starts with known text so the check below can show that a failed call does not
    // touch it.
    char file[260] = "unchanged";
    EXPECT_EQ(CCommonHelper::GetOpenFile(0, file, "*.*"), 0);
    EXPECT_STREQ(file, "unchanged");
    EXPECT_EQ(CCommonHelper::GetOpenFolder(0), "");
    EXPECT_EQ(CCommonHelper::SetForegroundWin(1, true), 0);
    EXPECT_EQ(CCommonHelper::GetWndCaption(1), "");
    EXPECT_EQ(CCommonHelper::GetIEVersion(), "Unavailable");
    // These three calls have no result to compare; the test requires only that they return.
    CCommonHelper::GetError(2);
    CCommonHelper::About();
    CCommonHelper::AutoRunFromStart(true, "velmora", "/opt/velmora/velmora");
    char out[4] = "abc";
    // The target must keep its three characters and NUL, which fill the buffer completely.
    CCommonHelper::ConversionString(out, "xyz", 1);
    EXPECT_STREQ(out, "abc");
}

}  // namespace
