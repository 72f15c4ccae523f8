// Whole-element printing, the further point queries and writers, the grouped
// series and CUserXml.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/cxmlkit/tests/XmlTestFiles.h"
#include "libs/stockxmlkit/CUserXml.h"

namespace {

using rapidxml::node_element;

// Runs CStockXml and CUserXml on small documents and compares printed text, query results or the
// whole tree. Documents come either from LoadText, which goes through a file because LoadXML takes
// a path, or from the setters. Tests of the point writers call PutDataSetHead first, since those
// writers change nothing until chart/dataset exists. The group tests share a fixture that loads
// the same document afresh for each test, so a change made in one cannot reach another.
std::string FlatOf(CStockXml& xml) { return Flat(*xml.GetDocument()); }

void LoadText(CStockXml& xml, const std::string& text)
{
    TempFolder dir;
    WriteBytes(dir / "in.xml", text);
    // A failed ASSERT returns only from this helper; the calling test runs on with whatever xml
    // then holds.
    ASSERT_TRUE(xml.LoadXML((dir / "in.xml").c_str()));
}

TEST(CStockXmlString, CutsOfTheWholeChart)
{
    struct Case {
        bool start;
        bool end;
        const char* text;
    };
    // The last case prints the children on their own, so dataset starts at column 0 and its points
    // have one tab, against one and two tabs in the full print.
    const Case cases[] = {
        {true, true, "<chart>\n\t<dataset>\n\t\t<set date='1'/>\n\t\t<set date='2'/>\n\t</dataset>\n</chart>\n"},
        {true, false, "<chart>\n\t<dataset>\n\t\t<set date='1'/>\n\t\t<set date='2'/>\n\t</dataset>\n"},
        {false, true, "</chart>"},
        {false, false, "<dataset>\n\t<set date='1'/>\n\t<set date='2'/>\n</dataset>\n"},
    };
    CStockXml xml;
    LoadText(xml, "<chart><dataset><set date=\"1\"/><set date=\"2\"/></dataset></chart>");
    for (const Case& c : cases)
        EXPECT_EQ(xml.GetChart(c.start, c.end), c.text) << c.start << c.end;
    EXPECT_EQ(xml.GetDataSet(false, false), "<set date='1'/>\n<set date='2'/>\n");
    EXPECT_EQ(xml.GetDataSet(true, false), "<dataset>\n\t<set date='1'/>\n\t<set date='2'/>\n");
    EXPECT_EQ(xml.GetString(CXml::Path{"chart", "missing"}, true, true), "");
}

TEST(CStockXmlString, KeyedLookupChoosesAChildByAttribute)
{
    CStockXml xml;
    LoadText(xml, "<chart><g k=\"a\" x=\"1\"/><g k=\"b\" x=\"2\"><p/></g></chart>");
    // The path names the parent and the key picks the child. The child p is left out of the head,
    // yet the cut still gives an open start tag.
    EXPECT_EQ(xml.GetHead(CXml::Path{"chart"}, "b", "k", true, false), "<g k='b' x='2'>\n");
    EXPECT_EQ(xml.GetString(CXml::Path{"chart"}, "b", "k", false, false), "<p/>\n");
    EXPECT_EQ(xml.GetNode(CXml::Path{"chart"}, nullptr, "k"), nullptr);
    EXPECT_EQ(xml.GetNode(CXml::Path{"chart"}, "c", "k"), nullptr);
    EXPECT_EQ(xml.GetNode(CXml::Path{"nothing"}, "a", "k"), nullptr);
    EXPECT_EQ(xml.GetNode(CXml::Path{}, "a", "k"), nullptr);  // top level holds only chart
}

TEST(CStockXmlQueries, MaxMinKeyedValueAndPresence)
{
    CStockXml xml;
    // The second set has no date, the fourth has no v, and the element other carries a date that
    // queries for set must not see.
    LoadText(xml,
        "<chart><dataset><set date=\"d1\" v=\"1\">t1</set><set v=\"x\"/><set date=\"d2\" v=\"2\"/>"
        "<set date=\"d3\"/><other date=\"d0\"/></dataset></chart>");
    // Filled beforehand to show that the call overwrites whatever the outputs held.
    std::string maximum = "junk";
    std::string minimum = "junk";
    xml.GetDataSetMaxAndMin(maximum, minimum, "date", "set");
    // The maximum is taken by position, not by comparing: d3 belongs to the last set that has a
    // date, and d1 to the first.
    EXPECT_EQ(maximum, "d3");
    EXPECT_EQ(minimum, "d1");

    EXPECT_EQ(xml.GetDataSet("d2", "date", "v", "set"), "2");
    EXPECT_EQ(xml.GetDataSet("d3", "date", "v", "set"), "");  // the match lacks the wanted attribute
    EXPECT_EQ(xml.GetDataSet("d0", "date", "date", "set"), "");
    // Sets without text still give an entry, so the result lines up with the points by index.
    EXPECT_EQ(xml.GetDataSetValue("set"), (std::vector<std::string>{"t1", "", "", ""}));
    EXPECT_TRUE(xml.IsFindDataSet("d2", "date", "set"));
    EXPECT_FALSE(xml.IsFindDataSet("d0", "date", "set"));

    CStockXml empty;
    empty.PutDataSetHead("n", "1");
    // Both strings still hold d3 and d1 from the call above; with no points they must be cleared,
    // not left alone.
    empty.GetDataSetMaxAndMin(maximum, minimum, "date", "set");
    EXPECT_EQ(maximum, "");
    EXPECT_EQ(minimum, "");
}

TEST(CStockXmlWriters, PutChartReplacesTheFirstChildOfThatName)
{
    CStockXml xml;
    xml.PutChart("title", "one");
    xml.PutChart("title", "two");
    xml.PutChart("sub", "x");
    EXPECT_EQ(FlatOf(xml), "<chart><title>two</title><sub>x</sub></chart>");
}

TEST(CStockXmlWriters, PairAndFourPairWriters)
{
    CStockXml xml;
    xml.PutDataSetHead("n", "1");
    SNodeStr a{"date", "2"};
    SNodeStr b{"value", "x"};
    xml.PutDataSet(a, b, "set", nullptr);
    // The first point keeps its 2 although a changes here, because the document holds its own
    // copy.
    a.value = "1";
    xml.PutDataSet(a, b, "set", "t");
    // The later point sorts first by date. Its text t is not part of the joined list, which takes
    // attributes only.
    EXPECT_EQ(xml.GetDataSet("", true, "set"), (std::vector<std::string>{"1,x", "2,x"}));

    SNodeStr k1{"k1", "a"}, k2{"k2", "b"}, key{"day", "5"}, k4{"k4", "d"};
    std::string text = "note";
    CStockXml four;
    four.PutDataSetHead("n", "1");
    four.PutDataSet(k1, k2, key, k4, text, "row");
    key.value = "3";
    four.PutDataSet(k1, k2, key, k4, text, "row");
    // The third pair, day, is the sort key: 3 comes before 5 although it was added second.
    EXPECT_EQ(four.GetDataSet("", true, "row"), (std::vector<std::string>{"a,b,3,d", "a,b,5,d"}));
    EXPECT_EQ(four.GetDataSetValue("row"), (std::vector<std::string>{"note", "note"}));
}

TEST(CStockXmlWriters, FourVectorWriterUsesTheShortestVector)
{
    struct Case {
        std::size_t sizes[5];
        std::size_t rows;
    };
    // The sizes belong to a, b, day, d and the texts, and the row count is the smallest of them.
    // The case with an empty third vector matters most, because the sort name is read from that
    // vector's first element.
    const Case cases[] = {
        {{3, 3, 3, 3, 3}, 3},
        {{3, 1, 3, 3, 3}, 1},
        {{3, 3, 3, 3, 2}, 2},
        {{3, 3, 0, 3, 3}, 0},
        {{1, 3, 3, 3, 3}, 1},
    };
    for (const Case& c : cases) {
        std::vector<SNodeStr> v[4];
        const char* names[4] = {"a", "b", "day", "d"};
        // Values run downwards from 9, so three rows go in as 9, 8, 7 and must come out as 7, 8,
        // 9; an unsorted result would fail the check below.
        for (int k = 0; k < 4; ++k)
            for (std::size_t i = 0; i < c.sizes[k]; ++i)
                v[k].push_back({names[k], std::to_string(9 - i)});
        std::vector<std::string> texts(c.sizes[4], "t");
        CStockXml xml;
        xml.PutDataSetHead("n", "1");
        xml.PutDataSet(v[0], v[1], v[2], v[3], texts, "row");
        const std::vector<std::string> rows = xml.GetDataSet("day", false, "row");
        ASSERT_EQ(rows.size(), c.rows);
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_LT(rows[i - 1], rows[i]);
    }
}

TEST(CStockXmlWriters, UserPointsSortByTheThirdAttribute)
{
    CUserXml xml;
    xml.PutDataSetHead("n", "1");
    std::string late = "20240105";
    std::string early = "20240101";
    // SNode carries bare pointers here, so late and early must stay alive until the call that uses
    // them has returned.
    SNode a{"a", "1"}, b{"b", "2"}, c{"date", late.c_str()}, d{"d", "4"};
    xml.PutUserDataSet(a, b, c, d, "set", nullptr);
    c.value = early.c_str();
    xml.PutUserDataSet(a, b, c, d, "set", nullptr);
    // Overwriting both strings after the calls proves that the stored points do not refer to the
    // callers' memory.
    late.assign(late.size(), '#');
    early.assign(early.size(), '#');
    EXPECT_EQ(xml.GetDataSet("", true, "set"), (std::vector<std::string>{"1,2,20240101,4", "1,2,20240105,4"}));

    CUserXml none;
    none.PutUserDataSet(a, b, c, d, "set", nullptr);
    EXPECT_EQ(FlatOf(none), "");
}

class CStockXmlGroups : public ::testing::Test {
protected:
    // Group b is the default. It repeats the attribute color, and its three points have two
    // attributes, none and one, to cover joining with gaps.
    void SetUp() override
    {
        LoadText(xml,
            "<chart><IDatasets IDefault=\"b\"><IDataset key=\"a\"><set x=\"1\" y=\"2\"/></IDataset>"
            "<IDataset key=\"b\" color=\"1\" color=\"2\"><set x=\"x\" y=\"y\"/><set/><set x=\"z\"/>"
            "</IDataset></IDatasets></chart>");
    }
    CStockXml xml;
};

TEST_F(CStockXmlGroups, NullKeyMeansTheDefaultGroup)
{
    EXPECT_EQ(xml.GetIDatasetsDefault("IDefault"), "b");
    EXPECT_EQ(xml.GetIDatasetsHead(true, false), "<IDatasets IDefault='b'>\n");
    // Both color attributes survive loading and print in order; the parser does not merge repeated
    // names.
    EXPECT_EQ(xml.GetIDatasetHead(nullptr, "key", true, false), "<IDataset key='b' color='1' color='2'>\n");
    EXPECT_EQ(xml.GetIDatasetHead("a", "key", false, false), "key='a'");
    EXPECT_EQ(xml.GetIDatasetHead("zz", "key", true, false), "");
    EXPECT_EQ(xml.GetIDataset("a", "key", false, false), "<set x='1' y='2'/>\n");
    EXPECT_EQ(xml.GetIDatasets(false, true), "</IDatasets>");
}

TEST_F(CStockXmlGroups, JoiningWithASeparator)
{
    // The null key resolves through IDefault to b. The point without attributes gives "" and is
    // not skipped, and the last has no trailing separator.
    EXPECT_EQ(xml.GetIDatasetSet("||", nullptr, "key", "set"), (std::vector<std::string>{"x||y", "", "z"}));
    EXPECT_EQ(xml.GetIDatasetSet(",", "a", "key", "set"), (std::vector<std::string>{"1,2"}));
    EXPECT_TRUE(xml.GetIDatasetSet(",", "zz", "key", "set").empty());

    std::string maximum, minimum;
    xml.GetIDatasetMaxAndMin(maximum, minimum, nullptr, "key", "x", "set");
    // The middle point has no x and is passed over, so the first and third points supply the two
    // results.
    EXPECT_EQ(minimum, "x");
    EXPECT_EQ(maximum, "z");
}

TEST_F(CStockXmlGroups, GroupHeadKeepsOneAttributeAtTheEnd)
{
    // Both old color attributes go before the new one is appended, leaving exactly one.
    xml.PutIDatasetHead("color", "9", "b", "key");
    EXPECT_EQ(xml.GetIDatasetHead("b", "key", false, false), "key='b' color='9'");
    // For this writer a null key does not select the default group as it does in the queries: b
    // keeps its 9.
    xml.PutIDatasetHead("color", "7", nullptr, "key");
    EXPECT_EQ(xml.GetIDatasetHead("b", "key", false, false), "key='b' color='9'");
}

TEST_F(CStockXmlGroups, PointsOfAGroupAreSortedAndNullKeyChoosesNothing)
{
    std::vector<SNodeStr> first = {{"x", "5"}, {"x", "0"}};
    std::vector<SNodeStr> second = {{"y", "v5"}, {"y", "v0"}};
    // A null key writes nothing here either, so the default group b still has its three points.
    xml.PutIDatasetSet(first, second, nullptr, "key", "set", nullptr);
    EXPECT_EQ(xml.GetIDatasetSet(",", "b", "key", "set"), (std::vector<std::string>{"x,y", "", "z"}));

    xml.PutIDatasetSet(first, second, "a", "key", "set", nullptr);
    // The whole group is sorted, not just the new points: the existing 1 ends up between the added
    // 0 and 5.
    EXPECT_EQ(xml.GetIDatasetSet(",", "a", "key", "set"), (std::vector<std::string>{"0,v0", "1,2", "5,v5"}));
}

TEST(CStockXmlGroupsAdd, GroupsNeedIDatasetsAndStayOnePerKey)
{
    CStockXml xml;
    // Without IDatasets the call does nothing and does not even create chart;
    // PutIDatasetsHeadDefault below creates both.
    xml.PutIDatasets("b", "key", "IDataset", nullptr);
    EXPECT_EQ(FlatOf(xml), "");

    xml.PutIDatasetsHeadDefault("b", "IDefault");
    xml.PutIDatasets("b", "key", "IDataset", "old");
    xml.PutIDatasets("a", "key", "IDataset", nullptr);
    // This second b replaces the first, as the text new shows, and a stands before b although it
    // was added later.
    xml.PutIDatasets("b", "key", "IDataset", "new");
    EXPECT_EQ(FlatOf(xml),
        "<chart><IDatasets IDefault=\"b\"><IDataset key=\"a\"/><IDataset key=\"b\">new</IDataset>"
        "</IDatasets></chart>");
    // Changing IDefault is enough to redirect later queries with a null key to group a.
    xml.PutIDatasetsHead("IDefault", "a");
    EXPECT_EQ(xml.GetIDatasetHead(nullptr, "key", true, true), "<IDataset key='a'/>\n");
}

}  // namespace
