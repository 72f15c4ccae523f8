// Byte forms of a saved document, without files.

#include <string>

#include <gtest/gtest.h>

#include "libs/cxmlkit/XmlFileText.h"
#include "libs/cxmlkit/tests/XmlTestFiles.h"
#include "platform/TextCodec.h"

namespace {

// A tree parsed from text; the buffer lives as long as the document.
struct Parsed {
    explicit Parsed(std::string text) : buffer(std::move(text)) { doc.parse<0>(buffer.data()); }
    std::string buffer;
    rapidxml::xml_document<char> doc;
};

TEST(XmlFileText, OnlyThePrintersLineEndsBecomeCrLf)
{
    struct Case {
        const char* xml;
        const char* printed;
    };
    const Case cases[] = {
        {"<a/>", "<a/>\r\n\r\n"},
        {"<a><b/><c/></a>", "<a>\r\n\t<b/>\r\n\t<c/>\r\n</a>\r\n\r\n"},
        {"<a v=\"x&#10;y\"/>", "<a v=\"x&#10;y\"/>\r\n\r\n"},
        {"<a v=\"x&#13;&#10;y\"/>", "<a v=\"x&#13;&#10;y\"/>\r\n\r\n"},
        {"<a>x&#10;y</a>", "<a>x&#10;y</a>\r\n\r\n"},
        {"<a> <b/></a>", "<a>\r\n\t<b/>\r\n</a>\r\n\r\n"},
        {"<a>&#32;</a>", "<a>&#32;</a>\r\n\r\n"},
        {"<a>&#9;&#32;x</a>", "<a>\t x</a>\r\n\r\n"},
        {"<a v='say \"hi\"'/>", "<a v='say \"hi\"'/>\r\n\r\n"},
        {"<a v=\"it's\"/>", "<a v=\"it's\"/>\r\n\r\n"},
        {"<a>it's</a>", "<a>it&apos;s</a>\r\n\r\n"},
        {"<a>&lt;&amp;&gt;</a>", "<a>&lt;&amp;&gt;</a>\r\n\r\n"},
        // A section's text cannot hold a reference; its line feed stays a bare LF.
        {"<a><![CDATA[x\ny]]></a>", "<a>\r\n\t<![CDATA[x\ny]]>\r\n</a>\r\n\r\n"},
    };
    for (const Case& c : cases) {
        Parsed p(c.xml);
        EXPECT_EQ(PrintXmlForFile(p.doc), c.printed) << c.xml;
    }
}

TEST(XmlFileText, PrintedTextParsesBackToTheSameValues)
{
    Parsed p("<a v=\"1&#13;2&#10;3&#1;\">&#10;&#32;x&#13;</a>");
    const std::string printed = PrintXmlForFile(p.doc);
    Parsed again(printed);
    EXPECT_EQ(std::string(again.doc.first_node()->first_attribute()->value()), "1\r2\n3\x01");
    EXPECT_EQ(std::string(again.doc.first_node()->value()), "\n x\r");
}

TEST(XmlFileText, DecodeTakesUnitsAfterTheMarkOrBytesBeforeAZero)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"mark only", "\xFF\xFE", ""},
        {"odd byte dropped", "\xFF\xFE" + LeBytes(u"ab") + "c", "ab"},
        {"zero unit ends", "\xFF\xFE" + LeBytes(u"ab") + std::string("\0\0c\0", 4), "ab"},
        {"gbk out", "\xFF\xFE" + LeBytes(u"\u4E2A"), "\xB8\xF6"},
        {"FE FF is no mark",
            "\xFE\xFF"
            "ab",
            "\xFE\xFF"
            "ab"},
        {"ansi to zero", std::string("ab\0cd", 5), "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeXmlFile(c.bytes), c.text) << c.what;
    EXPECT_THROW(DecodeXmlFile("\xFF\xFE" + LeBytes(u"\U0001F600")), TextConversionError);
}

TEST(XmlFileText, EncodeWritesTheMarkAndLittleEndianUnits)
{
    EXPECT_EQ(EncodeUnicodeXmlFile(""), "\xFF\xFE");
    EXPECT_EQ(EncodeUnicodeXmlFile("%s\r\n\xB8\xF6"), "\xFF\xFE" + LeBytes(u"%s\r\n\u4E2A"));
    EXPECT_THROW(EncodeUnicodeXmlFile("\x81"), TextConversionError);
}

// The file forms must give exactly what the platform's converter gives for
// the whole text, or fail where it fails, also once characters have been met
// before (they are then taken from a table) and at every alignment of the
// ASCII around them.
TEST(XmlFileText, BothDirectionsAgreeWithTheConverterOnWholeTexts)
{
    const std::u16string units[] = {
        u"\u4E2A\u4EBA",                        // two characters
        u"ab\u4E2Acd\u4EBAefgh\u4E2A",          // ASCII on both sides, odd and even runs
        u"abcdefg\u4E2A\u4E2A\u4E2A\u4EBAxyz",  // ASCII group of seven, then a run of four
        u"\u20AC\u00B7\u3000x",                 // characters at the edges of the tables
        u"a\u4E2A\U0001F600b",                  // a pair GBK has no character for
        u"a\u4E2A"
        u"\xD800"
        u"b",             // a lone surrogate
        u"\uFFFF\u4E2A",  // a unit GBK has no character for
    };
    for (int round = 0; round < 2; ++round) {  // the second round reads the tables
        for (const std::u16string& u : units) {
            const std::string file = "\xFF\xFE" + LeBytes(u);
            std::string expected;
            bool convertible = true;
            try {
                expected = Utf16ToGbk(u);
            } catch (const TextConversionError&) {
                convertible = false;
            }
            if (!convertible) {
                EXPECT_THROW(DecodeXmlFile(file), TextConversionError) << round;
                continue;
            }
            EXPECT_EQ(DecodeXmlFile(file), expected) << round;
            EXPECT_EQ(EncodeUnicodeXmlFile(expected), file) << round;
        }
    }

    // GBK byte runs: well-formed pairs, a lead byte before ASCII, a lone
    // lead at the end, and a pair after a known one whose trail is no trail.
    const std::string gbk[] = {
        "\xB8\xF6\xC8\xCB",
        "x\xB8\xF6y\xC8\xCBz",
        "\x81\x41"
        "abc",
        "ab\xB8",
        "\xB8\xF6\x81\x30",
        "\xB8\xF6\xFF\xFF",
        "\x80",
        "\xA1\x7F",
    };
    for (int round = 0; round < 2; ++round) {
        for (const std::string& g : gbk) {
            std::string expected;
            bool convertible = true;
            try {
                expected = "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(g));
            } catch (const TextConversionError&) {
                convertible = false;
            }
            if (convertible)
                EXPECT_EQ(EncodeUnicodeXmlFile(g), expected) << round;
            else
                EXPECT_THROW(EncodeUnicodeXmlFile(g), TextConversionError) << round;
        }
    }
}

}  // namespace
