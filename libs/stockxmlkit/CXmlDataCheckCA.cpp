/*
 * Turns the attributes of a tree of section, groups and items into script literal text. Each parse
 * method first builds an Analysis, whose ok flag and node pointers decide between an early return
 * and the walk over groups and items. Attr escapes each value as it reads it, so the methods can
 * concatenate the results directly between single quotes. Items are written with a trailing comma,
 * which is cut again before a bracket closes.
 */
#include "libs/stockxmlkit/CXmlDataCheckCA.h"

#include <charconv>
#include <vector>

#include "libs/cxmlkit/CXml.h"
#include "platform/Console.h"
#include "platform/JsLiteral.h"

namespace {

using Node = CXml::Node;

void WriteLine(const std::string& gbk) { ConsoleWrite(gbk + "\n"); }

std::string Attr(const Node* node, const char* name)
{
    const CXml::Attribute* a = node->first_attribute(name);
    return a ? EscapeJsString(a->value()) : std::string();
}

// Removes at most one comma and leaves an empty string alone, so it can be called after a loop
// that added nothing.
void DropTrailingComma(std::string& text)
{
    if (!text.empty() && text.back() == ',')
        text.pop_back();
}

// The document parsed from a copy of xml; section is null when root or the
// section element is missing, ok false when the text did not parse.
struct Analysis {
    explicit Analysis(const std::string& xml, const std::string& name) : text(xml.begin(), xml.end())
    {
        // rapidxml parses in place: it needs a zero-terminated, writable buffer and leaves names
        // and values pointing into it. Hence the private copy of the text and the added zero.
        text.push_back('\0');
        try {
            doc.GetDocument()->parse<0>(text.data());
        } catch (const rapidxml::parse_error&) {
            // Leaves ok false and both node pointers null, as their initializers set them.
            return;
        }
        ok = true;
        root = doc.GetDocument()->first_node("root");
        section = root ? root->first_node(name.c_str()) : nullptr;
    }

    std::vector<char> text;  // declared before doc: the tree points into it
    CXml doc;
    bool ok = false;
    Node* root = nullptr;
    Node* section = nullptr;
};

const char* SectionLabel(const std::string& section)
{
    if (section == "msg")
        return "消息面";
    if (section == "major")
        return "主力动向";
    if (section == "basic")
        return "基本面";
    if (section == "industry")
        return "行业面";
    return "";
}

}  // namespace

CXmlDataCheckCA::CXmlDataCheckCA() = default;

CXmlDataCheckCA::~CXmlDataCheckCA() = default;

std::string CXmlDataCheckCA::parsePieString(std::string xml, std::string section)
{
    const Analysis doc(xml, section);
    // Text that does not parse returns before anything is written to the console.
    if (!doc.ok)
        return std::string();
    WriteLine("------解析饼图数据------");
    if (!doc.section)
        return std::string();

    // The title belongs to the section, so every item repeats the same '_desc'.
    const std::string desc = Attr(doc.section, "title");
    std::string prev;
    std::string out;
    for (const Node* group = doc.section->first_node(); group; group = group->next_sibling()) {
        const std::string category = Attr(group, "category");
        if (category != prev)
            out += "[";
        // Numbers the items from 1 within their group and starts again with the next one, so the
        // third item of any group gets '_color':'3'.
        int n = 1;
        for (const Node* item = group->first_node(); item; item = item->next_sibling(), ++n) {
            out += "{'_type':'" + category + "'";
            out += ",'_subtype':'" + Attr(item, "info") + "'";
            out += ",'_scores':'" + Attr(item, "rate") + "'";
            out += ",'_color':'" + std::to_string(n) + "'";
            out += ",'_desc':'" + desc + "'";
            out += "},";
        }
        if (category != prev) {
            // Only the comma after the last item goes. A group without items ends in "[" at this
            // point, which stays untouched and closes as "[]".
            DropTrailingComma(out);
            out += "],";
            prev = category;
        }
    }
    DropTrailingComma(out);
    WriteLine(out);
    return out;
}

std::string CXmlDataCheckCA::parseString(std::string xml, std::string section)
{
    const Analysis doc(xml, section);
    if (!doc.ok)
        return std::string();
    WriteLine("------解析综合分析说明数据------" + section);
    // Only root is required here; a null section passes on and is handled below.
    if (!doc.root)
        return std::string();

    std::string items;
    if (doc.section) {
        for (const Node* group = doc.section->first_node(); group; group = group->next_sibling()) {
            const std::string title = Attr(group, "title");
            const std::string flag = Attr(group, "flag");
            for (const Node* item = group->first_node(); item; item = item->next_sibling()) {
                items += "{'_type':'" + title + "'";
                items += ",'_date':'" + Attr(item, "date") + "'";
                items += ",'_flag':'" + Attr(item, "face") + "'";
                items += ",'_text':'" + Attr(item, "info") + "'";
                items += ",'_itemflag':'" + flag + "'";
                items += "},";
            }
        }
    }
    std::string out = "[";
    // An empty string covers two cases at once: no section, and a section whose groups hold no
    // items.
    if (!items.empty()) {
        DropTrailingComma(items);
        out += items;
    } else {
        // A section name that SectionLabel does not know gives '_type':'' here.
        out += "{'_type':'" + EscapeJsString(SectionLabel(section)) + "'";
        out += ",'_date':''";
        out += ",'_flag':''";
        out += ",'_text':''";
        out += ",'_itemflag':''";
        out += "}";
    }
    out += "]";
    WriteLine(out);
    return out;
}

std::vector<std::string> CXmlDataCheckCA::parseBadString(std::string xml, std::string section)
{
    std::vector<std::string> out;
    const Analysis doc(xml, section);
    if (!doc.ok)
        return out;
    WriteLine("------解析综合分析说明数据中的---不足项------" + section);
    if (!doc.section)
        return out;

    for (const Node* group = doc.section->first_node(); group; group = group->next_sibling()) {
        const CXml::Attribute* flag = group->first_attribute("flag");
        // Compares the raw attribute value, because the escaped text that Attr returns could
        // differ from the section name.
        if (!flag || section != flag->value())
            continue;
        const std::string title = Attr(group, "title");
        for (const Node* item = group->first_node(); item; item = item->next_sibling()) {
            const CXml::Attribute* face = item->first_attribute("face");
            if (!face)
                continue;
            const char* begin = face->value();
            const char* end = begin + face->value_size();
            int number = 0;
            const auto [stop, error] = std::from_chars(begin, end, number);
            // The whole value must be one integer that fits an int. "1", "0" and "-3" pass; "2" is
            // too large, "1x" stops before the end, and an empty or overflowing value sets error.
            if (error != std::errc() || stop != end || number > 1)
                continue;
            out.push_back("'" + title + "'," + "'" + Attr(item, "date") + " " + Attr(item, "info") + "'," + "''");
        }
    }
    return out;
}
