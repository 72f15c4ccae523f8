// The analysis document of the data centre turned into page script, whatever
// its bytes: the first byte picks the section, the rest is the document.
// Every text the document carries reaches the page inside a single-quoted
// literal that a GBK page reads back whole, so no attribute can end its
// literal, the script, or break the page's conversion: outside the literals
// there is nothing but the array and object punctuation. A note list is one
// array; a shortcoming is exactly three literals; each call gives the same
// again.

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "libs/stockxmlkit/CXmlDataCheckCA.h"
#include "platform/GbkChars.h"
#include "platform/testing/GbkLiteralReader.h"

namespace {

const char* const kSections[] = {"msg", "major", "basic", "industry", "root", ""};

// The literals of script in order, or false when a byte outside them is not
// punctuation or a literal is not closed or does not read back whole.
bool SplitLiterals(const std::string& script, std::vector<std::string>* literals, std::string* outside)
{
    for (std::size_t i = 0; i < script.size();) {
        const char c = script[i];
        if (c != '\'') {
            if (std::string_view("[]{},:").find(c) == std::string_view::npos)
                return false;
            *outside += c;
            ++i;
            continue;
        }
        // The page's reading: a GBK pair is one character, a backslash takes
        // the character after it, the first other quote ends the literal.
        std::size_t j = i + 1;
        while (j < script.size() && script[j] != '\'') {
            if (static_cast<unsigned char>(script[j]) >= 0x80)
                j += GbkCharAt(script, j).length;
            else
                j += script[j] == '\\' ? 2 : 1;
        }
        if (j >= script.size())
            return false;
        const std::string body = script.substr(i + 1, j - i - 1);
        if (!ReadGbkLiteral(body).fault.empty())
            return false;
        literals->push_back(body);
        *outside += "''";
        i = j + 1;
    }
    return true;
}

bool IsNoteList(const std::string& script)
{
    if (script.empty())
        return true;
    std::vector<std::string> literals;
    std::string outside;
    return SplitLiterals(script, &literals, &outside) && outside.front() == '[' && outside.back() == ']';
}

bool IsPieList(const std::string& script)
{
    std::vector<std::string> literals;
    std::string outside;
    return SplitLiterals(script, &literals, &outside);
}

bool IsShortcoming(const std::string& entry)
{
    std::vector<std::string> literals;
    std::string outside;
    return SplitLiterals(entry, &literals, &outside) && outside == "'','',''" && literals[2].empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const std::string section = kSections[data[0] % std::size(kSections)];
    const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);

    CXmlDataCheckCA check;
    const std::string pie = check.parsePieString(xml, section);
    const std::string notes = check.parseString(xml, section);
    const std::vector<std::string> bad = check.parseBadString(xml, section);
    if (!IsPieList(pie) || !IsNoteList(notes))
        std::abort();
    for (const std::string& entry : bad) {
        if (!IsShortcoming(entry))
            std::abort();
    }
    if (check.parsePieString(xml, section) != pie || check.parseString(xml, section) != notes ||
        check.parseBadString(xml, section) != bad)
        std::abort();
    return 0;
}
