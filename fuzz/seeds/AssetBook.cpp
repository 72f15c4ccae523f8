// Asset books: one written through the chart library in both file forms, as
// the asset manager saves it, and the hand-worked book of the store's tests
// with the cases the reader must tell apart (commas inside values, rows of
// five and seven fields, a row of another name).

#include <fstream>
#include <iterator>
#include <string>

#include "Seeds.h"
#include "fuzz/FuzzFiles.h"
#include "libs/stockxmlkit/stockXml.h"

namespace {

// Appends one set element as the last child of chart/dataset, its attributes in the order given.
// The node from GetNode is used unchecked, so the dataset must exist before the first call.
void AddRow(CStockXml& book, const std::vector<std::pair<const char*, std::string>>& attributes)
{
    rapidxml::xml_document<char>* doc = book.GetDocument();
    CXml::Node* dataset = book.GetNode(CXml::Path{"chart", "dataset"});
    CXml::Node* row = doc->allocate_node(rapidxml::node_element, "set");
    // The document keeps pointers, not copies. Each value is therefore copied into the document's
    // pool, since its std::string dies with the caller's list, while the names are stored as
    // passed and must outlive the book, as literals do.
    for (const auto& [name, value] : attributes)
        row->append_attribute(doc->allocate_attribute(name, doc->allocate_string(value.c_str())));
    dataset->append_node(row);
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    const std::string path = fuzzfiles::Scratch().Path() + "grzcglq.xml";
    CStockXml book;
    book.PutChartHead("m_dblInitMoney", "200000");
    book.PutChartHead("m_zzc", "215000.5");
    book.PutDataSetHead("IMINDATE", "20120104");
    const char* names[] = {"\xC6\xD6\xB7\xA2\xD2\xF8\xD0\xD0", "\xD5\xD0\xC9\xCC\xD2\xF8\xD0\xD0"};
    // Row 0 gets code 600000, date 20120104 and value 1000; row 1 gets 600036, 20120105 and 2000.
    for (int i = 0; i < 2; ++i)
        AddRow(book,
            {{"name", names[i]}, {"code", std::to_string(600000 + 36 * i)}, {"price", "10.50"},
                {"date", std::to_string(20120104 + i)}, {"value", std::to_string(1000 * (i + 1))}, {"note", ""}});
    // Both forms go through the same path, so each pass reads the file back before the next save.
    for (int unicode = 0; unicode < 2; ++unicode) {
        book.SaveXML(path.c_str(), unicode != 0);
        std::ifstream in(path, std::ios::binary);
        out.Add(unicode ? "book-utf16" : "book-gbk",
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }

    out.Add("golden-gbk",
        "<chart m_dblInitMoney='100000.5' m_zzc='123456.78'>\r\n"
        "\t<dataset IMINDATE='20120102'>\r\n"
        "\t\t<set name='\xC6\xD6\xB7\xA2\xD2\xF8\xD0\xD0' code='600000' price='10.50' date='20120102' value='1000' "
        "note=''/>\r\n"
        "\t\t<set name='\xD5\xD0\xC9\xCC\xD2\xF8\xD0\xD0' code='600036' price='12.00' date='20120305' "
        "value='1500.25' note='\xBC\xD3\xB2\xD6'/>\r\n"
        "\t</dataset>\r\n"
        "</chart>\r\n");
    // The attribute names carry no meaning here, so fields can be told only by position. Each row
    // has its own code: 600036 has the commas, 600016 five fields, 600015 seven, and 600017 sits
    // in the note element.
    out.Add("rows-by-position",
        "<chart m_dblInitMoney='1' m_zzc='2'><dataset IMINDATE='20120305'>"
        "<set a='' b='600000' c='x' d='20120305' e='1000' f='y'/>"
        "<set a='a,b' b='600036' c='1,5' d='20120306' e='2000' f='a,b,c'/>"
        "<set a='' b='600016' c='x' d='20120307' e='3000'/>"
        "<set a='' b='600015' c='x' d='20120308' e='4000' f='' g=''/>"
        "<note a='' b='600017' c='x' d='20120309' e='5000' f=''/>"
        "</dataset></chart>");
    // The text ends inside the set tag, with dataset and chart still open.
    out.Add("cut-short", "<chart m_dblInitMoney='5' m_zzc='6'><dataset IMINDATE='20120102'><set a='1'");
}
