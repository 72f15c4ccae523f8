/*
 * Reads and edits a document whose top element is "graph" by handing that path, or the node found
 * there, to helpers inherited from CStockXml. The one step of its own is the scan that cuts name,
 * value and color texts out of a string. PutSet joins both halves: it scans, looks up the element,
 * builds one node per fragment and has the batch sorted in. The scanned texts live in graphCopies,
 * because the SNode pairs hold bare pointers.
 */
#include "libs/stockxmlkit/CGraphXml.h"

#include <algorithm>
#include <cstring>

namespace {

const CXml::Path kGraph = {"graph"};

}  // namespace

CGraphXml::CGraphXml() = default;

CGraphXml::~CGraphXml() = default;

std::string CGraphXml::GetGraphHead(bool start, bool end) { return GetHead(kGraph, start, end); }

std::string CGraphXml::GetGraph(bool start, bool end) { return GetString(kGraph, start, end); }

std::string CGraphXml::GetGraphAttribute(const char* name) { return GetAttributeValue(kGraph, name); }

std::vector<std::string> CGraphXml::GetSetAttribute(const char* attrName, bool all, const char* nodeName)
{
    return JoinedValues(GetNode(kGraph), attrName, all, nodeName);
}

std::string CGraphXml::GetSetAttribute(
    const char* keyValue, const char* keyAttr, const char* wantedAttr, const char* nodeName)
{
    return KeyedValue(GetNode(kGraph), keyValue, keyAttr, wantedAttr, nodeName);
}

bool CGraphXml::IsFindGraphSet(const char* value, const char* attrName, const char* nodeName)
{
    return HasPoint(GetNode(kGraph), value, attrName, nodeName);
}

void CGraphXml::RemoveGraphSet(const char* value, const char* attrName, const char* nodeName)
{
    RemovePoint(GetNode(kGraph), value, attrName, nodeName);
}

void CGraphXml::PutGraphHead(const char* attrName, const char* value)
{
    AttributeModify(kGraph, {attrName}, {SNode{attrName, value}}, rapidxml::node_element);
}

void CGraphXml::PutGraph(const char* elementName, const char* text)
{
    NodeModify(kGraph, {elementName}, {SNode{elementName, text}}, rapidxml::node_element);
}

void CGraphXml::PutSet(std::string text, const char* sortAttr, const char* nodeName, const char* nodeText)
{
    const std::vector<SGraphData> fragments = GetGraphData(std::move(text));
    Node* graph = GetNode(kGraph);
    if (!graph)
        return;
    std::vector<Node*> points;
    points.reserve(fragments.size());
    for (const SGraphData& f : fragments)
        points.push_back(NewPoint(nodeName, nodeText, {f.name, f.value, f.color}));
    // An empty batch returns from AddPointsSorted before the sort, so text without a complete
    // fragment leaves the existing children as they are.
    AddPointsSorted(graph, points, sortAttr);
}

std::vector<SGraphData> CGraphXml::GetGraphData(std::string text)
{
    static const char kMarker[] = "<set name='";
    static const char kValue[] = "value='";
    static const char kColor[] = "color='";
    std::vector<SGraphData> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t marker = text.find(kMarker, at);
        if (marker == std::string::npos)
            break;
        // A fragment ends where the next one begins; one that lacks a part
        // there ends the scan rather than borrowing the next one's.
        const std::size_t nameBegin = marker + std::strlen(kMarker);
        // When no marker follows, find returns npos, the largest size_t, and min makes the end of
        // the text the limit. The same npos fails the comparisons below, so a part that is not
        // found needs no test of its own.
        const std::size_t limit = std::min(text.find(kMarker, nameBegin), text.size());
        const std::size_t nameEnd = text.find('\'', nameBegin);
        const std::size_t value = text.find(kValue, nameBegin);
        if (nameEnd >= limit || value >= limit)
            break;
        const std::size_t valueBegin = value + std::strlen(kValue);
        const std::size_t valueEnd = text.find('\'', valueBegin);
        // The search starts at the value text, so a color placed before the value does not count.
        const std::size_t color = text.find(kColor, valueBegin);
        if (valueEnd >= limit || color >= limit)
            break;
        const std::size_t colorBegin = color + std::strlen(kColor);
        const std::size_t colorEnd = text.find('\'', colorBegin);
        if (colorEnd >= limit)
            break;

        // Each text gets a heap buffer of its own: when graphCopies grows it moves the owning
        // pointers, not the characters, so addresses handed out earlier stay valid. The extra byte
        // carries the terminating zero.
        auto copy = [this](const std::string& s) {
            auto buffer = std::make_unique<char[]>(s.size() + 1);
            std::memcpy(buffer.get(), s.c_str(), s.size() + 1);
            graphCopies.push_back(std::move(buffer));
            return graphCopies.back().get();
        };
        const char* name = copy(text.substr(nameBegin, nameEnd - nameBegin));
        const char* val = copy(text.substr(valueBegin, valueEnd - valueBegin));
        const char* col = copy(text.substr(colorBegin, colorEnd - colorBegin));
        out.push_back(SGraphData{SNode{"name", name}, SNode{"value", val}, SNode{"color", col}});
        // Resuming inside this fragment skips nothing, since limit already showed that the next
        // marker lies further on.
        at = colorBegin;
    }
    return out;
}
