/*
 * Loads, edits and saves one XML tree. A load parses into a separate document and then relinks its
 * top-level nodes under m_doc, so the tree may mix nodes stored in m_loaded, with texts in m_text,
 * and nodes and texts from m_doc's own pool. Because of that sharing, m_doc has to be cleared
 * before the other two are replaced or released. Edits build their pieces with NewNode and
 * NewAttribute, which copy texts through CopyText. Path forms resolve their target with MakePath
 * when adding and FindPath when reading or removing, then use the same small helpers as the
 * top-level forms.
 */
#include "libs/cxmlkit/CXml.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "libs/cxmlkit/XmlFileText.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace {

std::string Text(const char* p, std::size_t n) { return std::string(p, n); }

}  // namespace

CXml::CXml() : m_doc(std::make_unique<rapidxml::xml_document<char>>()) { }

CXml::~CXml() = default;

// ---- Document and files ----

bool CXml::LoadXML(const char* path)
{
    if (!path || !CheckFile(path))
        return false;
    // The file is read, turned into text and parsed in one block.
    auto text = std::make_unique<std::string>();
    // CheckFile has just passed, so a failed read is raised as an exception and kept apart from
    // the ordinary false result.
    if (!ReadWholeFile(path, *text))
        throw std::runtime_error(std::string("cannot open file ") + path);

    // Decoding works on the local text, so returning false here leaves m_doc, m_loaded and m_text
    // as they were.
    try {
        DecodeXmlFileInPlace(*text);
    } catch (const TextConversionError&) {
        return false;
    }

    // Parse into a new document and text, and take them only when the parse
    // went through: a damaged file leaves the document the caller had.
    if (XmlNestingDepth(*text, kMaxXmlNesting) > kMaxXmlNesting)
        throw rapidxml::parse_error("elements nested too deeply", nullptr);
    // This may reallocate the string, so it has to come before the parse, after which nodes point
    // into the buffer. The depth check above also has to come first, because rapidxml descends
    // into nested elements by recursion.
    text->push_back('\0');
    auto doc = std::make_unique<rapidxml::xml_document<char>>();
    doc->parse<0>(text->data());
    // m_doc itself stays: callers may hold GetDocument() across a load.
    m_doc->clear();
    // A node must be unlinked from doc before m_doc can take it. Taking from the front and
    // appending at the back keeps the order, and since only links change, the nodes' storage stays
    // in doc's pool.
    while (Node* node = doc->first_node()) {
        doc->remove_first_node();
        m_doc->append_node(node);
    }
    // Drops the pool of the previous load, which is possible because m_doc was cleared above and
    // no longer links to nodes in it.
    m_loaded = std::move(doc);
    m_text = std::move(text);  // the block itself moves, so the parsed pointers stay good
    return true;
}

bool CXml::SaveXML(const char* path, bool unicode, TReplaceKind kind)
{
    if (!path)
        return false;
    // Printing and conversion finish in memory first, so text that cannot be converted returns
    // false before the file is touched.
    std::string bytes = PrintXmlForFile(*m_doc);
    if (unicode) {
        try {
            bytes = EncodeUnicodeXmlFile(bytes);
        } catch (const TextConversionError&) {
            return false;
        }
    }
    return WriteFileAtomically(path, bytes, kind);
}

// Write access is part of the test, so LoadXML also refuses a file that can be read but not
// written.
bool CXml::CheckFile(const char* path)
{
    if (!path)
        return false;
    return FileIsReadWritable(path);
}

std::wstring CXml::s2ws(const std::string& text)
{
    // Going through c_str() is what ends the text at its first zero byte.
    const std::u16string units = GbkToUtf16(std::string_view(text.c_str()));
    std::wstring wide;
    wide.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra ++i skips the low half. The result needs a wchar_t wider
            // than 16 bits.
            wide.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else {
            wide.push_back(static_cast<wchar_t>(u));
        }
    }
    return wide;
}

std::string CXml::ws2s(const std::wstring& text)
{
    std::u16string units;
    units.reserve(text.size());
    for (const wchar_t w : text) {
        // Tested before the range check, so values after the terminator cannot cause an exception.
        if (w == L'\0')
            break;
        const auto c = static_cast<char32_t>(w);
        // Surrogate values are refused because a wide character here stands for a whole code
        // point; the halves are made below.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            throw TextConversionError("wide text holds a value that is no character");
        if (c > 0xFFFF) {
            // Splits a code point above 0xFFFF: 0x1F600 - 0x10000 = 0xF600, whose upper bits 0x3D
            // give D83D and lower ten bits 0x200 give DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return Utf16ToGbk(units);
}

rapidxml::xml_document<char>* CXml::GetDocument() { return m_doc.get(); }

// ---- Building blocks ----

char* CXml::CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text);
    // With a null source allocate_string just reserves space, hence the copy and the terminator by
    // hand. The terminator matters because ChildrenOf and AttributesOf hand out bare pointers
    // without lengths.
    char* copy = m_doc->allocate_string(nullptr, n + 1);
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// A null parent gives null, so a failed lookup can be passed straight on.
CXml::Node* CXml::FindChild(Node* parent, const char* name) { return parent ? parent->first_node(name) : nullptr; }

// Follows the first match at each step and does not go back: for {"a", "b"}, if the first a has no
// b, the result is null even when a second a has one.
CXml::Node* CXml::FindPath(const Path& path)
{
    Node* node = m_doc.get();
    for (const char* name : path) {
        node = FindChild(node, name);
        if (!node)
            return nullptr;
    }
    return node;
}

// Uses the same first-match rule as FindPath, so a missing b is created under the first a even if
// a later a already holds one. Once one element had to be created, the remaining steps create
// theirs too, since a new node has no children.
CXml::Node* CXml::MakePath(const Path& path, rapidxml::node_type type)
{
    Node* node = m_doc.get();
    for (const char* name : path) {
        Node* child = FindChild(node, name);
        if (!child) {
            child = NewNode(type, name, nullptr);
            node->append_node(child);
        }
        node = child;
    }
    return node;
}

// The rapidxml setters store just the pointer, which is why the texts are copied first. A null
// name or value stays unset and reads as "". The node is not in the tree until the caller appends
// it.
CXml::Node* CXml::NewNode(rapidxml::node_type type, const char* name, const char* value)
{
    Node* node = m_doc->allocate_node(type);
    if (name)
        node->name(CopyText(name), std::strlen(name));
    if (value)
        node->value(CopyText(value), std::strlen(value));
    return node;
}

CXml::Attribute* CXml::NewAttribute(const char* name, const char* value)
{
    Attribute* attribute = m_doc->allocate_attribute();
    if (name)
        attribute->name(CopyText(name), std::strlen(name));
    if (value)
        attribute->value(CopyText(value), std::strlen(value));
    return attribute;
}

namespace {

// Lists child nodes of whatever type. The parser also stores an element's text as a data node, so
// a loaded <a>hi</a> yields an entry with name "" and value "hi".
std::vector<SNode> ChildrenOf(const CXml::Node* node)
{
    std::vector<SNode> out;
    if (!node)
        return out;
    for (const CXml::Node* c = node->first_node(); c; c = c->next_sibling())
        out.push_back(SNode{c->name(), c->value()});
    return out;
}

std::vector<SNode> AttributesOf(const CXml::Node* node)
{
    std::vector<SNode> out;
    if (!node)
        return out;
    for (const CXml::Attribute* a = node->first_attribute(); a; a = a->next_attribute())
        out.push_back(SNode{a->name(), a->value()});
    return out;
}

// A missing attribute and one with an empty value both come back as "", so callers cannot tell
// them apart here.
std::string AttributeValueOf(const CXml::Node* node, const char* name)
{
    if (!node)
        return std::string();
    const CXml::Attribute* a = node->first_attribute(name);
    return a ? Text(a->value(), a->value_size()) : std::string();
}

std::string ChildValueOf(CXml::Node* node, const char* name)
{
    const CXml::Node* child = node ? node->first_node(name) : nullptr;
    return child ? Text(child->value(), child->value_size()) : std::string();
}

// Takes out the first match and leaves later ones of the same name. The node is just unlinked, so
// pointers to its texts survive until the storage is released.
void RemoveChildNamed(CXml::Node* node, const char* name)
{
    if (!node)
        return;
    if (CXml::Node* child = node->first_node(name))
        node->remove_node(child);
}

void RemoveAttributeNamed(CXml::Node* node, const char* name)
{
    if (!node)
        return;
    if (CXml::Attribute* a = node->first_attribute(name))
        node->remove_attribute(a);
}

}  // namespace

// ---- Top-level forms ----

void CXml::AddNode(const char* name, const char* value, const char* parent, rapidxml::node_type type)
{
    Node* target = m_doc.get();
    if (parent) {
        // The parent is looked up again on each call, so in the list form the first entry creates
        // a missing parent and the later ones find it.
        target = FindChild(m_doc.get(), parent);
        if (!target) {
            target = NewNode(type, parent, nullptr);
            m_doc->append_node(target);
        }
    }
    target->append_node(NewNode(type, name, value));
}

void CXml::AddNode(const std::vector<SNode>& nodes, const char* parent, rapidxml::node_type type)
{
    for (const SNode& n : nodes)
        AddNode(n.name, n.value, parent, type);
}

void CXml::AddAttribute(const char* name, const char* value, const char* parent, rapidxml::node_type type)
{
    // A null parent means the first top-level node here, unlike in AddNode, where it means the
    // document itself. If the document is empty, an unnamed node is created to carry the
    // attribute.
    Node* target = FindChild(m_doc.get(), parent);
    if (!target) {
        target = NewNode(type, parent, nullptr);
        m_doc->append_node(target);
    }
    target->append_attribute(NewAttribute(name, value));
}

void CXml::AddAttribute(const std::vector<SNode>& attributes, const char* parent, rapidxml::node_type type)
{
    for (const SNode& a : attributes)
        AddAttribute(a.name, a.value, parent, type);
}

std::string CXml::GetNodeValue(const char* name) { return ChildValueOf(m_doc.get(), name); }

std::vector<SNode> CXml::GetAllNodes(const char* parent) { return ChildrenOf(FindChild(m_doc.get(), parent)); }

std::string CXml::GetAttributeValue(const char* name, const char* parent)
{
    return AttributeValueOf(FindChild(m_doc.get(), parent), name);
}

std::vector<SNode> CXml::GetAllAttributes(const char* parent) { return AttributesOf(FindChild(m_doc.get(), parent)); }

void CXml::RemoveNode(const char* name) { RemoveChildNamed(m_doc.get(), name); }

// A null parent empties the first top-level node, not the document; RemoveAll does that.
void CXml::RemoveAllNodes(const char* parent)
{
    if (Node* node = FindChild(m_doc.get(), parent))
        node->remove_all_nodes();
}

void CXml::RemoveAttribute(const char* name, const char* parent)
{
    RemoveAttributeNamed(FindChild(m_doc.get(), parent), name);
}

void CXml::RemoveAllAttributes(const char* parent)
{
    if (Node* node = FindChild(m_doc.get(), parent))
        node->remove_all_attributes();
}

void CXml::RemoveAll()
{
    // Has to run first: clearing unlinks the top-level nodes by writing to them, and loaded ones
    // live in m_loaded's pool.
    m_doc->clear();
    m_loaded.reset();
    m_text.reset();
}

// ---- Path forms ----

void CXml::AddNode(const Path& path, const char* name, const char* value, rapidxml::node_type type)
{
    if (path.empty()) {
        AddNode(name, value, nullptr, type);
        return;
    }
    MakePath(path, type)->append_node(NewNode(type, name, value));
}

void CXml::AddNode(const Path& path, const std::vector<SNode>& nodes, rapidxml::node_type type)
{
    // Each entry resolves the path anew, so an empty list creates no path elements, whereas
    // NodeModify creates them even then.
    for (const SNode& n : nodes)
        AddNode(path, n.name, n.value, type);
}

void CXml::AddAttribute(const Path& path, const char* name, const char* value, rapidxml::node_type type)
{
    if (path.empty()) {
        AddAttribute(name, value, nullptr, type);
        return;
    }
    MakePath(path, type)->append_attribute(NewAttribute(name, value));
}

void CXml::AddAttribute(const Path& path, const std::vector<SNode>& attributes, rapidxml::node_type type)
{
    for (const SNode& a : attributes)
        AddAttribute(path, a.name, a.value, type);
}

std::string CXml::GetNodeValue(const Path& path, const char* name)
{
    return path.empty() ? GetNodeValue(name) : ChildValueOf(FindPath(path), name);
}

std::vector<SNode> CXml::GetAllNodes(const Path& path)
{
    // Without the empty-path case FindPath would give the document node, and the top-level nodes
    // would be listed instead of the first one's children.
    return path.empty() ? GetAllNodes(nullptr) : ChildrenOf(FindPath(path));
}

std::string CXml::GetAttributeValue(const Path& path, const char* name)
{
    return path.empty() ? GetAttributeValue(name, nullptr) : AttributeValueOf(FindPath(path), name);
}

std::vector<SNode> CXml::GetAllAttributes(const Path& path)
{
    return path.empty() ? GetAllAttributes(nullptr) : AttributesOf(FindPath(path));
}

void CXml::RemoveNode(const Path& path, const char* name)
{
    if (path.empty())
        RemoveNode(name);
    else
        RemoveChildNamed(FindPath(path), name);
}

void CXml::RemoveAllNodes(const Path& path)
{
    // The separate case matters: FindPath on an empty path returns the document node, and removing
    // its children would empty the whole tree.
    if (path.empty()) {
        RemoveAllNodes(nullptr);
    } else if (Node* node = FindPath(path)) {
        node->remove_all_nodes();
    }
}

void CXml::RemoveAttribute(const Path& path, const char* name)
{
    if (path.empty())
        RemoveAttribute(name, nullptr);
    else
        RemoveAttributeNamed(FindPath(path), name);
}

void CXml::RemoveAllAttributes(const Path& path)
{
    if (path.empty()) {
        RemoveAllAttributes(nullptr);
    } else if (Node* node = FindPath(path)) {
        node->remove_all_attributes();
    }
}

// Removal comes first so that a name in both lists is replaced: children a, b, c with names {a}
// and a new a end as b, c, a. Entries of nodes may point to texts of the removed children, because
// unlinking keeps their storage.
void CXml::NodeModify(
    const Path& path, const std::vector<const char*>& names, const std::vector<SNode>& nodes, rapidxml::node_type type)
{
    Node* target = path.empty() ? m_doc.get() : MakePath(path, type);
    for (const char* name : names)
        RemoveChildNamed(target, name);
    for (const SNode& n : nodes)
        target->append_node(NewNode(type, n.name, n.value));
}

void CXml::AttributeModify(const Path& path, const std::vector<const char*>& names,
    const std::vector<SNode>& attributes, rapidxml::node_type type)
{
    if (path.empty())
        return;
    Node* target = MakePath(path, type);
    // Appending does not replace, so an attribute being changed must also be in names. With x=1,
    // y=2, names {x} and a new x=3 the result is y=2, x=3; without the name both x would remain
    // and GetAttributeValue would still return 1.
    for (const char* name : names)
        RemoveAttributeNamed(target, name);
    for (const SNode& a : attributes)
        target->append_attribute(NewAttribute(a.name, a.value));
}
