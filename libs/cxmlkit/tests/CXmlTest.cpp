// The document's files: exact bytes of both forms, what a load accepts, and
// that a failed load or save leaves things as they were.

#include <cctype>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/cxmlkit/CXml.h"
#include "libs/cxmlkit/XmlFileText.h"
#include "libs/cxmlkit/tests/XmlTestFiles.h"
#include "platform/TextCodec.h"

namespace {

using rapidxml::node_element;

// "个人" in GBK.
const char kGbkName[] = "\xB8\xF6\xC8\xCB";

void BuildSmallChart(CXml& xml)
{
    // Adding to a path creates the elements that are absent: this call makes chart, and the next
    // one adds dataset below it. The null value makes set print as an empty element.
    xml.AddAttribute(CXml::Path{"chart"}, "caption", kGbkName, node_element);
    xml.AddNode(CXml::Path{"chart", "dataset"}, "set", nullptr, node_element);
}

TEST(CXmlFiles, UnicodeFormIsMarkThenUtf16LeUnitsWithCrLf)
{
    TempFolder dir;
    CXml xml;
    BuildSmallChart(xml);
    ASSERT_TRUE(xml.SaveXML((dir / "a.xml").c_str(), true));

    // Indented printing ends the chart element with a line end and the document with another,
    // hence two CR LF pairs at the end.
    const std::u16string text =
        u"<chart caption=\"\u4E2A\u4EBA\">\r\n\t<dataset>\r\n\t\t<set/>\r\n\t</dataset>\r\n</chart>\r\n\r\n";
    const std::string expected = "\xFF\xFE" + LeBytes(text);
    EXPECT_EQ(ReadBytes(dir / "a.xml"), expected);
}

TEST(CXmlFiles, AnsiFormIsGbkBytesWithCrLfAndNoMark)
{
    TempFolder dir;
    CXml xml;
    BuildSmallChart(xml);
    ASSERT_TRUE(xml.SaveXML((dir / "a.xml").c_str(), false));

    // The name is held in the tree as GBK, so its four bytes must appear in this form unchanged.
    const std::string expected = std::string("<chart caption=\"") + kGbkName +
        "\">\r\n\t<dataset>\r\n\t\t<set/>\r\n\t</dataset>\r\n</chart>\r\n\r\n";
    EXPECT_EQ(ReadBytes(dir / "a.xml"), expected);
}

TEST(CXmlFiles, EmptyDocumentSavesAsOneLineEnd)
{
    TempFolder dir;
    CXml xml;
    ASSERT_TRUE(xml.SaveXML((dir / "u.xml").c_str(), true));
    ASSERT_TRUE(xml.SaveXML((dir / "a.xml").c_str(), false));
    // The text contains zero bytes, so its length of 6 is given explicitly: two bytes of mark,
    // then CR and LF as two bytes each. With no elements, just the document's own line end
    // remains.
    EXPECT_EQ(ReadBytes(dir / "u.xml"), std::string("\xFF\xFE\r\0\n\0", 6));
    EXPECT_EQ(ReadBytes(dir / "a.xml"), "\r\n");
}

struct LoadCase {
    const char* what;
    // A std::string is needed because some cases hold zero bytes, which a plain C string would cut
    // off.
    std::string bytes;
    std::string flat;  // the loaded tree, unindented
};
// CTest names the cases by what this prints; the default would print the
// case's bytes, pointers included, which change from build to build.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class CXmlLoadForms : public ::testing::TestWithParam<LoadCase> { };

TEST_P(CXmlLoadForms, LoadsAs)
{
    TempFolder dir;
    WriteBytes(dir / "in.xml", GetParam().bytes);
    CXml xml;
    ASSERT_TRUE(xml.LoadXML((dir / "in.xml").c_str()));
    EXPECT_EQ(Flat(*xml.GetDocument()), GetParam().flat);
}

// In the Unicode cases, text is read in two-byte units after the mark, so a single byte left at
// the end is dropped. Files without that mark keep their bytes as they are, even where these are
// UTF-8.
INSTANTIATE_TEST_SUITE_P(Forms, CXmlLoadForms,
    ::testing::Values(LoadCase{"empty file", "", ""}, LoadCase{"mark only", "\xFF\xFE", ""},
        LoadCase{"mark and a lone byte", "\xFF\xFE<", ""},
        LoadCase{"unicode ending in >", "\xFF\xFE" + LeBytes(u"<a x=\"1\"/>"), "<a x=\"1\"/>"},
        LoadCase{"unicode with a lone trailing byte", "\xFF\xFE" + LeBytes(u"<a/>") + "\x20", "<a/>"},
        LoadCase{"unicode stops at a zero unit", "\xFF\xFE" + LeBytes(u"<a/>") + std::string("\0\0<b", 4), "<a/>"},
        LoadCase{"unicode to GBK", "\xFF\xFE" + LeBytes(u"<a v=\"\u4E2A\u4EBA\"/>"),
            std::string("<a v=\"") + "\xB8\xF6\xC8\xCB" + "\"/>"},
        LoadCase{"ansi stops at a zero byte", std::string("<a/>\0<b", 7), "<a/>"},
        LoadCase{"utf-8 mark skipped, bytes kept", "\xEF\xBB\xBF<a v=\"\xE4\xB8\xAA\"/>", "<a v=\"\xE4\xB8\xAA\"/>"},
        LoadCase{"declaration, comment and doctype make no nodes", "<?xml version=\"1.0\"?><!DOCTYPE a><!-- c --><a/>",
            "<a/>"},
        LoadCase{"line ends between elements make no nodes", "<a>\r\n\t<b/>\r\n</a>\r\n", "<a><b/></a>"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
        // GoogleTest accepts just letters, digits and underscores in case names, and they must be
        // unique. "unicode to GBK" becomes "unicode_to_GBK"; two labels that differ only in
        // punctuation would collide. The cast keeps bytes above 127 from reaching isalnum as
        // negative numbers.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(CXmlFiles, SaveThenLoadGivesTheSameTree)
{
    // Values that a plain line-end translation or a dropped reference would
    // change on the way through the file.
    const std::vector<std::string> values = {
        "%s and %d%%",
        "one\ntwo",
        "one\r\ntwo",
        "cr\ronly",
        "\n",
        " ",
        "\t ",
        "<&>'\"",
        "a\tb",
        kGbkName,
    };
    for (const bool unicode : {true, false}) {
        TempFolder dir;
        CXml out;
        // Every value is stored twice, as an attribute and as element text, because the two are
        // escaped by different rules. The repeated names v and t are intended: adding appends
        // another entry and does not overwrite the earlier one.
        for (const std::string& v : values) {
            out.AddAttribute(CXml::Path{"root", "attrs"}, "v", v.c_str(), node_element);
            out.AddNode(CXml::Path{"root", "texts"}, "t", v.c_str(), node_element);
        }
        ASSERT_TRUE(out.SaveXML((dir / "r.xml").c_str(), unicode));

        CXml in;
        ASSERT_TRUE(in.LoadXML((dir / "r.xml").c_str()));
        const std::vector<SNode> attrs = in.GetAllAttributes(CXml::Path{"root", "attrs"});
        const std::vector<SNode> texts = in.GetAllNodes(CXml::Path{"root", "texts"});
        // These sizes must match before the loop below indexes both lists by the position in
        // values.
        ASSERT_EQ(attrs.size(), values.size());
        ASSERT_EQ(texts.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(attrs[i].value, values[i]) << "attribute " << i << " unicode " << unicode;
            EXPECT_EQ(texts[i].value, values[i]) << "text " << i << " unicode " << unicode;
        }
        EXPECT_EQ(Flat(*in.GetDocument()), Flat(*out.GetDocument()));
    }
}

TEST(CXmlFiles, LineFeedInsideAValueIsAReferenceNotALineEnd)
{
    TempFolder dir;
    CXml xml;
    xml.AddNode("a", "x\ny", nullptr, node_element);
    ASSERT_TRUE(xml.SaveXML((dir / "a.xml").c_str(), false));
    // The line feed in the value comes out as &#10;, so the two CR LF pairs at the end are the
    // printer's own. A bare line feed inside the text would be indistinguishable from the
    // printer's.
    EXPECT_EQ(ReadBytes(dir / "a.xml"), "<a>x&#10;y</a>\r\n\r\n");
}

TEST(CXmlFiles, ParseErrorLeavesTheDocumentAsItWas)
{
    TempFolder dir;
    WriteBytes(dir / "good.xml", "<keep v=\"1\"><c/></keep>");
    CXml xml;
    ASSERT_TRUE(xml.LoadXML((dir / "good.xml").c_str()));

    // Each text is paired with the parser's exact message. In the last one, for example, the
    // digits 65 are followed by '<' where the reference needs its semicolon.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"<a><b/></a>text", "expected <"},
        {"<a x=\"1\"", "expected >"},
        {"<a><b>", "unexpected end of data"},
        {"< a/>", "expected element name"},
        {"<a>&#65</a>", "expected ;"},
    };
    // One document serves all the cases, so the tree must survive a whole series of failed loads
    // and not just the first.
    for (const auto& [text, message] : broken) {
        WriteBytes(dir / "bad.xml", text);
        try {
            xml.LoadXML((dir / "bad.xml").c_str());
            // ADD_FAILURE records the problem and lets the loop go on to the next text, where FAIL
            // would leave the test.
            ADD_FAILURE() << "no parse error for " << text;
        } catch (const rapidxml::parse_error& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
        EXPECT_EQ(Flat(*xml.GetDocument()), "<keep v=\"1\"><c/></keep>") << text;
        EXPECT_EQ(xml.GetAttributeValue("v", "keep"), "1") << text;
    }
}

// Builds a chain of elements one inside the other: a depth of 2 gives <a><a></a></a>.
std::string Nested(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

TEST(CXmlFiles, ElementsNestedPastTheBoundAreRefusedBeforeTheParserGoesDown)
{
    // The parser goes one level down its own stack per element: a file of
    // tens of thousands of nested elements ended the program.
    TempFolder dir;
    CXml xml;
    // The first depth is one past the bound and checks the exact limit; the second is far past it
    // and would exhaust the stack if the parser were entered before the check.
    for (const std::size_t depth : {kMaxXmlNesting + 1, std::size_t{300000}}) {
        WriteBytes(dir / "deep.xml", Nested(depth));
        // The second round adds another old element beside the first. Both hold 1, so the check
        // after the failed load is the same in both rounds.
        xml.AddNode("old", "1", nullptr, node_element);
        try {
            xml.LoadXML((dir / "deep.xml").c_str());
            ADD_FAILURE() << "no parse error at depth " << depth;
        } catch (const rapidxml::parse_error& e) {
            EXPECT_STREQ(e.what(), "elements nested too deeply");
        }
        EXPECT_EQ(xml.GetNodeValue("old"), "1") << depth;
    }
    // Exactly kMaxXmlNesting levels must still load, which fixes the bound as inclusive.
    WriteBytes(dir / "deep.xml", Nested(kMaxXmlNesting));
    EXPECT_TRUE(xml.LoadXML((dir / "deep.xml").c_str()));

    // What holds no element counts nothing: comments, CDATA, declarations,
    // processing instructions, quoted attribute values and empty elements.
    std::string many;
    // The loop runs to the bound inclusive, so many holds one opening tag more than is allowed,
    // and none is closed. Wherever it is placed, counting its tags as elements would get the file
    // refused.
    for (std::size_t i = 0; i <= kMaxXmlNesting; ++i)
        many += "<a>";
    // Empty elements must not add depth, and the "/>" inside their quoted value must not be taken
    // for the end of the tag.
    std::string empties;
    for (std::size_t i = 0; i <= kMaxXmlNesting; ++i)
        empties += "<e v='/>'/>";
    const std::string shallow = "<?xml version=\"1.0\"?><!DOCTYPE r><r>" + empties + "<!--" + many + "--><![CDATA[" +
        many + "]]><?pi " + many + "?><c v=\"" + many + "\" w='>'>x</c></r>";
    WriteBytes(dir / "shallow.xml", shallow);
    ASSERT_TRUE(xml.LoadXML((dir / "shallow.xml").c_str()));
    // The w attribute comes after all the look-alike tags, so reading its value shows that the
    // quoted text before it was passed over correctly.
    EXPECT_EQ(xml.GetAttributeValue(CXml::Path{"r", "c"}, "w"), ">");
}

TEST(CXmlFiles, TheDocumentPointerOutlivesLoads)
{
    TempFolder dir;
    WriteBytes(dir / "a.xml", "<a/>");
    WriteBytes(dir / "b.xml", "<b v=\"2\"><c/></b>");
    CXml xml;
    // The pointer is taken before the first load and compared after two loads and a RemoveAll: a
    // load must replace the contents of the document object, not the object itself.
    rapidxml::xml_document<char>* doc = xml.GetDocument();
    ASSERT_TRUE(xml.LoadXML((dir / "a.xml").c_str()));
    ASSERT_TRUE(xml.LoadXML((dir / "b.xml").c_str()));
    EXPECT_EQ(xml.GetDocument(), doc);
    EXPECT_EQ(Flat(*doc), "<b v=\"2\"><c/></b>");
    // Nodes linked in by hand after a load belong to the same tree.
    doc->first_node()->append_node(doc->allocate_node(node_element, "d"));
    // The two nodes are c from the file and d, which was appended directly through the document
    // pointer.
    EXPECT_EQ(xml.GetAllNodes("b").size(), 2u);
    xml.RemoveAll();
    EXPECT_EQ(xml.GetDocument(), doc);
    EXPECT_EQ(Flat(*doc), "");
}

TEST(CXmlFiles, TopLevelTextIsAnError)
{
    TempFolder dir;
    WriteBytes(dir / "bad.xml", "<a/>text");
    CXml xml;
    try {
        xml.LoadXML((dir / "bad.xml").c_str());
        FAIL() << "no parse error";
    } catch (const rapidxml::parse_error& e) {
        EXPECT_STREQ(e.what(), "expected <");
    }
}

TEST(CXmlFiles, RefusedFilesLeaveTheDocumentAlone)
{
    TempFolder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    // U+1F600 has no GBK form.
    WriteBytes(dir / "emoji.xml", "\xFF\xFE" + LeBytes(u"<a v=\"\U0001F600\"/>"));

    // A missing file, a folder and text without a GBK form are reported by a false return, whereas
    // malformed XML throws parse_error. A fresh document per path keeps the cases independent.
    for (const std::string& path : {dir / "missing.xml", dir / "folder", dir / "emoji.xml"}) {
        CXml xml;
        xml.AddNode("old", "1", nullptr, node_element);
        EXPECT_FALSE(xml.LoadXML(path.c_str())) << path;
        EXPECT_EQ(xml.GetNodeValue("old"), "1") << path;
    }
}

TEST(CXmlFiles, CheckFileNeedsAnExistingFileOpenForReadAndWrite)
{
    TempFolder dir;
    WriteBytes(dir / "f.xml", "<a/>");
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_TRUE(CXml::CheckFile((dir / "f.xml").c_str()));
    EXPECT_FALSE(CXml::CheckFile((dir / "missing.xml").c_str()));
    // Testing for write access could create the file, depending on how it is opened, so its
    // continued absence is checked too.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.xml"));
    EXPECT_FALSE(CXml::CheckFile((dir / "folder").c_str()));
    EXPECT_FALSE(CXml::CheckFile(nullptr));
}

TEST(CXmlFiles, FailedSaveWritesNothingAndSaysSo)
{
    TempFolder dir;
    std::filesystem::create_directory(dir.path() / "folder");
    CXml xml;
    xml.AddNode("a", nullptr, nullptr, node_element);
    EXPECT_FALSE(xml.SaveXML((dir / "no/such/folder/a.xml").c_str(), true));
    // The target name is taken by a folder, so no file can be put there, and the folder itself
    // must remain.
    EXPECT_FALSE(xml.SaveXML((dir / "folder").c_str(), true));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));

    // A value that is not GBK cannot be written in the Unicode form; the old
    // file stays.
    WriteBytes(dir / "old.xml", "old");
    // The document still holds a from above; adding this one value is enough to make the whole
    // save fail.
    xml.AddNode("bad", "\xFF\xFF", nullptr, node_element);
    EXPECT_FALSE(xml.SaveXML((dir / "old.xml").c_str(), true));
    EXPECT_EQ(ReadBytes(dir / "old.xml"), "old");

    // No temporary file is left behind by any of it.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The two entries are the folder and old.xml, both made by the test itself.
    EXPECT_EQ(entries, 2u);
}

TEST(CXmlFiles, SaveReplacesAnOlderLongerFile)
{
    TempFolder dir;
    // The old file is much longer than the 8 bytes saved over it, so any leftover tail would show
    // up in the comparison.
    WriteBytes(dir / "a.xml", std::string(1000, 'x'));
    CXml xml;
    xml.AddNode("a", nullptr, nullptr, node_element);
    ASSERT_TRUE(xml.SaveXML((dir / "a.xml").c_str(), false));
    EXPECT_EQ(ReadBytes(dir / "a.xml"), "<a/>\r\n\r\n");
}

TEST(CXmlFiles, CallersTextsMayDieBeforeTheSave)
{
    TempFolder dir;
    CXml xml;
    {
        std::string name = "row";
        std::string value = "first value";
        std::string attr = "date";
        xml.AddNode(CXml::Path{"chart"}, name.c_str(), value.c_str(), node_element);
        xml.AddAttribute(CXml::Path{"chart", "row"}, attr.c_str(), value.c_str(), node_element);
        // Overwriting with the same length reuses the strings' storage. If the tree had kept
        // pointers instead of copies, the saved file would show '#' characters or freed memory.
        name.assign(name.size(), '#');
        value.assign(value.size(), '#');
        attr.assign(attr.size(), '#');
    }
    ASSERT_TRUE(xml.SaveXML((dir / "a.xml").c_str(), false));
    EXPECT_EQ(ReadBytes(dir / "a.xml"), "<chart>\r\n\t<row date=\"first value\">first value</row>\r\n</chart>\r\n\r\n");
}

TEST(CXmlConversions, WideTextsAndBackWithoutTouchingTheLocale)
{
    // In the C locale, conversions that depend on the C library's locale could not handle GBK, so
    // correct results below show that the setting plays no part.
    std::setlocale(LC_ALL, "C");
    CXml xml;
    // Passing null asks for the current locale without changing it. The answer is copied into a
    // string because later setlocale calls may overwrite the returned buffer.
    const std::string before = std::setlocale(LC_ALL, nullptr);

    EXPECT_EQ(xml.s2ws(kGbkName), std::wstring(L"\u4E2A\u4EBA"));
    EXPECT_EQ(xml.ws2s(L"\u4E2A\u4EBA"), kGbkName);
    // The input has five characters with a zero in the middle; both directions stop at that zero
    // even though the string's length goes further.
    EXPECT_EQ(xml.s2ws(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(xml.ws2s(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_THROW(xml.s2ws("\xFF\xFF"), TextConversionError);
    EXPECT_THROW(xml.ws2s(L"\U0001F600"), TextConversionError);

    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

}  // namespace
