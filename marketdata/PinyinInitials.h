#pragma once
// Pinyin initials of a goods' short name, the keys the stock list is searched
// by. A character can have several readings, so the result is a list: one
// text per combination of the candidate letters of each character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

namespace gb2312 {

// The codes from..to (lead byte high) read with the initial letter, and the
// full-width capital of that letter.
struct LetterRange {
    char letter;
    uint16_t from;
    uint16_t to;
    uint16_t fullWidth;
};

// First-level GB2312 characters are in pinyin order, so a range of codes
// gives the initial; the full-width capital letter stands for itself.
inline constexpr LetterRange kRanges[] = {
    {'A', 0xB0A1, 0xB0C4, 0xA3C1},
    {'B', 0xB0C5, 0xB2C0, 0xA3C2},
    {'C', 0xB2C1, 0xB4ED, 0xA3C3},
    {'D', 0xB4EE, 0xB6E9, 0xA3C4},
    {'E', 0xB6EA, 0xB7A1, 0xA3C5},
    {'F', 0xB7A2, 0xB8C0, 0xA3C6},
    {'G', 0xB8C1, 0xB9FD, 0xA3C7},
    {'H', 0xB9FE, 0xBBF6, 0xA3C8},
    {'J', 0xBBF7, 0xBFA5, 0xA3CA},
    {'K', 0xBFA6, 0xC0AB, 0xA3CB},
    {'L', 0xC0AC, 0xC2E7, 0xA3CC},
    {'M', 0xC2E8, 0xC4C2, 0xA3CD},
    {'N', 0xC4C3, 0xC5B5, 0xA3CE},
    {'O', 0xC5B6, 0xC5BD, 0xA3CF},
    {'P', 0xC5BE, 0xC6D9, 0xA3D0},
    {'Q', 0xC6DA, 0xC8BA, 0xA3D1},
    {'R', 0xC8BB, 0xC8F5, 0xA3D2},
    {'S', 0xC8F6, 0xCBF9, 0xA3D3},
    {'T', 0xCBFA, 0xCDD9, 0xA3D4},
    {'W', 0xCDDA, 0xCEF3, 0xA3D7},
    {'X', 0xCEF4, 0xD1B8, 0xA3D8},
    {'Y', 0xD1B9, 0xD4D0, 0xA3D9},
    {'Z', 0xD4D1, 0xD7F9, 0xA3DA},
};

}  // namespace gb2312

// name: the 8-byte GBK short name (stops at the first zero byte). ASCII
// letters and digits are kept (letters upper-cased), other ASCII dropped. A
// double-byte character gives the letter of the built-in GB2312 range table
// (or of a full-width letter), else the first byte of the first character
// list line that contains it; then also the first byte of the first pinyin
// table text that contains it. A lead byte in the last position is dropped.
// Returns at least one (possibly empty) text. Pure; any thread.
std::vector<AnsiString> MakePinyinList(
    const std::array<char, 8>& name, const std::vector<AnsiString>& hanzi, const std::vector<AnsiString>& pinyinTable);

// A goods' candidate initials, held as one text: each candidate followed by
// a zero byte. A large table holds one list per goods, almost all of one
// short candidate, which this keeps inside the object where a vector of texts
// would take a heap block per goods. Read as the list of texts it was made
// from; a value type, no locking inside.
class CPinyinList {
public:
    CPinyinList() = default;
    explicit CPinyinList(const std::vector<AnsiString>& texts);

    bool empty() const { return m_Joined.empty(); }
    // The number of candidates.
    std::size_t size() const;
    // The candidate at i (i < size()).
    AnsiString operator[](std::size_t i) const;

private:
    std::string m_Joined;
};
