#pragma once
// CGraphXml: the document of a chart whose points carry a name, a value and a
// colour: one element "graph" with the chart's settings as attributes and one
// child per point. The queries and writers are those of CStockXml on the path
// ("graph") instead of ("chart", "dataset"). Same ownership and threading as
// CStockXml; texts found by GetGraphData are copies kept until the object ends.

#include <memory>
#include <string>
#include <vector>

#include "libs/stockxmlkit/stockXml.h"

// ("name", name text), ("value", value text), ("color", colour text).
struct SGraphData {
    SNode name;
    SNode value;
    SNode color;
};

class STOCKXMLKIT_EXPORT CGraphXml : public CStockXml {
public:
    CGraphXml();
    ~CGraphXml();

    std::string GetGraphHead(bool start, bool end);  // CStockXml::GetHead of graph
    std::string GetGraph(bool start, bool end);      // CStockXml::GetString of graph
    // Value of the first attribute name of graph; "" when missing.
    std::string GetGraphAttribute(const char* name);
    // As CStockXml::GetDataSet over the children of graph.
    std::vector<std::string> GetSetAttribute(const char* attrName, bool all, const char* nodeName);
    std::string GetSetAttribute(
        const char* keyValue, const char* keyAttr, const char* wantedAttr, const char* nodeName);
    bool IsFindGraphSet(const char* value, const char* attrName, const char* nodeName);
    // Unlinks the first child nodeName of graph whose first attrName is value.
    void RemoveGraphSet(const char* value, const char* attrName, const char* nodeName);
    // Sets one attribute of graph, creating graph when missing.
    void PutGraphHead(const char* attrName, const char* value);
    // Replaces the first child elementName of graph by one with that text.
    void PutGraph(const char* elementName, const char* text);
    // One point per complete fragment of text (see GetGraphData) with the
    // attributes "name", "value", "color", appended to an existing graph and
    // sorted ascending by sortAttr's value text, one point per value, the
    // newest surviving. Without graph nothing changes (the copies are kept).
    void PutSet(std::string text, const char* sortAttr, const char* nodeName, const char* nodeText);
    // The fragments "<set name='N' ... value='V' ... color='C'" of text, in
    // text order; the scan stops at the first fragment without its closing
    // quotes, its "value='" or its "color='".
    std::vector<SGraphData> GetGraphData(std::string text);

private:
    std::vector<std::unique_ptr<char[]>> graphCopies;
};
