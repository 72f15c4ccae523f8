// Graph documents: fragments of name, value and colour, and points kept one
// per sort value.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/cxmlkit/tests/XmlTestFiles.h"
#include "libs/stockxmlkit/CGraphXml.h"

namespace {

// Drives CGraphXml through its public calls: texts of set fragments go in, and records, attribute
// lists or the printed tree come out. Point builds one single-quoted fragment, and the same shape
// is fed to GetGraphData for reading and to PutSet for storing. PutSet adds points only below an
// existing graph element, so the tests that store points call PutGraphHead first.
std::string Point(const std::string& name, const std::string& value, const std::string& color)
{
    return "<set name='" + name + "' value='" + value + "' color='" + color + "'/>";
}

TEST(CGraphXmlFragments, CompleteFragmentsInTextOrder)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t count;
    };
    // In the last case b lacks its colour, so the scan ends there and the complete c behind it is
    // not counted: 1, not 2.
    const std::vector<Case> cases = {
        {"two", Point("a", "1", "red") + Point("b", "2", "blue"), 2},
        {"no marker", "<set value='1'/>", 0},
        {"no colour", "<set name='a' value='1'/>", 0},
        {"colour without its quote", "<set name='a' value='1' color='red", 0},
        {"stops at the first incomplete", Point("a", "1", "red") + "<set name='b' value='2'/>" + Point("c", "3", "x"),
            1},
    };
    for (const Case& c : cases) {
        CGraphXml graph;
        EXPECT_EQ(graph.GetGraphData(c.text).size(), c.count) << c.what;
    }

    CGraphXml graph;
    std::vector<SGraphData> records;
    {
        std::string text = Point("a", "1", "red") + Point("b", "2", "blue");
        records = graph.GetGraphData(text);
        // The text is overwritten and then destroyed before the records are read, so they must
        // point into copies held by graph, which has to outlive them.
        text.assign(text.size(), '#');
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_STREQ(records[0].name.value, "a");
    EXPECT_STREQ(records[0].value.value, "1");
    EXPECT_STREQ(records[0].color.value, "red");
    EXPECT_STREQ(records[1].name.value, "b");
    EXPECT_STREQ(records[1].color.name, "color");
}

TEST(CGraphXmlPoints, SortedByValueTextOnePerValue)
{
    CGraphXml graph;
    graph.PutGraphHead("caption", "g");
    graph.PutSet(Point("a", "30", "1") + Point("b", "10", "2") + Point("c", "20", "3"), "value", "set", nullptr);
    EXPECT_EQ(graph.GetSetAttribute("value", false, "set"), (std::vector<std::string>{"10", "20", "30"}));

    // The value 10 is already taken by b. One point is kept per value and the newest survives, so
    // d replaces b and stands first.
    graph.PutSet(Point("d", "10", "4"), "value", "set", nullptr);
    EXPECT_EQ(graph.GetSetAttribute("", true, "set"), (std::vector<std::string>{"d,10,4", "c,20,3", "a,30,1"}));

    CGraphXml text;
    text.PutGraphHead("caption", "g");
    text.PutSet(Point("a", "5", "1") + Point("b", "10", "2"), "value", "set", nullptr);
    // The sort compares text, not numbers: "10" comes before "5" because '1' sorts before '5'.
    EXPECT_EQ(text.GetSetAttribute("value", false, "set"), (std::vector<std::string>{"10", "5"}));
}

TEST(CGraphXmlPoints, QueriesAndChanges)
{
    CGraphXml graph;
    graph.PutGraphHead("caption", "g");
    graph.PutGraphHead("unit", "%");
    graph.PutSet(Point("a", "1", "red") + Point("b", "2", "blue"), "value", "set", nullptr);
    EXPECT_EQ(graph.GetGraphHead(true, false), "<graph caption='g' unit='%'>\n");
    EXPECT_EQ(graph.GetGraphAttribute("unit"), "%");
    EXPECT_EQ(graph.GetSetAttribute("b", "name", "color", "set"), "blue");
    EXPECT_TRUE(graph.IsFindGraphSet("red", "color", "set"));
    graph.RemoveGraphSet("red", "color", "set");
    EXPECT_FALSE(graph.IsFindGraphSet("red", "color", "set"));
    graph.PutGraph("title", "t");
    // Only b is left after the removal by colour, and the title follows it. With both cuts false
    // the children print without the graph tags.
    EXPECT_EQ(graph.GetGraph(false, false), "<set name='b' value='2' color='blue'/>\n<title>t</title>\n");
}

TEST(CGraphXmlPoints, WithoutGraphQueriesAreEmptyAndPutSetChangesNothing)
{
    CGraphXml graph;
    EXPECT_EQ(graph.GetGraphHead(true, true), "");
    EXPECT_EQ(graph.GetGraph(true, true), "");
    EXPECT_EQ(graph.GetGraphAttribute("caption"), "");
    EXPECT_TRUE(graph.GetSetAttribute("value", true, "set").empty());
    EXPECT_EQ(graph.GetSetAttribute("a", "name", "value", "set"), "");
    EXPECT_FALSE(graph.IsFindGraphSet("a", "name", "set"));
    graph.RemoveGraphSet("a", "name", "set");
    // Unlike PutGraphHead below, PutSet does not create the graph element, so the document stays
    // empty.
    graph.PutSet(Point("a", "1", "red"), "value", "set", nullptr);
    EXPECT_EQ(Flat(*graph.GetDocument()), "");

    graph.PutGraphHead("caption", "g");
    EXPECT_EQ(Flat(*graph.GetDocument()), "<graph caption=\"g\"/>");
}

}  // namespace
