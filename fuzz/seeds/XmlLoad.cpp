// Documents in both file forms as CXml saves them (a chart head with data
// points, GBK texts, attributes, a declaration and a comment), and a GBK
// file as a person might write it.

#include <fstream>
#include <iterator>
#include <string>

#include "Seeds.h"
#include "fuzz/FuzzFiles.h"
#include "libs/cxmlkit/CXml.h"

void MakeSeeds(SeedWriter& out)
{
    const std::string path = fuzzfiles::Scratch().Path() + "doc.xml";
    CXml doc;
    doc.AddNode("xml", nullptr, nullptr, rapidxml::node_declaration);
    doc.AddAttribute("version", "1.0", "xml", rapidxml::node_declaration);
    doc.AddNode(CXml::Path{"chart", "head"}, "title", "\xD5\xC5\xC8\xFD & <co>", rapidxml::node_element);
    doc.AddAttribute(CXml::Path{"chart", "head"}, "period", "5", rapidxml::node_element);
    for (int i = 0; i < 3; ++i) {
        const std::string date = std::to_string(20120215 + i);
        doc.AddNode(CXml::Path{"chart", "data"}, "point", std::to_string(1000 + i * 7).c_str(), rapidxml::node_element);
        doc.AddAttribute(CXml::Path{"chart", "data"}, "d", date.c_str(), rapidxml::node_element);
    }
    doc.AddNode(CXml::Path{"chart"}, "note", "line one\r\nline two", rapidxml::node_element);
    for (int unicode = 0; unicode < 2; ++unicode) {
        doc.SaveXML(path.c_str(), unicode != 0);
        std::ifstream in(path, std::ios::binary);
        std::string bytes(1, char(unicode));
        bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out.Add(unicode ? "chart-utf16" : "chart-gbk", bytes);
    }
    out.Add("handwritten",
        std::string(1, '\0') +
            "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- users -->\n<users>"
            "<user name='a' id=\"1\">x&amp;y&#65;</user><empty/><![CDATA[raw <b>]]></users>\n");
}
