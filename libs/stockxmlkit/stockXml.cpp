/*
 * Prints elements in whole or in part, queries the children of an element by attribute value, and
 * adds data points in sorted order. The path-based methods resolve an element and pass it to
 * node-level helpers, which take a null node as "not found" and give an empty result or change
 * nothing. New points go through NewPoint and then AddPointsSorted, which links a whole batch
 * before a single sort. Texts scanned by GetDateValue stay in copies, because the SNode pairs that
 * refer to them hold only pointers.
 */
#include "libs/stockxmlkit/stockXml.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using Node = CXml::Node;
using Attribute = CXml::Attribute;

const CXml::Path kChart = {"chart"};
const CXml::Path kDataSet = {"chart", "dataset"};

std::string Printed(const Node& node)
{
    std::string out;
    // With flags 0 the printer ends an element with a line break. HeadOf and StringOf cut fixed
    // numbers of characters from the end and count on that break, so other flags would shift their
    // cuts.
    rapidxml::print(std::back_inserter(out), node, 0);
    return out;
}

// The element as the printer writes it without its children (and without its
// text unless withText): "<name a="1"/>" and a line break.
std::string PrintedBare(const Node& node, bool withText = false)
{
    // All slots are created before an address is taken: append_attribute links the objects
    // themselves, and a later growth of the vector would leave those links dangling. Copies are
    // needed because an attribute can belong to only one node, and linking the originals would
    // disturb the document.
    std::vector<Attribute> attributes;
    for (const Attribute* a = node.first_attribute(); a; a = a->next_attribute())
        attributes.emplace_back();
    Node bare(rapidxml::node_element);
    bare.name(node.name(), node.name_size());
    if (withText)
        bare.value(node.value(), node.value_size());
    std::size_t i = 0;
    for (const Attribute* a = node.first_attribute(); a; a = a->next_attribute(), ++i) {
        attributes[i].name(a->name(), a->name_size());
        attributes[i].value(a->value(), a->value_size());
        bare.append_attribute(&attributes[i]);
    }
    return Printed(bare);
}

std::string EndTag(const Node& node) { return "</" + std::string(node.name(), node.name_size()) + ">"; }

// Compares the full value by its stored length, exactly and with case, so "1" does not match
// "1.0". A missing attribute or a null value matches nothing, not even an empty value.
bool ValueIs(const Attribute* a, const char* value)
{
    return a && value && std::string_view(a->value(), a->value_size()) == value;
}

}  // namespace

CStockXml::CStockXml() = default;

CStockXml::~CStockXml() = default;

// ---- Lookup and printing ----

CXml::Node* CStockXml::GetNode(const Path& path) { return path.empty() ? GetDocument()->first_node() : FindPath(path); }

// Replaces one character by one, everywhere in the text and not only around attribute values.
std::string CStockXml::DoubleQuotesToSingle(std::string text)
{
    std::replace(text.begin(), text.end(), '"', '\'');
    return text;
}

std::string CStockXml::HeadOf(const Node* node, bool start, bool end)
{
    if (!node)
        return std::string();
    std::string out;
    if (start && end) {
        // With both flags the element keeps its own text, but child elements are left out.
        out = PrintedBare(*node, true);
    } else if (start) {
        // Cut the "/" of "/>": the start tag and its line break.
        const std::string bare = PrintedBare(*node);
        // Element a with x="1" prints as 11 characters including the line break: the first 8 are
        // kept, the slash at index 8 is dropped, and the last 2 are added back.
        out = bare.substr(0, bare.size() - 3) + bare.substr(bare.size() - 2);
    } else if (end) {
        out = EndTag(*node);
    } else {
        // Between "<name " and "/>\n"; an element without attributes has none.
        const std::string bare = PrintedBare(*node);
        // Counts "<", the name and the space. For element a with x="1" head is 3, and 11 - 3 - 3
        // leaves the 5 characters x="1". Without attributes the print is only 5 characters long,
        // less than the 6 required, and the result stays empty.
        const std::size_t head = node->name_size() + 2;
        if (bare.size() >= head + 3)
            out = bare.substr(head, bare.size() - head - 3);
    }
    return DoubleQuotesToSingle(out);
}

std::string CStockXml::StringOf(const Node* node, bool start, bool end)
{
    if (!node)
        return std::string();
    std::string out;
    // An element with neither children nor text prints self-closing. It has no end tag to cut off,
    // so its start tag has to come from HeadOf.
    const bool bare = !node->first_node() && node->value_size() == 0;
    if (start && end) {
        out = Printed(*node);
    } else if (start) {
        if (bare)
            return HeadOf(node, true, false);
        out = Printed(*node);
        // For the name "chart" this is 5 + 4 = 9: eight characters of end tag and one line break.
        const std::size_t tail = node->name_size() + 4;  // "</name>" and the line break
        out.resize(out.size() >= tail ? out.size() - tail : 0);
    } else if (end) {
        out = EndTag(*node);
    } else {
        for (const Node* c = node->first_node(); c; c = c->next_sibling())
            out += Printed(*c);
    }
    return DoubleQuotesToSingle(out);
}

std::string CStockXml::GetHead(const Path& path, bool start, bool end) { return HeadOf(GetNode(path), start, end); }

std::string CStockXml::GetChartHead(bool start, bool end) { return GetHead(kChart, start, end); }

std::string CStockXml::GetDataSetHead(bool start, bool end) { return GetHead(kDataSet, start, end); }

std::string CStockXml::GetChartAttribute(const char* name) { return GetAttributeValue(kChart, name); }

std::string CStockXml::GetDataSetAttribute(const char* name) { return GetAttributeValue(kDataSet, name); }

// ---- Queries over the children of one element ----

std::vector<std::string> CStockXml::JoinedValues(Node* parent, const char* attrName, bool all, const char* nodeName)
{
    std::vector<std::string> out;
    if (!parent)
        return out;
    // Every matching child adds exactly one entry, "" when it lacks the attribute, so lists
    // fetched for different attributes line up by index. With all set, a child with the values 1
    // and 2 gives "1,2" and attrName is not used.
    for (const Node* c = parent->first_node(nodeName); c; c = c->next_sibling(nodeName)) {
        std::string text;
        if (all) {
            for (const Attribute* a = c->first_attribute(); a; a = a->next_attribute()) {
                text.append(a->value(), a->value_size());
                text += ',';
            }
            if (!text.empty())
                text.pop_back();
        } else if (const Attribute* a = c->first_attribute(attrName)) {
            text.assign(a->value(), a->value_size());
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::string CStockXml::KeyedValue(
    Node* parent, const char* keyValue, const char* keyAttr, const char* wantedAttr, const char* nodeName)
{
    if (!parent)
        return std::string();
    for (const Node* c = parent->first_node(nodeName); c; c = c->next_sibling(nodeName)) {
        if (!ValueIs(c->first_attribute(keyAttr), keyValue))
            continue;
        // A child that matches the key but lacks the wanted attribute does not end the search; a
        // later child with the same key can still answer.
        if (const Attribute* wanted = c->first_attribute(wantedAttr))
            return std::string(wanted->value(), wanted->value_size());
    }
    // An empty result can mean no match or a wanted attribute whose value is empty; callers cannot
    // tell the two apart.
    return std::string();
}

bool CStockXml::HasPoint(Node* parent, const char* value, const char* attrName, const char* nodeName)
{
    if (!parent)
        return false;
    for (const Node* c = parent->first_node(nodeName); c; c = c->next_sibling(nodeName))
        if (ValueIs(c->first_attribute(attrName), value))
            return true;
    return false;
}

void CStockXml::RemovePoint(Node* parent, const char* value, const char* attrName, const char* nodeName)
{
    if (!parent)
        return;
    for (Node* c = parent->first_node(nodeName); c; c = c->next_sibling(nodeName)) {
        if (ValueIs(c->first_attribute(attrName), value)) {
            // Unlinks only the first match and leaves the loop at once, because the walk must not
            // continue from a node that is no longer in the tree. The node's memory stays with the
            // document's pool.
            parent->remove_node(c);
            return;
        }
    }
}

CXml::Node* CStockXml::ChildByKey(Node* parent, const char* keyValue, const char* keyAttr)
{
    if (!parent || !keyValue)
        return nullptr;
    // Looks at children of any name, unlike the queries above, and returns the first match.
    for (Node* c = parent->first_node(); c; c = c->next_sibling())
        if (ValueIs(c->first_attribute(keyAttr), keyValue))
            return c;
    return nullptr;
}

std::vector<std::string> CStockXml::GetDataSet(const char* attrName, bool all, const char* nodeName)
{
    return JoinedValues(GetNode(kDataSet), attrName, all, nodeName);
}

void CStockXml::RemoveDataSet(const char* value, const char* attrName, const char* nodeName)
{
    RemovePoint(GetNode(kDataSet), value, attrName, nodeName);
}

// ---- Writers ----

void CStockXml::PutChartHead(const char* name, const char* value)
{
    AttributeModify(kChart, {name}, {SNode{name, value}}, rapidxml::node_element);
}

void CStockXml::PutDataSetHead(const char* name, const char* value)
{
    AttributeModify(kDataSet, {name}, {SNode{name, value}}, rapidxml::node_element);
}

CXml::Node* CStockXml::NewPoint(const char* nodeName, const char* nodeText, const std::vector<SNode>& attributes)
{
    Node* point = NewNode(rapidxml::node_element, nodeName, nodeText);
    // Attributes keep the order of the list, which is also the order in which JoinedValues joins
    // them. The point belongs to no parent until AddPointsSorted links it.
    for (const SNode& a : attributes)
        point->append_attribute(NewAttribute(a.name, a.value));
    return point;
}

void CStockXml::AddPointsSorted(Node* parent, const std::vector<Node*>& points, const char* sortAttr)
{
    // Without new points the sort is skipped too, so the existing children keep their order.
    if (!parent || points.empty())
        return;
    // New points go behind the existing children, so position still tells old from new when the
    // sort settles duplicates. The sort then covers all children of parent, not just this batch.
    for (Node* p : points)
        parent->append_node(p);
    NodeAttributeSortAndSoleEx(parent, sortAttr, false, true, true);
}

void CStockXml::PutDataSet(
    std::vector<SNodeStr>& first, std::vector<SNodeStr>& second, const char* nodeName, const char* nodeText)
{
    Node* dataset = GetNode(kDataSet);
    if (!dataset)
        return;
    // Entries beyond the shorter list have no partner and are ignored.
    const std::size_t count = std::min(first.size(), second.size());
    std::vector<Node*> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(NewPoint(nodeName, nodeText,
            {SNode{first[i].name.c_str(), first[i].value.c_str()},
                SNode{second[i].name.c_str(), second[i].value.c_str()}}));
    // first[0] exists only when there is at least one pair; its name becomes the sort attribute
    // for all of them.
    if (count > 0)
        AddPointsSorted(dataset, points, first[0].name.c_str());
}

void CStockXml::PutDataSet(std::string text, const char* sortAttr, const char* nodeName, const char* nodeText)
{
    // The text is scanned before the dataset is looked up, so its copies are added even when there
    // is no dataset to fill.
    const std::vector<SDateValue> fragments = GetDateValue(std::move(text));
    Node* dataset = GetNode(kDataSet);
    if (!dataset)
        return;
    std::vector<Node*> points;
    points.reserve(fragments.size());
    for (const SDateValue& f : fragments)
        points.push_back(NewPoint(nodeName, nodeText, {f.date, f.value}));
    AddPointsSorted(dataset, points, sortAttr);
}

std::vector<SDateValue> CStockXml::GetDateValue(std::string text)
{
    static const char kMarker[] = "<set date='";
    static const char kValue[] = "value='";
    std::vector<SDateValue> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t marker = text.find(kMarker, at);
        if (marker == std::string::npos)
            break;
        // A fragment ends where the next one begins; one that lacks a part
        // there ends the scan rather than borrowing the next one's.
        const std::size_t dateBegin = marker + std::strlen(kMarker);
        // Without a further marker find gives npos, and min turns that into the end of the text.
        // If a first fragment of 15 characters has a date but no value and a complete one follows,
        // limit is 15 while "value='" is found at 29: the scan ends there with an empty list.
        const std::size_t limit = std::min(text.find(kMarker, dateBegin), text.size());
        const std::size_t dateEnd = text.find('\'', dateBegin);
        const std::size_t value = text.find(kValue, dateBegin);
        if (dateEnd >= limit || value >= limit)
            break;
        const std::size_t valueBegin = value + std::strlen(kValue);
        const std::size_t valueEnd = text.find('\'', valueBegin);
        if (valueEnd >= limit)
            break;

        // The returned pointer goes into an SNode, so the characters must outlive this call. Each
        // text has its own buffer, which stays in place when copies grows and moves its owning
        // pointers.
        auto copy = [this](const std::string& s) {
            auto buffer = std::make_unique<char[]>(s.size() + 1);
            std::memcpy(buffer.get(), s.c_str(), s.size() + 1);
            copies.push_back(std::move(buffer));
            return copies.back().get();
        };
        const char* date = copy(text.substr(dateBegin, dateEnd - dateBegin));
        const char* val = copy(text.substr(valueBegin, valueEnd - valueBegin));
        out.push_back(SDateValue{SNode{"date", date}, SNode{"value", val}});
        // Moves past the current marker, so that each round finds a later one and the loop ends.
        at = valueBegin;
    }
    return out;
}
