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
        {"FE FF is no mark", "\xFE\xFF" "ab", "\xFE\xFF" "ab"},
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

}  // namespace
