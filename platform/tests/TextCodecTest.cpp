#include "platform/TextCodec.h"

#include <gtest/gtest.h>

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

TEST(TextCodec, Utf16LeByteImage)
{
    EXPECT_EQ(Utf16ToLeBytes(u"A中"), std::string("A\0\x2D\x4E", 4));
    EXPECT_EQ(LeBytesToUtf16(std::string("A\0\x2D\x4E", 4)), u"A中");
}
