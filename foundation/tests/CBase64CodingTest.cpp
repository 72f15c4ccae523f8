#include "foundation/CBase64Coding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string EncodeText(const std::string& bytes, bool lineBreaks)
{
    CCOMByteArray in;
    in.Append(bytes.data(), int32_t(bytes.size()));
    CBase64Coding coder;
    if (lineBreaks) {
        CStringY out;
        EXPECT_EQ(coder.Encode(in, out), 1);
        return std::string(out.GetData(), size_t(out.GetLength()));
    }
    CCOMByteArray out;
    EXPECT_EQ(coder.Encode(in, out), 1);
    return out.GetSize() ? std::string(reinterpret_cast<char*>(out.GetData()), size_t(out.GetSize())) : "";
}

}  // namespace

// A length that is a multiple of 3 (none too) gets one "=" more than
// standard Base64; the servers expect it.
TEST(CBase64CodingTest, EncodeAddsTheExtraPadding)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"abc", "YWJj="},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"", "="},
        {"abcd", "YWJjZA=="},
        {std::string("\xFB\xFF", 2), "+/8="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(EncodeText(c.in, true), c.out);
        EXPECT_EQ(EncodeText(c.in, false), c.out);
    }
}

TEST(CBase64CodingTest, LineBreaksFollowEvery72CharactersOfFullGroups)
{
    const std::string cipher(128, '\x5A');
    const std::string text = EncodeText(cipher, true);
    ASSERT_EQ(text.size(), 172u + 4u);
    EXPECT_EQ(text.substr(72, 2), "\r\n");
    EXPECT_EQ(text.substr(146, 2), "\r\n");
    EXPECT_EQ(text.find("\r\n", 148), std::string::npos);
    EXPECT_EQ(EncodeText(cipher, false).size(), 172u);

    // 54 bytes end exactly at 72 characters: the break comes before the
    // extra "=".
    const std::string exact = EncodeText(std::string(54, 'x'), true);
    EXPECT_EQ(exact.substr(72), "\r\n=");
}

TEST(CBase64CodingTest, DecodeResults)
{
    struct Case {
        const char* in;
        int rc;
        std::string out;
    };
    const Case cases[] = {
        {"YWJj", 0, "abc"},   // ends at a group boundary: bytes kept, 0
        {"YWJj=", 1, "abc"},  // the encoder's own output
        {"YW=j", 1, "a"},     // "=" third ends after one byte
        {"YWI=", 1, "ab"},    // "=" fourth ends after two bytes
        {"YQ==", 1, "a"},
        {"Y=JjYWJj", 1, ""},  // "=" second ends at once
        {"=", 1, ""},
        {"", 0, ""},
        {"YW", 0, ""},      // ends inside a group
        {"YWJjYW", 0, ""},  // ends inside a later group: all dropped
        {"YW!j", 0, ""},    // invalid character
        {"YW\r\nJj \t=", 1, "abc"},
        {"+/8=", 1, "\xFB\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        CCOMByteArray in, out;
        in.Append(c.in, int32_t(std::string(c.in).size()));
        CBase64Coding coder;
        EXPECT_EQ(coder.Decode(in, out), c.rc);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.GetData()), size_t(out.GetSize())), c.out);

        CCOMByteArray fromString;
        EXPECT_EQ(coder.Decode(CStringY(c.in), fromString), c.rc);
        EXPECT_EQ(fromString.GetSize(), out.GetSize());
    }
}

TEST(CBase64CodingTest, EncodedTextDecodesBack)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += char(i * 7);
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(128), size_t(300)}) {
        SCOPED_TRACE(n);
        CCOMByteArray out;
        CBase64Coding coder;
        EXPECT_EQ(coder.Decode(CStringY(EncodeText(bytes.substr(0, n), true).c_str()), out), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.GetData()), size_t(out.GetSize())), bytes.substr(0, n));
    }
}
