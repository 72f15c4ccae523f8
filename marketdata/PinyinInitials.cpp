/*
 * Builds the search keys of a short name and keeps a set of such keys in one string.
 * MakePinyinList walks the name from left to right, gathers the candidate letters of a character
 * and extends the texts built so far with them, so the list multiplies where a character has
 * several. CPinyinList joins the finished texts with zero bytes and finds one again by scanning
 * for those bytes.
 */
#include "marketdata/PinyinInitials.h"

#include <cstdint>
#include <string_view>

namespace {

using gb2312::kRanges;
using gb2312::LetterRange;

// The first text at least 2 bytes long that holds the character c (as a
// pair of bytes anywhere in it) gives its first byte.
bool FirstContaining(const std::vector<AnsiString>& texts, std::string_view c, char& letter)
{
    for (const AnsiString& t : texts) {
        if (t.Length() >= 2 && t.view().find(c) != std::string_view::npos) {
            // AnsiString counts from 1, so this is the first byte.
            letter = t[1];
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<AnsiString> MakePinyinList(
    const std::array<char, 8>& name, const std::vector<AnsiString>& hanzi, const std::vector<AnsiString>& pinyinTable)
{
    // Starts with one empty text, because appending to an empty list would add nothing.
    std::vector<AnsiString> list(1);
    auto appendAll = [&list](char letter) {
        for (AnsiString& t : list)
            t += letter;
    };
    size_t i = 0;
    while (i < name.size() && name[i] != 0) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        if (b < 128) {
            if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
                appendAll(static_cast<char>(b));
            else if (b >= 'a' && b <= 'z')
                appendAll(static_cast<char>(b - 'a' + 'A'));
            ++i;
            continue;
        }
        if (i == name.size() - 1)
            break;  // a lead byte without its second byte
        // The second byte is made unsigned first; sign extension would otherwise overwrite the
        // lead byte. Bytes B0 and A1 give 0xB0A1, the start of the range for A.
        const uint16_t c = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(name[i + 1]));
        const std::string_view bytes(&name[i], 2);
        std::vector<char> candidates;
        bool found = false;
        for (const LetterRange& r : kRanges) {
            if ((c >= r.from && c <= r.to) || c == r.fullWidth) {
                candidates.push_back(r.letter);
                found = true;
                break;
            }
        }
        char letter = 0;
        if (!found && FirstContaining(hanzi, bytes, letter))
            candidates.push_back(letter);
        // Asked even when a letter was already found, so a character has at most two candidates.
        // With none, it adds nothing to the texts.
        if (FirstContaining(pinyinTable, bytes, letter))
            candidates.push_back(letter);
        if (candidates.size() == 1) {
            appendAll(candidates[0]);
        } else if (candidates.size() > 1) {
            // Texts {A, B} with candidates C, D become AC, BC, AD, BD.
            std::vector<AnsiString> next;
            next.reserve(candidates.size() * list.size());
            for (char l : candidates) {
                for (const AnsiString& t : list)
                    next.push_back(t + l);
            }
            list = std::move(next);
        }
        i += 2;
    }
    return list;
}

CPinyinList::CPinyinList(const std::vector<AnsiString>& texts)
{
    for (const AnsiString& t : texts) {
        m_Joined.append(t.view());
        m_Joined.push_back('\0');
    }
}

std::size_t CPinyinList::size() const
{
    std::size_t n = 0;
    for (const char c : m_Joined)
        n += c == '\0' ? 1 : 0;
    return n;
}

// Skips i terminators. In "AB\0C\0" with i = 1 the first zero is at 2, so the text runs from 3 up
// to the zero at 4: "C".
AnsiString CPinyinList::operator[](std::size_t i) const
{
    std::size_t at = 0;
    for (; i > 0; --i)
        at = m_Joined.find('\0', at) + 1;
    return AnsiString(std::string_view(m_Joined).substr(at, m_Joined.find('\0', at) - at));
}
