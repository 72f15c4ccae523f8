#pragma once
// Pinyin initials of a goods' short name, the keys the stock list is searched
// by. A character can have several readings, so the result is a list: one
// text per combination of the candidate letters of each character.

#include <array>
#include <vector>

#include "platform/AnsiString.h"

// name: the 8-byte GBK short name (stops at the first zero byte). ASCII
// letters and digits are kept (letters upper-cased), other ASCII dropped. A
// double-byte character gives the letter of the built-in GB2312 range table
// (or of a full-width letter), else the first byte of the first character
// list line that contains it; then also the first byte of the first pinyin
// table text that contains it. A lead byte in the last position is dropped.
// Returns at least one (possibly empty) text. Pure; any thread.
std::vector<AnsiString> MakePinyinList(
    const std::array<char, 8>& name, const std::vector<AnsiString>& hanzi, const std::vector<AnsiString>& pinyinTable);
