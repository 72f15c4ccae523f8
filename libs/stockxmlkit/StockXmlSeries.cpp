// CStockXml: keyed lookups, whole-element printing, further data-point queries
// and writers, and the grouped series under chart/IDatasets.

#include <algorithm>

#include "libs/stockxmlkit/stockXml.h"

namespace {

using Node = CXml::Node;
using Attribute = CXml::Attribute;

const CXml::Path kChart = {"chart"};
const CXml::Path kDataSet = {"chart", "dataset"};
const CXml::Path kIDatasets = {"chart", "IDatasets"};

// Borrows the characters of both strings, so the pair is usable only while s lives unchanged. The
// callers here pass it straight on to NewPoint.
SNode Pair(const SNodeStr& s) { return SNode{s.name.c_str(), s.value.c_str()}; }

// minimum from the first child nodeName carrying attrName, maximum from the last.
void MaxAndMin(Node* parent, std::string& maximum, std::string& minimum, const char* attrName, const char* nodeName)
{
    // Clearing first means that a null parent, or children without the attribute, leave both
    // results empty instead of holding the caller's old text.
    maximum.clear();
    minimum.clear();
    if (!parent)
        return;
    const Attribute* first = nullptr;
    const Attribute* last = nullptr;
    // No values are compared: the result is the real range only when the children already stand in
    // ascending order of this attribute. Children with 10, 20, 15 in that order give minimum 10
    // and maximum 15.
    for (const Node* c = parent->first_node(nodeName); c; c = c->next_sibling(nodeName)) {
        if (const Attribute* a = c->first_attribute(attrName)) {
            if (!first)
                first = a;
            last = a;
        }
    }
    if (first)
        minimum.assign(first->value(), first->value_size());
    if (last)
        maximum.assign(last->value(), last->value_size());
}

}  // namespace

CXml::Node* CStockXml::GetNode(const Path& path, const char* keyValue, const char* keyAttr)
{
    if (!keyValue)
        return nullptr;
    // An empty path searches the top-level elements themselves for the key, whereas the
    // one-argument GetNode answers an empty path with the first top-level node.
    Node* parent = path.empty() ? GetDocument() : GetNode(path);
    return ChildByKey(parent, keyValue, keyAttr);
}

std::string CStockXml::GetHead(const Path& path, const char* keyValue, const char* keyAttr, bool start, bool end)
{
    // HeadOf turns a null node into "", so an unknown key needs no check here; the keyed GetString
    // relies on StringOf in the same way.
    return HeadOf(GetNode(path, keyValue, keyAttr), start, end);
}

std::string CStockXml::GetString(const Path& path, bool start, bool end) { return StringOf(GetNode(path), start, end); }

std::string CStockXml::GetString(const Path& path, const char* keyValue, const char* keyAttr, bool start, bool end)
{
    return StringOf(GetNode(path, keyValue, keyAttr), start, end);
}

std::string CStockXml::GetChart(bool start, bool end) { return GetString(kChart, start, end); }

std::string CStockXml::GetDataSet(bool start, bool end) { return GetString(kDataSet, start, end); }

// ---- Data points under chart/dataset ----

std::string CStockXml::GetDataSet(
    const char* keyValue, const char* keyAttr, const char* wantedAttr, const char* nodeName)
{
    return KeyedValue(GetNode(kDataSet), keyValue, keyAttr, wantedAttr, nodeName);
}

std::vector<std::string> CStockXml::GetDataSetValue(const char* nodeName)
{
    std::vector<std::string> out;
    // A child without text still adds an "", so the entries keep the order and number of the
    // matching children. A null nodeName makes rapidxml match children of any name.
    if (Node* dataset = GetNode(kDataSet))
        for (const Node* c = dataset->first_node(nodeName); c; c = c->next_sibling(nodeName))
            out.emplace_back(c->value(), c->value_size());
    return out;
}

void CStockXml::GetDataSetMaxAndMin(
    std::string& maximum, std::string& minimum, const char* attrName, const char* nodeName)
{
    MaxAndMin(GetNode(kDataSet), maximum, minimum, attrName, nodeName);
}

bool CStockXml::IsFindDataSet(const char* value, const char* attrName, const char* nodeName)
{
    return HasPoint(GetNode(kDataSet), value, attrName, nodeName);
}

void CStockXml::PutChart(const char* elementName, const char* text)
{
    NodeModify(kChart, {elementName}, {SNode{elementName, text}}, rapidxml::node_element);
}

void CStockXml::PutDataSet(SNodeStr& a, SNodeStr& b, const char* nodeName, const char* nodeText)
{
    Node* dataset = GetNode(kDataSet);
    if (!dataset)
        return;
    // The new point is sorted by the first pair's name; the overloads with four pairs sort by the
    // third pair's name instead.
    AddPointsSorted(dataset, {NewPoint(nodeName, nodeText, {Pair(a), Pair(b)})}, a.name.c_str());
}

void CStockXml::PutDataSet(SNodeStr& a, SNodeStr& b, SNodeStr& c, SNodeStr& d, std::string& text, const char* nodeName)
{
    Node* dataset = GetNode(kDataSet);
    if (!dataset)
        return;
    AddPointsSorted(dataset, {NewPoint(nodeName, text.c_str(), {Pair(a), Pair(b), Pair(c), Pair(d)})}, c.name.c_str());
}

void CStockXml::PutDataSet(std::vector<SNodeStr>& a, std::vector<SNodeStr>& b, std::vector<SNodeStr>& c,
    std::vector<SNodeStr>& d, std::vector<std::string>& texts, const char* nodeName)
{
    Node* dataset = GetNode(kDataSet);
    if (!dataset)
        return;
    // The shortest list sets the number of points: with four lists of 5 entries and 3 texts, 3
    // points are built and the surplus entries are ignored.
    const std::size_t count = std::min({a.size(), b.size(), c.size(), d.size(), texts.size()});
    std::vector<Node*> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(NewPoint(nodeName, texts[i].c_str(), {Pair(a[i]), Pair(b[i]), Pair(c[i]), Pair(d[i])}));
    // The guard protects c[0], which does not exist when a list is empty. That first entry alone
    // names the sort attribute for the whole batch, so the other entries of c need the same name
    // to be sorted by their values.
    if (count > 0)
        AddPointsSorted(dataset, points, c[0].name.c_str());
}

// ---- Grouped series ----

CXml::Node* CStockXml::ChooseGroup(const char* keyValue, const char* keyAttr)
{
    // A null key selects the group named by the IDefault attribute of chart/IDatasets: if IDefault
    // is "day" and keyAttr is "id", the group with id "day" is returned. An empty string is not
    // null, so it is looked up as a key like any other. The local string keeps the characters
    // alive during the lookup.
    const std::string key = keyValue ? std::string(keyValue) : GetAttributeValue(kIDatasets, "IDefault");
    return GetNode(kIDatasets, key.c_str(), keyAttr);
}

std::string CStockXml::GetIDatasetsHead(bool start, bool end) { return GetHead(kIDatasets, start, end); }

std::string CStockXml::GetIDatasets(bool start, bool end) { return GetString(kIDatasets, start, end); }

std::string CStockXml::GetIDatasetsDefault(const char* attrName) { return GetAttributeValue(kIDatasets, attrName); }

std::string CStockXml::GetIDatasetHead(const char* keyValue, const char* keyAttr, bool start, bool end)
{
    return HeadOf(ChooseGroup(keyValue, keyAttr), start, end);
}

std::string CStockXml::GetIDataset(const char* keyValue, const char* keyAttr, bool start, bool end)
{
    return StringOf(ChooseGroup(keyValue, keyAttr), start, end);
}

std::vector<std::string> CStockXml::GetIDatasetSet(
    const char* separator, const char* keyValue, const char* keyAttr, const char* nodeName)
{
    std::vector<std::string> out;
    const Node* group = ChooseGroup(keyValue, keyAttr);
    if (!group)
        return out;
    // A null separator joins the values with nothing between them.
    const std::string sep = separator ? separator : "";
    for (const Node* c = group->first_node(nodeName); c; c = c->next_sibling(nodeName)) {
        std::string text;
        for (const Attribute* a = c->first_attribute(); a; a = a->next_attribute()) {
            text.append(a->value(), a->value_size());
            text += sep;
        }
        // Every value was followed by sep, so one sep is cut from the end: the values 1 and 2 with
        // a two-character separator build 6 characters and keep 4. A text that is not empty holds
        // at least one sep, so the subtraction cannot wrap.
        if (!text.empty())
            text.resize(text.size() - sep.size());
        // A child without attributes yields "", which keeps one entry per child.
        out.push_back(std::move(text));
    }
    return out;
}

void CStockXml::GetIDatasetMaxAndMin(std::string& maximum, std::string& minimum, const char* keyValue,
    const char* keyAttr, const char* attrName, const char* nodeName)
{
    // An unknown group arrives as null and leaves both results empty.
    MaxAndMin(ChooseGroup(keyValue, keyAttr), maximum, minimum, attrName, nodeName);
}

void CStockXml::PutIDatasetsHead(const char* attrName, const char* value)
{
    AttributeModify(kIDatasets, {attrName}, {SNode{attrName, value}}, rapidxml::node_element);
}

// Takes the value first and the attribute name second, the reverse of PutIDatasetsHead, so the
// arguments are swapped on the way.
void CStockXml::PutIDatasetsHeadDefault(const char* value, const char* attrName) { PutIDatasetsHead(attrName, value); }

void CStockXml::PutIDatasets(const char* keyValue, const char* keyAttr, const char* nodeName, const char* nodeText)
{
    Node* groups = GetNode(kIDatasets);
    if (!groups)
        return;
    // Groups are themselves sorted by their key, one per key with the newest surviving. Putting a
    // key that is already there therefore replaces that group, and its points go with it.
    AddPointsSorted(groups, {NewPoint(nodeName, nodeText, {SNode{keyAttr, keyValue}})}, keyAttr);
}

void CStockXml::PutIDatasetHead(const char* attrName, const char* value, const char* keyValue, const char* keyAttr)
{
    // Uses the keyed lookup and not ChooseGroup: a null key changes nothing here, while in the
    // readers it means the default group.
    Node* group = GetNode(kIDatasets, keyValue, keyAttr);
    if (!group)
        return;
    // Removes every attribute of that name, since the tree can hold duplicates. The new one is
    // appended, so a changed attribute moves behind the others.
    while (Attribute* old = group->first_attribute(attrName))
        group->remove_attribute(old);
    group->append_attribute(NewAttribute(attrName, value));
}

void CStockXml::PutIDatasetSet(std::vector<SNodeStr>& first, std::vector<SNodeStr>& second, const char* keyValue,
    const char* keyAttr, const char* nodeName, const char* nodeText)
{
    // As in PutIDatasetHead, a null key does not fall back to the default group.
    Node* group = GetNode(kIDatasets, keyValue, keyAttr);
    if (!group)
        return;
    const std::size_t count = std::min(first.size(), second.size());
    std::vector<Node*> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(NewPoint(nodeName, nodeText, {Pair(first[i]), Pair(second[i])}));
    // With no pairs there is no first[0] to take the sort attribute from, and the group stays as
    // it is.
    if (count > 0)
        AddPointsSorted(group, points, first[0].name.c_str());
}
