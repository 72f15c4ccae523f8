// The chart document: head texts, data points in date order, and the files
// the program keeps with it.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/cxmlkit/tests/XmlTestFiles.h"
#include "libs/stockxmlkit/stockXml.h"

namespace {

// Exercises CStockXml through its public calls: each test builds its own document, changes it, and
// compares what the getters return or what FlatOf renders of the whole tree. The tests share no
// state, so they can run in any order. Within a test the order of calls matters, because points
// are stored only once a dataset element exists, which PutDataSetHead creates. The later tests
// leave the tree aside to cut date and value pairs out of raw text, and then take a document
// through a file and back.
std::string FlatOf(CStockXml& xml) { return Flat(*xml.GetDocument()); }

// chart(a=1 b=2) / dataset(n=3) / set(date=d1 value=1.5)
void BuildExample(CStockXml& xml)
{
    xml.PutChartHead("a", "1");
    xml.PutChartHead("b", "2");
    xml.PutDataSetHead("n", "3");
    // The two vectors are matched by index: dates[0] and values[0] become the two attributes of
    // one set element.
    std::vector<SNodeStr> dates = {{"date", "d1"}};
    std::vector<SNodeStr> values = {{"value", "1.5"}};
    xml.PutDataSet(dates, values, "set", nullptr);
}

TEST(CStockXmlHead, CutsOfTheChartHead)
{
    struct Case {
        bool start;
        bool end;
        const char* head;
    };
    // The flags pick the piece: start alone gives the opening tag, end alone the closing tag, both
    // the whole element, and neither the bare attribute list. The pieces with a start end in a
    // newline, the other two do not.
    const Case cases[] = {
        {true, false, "<chart a='1' b='2'>\n"},
        {false, true, "</chart>"},
        {true, true, "<chart a='1' b='2'/>\n"},
        {false, false, "a='1' b='2'"},
    };
    CStockXml xml;
    BuildExample(xml);
    for (const Case& c : cases)
        EXPECT_EQ(xml.GetChartHead(c.start, c.end), c.head) << c.start << c.end;
    // The dataset has a child here, yet start alone prints just its opening tag.
    EXPECT_EQ(xml.GetDataSetHead(true, false), "<dataset n='3'>\n");
    // Printing changes nothing.
    EXPECT_EQ(
        FlatOf(xml), "<chart a=\"1\" b=\"2\"><dataset n=\"3\"><set date=\"d1\" value=\"1.5\"/></dataset></chart>");
}

TEST(CStockXmlHead, ElementWithoutAttributesOrChildren)
{
    struct Case {
        bool start;
        bool end;
        const char* head;
    };
    const Case cases[] = {
        {true, false, "<chart>\n"},
        {false, true, "</chart>"},
        {true, true, "<chart/>\n"},
        {false, false, ""},
    };
    CStockXml xml;
    // The node is added directly because PutChartHead would leave an attribute on it.
    xml.AddNode("chart", nullptr, nullptr, rapidxml::node_element);
    for (const Case& c : cases) {
        EXPECT_EQ(xml.GetChartHead(c.start, c.end), c.head) << c.start << c.end;
        EXPECT_EQ(xml.GetChart(c.start, c.end), c.head) << c.start << c.end;
    }
}

TEST(CStockXmlHead, QuotesAndTextInTheHead)
{
    CStockXml xml;
    xml.PutChartHead("caption", "say \"hi\"");
    xml.PutChartHead("note", "it's <ok>");
    // Every double quote becomes a single one, also inside a value.
    EXPECT_EQ(xml.GetChartHead(true, false), "<chart caption='say 'hi'' note='it's &lt;ok&gt;'>\n");

    // rapidxml keeps the pointer and does not copy the text, so it must outlive the document, as a
    // literal does.
    xml.GetDocument()->first_node()->value("text", 4);
    // With text inside, the element can no longer close itself: the start tag, the text and the
    // end tag come out together.
    EXPECT_EQ(xml.GetChartHead(true, true), "<chart caption='say 'hi'' note='it's &lt;ok&gt;'>text</chart>\n");
    EXPECT_EQ(xml.GetChartHead(true, false), "<chart caption='say 'hi'' note='it's &lt;ok&gt;'>\n");
}

TEST(CStockXmlHead, SettingAnAttributeAgainMovesItToTheEnd)
{
    CStockXml xml;
    BuildExample(xml);
    // The old attribute is replaced, not doubled: a=1 b=2 becomes b=2 a=9, so the printed order
    // follows the last write.
    xml.PutChartHead("a", "9");
    EXPECT_EQ(xml.GetChartHead(true, false), "<chart b='2' a='9'>\n");
    EXPECT_EQ(xml.GetChartAttribute("a"), "9");
    EXPECT_EQ(xml.GetDataSetAttribute("n"), "3");
    // The attribute n exists on the dataset alone; a chart lookup does not search the children.
    EXPECT_EQ(xml.GetChartAttribute("n"), "");
}

TEST(CStockXmlEmpty, QueriesAreEmptyAndHeadSettersCreate)
{
    CStockXml xml;
    EXPECT_EQ(xml.GetChartHead(true, false), "");
    EXPECT_EQ(xml.GetDataSetHead(true, true), "");
    EXPECT_EQ(xml.GetChartAttribute("a"), "");
    EXPECT_TRUE(xml.GetDataSet("date", true, "set").empty());
    EXPECT_EQ(xml.GetNode(CXml::Path{}), nullptr);
    xml.RemoveDataSet("d1", "date", "set");
    EXPECT_EQ(FlatOf(xml), "");

    std::vector<SNodeStr> dates = {{"date", "d1"}};
    std::vector<SNodeStr> values = {{"value", "1"}};
    // Neither form of PutDataSet creates the missing chart and dataset; the points are dropped
    // without an error.
    xml.PutDataSet(dates, values, "set", nullptr);
    xml.PutDataSet("<set date='d2' value='2'/>", "date", "set", nullptr);
    EXPECT_EQ(FlatOf(xml), "");

    // One call creates both levels, the chart as well as the dataset inside it, and from then on
    // points are kept.
    xml.PutDataSetHead("INUM", "0");
    EXPECT_EQ(FlatOf(xml), "<chart><dataset INUM=\"0\"/></chart>");
    xml.PutDataSet(dates, values, "set", nullptr);
    EXPECT_EQ(xml.GetDataSet("", true, "set"), (std::vector<std::string>{"d1,1"}));
}

TEST(CStockXmlPoints, ReadingPoints)
{
    CStockXml xml;
    BuildExample(xml);
    xml.AddNode(CXml::Path{"chart", "dataset"}, "set", nullptr, rapidxml::node_element);
    xml.AddNode(CXml::Path{"chart", "dataset"}, "other", nullptr, rapidxml::node_element);
    // A set element without attributes still counts as a row, while the element named other is
    // left out by the name filter.
    EXPECT_EQ(xml.GetDataSet("", true, "set"), (std::vector<std::string>{"d1,1.5", ""}));
    EXPECT_EQ(xml.GetDataSet("value", false, "set"), (std::vector<std::string>{"1.5", ""}));
    EXPECT_EQ(xml.GetDataSet("value", false, "other"), (std::vector<std::string>{""}));
}

TEST(CStockXmlPoints, NewPointsAreSortedAndReplaceTheirDate)
{
    CStockXml xml;
    BuildExample(xml);
    // The later date is given first on purpose: d3, d2 go in after d1, and the rows must read d1,
    // d2, d3.
    std::vector<SNodeStr> dates = {{"date", "d3"}, {"date", "d2"}};
    std::vector<SNodeStr> values = {{"value", "3"}, {"value", "2"}};
    xml.PutDataSet(dates, values, "set", nullptr);
    EXPECT_EQ(xml.GetDataSet("", true, "set"), (std::vector<std::string>{"d1,1.5", "d2,2", "d3,3"}));

    // The date d1 is already there, so its value 1.5 gives way to 2.5 and the number of points
    // stays at three.
    xml.PutDataSet("<set date='d1' value='2.5'/>", "date", "set", nullptr);
    EXPECT_EQ(xml.GetDataSet("", true, "set"), (std::vector<std::string>{"d1,2.5", "d2,2", "d3,3"}));
}

TEST(CStockXmlPoints, PairedVectorsUseTheShorter)
{
    struct Case {
        std::size_t dates;
        std::size_t values;
        std::vector<std::string> rows;
    };
    // Entries without a partner are dropped: with three dates and one value, d1 pairs with v1, and
    // d2 and d3 are not stored.
    const std::vector<Case> cases = {
        {3, 1, {"d1,v1"}},
        {1, 3, {"d1,v1"}},
        {2, 0, {}},
        {0, 2, {}},
    };
    for (const Case& c : cases) {
        CStockXml xml;
        // Without a dataset no point would be stored, and the cases that expect no rows would pass
        // without testing the pairing.
        xml.PutDataSetHead("n", "1");
        std::vector<SNodeStr> dates;
        std::vector<SNodeStr> values;
        // append, not "d" + std::to_string(i): GCC 12 at -O2 warns falsely
        // (-Wrestrict) on a literal added to a temporary string.
        for (std::size_t i = 1; i <= c.dates; ++i)
            dates.push_back({"date", std::string("d").append(std::to_string(i))});
        for (std::size_t i = 1; i <= c.values; ++i)
            values.push_back({"value", std::string("v").append(std::to_string(i))});
        xml.PutDataSet(dates, values, "set", nullptr);
        EXPECT_EQ(xml.GetDataSet("", true, "set"), c.rows) << c.dates << "," << c.values;
    }
}

TEST(CStockXmlPoints, RemoveTakesOnlyTheFirstMatch)
{
    CStockXml xml;
    xml.PutDataSetHead("n", "1");
    // The nodes are added directly because PutDataSet replaces a point of the same date, so it
    // could not leave two with d1. Their texts tell afterwards which one was removed.
    xml.AddNode(CXml::Path{"chart", "dataset"},
        std::vector<SNode>{{"set", "first"}, {"set", "second"}, {"set", "third"}}, rapidxml::node_element);
    rapidxml::xml_node<char>* set = xml.GetNode(CXml::Path{"chart", "dataset"})->first_node();
    auto* doc = xml.GetDocument();
    // The attributes come from the document's own memory pool, which frees them with the document.
    set->append_attribute(doc->allocate_attribute("date", "d1"));
    set->next_sibling()->append_attribute(doc->allocate_attribute("date", "d1"));
    set->next_sibling()->next_sibling()->append_attribute(doc->allocate_attribute("date", "d2"));

    xml.RemoveDataSet("d1", "date", "set");
    EXPECT_EQ(xml.GetDataSetValue("set"), (std::vector<std::string>{"second", "third"}));
    // An unknown date, and a known date under another element name, both leave the points as they
    // are.
    xml.RemoveDataSet("d9", "date", "set");
    xml.RemoveDataSet("d1", "date", "other");
    EXPECT_EQ(xml.GetDataSetValue("set"), (std::vector<std::string>{"second", "third"}));
}

TEST(CStockXmlFragments, CompleteFragmentsInTextOrder)
{
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::pair<std::string, std::string>> found;
    };
    // A fragment counts only if date comes directly after the element name; other attributes may
    // stand between date and value. The scan ends at the first incomplete fragment, so in the last
    // case neither is the 4 taken as the value of date 1, nor is the complete second fragment
    // returned.
    const std::vector<Case> cases = {
        {"two", "<set date='1' value='2'/><set date='3' value='4'/>", {{"1", "2"}, {"3", "4"}}},
        {"no marker", "<set value='2' date='1'/>", {}},
        {"anything between", "<set date='1' x='y' value='2'/>", {{"1", "2"}}},
        {"date without its quote", "<set date='1", {}},
        {"no value", "<set date='1'/>", {}},
        {"value without its quote", "<set date='1' value='2", {}},
        {"stops at the first incomplete", "<set date='1' value='2'/><set date='3' value='4", {{"1", "2"}}},
        {"empty texts", "<set date='' value=''/>", {{"", ""}}},
        {"no borrowing from the next fragment", "<set date='1'/><set date='3' value='4'/>", {}},
    };
    for (const Case& c : cases) {
        CStockXml xml;
        const std::vector<SDateValue> records = xml.GetDateValue(c.text);
        // The loop below indexes c.found by the number of records, so a wrong count has to end the
        // test here.
        ASSERT_EQ(records.size(), c.found.size()) << c.what;
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_STREQ(records[i].date.name, "date");
            EXPECT_STREQ(records[i].value.name, "value");
            EXPECT_EQ(records[i].date.value, c.found[i].first) << c.what;
            EXPECT_EQ(records[i].value.value, c.found[i].second) << c.what;
        }
    }
}

TEST(CStockXmlFragments, RecordsOutliveTheText)
{
    CStockXml xml;
    std::vector<SDateValue> records;
    {
        std::string text = "<set date='20240102' value='1.25'/>";
        records = xml.GetDateValue(text);
        // Overwriting in place makes a record that still points into the text show # signs, before
        // the string itself is gone. The CStockXml lives on, so the test says nothing of records
        // that outlive it.
        text.assign(text.size(), '#');
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(records[0].date.value, "20240102");
    EXPECT_STREQ(records[0].value.value, "1.25");
}

TEST(CStockXmlFiles, AssetBookRoundTrip)
{
    TempFolder dir;
    const std::string path = dir / "grzcglq.xml";
    {
        CStockXml book;
        book.PutChartHead("caption", "\xB8\xF6\xC8\xCB");
        book.PutChartHead("m_dblInitMoney", "1000000");
        book.PutDataSetHead("INUM", "0");
        book.PutDataSetHead("IMINDATE", "");
        std::string row = "<set date=',1000001' value='name,100,10.5000,20240102'/>";
        book.PutDataSet(row, "date", "set", nullptr);
        // The document must hold its own copy of the fragment by now, or the saved file would
        // contain the # signs.
        row.assign(row.size(), '#');
        ASSERT_TRUE(book.SaveXML(path.c_str(), true));
    }
    // The layout is fixed to the byte: one tab per level, CRLF line ends, and an empty line after
    // the closing tag.
    const std::u16string expected = u"<chart caption=\"\u4E2A\u4EBA\" m_dblInitMoney=\"1000000\">\r\n"
                                    u"\t<dataset INUM=\"0\" IMINDATE=\"\">\r\n"
                                    u"\t\t<set date=\",1000001\" value=\"name,100,10.5000,20240102\"/>\r\n"
                                    u"\t</dataset>\r\n</chart>\r\n\r\n";
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(ReadBytes(path), "\xFF\xFE" + LeBytes(expected));

    // A second object is loaded, so what it returns can come only from the file.
    CStockXml again;
    ASSERT_TRUE(again.LoadXML(path.c_str()));
    // Commas inside the attributes are not escaped: the date ,1000001 and the value are joined by
    // one more comma, so a row cannot be split back by commas alone.
    EXPECT_EQ(again.GetDataSet("", true, "set"), (std::vector<std::string>{",1000001,name,100,10.5000,20240102"}));
    EXPECT_EQ(again.GetChartAttribute("m_dblInitMoney"), "1000000");
    EXPECT_EQ(again.GetDataSetHead(true, false), "<dataset INUM='0' IMINDATE=''>\n");
}

}  // namespace
