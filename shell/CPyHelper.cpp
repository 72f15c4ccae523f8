/*
 * Turns GBK text into a string of initials in two stages: the constructor indexes a character list
 * into a table with one slot per 16-bit code, and the lookup walks a name and reads that table.
 * Both walks step two bytes after a full pair and one byte otherwise, so they cut text into
 * characters the same way. The table is not written after construction.
 */
#include "shell/CPyHelper.h"

#include <cstdint>

#include "marketdata/PinyinInitials.h"

namespace {

bool IsLeadByte(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

char UpperLetter(uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b); }

}  // namespace

CPyHelper::CPyHelper(const std::vector<AnsiString>& hanzi)
{
    for (const AnsiString& line : hanzi) {
        const std::string& s = line.str();
        if (s.empty())
            continue;
        const uint8_t first = static_cast<uint8_t>(s[0]);
        const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
        if (!letter)
            continue;  // a comment or a damaged line
        // Walk the line character by character: a pair of bytes that spans
        // two characters is not a character of the line.
        for (size_t i = 1; i < s.size();) {
            const uint8_t b = static_cast<uint8_t>(s[i]);
            if (!IsLeadByte(b) || i + 1 >= s.size()) {
                ++i;
                continue;
            }
            const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(s[i + 1]));
            // The first line to name a character wins: a later line with another letter finds the
            // slot filled and leaves it.
            if (m_ListLetters[code] == 0)
                m_ListLetters[code] = UpperLetter(first);
            i += 2;
        }
    }
}

AnsiString CPyHelper::getHZHeadEx(const AnsiString& name) const
{
    const std::string& s = name.str();
    std::string initials;
    initials.reserve(s.size() / 2 + 1);
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
                initials += UpperLetter(b);
            ++i;
            continue;
        }
        // Only 0x80, 0xFF or a lead byte at the very end gets here; skipping one byte keeps the
        // read of s[i + 1] in bounds.
        if (!IsLeadByte(b) || i + 1 >= s.size()) {
            ++i;
            continue;
        }
        // Lead 0xB0 with second byte 0xA1 gives 0xB0A1; two bytes cannot exceed 0xFFFF, the
        // table's last index.
        const uint16_t code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(s[i + 1]));
        char letter = 0;
        for (const gb2312::LetterRange& r : gb2312::kRanges) {
            if ((code >= r.from && code <= r.to) || code == r.fullWidth) {
                letter = r.letter;
                break;
            }
        }
        // The list is asked only when no range matched, so it cannot override the range table.
        if (letter == 0)
            letter = m_ListLetters[code];
        if (letter != 0)
            initials += letter;
        i += 2;
    }
    return AnsiString(std::move(initials));
}
