#pragma once
// CXml: one XML document held as a rapidxml tree, with its two file forms
// (UTF-16LE with a byte-order mark, or GBK bytes), element and attribute
// access by name or by path, and sorting and de-duplication of children.
//
// Texts are GBK bytes. Names and values handed in are copied into the
// document's memory pool, so a caller's string may die right after the call.
// Pointers handed out (SNode fields, node pointers) stay valid until the
// document is next cleared, reloaded or destroyed (GetDocument's until the
// object ends); removing a node only unlinks it, its storage returns with the
// document's.
//
// Nothing is reported as an error: a missing element or attribute reads as ""
// or an empty vector, a removal of something missing does nothing. The only
// exceptions are the parser's rapidxml::parse_error out of LoadXML, the reader's
// std::runtime_error for a file that vanishes while it is read, allocation
// failures, and TextConversionError out of s2ws/ws2s.
//
// No locks: one object is used by one thread at a time; different objects may
// be used on different threads (no process-wide state is touched).

#include <memory>
#include <string>
#include <vector>

#include "libs/cxmlkit/CXmlExport.h"
#include "libs/cxmlkit/RapidXml.h"
#include "platform/Files.h"

// A name and value pair. As input the texts are copied; as output both point
// to zero-terminated texts held by the document (never null; "" when absent).
struct SNode {
    const char* name;
    const char* value;
};

// A name and value pair that owns its texts.
struct SNodeStr {
    std::string name;
    std::string value;
};

// A child and the name of the attribute whose value is its sort key; the key
// is the child's first attribute of that name.
struct SNodeAttribute {
    rapidxml::xml_node<char>* node;
    const char* attrName;
};

class CXMLKIT_EXPORT CXml {
public:
    using Node = rapidxml::xml_node<char>;
    using Attribute = rapidxml::xml_attribute<char>;
    // Element names from the document down: entry 0 names a top-level node,
    // entry i a child of the node found for entry i - 1. A null entry matches
    // the first node whatever its name. Pass a Path object (Path{"chart"}): a
    // bare one-name braced list would choose the top-level overload.
    using Path = std::vector<const char*>;

    CXml();
    ~CXml();
    CXml(const CXml&) = delete;
    CXml& operator=(const CXml&) = delete;

    // ---- Document and files ----

    // Loads path: UTF-16LE when the file starts with FF FE (the units after
    // the mark, a lone trailing byte dropped), otherwise GBK bytes up to the
    // first zero byte; a UTF-8 byte-order mark is skipped. Returns false, with
    // the document unchanged, when CheckFile fails or the UTF-16 text holds a
    // character that GBK cannot represent. A malformed text raises
    // rapidxml::parse_error and also leaves the document as it was, as does
    // one nesting elements deeper than kMaxXmlNesting. An empty
    // file, or one holding only FF FE, gives an empty document and true.
    bool LoadXML(const char* path);

    // Prints the document (tabs, a line end after every node) and replaces the
    // file at path through a temporary file and a rename. unicode true: FF FE
    // and UTF-16LE units; false: the GBK bytes. The printer's own line ends
    // become CR LF; a CR, LF or other control character inside a value is
    // written as a character reference, so loading the file gives the same
    // tree. Returns true only when every write and the rename succeeded; on
    // false the old file (if any) is untouched. Changes nothing in the tree.
    // kind: what the file must outlast (WriteFileAtomically).
    bool SaveXML(const char* path, bool unicode, TReplaceKind kind = TReplaceKind::Durable);

    // True when path names an existing file that can be opened for reading
    // and writing at once; nothing is created.
    static bool CheckFile(const char* path);

    // GBK to wide characters and back, through the platform's converters, not
    // the process locale. Both stop at the first zero byte or character and
    // throw TextConversionError for a text that cannot be converted exactly.
    std::wstring s2ws(const std::string& text);
    std::string ws2s(const std::wstring& text);

    // The tree itself, for callers that walk it or link nodes into it. Nodes,
    // attributes and strings linked in must come from this document's pool
    // (allocate_node, allocate_attribute, allocate_string). The pointer is the
    // same for the object's whole life, across loads and RemoveAll.
    rapidxml::xml_document<char>* GetDocument();

    // ---- Top-level forms: parent names a top-level node ----

    // parent null: appends node (type, name, value) at the top level.
    // Otherwise appends it as the last child of the first top-level node named
    // parent, which is appended first as (type, parent, no value) when missing.
    void AddNode(const char* name, const char* value, const char* parent, rapidxml::node_type type);
    void AddNode(const std::vector<SNode>& nodes, const char* parent, rapidxml::node_type type);
    // Appends attribute (name, value) to the first top-level node named parent
    // (parent null: the first top-level node), appending a node (type, parent)
    // at the top level first when there is none.
    void AddAttribute(const char* name, const char* value, const char* parent, rapidxml::node_type type);
    void AddAttribute(const std::vector<SNode>& attributes, const char* parent, rapidxml::node_type type);
    // Value of the first top-level node named name; "" when there is none.
    std::string GetNodeValue(const char* name);
    // Children of the first top-level node named parent (null: the first), in order.
    std::vector<SNode> GetAllNodes(const char* parent);
    // Value of the first attribute named name of that node; "" when missing.
    std::string GetAttributeValue(const char* name, const char* parent);
    std::vector<SNode> GetAllAttributes(const char* parent);
    void RemoveNode(const char* name);
    void RemoveAllNodes(const char* parent);
    void RemoveAttribute(const char* name, const char* parent);
    void RemoveAllAttributes(const char* parent);
    // Clears the document and releases its storage and the loaded text.
    void RemoveAll();

    // ---- Path forms: an empty path selects the top-level form with parent
    //      null (RemoveNode and GetNodeValue: with the given name) ----

    // Adding and modifying walk the path creating missing elements as
    // (type, name, no value) appended last; reading and removing stop at the
    // first missing element and create nothing.
    void AddNode(const Path& path, const char* name, const char* value, rapidxml::node_type type);
    void AddNode(const Path& path, const std::vector<SNode>& nodes, rapidxml::node_type type);
    void AddAttribute(const Path& path, const char* name, const char* value, rapidxml::node_type type);
    void AddAttribute(const Path& path, const std::vector<SNode>& attributes, rapidxml::node_type type);
    std::string GetNodeValue(const Path& path, const char* name);
    std::vector<SNode> GetAllNodes(const Path& path);
    std::string GetAttributeValue(const Path& path, const char* name);
    std::vector<SNode> GetAllAttributes(const Path& path);
    void RemoveNode(const Path& path, const char* name);
    void RemoveAllNodes(const Path& path);
    void RemoveAttribute(const Path& path, const char* name);
    void RemoveAllAttributes(const Path& path);

    // Replace children: for each entry of names removes the first child of
    // the target with that name (an entry twice removes two), then appends
    // one child (type, name, value) per entry of nodes. An empty path works on
    // the top-level nodes.
    void NodeModify(const Path& path, const std::vector<const char*>& names, const std::vector<SNode>& nodes,
        rapidxml::node_type type);
    // Set attributes: for each entry of names removes the first attribute of
    // the target with that name, then appends the attributes in order; a
    // changed attribute therefore moves to the end. An empty path does nothing.
    void AttributeModify(const Path& path, const std::vector<const char*>& names, const std::vector<SNode>& attributes,
        rapidxml::node_type type);

    // ---- Sorting and de-duplication ----
    //
    // Keys compare as byte strings (unsigned bytes, a proper prefix first).
    // A sort pass lists the items, sorts them stably from the greatest key to
    // the smallest, drops (de-duplicating operations only) every item whose key
    // equals that of the item kept before it, and puts them back greatest first,
    // or smallest first when reverse is true. With byName and byValue both set
    // the name pass runs first. The target is the element at path; an empty path
    // means the top-level nodes for node operations and nothing for attribute
    // operations; a missing path element changes nothing.

    void NodeSortByName(const Path& path, bool reverse);
    void NodeSortByValue(const Path& path, bool reverse);
    void AttributeSortByName(const Path& path, bool reverse);
    void AttributeSortByValue(const Path& path, bool reverse);
    // Of equal keys the item standing first in the document survives.
    void NodeSortAndSole(const Path& path, bool byName, bool byValue, bool reverse);
    void AttributeSortAndSole(const Path& path, bool byName, bool byValue, bool reverse);
    // Sorts the children by the value (or name) of their first attribute
    // attrName. Children are listed from last to first, so of equal keys the
    // one standing last in the document (the newest) survives. Children that do
    // not carry the attribute are never dropped; they follow the sorted ones in
    // their document order.
    void NodeAttributeSortAndSole(const Path& path, const char* attrName, bool byName, bool byValue, bool reverse);
    // The same on the children of node; a null node changes nothing.
    void NodeAttributeSortAndSoleEx(Node* node, const char* attrName, bool byName, bool byValue, bool reverse);
    // No sorting: byName keeps the last of the items sharing a name, then
    // byValue keeps the first of the items sharing a value.
    void NodeSole(const Path& path, bool byName, bool byValue);
    void AttributeSole(const Path& path, bool byName, bool byValue);

    // Predicates of the passes. "Sole": the keys are equal. "Compare": b's key
    // sorts before a's (greatest first). For SNodeAttribute an item without the
    // attribute is never equal to anything and orders after every item that has
    // it, which keeps the ordering strict and weak.
    static bool NodeNameSole(const Node* a, const Node* b);
    static bool NodeValueSole(const Node* a, const Node* b);
    static bool AttributeNameSole(const Attribute* a, const Attribute* b);
    static bool AttributeValueSole(const Attribute* a, const Attribute* b);
    static bool NodeNameCompare(const Node* a, const Node* b);
    static bool NodeValueCompare(const Node* a, const Node* b);
    static bool AttributeNameCompare(const Attribute* a, const Attribute* b);
    static bool AttributeValueCompare(const Attribute* a, const Attribute* b);
    static bool NodeAttributeNameSole(const SNodeAttribute& a, const SNodeAttribute& b);
    static bool NodeAttributeValueSole(const SNodeAttribute& a, const SNodeAttribute& b);
    static bool NodeAttributeNameCompare(const SNodeAttribute& a, const SNodeAttribute& b);
    static bool NodeAttributeValueCompare(const SNodeAttribute& a, const SNodeAttribute& b);

protected:
    // Copies text into the document's pool, zero-terminated; null stays null.
    // Valid as long as the document's storage (see above).
    char* CopyText(const char* text);
    // First child of parent named name (null name: the first child); null when none.
    static Node* FindChild(Node* parent, const char* name);
    // The element at path, or null when a step finds nothing; an empty path
    // gives the document node.
    Node* FindPath(const Path& path);
    // As FindPath, creating missing elements of type type.
    Node* MakePath(const Path& path, rapidxml::node_type type);
    // A new node or attribute from the pool with copies of the texts.
    Node* NewNode(rapidxml::node_type type, const char* name, const char* value);
    Attribute* NewAttribute(const char* name, const char* value);

private:
    std::unique_ptr<rapidxml::xml_document<char>> m_doc;
    // The pool of the last load: a file is parsed into a document of its own
    // (so that a parse error leaves m_doc alone), whose top-level nodes are
    // then moved under m_doc; their storage stays here.
    std::unique_ptr<rapidxml::xml_document<char>> m_loaded;
    // The text of the last load; the parser works in place on it, so every
    // loaded name and value points into it (held by pointer: moving a short
    // string would copy its characters).
    std::unique_ptr<std::string> m_text;
};
