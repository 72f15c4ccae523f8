// XML documents as found on disk, whatever their bytes. Input: u8 flags
// (bit 0: save in the UTF-16 form, else GBK), then the file. A file either
// loads or raises the parser's error (or is refused, with false); a loaded
// document, saved and loaded again, must give the same tree.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "libs/cxmlkit/CXml.h"

namespace {

using Node = rapidxml::xml_node<char>;
using Attribute = rapidxml::xml_attribute<char>;

std::string Text(const char* p, size_t n) { return p ? std::string(p, n) : std::string(); }

// The tree below node as one text: type, name and value of every node and
// attribute, in document order.
void Describe(const Node* node, std::string& out, int depth)
{
    if (depth > 200)
        std::abort();  // the parser nests no deeper than the input; inputs are far shorter
    for (const Node* n = node->first_node(); n; n = n->next_sibling()) {
        out += "<" + std::to_string(static_cast<int>(n->type())) + " " + Text(n->name(), n->name_size()) + "=" +
            Text(n->value(), n->value_size());
        for (const Attribute* a = n->first_attribute(); a; a = a->next_attribute())
            out += " @" + Text(a->name(), a->name_size()) + "=" + Text(a->value(), a->value_size());
        Describe(n, out, depth + 1);
        out += ">";
    }
}

// Whether an element below node holds text beside other nodes (elements,
// comments, or more text). The printer puts every child of such an element
// on a line of its own, so the text comes back with the indentation around
// it; the documents of the program never mix text with other nodes.
bool MixedContent(const Node* node)
{
    bool text = false;
    int children = 0;
    for (const Node* n = node->first_node(); n; n = n->next_sibling()) {
        ++children;
        if (n->type() == rapidxml::node_data || n->type() == rapidxml::node_cdata)
            text = true;
        if (MixedContent(n))
            return true;
    }
    return text && children > 1 && node->type() == rapidxml::node_element;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string path = fuzzfiles::Scratch().Path() + "doc.xml";
    const std::string saved = fuzzfiles::Scratch().Path() + "saved.xml";
    fuzzfiles::WriteWholeFile(path, data + 1, size - 1);

    CXml doc;
    try {
        if (!doc.LoadXML(path.c_str()))
            return 0;
    } catch (const rapidxml::parse_error&) {
        return 0;
    }
    std::string first;
    Describe(doc.GetDocument(), first, 0);
    doc.GetAllNodes(nullptr);
    doc.GetAllAttributes(nullptr);
    const bool comparable = !MixedContent(doc.GetDocument());

    if (!doc.SaveXML(saved.c_str(), (data[0] & 1) != 0))
        return 0;
    CXml again;
    try {
        if (!again.LoadXML(saved.c_str()))
            std::abort();
    } catch (const rapidxml::parse_error&) {
        std::abort();
    }
    std::string second;
    Describe(again.GetDocument(), second, 0);
    if (comparable && first != second)
        std::abort();
    return 0;
}
