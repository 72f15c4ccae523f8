#include "marketdata/PinyinInitials.h"

#include <cstdint>
#include <string_view>

namespace {

struct LetterRange {
    char letter;
    uint16_t from;
    uint16_t to;
    uint16_t fullWidth;
};

// First-level GB2312 characters are in pinyin order, so a range of codes
// gives the initial; the full-width capital letter stands for itself.
constexpr LetterRange kRanges[] = {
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

// The first text at least 2 bytes long that holds the character c (as a
// pair of bytes anywhere in it) gives its first byte.
bool FirstContaining(const std::vector<AnsiString>& texts, std::string_view c, char& letter)
{
    for (const AnsiString& t : texts) {
        if (t.Length() >= 2 && t.view().find(c) != std::string_view::npos) {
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
        if (FirstContaining(pinyinTable, bytes, letter))
            candidates.push_back(letter);
        if (candidates.size() == 1) {
            appendAll(candidates[0]);
        } else if (candidates.size() > 1) {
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
