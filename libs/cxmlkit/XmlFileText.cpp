#include "libs/cxmlkit/XmlFileText.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "platform/TextCodec.h"

namespace {

// The printer writes its own line feeds through operator=, one character at a
// time; names and values arrive through the two copy functions specialised
// below, which write around the line-feed translation. That is what tells the
// printer's line ends apart from line feeds inside values.
class FileTextOut {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit FileTextOut(std::string* out) : m_out(out) {}
    FileTextOut& operator*() { return *this; }
    FileTextOut& operator++() { return *this; }
    FileTextOut operator++(int) { return *this; }
    FileTextOut& operator=(char c)
    {
        if (c == '\n')
            m_out->append("\r\n", 2);
        else
            m_out->push_back(c);
        return *this;
    }

    void Raw(const char* begin, const char* end) { m_out->append(begin, end); }
    void Raw(char c) { m_out->push_back(c); }
    void Reference(unsigned char c) { m_out->append("&#" + std::to_string(c) + ";"); }

private:
    std::string* m_out;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

namespace rapidxml::internal {

template <>
inline FileTextOut copy_chars<FileTextOut, char>(const char* begin, const char* end, FileTextOut out)
{
    out.Raw(begin, end);
    return out;
}

template <>
inline FileTextOut copy_and_expand_chars<FileTextOut, char>(const char* begin, const char* end, char noexpand,
                                                            FileTextOut out)
{
    // The parser makes no node of a text that is only blanks; one reference
    // in front keeps such a value.
    bool allBlank = begin != end;
    for (const char* p = begin; p != end && allBlank; ++p)
        allBlank = IsBlank(*p);

    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || (allBlank && p == begin)) {
            out.Reference(u);
            continue;
        }
        if (c == noexpand) {
            out.Raw(c);
            continue;
        }
        switch (c) {
        case '<': out.Raw("&lt;", "&lt;" + 4); break;
        case '>': out.Raw("&gt;", "&gt;" + 4); break;
        case '\'': out.Raw("&apos;", "&apos;" + 6); break;
        case '"': out.Raw("&quot;", "&quot;" + 6); break;
        case '&': out.Raw("&amp;", "&amp;" + 5); break;
        default: out.Raw(c); break;
        }
    }
    return out;
}

}  // namespace rapidxml::internal

std::string PrintXmlForFile(const rapidxml::xml_node<char>& node)
{
    std::string text;
    rapidxml::print(FileTextOut(&text), node, 0);
    return text;
}

// Chart files are nearly all ASCII, which is the same in GBK and UTF-16; only
// the runs of double-byte characters go through the converter.
std::string EncodeUnicodeXmlFile(std::string_view gbk)
{
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + gbk.size() * 2);
    std::size_t i = 0;
    while (i < gbk.size()) {
        const auto c = static_cast<unsigned char>(gbk[i]);
        if (c < 0x80) {
            bytes.push_back(static_cast<char>(c));
            bytes.push_back('\0');
            ++i;
            continue;
        }
        // A run of lead bytes, each taken with the byte after it, so that no
        // character is cut in two whatever its second byte is.
        const std::size_t begin = i;
        while (i < gbk.size() && static_cast<unsigned char>(gbk[i]) >= 0x80)
            i = std::min(i + 2, gbk.size());
        bytes += Utf16ToLeBytes(GbkToUtf16(gbk.substr(begin, i - begin)));
    }
    return bytes;
}

std::string DecodeXmlFile(std::string_view bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        const std::size_t units = (bytes.size() - 2) / 2;
        std::string text;
        text.reserve(units);
        std::u16string run;  // units outside ASCII, converted together
        for (std::size_t i = 0; i < units; ++i) {
            const auto lo = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const auto hi = static_cast<unsigned char>(bytes[3 + 2 * i]);
            const auto unit = static_cast<char16_t>(lo | (hi << 8));
            if (unit == 0)
                break;
            if (unit >= 0x80) {
                run.push_back(unit);
                continue;
            }
            if (!run.empty()) {
                text += Utf16ToGbk(run);
                run.clear();
            }
            text.push_back(static_cast<char>(unit));
        }
        if (!run.empty())
            text += Utf16ToGbk(run);
        return text;
    }
    const std::size_t zero = bytes.find('\0');
    return std::string(bytes.substr(0, zero == std::string_view::npos ? bytes.size() : zero));
}
