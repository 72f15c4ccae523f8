#pragma once
// CStockXml: a CXml document that knows the chart layout of the program's
// chart texts and chart files:
//
//   chart            chart settings as attributes
//     dataset        series settings as attributes
//       set ...      one data point each (in the files: "date" then "value")
//     IDatasets      grouped series; attribute "IDefault" names the default group
//       IDataset ... one group, named by a key attribute
//         set ...    the group's points
//
// Element names compare case-sensitively and "first" means first in document
// order. Texts are GBK. Every name and value handed in is copied into the
// document, so callers' strings may die at once; the records that GetDateValue
// returns point into copies the object keeps until it is destroyed.
//
// Nothing is reported as an error: a missing element or attribute makes a
// query return "" or an empty vector and a change do nothing; the head setters
// create what is missing. Allocation failures propagate.
//
// No locks: one object is used by one thread at a time.

#include <memory>
#include <string>
#include <vector>

#include "libs/cxmlkit/CXml.h"
#include "libs/stockxmlkit/StockXmlExport.h"

// One fragment found by CStockXml::GetDateValue: ("date", date text) and
// ("value", value text).
struct SDateValue {
    SNode date;
    SNode value;
};

class STOCKXMLKIT_EXPORT CStockXml : public CXml {
public:
    CStockXml();
    ~CStockXml();

    // ---- Lookup and printing ----

    // The element at path (an empty path: the document's first node); null
    // when a step finds nothing.
    Node* GetNode(const Path& path);
    // Among the children of the element at path (an empty path: the top-level
    // nodes), the first whose first attribute keyAttr has exactly keyValue;
    // null when none matches or keyValue is null.
    Node* GetNode(const Path& path, const char* keyValue, const char* keyAttr);

    // The element printed as if it had no children, then cut: (true, true) the
    // whole "<name a='1'/>" and a line break; (true, false) the start tag
    // "<name a='1'>" and a line break; (false, true) "</name>"; (false, false)
    // the attribute list "a='1' b='2'" ("" for an element without
    // attributes). Every double quote becomes a single quote. "" when the
    // element is missing. The document is not changed.
    std::string GetHead(const Path& path, bool start, bool end);
    std::string GetHead(const Path& path, const char* keyValue, const char* keyAttr, bool start, bool end);

    // The element printed whole with its children (tabs, a line break after
    // every node), then cut: (true, true) everything; (true, false) without
    // the end tag and its line break (for an element with neither children nor
    // text, its start tag as GetHead gives it); (false, true) "</name>";
    // (false, false) the children, each printed on its own from column 0.
    // Double quotes become single quotes; "" when the element is missing.
    std::string GetString(const Path& path, bool start, bool end);
    std::string GetString(const Path& path, const char* keyValue, const char* keyAttr, bool start, bool end);

    // text with every '"' replaced by '\''.
    static std::string DoubleQuotesToSingle(std::string text);

    std::string GetChartHead(bool start, bool end);    // GetHead of chart
    std::string GetDataSetHead(bool start, bool end);  // GetHead of chart/dataset
    std::string GetChart(bool start, bool end);        // GetString of chart
    std::string GetDataSet(bool start, bool end);      // GetString of chart/dataset
    // Value of the first attribute name of chart (chart/dataset); "" when missing.
    std::string GetChartAttribute(const char* name);
    std::string GetDataSetAttribute(const char* name);

    // ---- Data points under chart/dataset ----

    // One text per child named nodeName, in document order: all true joins
    // the values of all its attributes with "," (attrName unused); all false
    // gives its first attribute attrName ("" when it has none).
    std::vector<std::string> GetDataSet(const char* attrName, bool all, const char* nodeName);
    // Among the children named nodeName, the first whose first keyAttr is
    // keyValue and that has wantedAttr: that attribute's value; "" otherwise.
    std::string GetDataSet(const char* keyValue, const char* keyAttr, const char* wantedAttr, const char* nodeName);
    // The text of each child named nodeName, in order ("" for none).
    std::vector<std::string> GetDataSetValue(const char* nodeName);
    // Both outputs are set to "" first; minimum gets attrName of the first
    // child named nodeName that has it, maximum of the last such child.
    void GetDataSetMaxAndMin(std::string& maximum, std::string& minimum, const char* attrName, const char* nodeName);
    // Whether a child named nodeName has value as its first attrName.
    bool IsFindDataSet(const char* value, const char* attrName, const char* nodeName);
    // Unlinks the first child named nodeName whose first attrName is value.
    void RemoveDataSet(const char* value, const char* attrName, const char* nodeName);

    // Set one attribute of chart (chart/dataset), creating the elements when
    // missing; a new value moves the attribute to the end of the list.
    void PutChartHead(const char* name, const char* value);
    void PutDataSetHead(const char* name, const char* value);
    // Replaces the first child elementName of chart by one with that text.
    void PutChart(const char* elementName, const char* text);

    // Point writers. When chart/dataset exists each new point (nodeName, text
    // nodeText or none when null) is appended to it, then the children are
    // sorted ascending by the value text of the sort attribute, one child per
    // value, the newest surviving; when it is missing nothing changes.
    //
    // Pairs first[i], second[i] for i below the shorter vector's size; sorted
    // by first[0].name.
    void PutDataSet(
        std::vector<SNodeStr>& first, std::vector<SNodeStr>& second, const char* nodeName, const char* nodeText);
    // One point per complete fragment of text (see GetDateValue), with the
    // attributes "date" and "value"; sorted by sortAttr.
    void PutDataSet(std::string text, const char* sortAttr, const char* nodeName, const char* nodeText);
    // One point with the attributes a then b; sorted by a.name.
    void PutDataSet(SNodeStr& a, SNodeStr& b, const char* nodeName, const char* nodeText);
    // One point with the attributes a, b, c, d and the text; sorted by c.name.
    void PutDataSet(SNodeStr& a, SNodeStr& b, SNodeStr& c, SNodeStr& d, std::string& text, const char* nodeName);
    // One point per index below the shortest of the five vectors; sorted by
    // c[0].name.
    void PutDataSet(std::vector<SNodeStr>& a, std::vector<SNodeStr>& b, std::vector<SNodeStr>& c,
        std::vector<SNodeStr>& d, std::vector<std::string>& texts, const char* nodeName);

    // The fragments "<set date='D' ... value='V'" of text, in text order. The
    // scan stops at the first fragment without its closing quotes or its
    // "value='". The records point into copies that live as long as this
    // object.
    std::vector<SDateValue> GetDateValue(std::string text);

    // ---- Grouped series under chart/IDatasets ----
    //
    // A group is the first child of IDatasets whose first attribute keyAttr
    // has exactly the key value. Where marked, a null key value means the
    // value of IDatasets' "IDefault" attribute.

    std::string GetIDatasetsHead(bool start, bool end);
    std::string GetIDatasets(bool start, bool end);
    std::string GetIDatasetsDefault(const char* attrName);
    std::string GetIDatasetHead(const char* keyValue, const char* keyAttr, bool start, bool end);  // null: default
    std::string GetIDataset(const char* keyValue, const char* keyAttr, bool start, bool end);      // null: default
    // For each child nodeName of the group (null key: default), its attribute
    // values joined by separator; empty when there is no such group.
    std::vector<std::string> GetIDatasetSet(
        const char* separator, const char* keyValue, const char* keyAttr, const char* nodeName);
    void GetIDatasetMaxAndMin(std::string& maximum, std::string& minimum, const char* keyValue, const char* keyAttr,
        const char* attrName, const char* nodeName);  // null: default
    void PutIDatasetsHead(const char* attrName, const char* value);
    void PutIDatasetsHeadDefault(const char* value, const char* attrName);
    // Appends a group (nodeName, nodeText, keyAttr = keyValue) to an existing
    // IDatasets and keeps one group per key in ascending key order, the newest
    // surviving. Does nothing when IDatasets is missing.
    void PutIDatasets(const char* keyValue, const char* keyAttr, const char* nodeName, const char* nodeText);
    // Removes every attribute attrName of the group, then appends attrName =
    // value. A null key value or a missing group changes nothing.
    void PutIDatasetHead(const char* attrName, const char* value, const char* keyValue, const char* keyAttr);
    // Appends points (first[i], second[i]) for i below the shorter size to the
    // group and sorts it by first[0].name. A null key value or a missing group
    // changes nothing.
    void PutIDatasetSet(std::vector<SNodeStr>& first, std::vector<SNodeStr>& second, const char* keyValue,
        const char* keyAttr, const char* nodeName, const char* nodeText);

protected:
    // Shared by the chart and graph documents: the same queries over the
    // children of parent (null parent: empty results, no change).
    static std::string HeadOf(const Node* node, bool start, bool end);
    static std::string StringOf(const Node* node, bool start, bool end);
    static Node* ChildByKey(Node* parent, const char* keyValue, const char* keyAttr);
    static std::vector<std::string> JoinedValues(Node* parent, const char* attrName, bool all, const char* nodeName);
    static std::string KeyedValue(
        Node* parent, const char* keyValue, const char* keyAttr, const char* wantedAttr, const char* nodeName);
    static bool HasPoint(Node* parent, const char* value, const char* attrName, const char* nodeName);
    static void RemovePoint(Node* parent, const char* value, const char* attrName, const char* nodeName);
    // A new element (nodeName, nodeText) with the attributes in order.
    Node* NewPoint(const char* nodeName, const char* nodeText, const std::vector<SNode>& attributes);
    // Appends the points to parent and sorts its children by sortAttr (when a
    // point was added); with a null parent nothing changes.
    void AddPointsSorted(Node* parent, const std::vector<Node*>& points, const char* sortAttr);

private:
    Node* ChooseGroup(const char* keyValue, const char* keyAttr);  // null key: default

    // Texts copied by GetDateValue; the returned records point into them.
    std::vector<std::unique_ptr<char[]>> copies;
};
