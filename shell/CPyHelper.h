#pragma once
// Pinyin initials of a goods name for the pages' code search: one upper-case
// letter per Chinese character, so that "浦发股份" is found by typing "PFGF".

#include <array>
#include <vector>

#include "platform/AnsiString.h"

class CPyHelper {
public:
    // hanzi: the model's character list (CGlobalVar::GetPinyinSources), each
    // line an initial letter followed by characters read with it; the first
    // line that holds a character gives its letter. The list is indexed here,
    // so one object serves many names cheaply. Any thread.
    explicit CPyHelper(const std::vector<AnsiString>& hanzi);

    // The initials of a GBK text: an ASCII letter or digit is kept (letters
    // upper-cased), other ASCII dropped; a double-byte character gives the
    // letter of the GB2312 level-one range table (a full-width capital gives
    // itself), else the letter of the character list, else nothing; a lead
    // byte without its second byte is dropped. Pure; any thread.
    AnsiString getHZHeadEx(const AnsiString& name) const;

private:
    // Letter per double-byte code (lead byte high) from the character list;
    // 0 where the list has none.
    std::array<char, 0x10000> m_ListLetters{};
};
