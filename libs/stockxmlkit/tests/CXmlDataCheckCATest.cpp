// Analysis texts: the script literals built from an analysis document.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/stockxmlkit/CXmlDataCheckCA.h"

namespace {

// Feeds small analysis documents to CXmlDataCheckCA and compares the script text it builds: object
// arrays from parsePieString and parseString, rows of quoted values from parseBadString. The cases
// fix how attributes map to fields, what an absent section or root gives, and how values are
// escaped inside single-quoted literals. Standard output is captured where the console line is
// checked or would clutter the test log.
std::string Utf8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

// The title D comes back as _desc in each object, so the expected texts can be traced to this
// wrapper.
std::string Pie(const std::string& groups) { return "<root><pie title=\"D\">" + groups + "</pie></root>"; }

TEST(CXmlDataCheckCAPie, GroupsBecomeArrays)
{
    struct Case {
        const char* what;
        std::string xml;
        const char* pie;
    };
    // _color is the item's number within its group, starting at 1: item y of the first case gets
    // 2, while the first item of category B gets 1 again. An absent info or rate becomes an empty
    // literal. A group without items still gives "[]", but no group at all gives "".
    const std::vector<Case> cases = {
        {"one group, two items", Pie("<g category=\"A\"><i info=\"x\" rate=\"1\"/><i info=\"y\" rate=\"2\"/></g>"),
            "[{'_type':'A','_subtype':'x','_scores':'1','_color':'1','_desc':'D'},"
            "{'_type':'A','_subtype':'y','_scores':'2','_color':'2','_desc':'D'}]"},
        {"two categories", Pie("<g category=\"A\"><i info=\"x\"/></g><g category=\"B\"><i rate=\"3\"/></g>"),
            "[{'_type':'A','_subtype':'x','_scores':'','_color':'1','_desc':'D'}],"
            "[{'_type':'B','_subtype':'','_scores':'3','_color':'1','_desc':'D'}]"},
        {"same category twice", Pie("<g category=\"A\"><i info=\"x\"/></g><g category=\"A\"><i info=\"y\"/></g>"),
            "[{'_type':'A','_subtype':'x','_scores':'','_color':'1','_desc':'D'}],"
            "{'_type':'A','_subtype':'y','_scores':'','_color':'1','_desc':'D'}"},
        {"group without items", Pie("<g category=\"A\"/>"), "[]"},
        {"no groups", Pie(""), ""},
        {"missing section", "<root><other/></root>", ""},
        {"missing root", "<other><pie/></other>", ""},
        {"malformed", "<root><pie>", ""},
    };
    // One object parses the cases in turn, so text left over from an earlier document would show
    // up in a later result.
    CXmlDataCheckCA check;
    for (const Case& c : cases)
        EXPECT_EQ(check.parsePieString(c.xml, "pie"), c.pie) << c.what;
}

TEST(CXmlDataCheckCAPie, ValuesAreEscapedForSingleQuotedLiterals)
{
    struct Case {
        const char* what;
        // The XML parser decodes entities before the escaping runs: &#10; arrives as a real line
        // break and leaves as \n, and &lt; arrives as a plain '<'.
        std::string rate;     // as the attribute stands in the document
        // The backslash in <\/script> does not change the string's value in script, but it keeps
        // an HTML page from ending its script element inside the literal.
        std::string escaped;  // inside the literal
    } cases[] = {
        {"quote, backslash, line break", "it's a\\b&#10;c", "it\\'s a\\\\b\\nc"},
        // 0x95 0x5C is one GBK character whose second byte is a backslash code.
        {"a whole GBK character", "\x95\x5C", "\x95\x5C"},
        // Copied raw, a lead byte without its trail would take the escape's
        // backslash as its trail once the page decodes GBK, and the quote
        // would end the literal.
        {"a lone GBK lead byte before a quote", "\x81'", "\\x81\\'"},
        {"the end of a script", "&lt;/script>", "<\\/script>"},
    };
    CXmlDataCheckCA check;
    for (const Case& c : cases)
        EXPECT_EQ(check.parsePieString(Pie("<g category=\"T\"><i rate=\"" + c.rate + "\"/></g>"), "pie"),
            "[{'_type':'T','_subtype':'','_scores':'" + c.escaped + "','_color':'1','_desc':'D'}]")
            << c.what;
}

TEST(CXmlDataCheckCAPie, ConsoleLineOnlyAfterASuccessfulParse)
{
    CXmlDataCheckCA check;
    ::testing::internal::CaptureStdout();
    // The root element is never closed, so the parse fails and nothing may be printed.
    check.parsePieString("<root>", "pie");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    check.parsePieString(Pie("<g category=\"A\"><i/></g>"), "pie");
    // The heading is expected as UTF-8 bytes, followed by the same text the call returns and a
    // line break.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        Utf8(u8"------解析饼图数据------\n") + "[{'_type':'A','_subtype':'','_scores':'','_color':'1','_desc':'D'}]\n");
}

TEST(CXmlDataCheckCANotes, ItemsOrALabelledPlaceholder)
{
    // Spelled as bytes so that the expected label does not depend on the encoding of this source
    // file.
    const std::string major = "\xD6\xF7\xC1\xA6\xB6\xAF\xCF\xF2";  // the label of "major" in GBK
    struct Case {
        const char* what;
        std::string xml;
        std::string section;
        std::string notes;
    };
    // The title gives _type, the item's face gives _flag, and the group's flag is repeated as
    // _itemflag in each item. Without groups one placeholder object stands in, labelled for
    // "major" and unlabelled for "other", even when the section itself is absent. Only a missing
    // root or a failed parse gives "".
    const std::vector<Case> cases = {
        {"items",
            "<root><msg><g title=\"T\" flag=\"F\"><i date=\"1\" face=\"0\" info=\"x\"/>"
            "<i date=\"2\" face=\"2\" info=\"y\"/></g></msg></root>",
            "msg",
            "[{'_type':'T','_date':'1','_flag':'0','_text':'x','_itemflag':'F'},"
            "{'_type':'T','_date':'2','_flag':'2','_text':'y','_itemflag':'F'}]"},
        {"major without groups", "<root><major/></root>", "major",
            "[{'_type':'" + major + "','_date':'','_flag':'','_text':'','_itemflag':''}]"},
        {"unknown section without groups", "<root><other/></root>", "other",
            "[{'_type':'','_date':'','_flag':'','_text':'','_itemflag':''}]"},
        {"missing section", "<root/>", "major",
            "[{'_type':'" + major + "','_date':'','_flag':'','_text':'','_itemflag':''}]"},
        {"missing root", "<x/>", "major", ""},
        {"malformed", "<root", "major", ""},
    };
    CXmlDataCheckCA check;
    ::testing::internal::CaptureStdout();
    for (const Case& c : cases)
        EXPECT_EQ(check.parseString(c.xml, c.section), c.notes) << c.what;
    ::testing::internal::GetCapturedStdout();
}

TEST(CXmlDataCheckCABad, OnlyTheSectionsFlagAndFacesUpToOne)
{
    // Group T2 is dropped because its flag is not the section name. Within T1 the faces 1 and -1
    // pass, while 2, the non-numeric x and the absent face do not, which leaves d1 and d3.
    const std::string xml =
        "<root><basic>"
        "<g title=\"T1\" flag=\"basic\"><i date=\"d1\" face=\"1\" info=\"a\"/><i date=\"d2\" face=\"2\" info=\"b\"/>"
        "<i date=\"d3\" face=\"-1\" info=\"c\"/><i date=\"d4\" face=\"x\" info=\"d\"/><i date=\"d5\" info=\"e\"/></g>"
        "<g title=\"T2\" flag=\"other\"><i date=\"d6\" face=\"0\" info=\"f\"/></g>"
        "<g title=\"it's\" flag=\"basic\"><i date=\"d7\" face=\"0\" info=\"g\"/></g>"
        "</basic></root>";
    CXmlDataCheckCA check;
    ::testing::internal::CaptureStdout();
    // Each row holds the title, then date and info joined by a space, then an empty third value.
    // The quote in the title is escaped as in the other literals.
    EXPECT_EQ(check.parseBadString(xml, "basic"),
        (std::vector<std::string>{"'T1','d1 a',''", "'T1','d3 c',''", "'it\\'s','d7 g',''"}));
    // An absent section gives no rows here, where parseString would give a placeholder.
    EXPECT_TRUE(check.parseBadString(xml, "industry").empty());
    EXPECT_TRUE(check.parseBadString("<root><basic>", "basic").empty());
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
