// Sorting and de-duplication: order, which duplicate survives, and children
// without the sort key.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/cxmlkit/CXml.h"
#include "libs/cxmlkit/tests/XmlTestFiles.h"

namespace {

using rapidxml::node_element;
using Path = CXml::Path;

// Loads a document from text through a file, as the program does.
void LoadText(CXml& xml, const std::string& text)
{
    // The folder is deleted when this helper returns, so from then on a test works from the tree
    // held in xml and not from the file.
    TempFolder dir;
    WriteBytes(dir / "in.xml", text);
    // ASSERT_TRUE needs a function returning void and leaves just that function. After a failed
    // load the test is marked failed, yet the calling test still runs its remaining lines.
    ASSERT_TRUE(xml.LoadXML((dir / "in.xml").c_str()));
}

std::string FlatOf(CXml& xml) { return Flat(*xml.GetDocument()); }

TEST(CXmlSort, KeyedSortKeepsTheNewestOfEqualDates)
{
    struct Case {
        bool reverse;
        const char* after;
    };
    // D1 occurs twice, and the later child, v="new", is the survivor in both directions. With
    // reverse true the dates ascend (D1, D2); with false they descend (D2, D1).
    const Case cases[] = {
        {true, "<c><d><set date=\"D1\" v=\"new\"/><set date=\"D2\" v=\"2\"/></d></c>"},
        {false, "<c><d><set date=\"D2\" v=\"2\"/><set date=\"D1\" v=\"new\"/></d></c>"},
    };
    for (const Case& c : cases) {
        CXml xml;
        LoadText(xml,
            "<c><d><set date=\"D1\" v=\"old\"/><set date=\"D2\" v=\"2\"/>"
            "<set date=\"D1\" v=\"new\"/></d></c>");
        xml.NodeAttributeSortAndSole(Path{"c", "d"}, "date", false, true, c.reverse);
        EXPECT_EQ(FlatOf(xml), c.after) << "reverse " << c.reverse;
    }
}

TEST(CXmlSort, ChildrenWithoutTheKeyStayAfterTheKeyedOnesInTheirOrder)
{
    // x, y and z have no date, so they go behind the dated children in both directions and keep
    // the order x, y, z. Of the two children dated 2, the later one survives, which the extra
    // last="1" makes visible.
    const std::string text = "<c><x n=\"1\"/><set date=\"2\"/><y n=\"2\"/><set date=\"1\"/><set date=\"2\" last=\"1\"/>"
                             "<z n=\"3\"/></c>";
    struct Case {
        bool reverse;
        const char* after;
    };
    const Case cases[] = {
        {true, "<c><set date=\"1\"/><set date=\"2\" last=\"1\"/><x n=\"1\"/><y n=\"2\"/><z n=\"3\"/></c>"},
        {false, "<c><set date=\"2\" last=\"1\"/><set date=\"1\"/><x n=\"1\"/><y n=\"2\"/><z n=\"3\"/></c>"},
    };
    for (const Case& c : cases) {
        CXml xml;
        LoadText(xml, text);
        // This form takes the parent node itself instead of a path to it.
        xml.NodeAttributeSortAndSoleEx(xml.GetDocument()->first_node(), "date", false, true, c.reverse);
        EXPECT_EQ(FlatOf(xml), c.after) << "reverse " << c.reverse;
    }
}

TEST(CXmlSort, HundredChildrenKeepTheLastOfEveryValue)
{
    CXml xml;
    std::vector<std::string> keys;
    std::vector<std::string> serials;
    for (int i = 0; i < 100; ++i) {
        // Since 7 and 13 share no factor, the keys run through all 13 values from 10 to 22: i = 0,
        // 1, 2 give 10, 17, 11. All have two digits, so text order equals number order.
        keys.push_back(std::to_string(10 + (i * 7) % 13));
        serials.push_back(std::to_string(i));
    }
    // allocate_attribute stores the pointers it is given and copies no text. Both vectors are
    // therefore filled before this loop starts; growing them later could move the strings and
    // leave attributes pointing at dead memory.
    for (int i = 0; i < 100; ++i) {
        auto* doc = xml.GetDocument();
        xml.AddNode(Path{"c"}, "set", nullptr, node_element);
        // The first AddNode also creates c. The newest set is the last child of c, so last_node()
        // is the one just added.
        rapidxml::xml_node<char>* set = doc->first_node()->last_node();
        set->append_attribute(doc->allocate_attribute("k", keys[i].c_str()));
        set->append_attribute(doc->allocate_attribute("n", serials[i].c_str()));
    }
    // Later indices overwrite earlier ones, leaving for each key the index of its last occurrence,
    // which is the child that must survive.
    std::map<std::string, int> lastOf;
    for (int i = 0; i < 100; ++i)
        lastOf[keys[i]] = i;

    xml.NodeAttributeSortAndSole(Path{"c"}, "k", false, true, true);

    const std::vector<SNode> sets = xml.GetAllNodes("c");
    ASSERT_EQ(sets.size(), lastOf.size());
    // An empty string is less than any of the keys, so the first comparison passes. The strict
    // less-than then checks ascending order and the absence of duplicates at once.
    std::string previous;
    for (rapidxml::xml_node<char>* s = xml.GetDocument()->first_node()->first_node(); s; s = s->next_sibling()) {
        const std::string key = s->first_attribute("k")->value();
        EXPECT_LT(previous, key);
        EXPECT_EQ(std::stoi(s->first_attribute("n")->value()), lastOf[key]) << key;
        previous = key;
    }
}

TEST(CXmlSort, KeysCompareAsUnsignedBytes)
{
    CXml xml;
    // Text comparison puts "10" before "9" because '1' is less than '9'. Byte 0xB0 must count as
    // 176, since as a signed char it would be negative and sort ahead of the digits. An empty
    // value is still a key and comes first, unlike a missing attribute.
    LoadText(xml, "<c><s k=\"9\"/><s k=\"10\"/><s k=\"\xB0\xA1\"/><s k=\"1\"/><s k=\"\"/></c>");
    xml.NodeAttributeSortAndSole(Path{"c"}, "k", false, true, true);
    EXPECT_EQ(FlatOf(xml), "<c><s k=\"\"/><s k=\"1\"/><s k=\"10\"/><s k=\"9\"/><s k=\"\xB0\xA1\"/></c>");
}

TEST(CXmlSort, NameAndValueSortsOfChildrenAndAttributes)
{
    struct Case {
        const char* what;
        void (*run)(CXml&);
        const char* after;
    };
    const char* text = "<r><b>2</b><a>3</a><b>1</b><c>3</c></r><top q=\"2\" p=\"1\" q=\"3\"/>";
    // The input order is b=2, a=3, b=1, c=3. Descending name order leaves the equal b elements as
    // 2, 1, while ascending turns them into 1, 2. Ascending value order likewise puts c=3 before
    // a=3. The sole variants keep the earlier duplicate: b=2 by name, a=3 by value.
    const Case cases[] = {
        {"children by name, descending", [](CXml& x) { x.NodeSortByName(Path{"r"}, false); },
            "<r><c>3</c><b>2</b><b>1</b><a>3</a></r>"},
        {"children by name, ascending: equal names come back reversed",
            [](CXml& x) { x.NodeSortByName(Path{"r"}, true); }, "<r><a>3</a><b>1</b><b>2</b><c>3</c></r>"},
        {"children by value", [](CXml& x) { x.NodeSortByValue(Path{"r"}, true); },
            "<r><b>1</b><b>2</b><c>3</c><a>3</a></r>"},
        {"sole by name keeps the first", [](CXml& x) { x.NodeSortAndSole(Path{"r"}, true, false, true); },
            "<r><a>3</a><b>2</b><c>3</c></r>"},
        {"sole by value keeps the first", [](CXml& x) { x.NodeSortAndSole(Path{"r"}, false, true, true); },
            "<r><b>1</b><b>2</b><a>3</a></r>"},
        {"no pass chosen", [](CXml& x) { x.NodeSortAndSole(Path{"r"}, false, false, true); },
            "<r><b>2</b><a>3</a><b>1</b><c>3</c></r>"},
    };
    for (const Case& c : cases) {
        CXml xml;
        LoadText(xml, text);
        c.run(xml);
        EXPECT_EQ(Flat(*xml.GetDocument()->first_node()), c.after) << c.what;
    }

    // The four calls below work on one document, each starting from the order the previous one
    // left, so they cannot be rearranged without new expected texts.
    CXml attrs;
    LoadText(attrs, "<top q=\"2\" p=\"1\" q=\"3\" r=\"1\"/>");
    attrs.AttributeSortByName(Path{"top"}, true);
    EXPECT_EQ(FlatOf(attrs), "<top p=\"1\" q=\"3\" q=\"2\" r=\"1\"/>");
    // Here duplicates are judged by value: p and r both hold 1, and p stands first, so r goes.
    attrs.AttributeSortAndSole(Path{"top"}, false, true, true);
    EXPECT_EQ(FlatOf(attrs), "<top p=\"1\" q=\"2\" q=\"3\"/>");
    attrs.AttributeSortByValue(Path{"top"}, false);
    EXPECT_EQ(FlatOf(attrs), "<top q=\"3\" q=\"2\" p=\"1\"/>");
    // Now duplicates are judged by name: q="3" stands before q="2" after the descending sort and
    // is the one kept.
    attrs.AttributeSortAndSole(Path{"top"}, true, false, false);
    EXPECT_EQ(FlatOf(attrs), "<top q=\"3\" p=\"1\"/>");
}

TEST(CXmlSort, SoleWithoutSortingKeepsLastNameAndFirstValue)
{
    CXml names;
    LoadText(names, "<r><a>1</a><b>2</b><a>3</a></r>");
    names.NodeSole(Path{"r"}, true, false);
    EXPECT_EQ(FlatOf(names), "<r><b>2</b><a>3</a></r>");

    CXml values;
    LoadText(values, "<r><a>x</a><b>y</b><c>x</c></r>");
    values.NodeSole(Path{"r"}, false, true);
    EXPECT_EQ(FlatOf(values), "<r><a>x</a><b>y</b></r>");

    CXml attrs;
    LoadText(attrs, "<r a=\"1\" b=\"1\" a=\"2\" c=\"2\"/>");
    // With both flags set, the result shows names handled before values. The name pass keeps the
    // last a, giving b=1, a=2, c=2; the value pass keeps the first 2 and drops c. The opposite
    // order would leave a=2 alone.
    attrs.AttributeSole(Path{"r"}, true, true);
    EXPECT_EQ(FlatOf(attrs), "<r b=\"1\" a=\"2\"/>");
}

TEST(CXmlSort, EmptyPathAndMissingTargets)
{
    const char* text = "<b/><a/><b/>";
    CXml top;
    LoadText(top, text);
    // An empty path addresses the top level of the document, so the top elements themselves are
    // sorted and reduced.
    top.NodeSortAndSole(Path{}, true, false, true);
    EXPECT_EQ(FlatOf(top), "<a/><b/>");

    CXml attrs;
    LoadText(attrs, "<r b=\"1\" a=\"1\"/>");
    // For attributes an empty path means the document node, which has none; r keeps both of its
    // attributes although they share the value 1. Missing paths, a null parent and a parent
    // without children must change nothing either.
    attrs.AttributeSortByName(Path{}, true);
    attrs.AttributeSortAndSole(Path{}, true, true, true);
    attrs.AttributeSole(Path{}, true, true);
    attrs.NodeSortByName(Path{"missing"}, true);
    attrs.NodeAttributeSortAndSole(Path{"missing"}, "k", false, true, true);
    attrs.NodeAttributeSortAndSoleEx(nullptr, "k", false, true, true);
    attrs.NodeAttributeSortAndSole(Path{"r"}, "k", true, true, true);  // no children
    EXPECT_EQ(FlatOf(attrs), "<r b=\"1\" a=\"1\"/>");
}

TEST(CXmlSort, AttributeKeyPredicatesFormAStrictWeakOrdering)
{
    CXml xml;
    LoadText(xml, "<r><s k=\"1\"/><s k=\"2\"/><s/><s other=\"1\"/></r>");
    std::vector<SNodeAttribute> items;
    for (auto* s = xml.GetDocument()->first_node()->first_node(); s; s = s->next_sibling())
        items.push_back(SNodeAttribute{s, "k"});

    // Standard sorting requires that no item precedes itself, that two items never precede each
    // other, and that precedence carries over from a to b to c. The four items cover two different
    // keys and two ways of lacking k.
    for (const auto& a : items) {
        EXPECT_FALSE(CXml::NodeAttributeValueCompare(a, a));
        EXPECT_FALSE(CXml::NodeAttributeNameCompare(a, a));
        for (const auto& b : items) {
            EXPECT_FALSE(CXml::NodeAttributeValueCompare(a, b) && CXml::NodeAttributeValueCompare(b, a));
            for (const auto& c : items) {
                if (CXml::NodeAttributeValueCompare(a, b) && CXml::NodeAttributeValueCompare(b, c)) {
                    EXPECT_TRUE(CXml::NodeAttributeValueCompare(a, c));
                }
            }
        }
    }
    // Keyed items sort before unkeyed ones, the greater key first.
    EXPECT_TRUE(CXml::NodeAttributeValueCompare(items[1], items[0]));
    EXPECT_TRUE(CXml::NodeAttributeValueCompare(items[0], items[2]));
    EXPECT_FALSE(CXml::NodeAttributeValueCompare(items[2], items[3]));
    // An item without the key is no duplicate even of itself, so de-duplication keeps unkeyed
    // children.
    EXPECT_FALSE(CXml::NodeAttributeValueSole(items[2], items[2]));
    EXPECT_TRUE(CXml::NodeAttributeValueSole(items[0], items[0]));
}

}  // namespace
