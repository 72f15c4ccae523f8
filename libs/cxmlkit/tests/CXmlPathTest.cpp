// Reading, adding, changing and removing elements and attributes by name
// and by path.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/cxmlkit/CXml.h"
#include "libs/cxmlkit/tests/XmlTestFiles.h"

namespace {

using rapidxml::node_element;
using Path = CXml::Path;

// Checks how CXml reads, adds, modifies and removes elements and attributes when they are
// addressed by a path or by a top-level name. Most tests build a small document, call the
// operation and compare the flattened markup, which shows at once the order of the entries and
// anything created or removed by accident. BuildChart and kChart form a pair: the tests that start
// from that document rely on the two agreeing. Each test makes its own CXml, so no state passes
// between them.
std::string FlatOf(CXml& xml) { return Flat(*xml.GetDocument()); }

// Building a std::string from a null pointer is not allowed, so this helper and Values rely on the
// records holding no null, which OutputRecordsAreNeverNull checks.
std::vector<std::string> Names(const std::vector<SNode>& nodes)
{
    std::vector<std::string> out;
    for (const SNode& n : nodes)
        out.emplace_back(n.name);
    return out;
}

std::vector<std::string> Values(const std::vector<SNode>& nodes)
{
    std::vector<std::string> out;
    for (const SNode& n : nodes)
        out.emplace_back(n.value);
    return out;
}

// chart(a=1 b=2) / dataset(n=3) / set(date=d1 value=1.5), set(date=d2)
void BuildChart(CXml& xml)
{
    // Neither chart nor dataset exists beforehand; the calls that add attributes create the
    // elements they name.
    xml.AddAttribute(std::vector<SNode>{{"a", "1"}, {"b", "2"}}, "chart", node_element);
    xml.AddAttribute(Path{"chart", "dataset"}, "n", "3", node_element);
    xml.AddNode(Path{"chart", "dataset"}, "set", nullptr, node_element);
    xml.AddNode(Path{"chart", "dataset"}, "set", "text", node_element);
    // Steps from the document to chart, to dataset, to the first set. This holds only while each
    // is the first child of its parent.
    rapidxml::xml_node<char>* first = xml.GetDocument()->first_node()->first_node()->first_node();
    auto* doc = xml.GetDocument();
    // The attributes are attached through rapidxml because a path cannot tell the two set elements
    // apart. allocate_attribute stores the pointers it is given without copying, which is fine for
    // string literals.
    first->append_attribute(doc->allocate_attribute("date", "d1"));
    first->append_attribute(doc->allocate_attribute("value", "1.5"));
    first->next_sibling()->append_attribute(doc->allocate_attribute("date", "d2"));
}

// Must be changed together with BuildChart. The first set was added with a null value and so
// prints as an empty element.
const char kChart[] = "<chart a=\"1\" b=\"2\"><dataset n=\"3\"><set date=\"d1\" value=\"1.5\"/>"
                      "<set date=\"d2\">text</set></dataset></chart>";

TEST(CXmlPath, ReadsByPathAndByTopLevelName)
{
    CXml xml;
    BuildChart(xml);
    ASSERT_EQ(FlatOf(xml), kChart);

    EXPECT_EQ(xml.GetAttributeValue("b", "chart"), "2");
    // A null parent name means the first top-level element, here chart; the empty path below reads
    // its attribute in the same way.
    EXPECT_EQ(xml.GetAttributeValue("b", nullptr), "2");
    EXPECT_EQ(xml.GetAttributeValue(Path{"chart", "dataset"}, "n"), "3");
    EXPECT_EQ(xml.GetAttributeValue(Path{}, "a"), "1");
    // Only the first set is read: the result is empty although the second one holds "text".
    EXPECT_EQ(xml.GetNodeValue(Path{"chart", "dataset"}, "set"), "");
    EXPECT_EQ(Values(xml.GetAllAttributes(Path{"chart", "dataset", "set"})), (std::vector<std::string>{"d1", "1.5"}));
    EXPECT_EQ(Names(xml.GetAllNodes(Path{"chart", "dataset"})), (std::vector<std::string>{"set", "set"}));
    EXPECT_EQ(Values(xml.GetAllNodes(Path{"chart", "dataset"})), (std::vector<std::string>{"", "text"}));
    EXPECT_EQ(Names(xml.GetAllNodes("chart")), (std::vector<std::string>{"dataset"}));
    // A null name in a path takes the first child whatever its name.
    EXPECT_EQ(xml.GetAttributeValue(Path{nullptr, nullptr}, "n"), "3");
}

TEST(CXmlPath, MissingStepsReadEmptyAndCreateNothing)
{
    CXml xml;
    BuildChart(xml);
    // The paths fail at different steps: at the second, at the first, below an existing set, and
    // by letter case alone.
    const std::vector<Path> missing = {
        Path{"chart", "nothing"}, Path{"nothing"}, Path{"chart", "dataset", "set", "deeper"}, Path{"Chart"}};
    for (const Path& path : missing) {
        EXPECT_EQ(xml.GetNodeValue(path, "set"), "");
        EXPECT_EQ(xml.GetAttributeValue(path, "a"), "");
        EXPECT_TRUE(xml.GetAllNodes(path).empty());
        EXPECT_TRUE(xml.GetAllAttributes(path).empty());
        xml.RemoveNode(path, "set");
        xml.RemoveAllNodes(path);
        xml.RemoveAttribute(path, "a");
        xml.RemoveAllAttributes(path);
        // Checked inside the loop so that a change is tied to the path that caused it. Adding
        // calls create missing steps; reads and removals must not.
        EXPECT_EQ(FlatOf(xml), kChart);
    }
    EXPECT_EQ(xml.GetNodeValue("CHART"), "");
    EXPECT_EQ(xml.GetAttributeValue("A", "chart"), "");
}

TEST(CXmlPath, NamesDifferingInCaseAreDifferentNames)
{
    CXml xml;
    xml.AddNode("Set", "upper", nullptr, node_element);
    xml.AddNode("set", "lower", nullptr, node_element);
    EXPECT_EQ(xml.GetNodeValue("set"), "lower");
    EXPECT_EQ(xml.GetNodeValue("Set"), "upper");
    // A third spelling finds neither element, so an exact match is not merely preferred over a
    // loose one.
    EXPECT_EQ(xml.GetNodeValue("SET"), "");
}

TEST(CXmlPath, AddingTwiceGivesTwoChildrenAndTheFirstIsRead)
{
    CXml xml;
    xml.AddNode("ExePath", "one", nullptr, node_element);
    xml.AddNode("ExePath", "two", nullptr, node_element);
    EXPECT_EQ(FlatOf(xml), "<ExePath>one</ExePath><ExePath>two</ExePath>");
    EXPECT_EQ(xml.GetNodeValue("ExePath"), "one");

    CXml under;
    under.AddNode("x", "1", "top", node_element);
    under.AddNode(std::vector<SNode>{{"y", "2"}, {"z", nullptr}}, "top", node_element);
    under.AddNode(Path{"top", "mid"}, "w", "3", node_element);
    EXPECT_EQ(FlatOf(under), "<top><x>1</x><y>2</y><z/><mid><w>3</w></mid></top>");
    // The null value of z reads as an empty string, and mid gives an empty string too, not the "3"
    // of its child w.
    EXPECT_EQ(Values(under.GetAllNodes("top")), (std::vector<std::string>{"1", "2", "", ""}));
}

TEST(CXmlPath, AttributeWithoutParentOnAnEmptyDocumentMakesAnUnnamedNode)
{
    CXml xml;
    xml.AddAttribute("a", "1", nullptr, node_element);
    // The second attribute lands on the unnamed element made by the first call; no further element
    // appears.
    xml.AddAttribute(Path{}, "b", "2", node_element);
    // With an empty name the tag opens with "<" directly followed by the blank before the first
    // attribute.
    EXPECT_EQ(FlatOf(xml), "< a=\"1\" b=\"2\"/>");
    const std::vector<SNode> nodes = xml.GetAllNodes(Path{});
    // The unnamed element itself is not listed for the empty path, and it has no children.
    EXPECT_TRUE(nodes.empty());
    const std::vector<SNode> attrs = xml.GetAllAttributes(nullptr);
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_STREQ(attrs[1].name, "b");
}

// Each entry in names removes the first child that still matches, then nodes are appended in
// order. In the first row set=0 goes, set=1 stays, and the new set follows x.
TEST(CXmlPath, NodeModifyRemovesOneChildPerNameThenAppends)
{
    struct Case {
        const char* what;
        Path path;
        std::vector<const char*> names;
        std::vector<SNode> nodes;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"first of two removed", Path{"d"}, {"set"}, {{"set", "new"}}, "<d><set>1</set><x/><set>new</set></d><t/>"},
        {"name twice removes two", Path{"d"}, {"set", "set"}, {}, "<d><x/></d><t/>"},
        {"unknown name skipped", Path{"d"}, {"none"}, {{"y", nullptr}}, "<d><set>0</set><set>1</set><x/><y/></d><t/>"},
        {"missing path created", Path{"n", "m"}, {"set"}, {{"v", "1"}},
            "<d><set>0</set><set>1</set><x/></d><t/><n><m><v>1</v></m></n>"},
        {"empty path works on top level", Path{}, {"t"}, {{"u", nullptr}}, "<d><set>0</set><set>1</set><x/></d><u/>"},
    };
    for (const Case& c : cases) {
        CXml xml;
        xml.AddNode(Path{"d"}, std::vector<SNode>{{"set", "0"}, {"set", "1"}, {"x", nullptr}}, node_element);
        // A second top-level element gives the empty-path row something to remove and shows that
        // the other rows leave it alone.
        xml.AddNode("t", nullptr, nullptr, node_element);
        xml.NodeModify(c.path, c.names, c.nodes, node_element);
        EXPECT_EQ(FlatOf(xml), c.after) << c.what;
    }
}

// A change is a removal followed by an append, so order follows the attrs list: taking c and a out
// of a, b, c leaves b, then c=7 and a=8 are added. Unlike NodeModify, an empty path changes
// nothing here.
TEST(CXmlPath, AttributeModifyMovesTheChangedAttributeToTheEnd)
{
    struct Case {
        const char* what;
        Path path;
        std::vector<const char*> names;
        std::vector<SNode> attrs;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"replace a", Path{"chart"}, {"a"}, {{"a", "9"}}, "<chart b=\"2\" c=\"3\" a=\"9\"/>"},
        {"replace two", Path{"chart"}, {"c", "a"}, {{"c", "7"}, {"a", "8"}}, "<chart b=\"2\" c=\"7\" a=\"8\"/>"},
        {"new one appended", Path{"chart"}, {"z"}, {{"z", "0"}}, "<chart a=\"1\" b=\"2\" c=\"3\" z=\"0\"/>"},
        {"empty path does nothing", Path{}, {"a"}, {{"a", "9"}}, "<chart a=\"1\" b=\"2\" c=\"3\"/>"},
        {"missing element created", Path{"chart", "dataset"}, {"n"}, {{"n", "1"}},
            "<chart a=\"1\" b=\"2\" c=\"3\"><dataset n=\"1\"/></chart>"},
    };
    for (const Case& c : cases) {
        CXml xml;
        xml.AddAttribute(std::vector<SNode>{{"a", "1"}, {"b", "2"}, {"c", "3"}}, "chart", node_element);
        xml.AttributeModify(c.path, c.names, c.attrs, node_element);
        EXPECT_EQ(FlatOf(xml), c.after) << c.what;
    }
}

// The steps build on each other, each expected text being what the next call starts from. The
// surviving date="d2" proves that the first set was the one removed.
TEST(CXmlPath, RemovalsTakeTheFirstMatchOnly)
{
    CXml xml;
    BuildChart(xml);
    xml.RemoveNode(Path{"chart", "dataset"}, "set");
    EXPECT_EQ(FlatOf(xml), "<chart a=\"1\" b=\"2\"><dataset n=\"3\"><set date=\"d2\">text</set></dataset></chart>");
    xml.RemoveAttribute("a", "chart");
    xml.RemoveAllAttributes(Path{"chart", "dataset"});
    EXPECT_EQ(FlatOf(xml), "<chart b=\"2\"><dataset><set date=\"d2\">text</set></dataset></chart>");
    xml.RemoveAllNodes(Path{"chart"});
    EXPECT_EQ(FlatOf(xml), "<chart b=\"2\"/>");
    xml.RemoveAllAttributes("chart");
    xml.RemoveNode("chart");
    EXPECT_EQ(FlatOf(xml), "");
}

TEST(CXmlPath, RemoveAllEmptiesTheDocument)
{
    CXml xml;
    BuildChart(xml);
    xml.RemoveAll();
    EXPECT_TRUE(xml.GetAllNodes(Path{}).empty());
    EXPECT_EQ(FlatOf(xml), "");
    // The document must stay usable after being emptied, so a new element is added and read back.
    xml.AddNode("again", "1", nullptr, node_element);
    EXPECT_EQ(xml.GetNodeValue("again"), "1");
}

TEST(CXmlPath, OutputRecordsAreNeverNull)
{
    CXml xml;
    // Adds a child with neither name nor value under top, the case in which a record could most
    // easily carry a null.
    xml.AddNode(Path{"top"}, nullptr, nullptr, node_element);
    xml.AddAttribute(Path{"top"}, "a", nullptr, node_element);
    const std::vector<SNode> nodes = xml.GetAllNodes("top");
    const std::vector<SNode> attrs = xml.GetAllAttributes("top");
    // The sizes are asserted, not merely expected, because the indexing below would run past the
    // end of an empty list.
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(attrs.size(), 1u);
    ASSERT_NE(nodes[0].name, nullptr);
    ASSERT_NE(nodes[0].value, nullptr);
    ASSERT_NE(attrs[0].value, nullptr);
    EXPECT_STREQ(nodes[0].name, "");
    EXPECT_STREQ(attrs[0].value, "");
}

TEST(CXmlPath, TextsAreCopiedIntoTheDocument)
{
    CXml xml;
    std::string name = "date";
    std::string value = "20240102";
    std::vector<SNode> attrs = {{name.c_str(), value.c_str()}};
    xml.AttributeModify(Path{"chart", "dataset"}, {name.c_str()}, attrs, node_element);
    // The empty name list removes nothing, so this call only appends a date element under chart.
    xml.NodeModify(Path{"chart"}, {}, attrs, node_element);
    // The new texts have the same lengths as the old ones, 4 and 8 characters, so they overwrite
    // the same buffers. A document that had kept the pointers would now hold "XXXX" and the
    // lookups of "date" would fail.
    name = "XXXX";
    value = "YYYYYYYY";
    EXPECT_EQ(xml.GetAttributeValue(Path{"chart", "dataset"}, "date"), "20240102");
    EXPECT_EQ(xml.GetNodeValue(Path{"chart"}, "date"), "20240102");
}

}  // namespace
