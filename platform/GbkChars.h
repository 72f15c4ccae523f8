#pragma once
// The one reading of GBK bytes in this program, shared by the text
// conversions (TextCodec.h) and the script escaper (JsLiteral.h), so that a
// text the escaper passes is a text the web view's conversion takes; and the
// one comparison of names that ignores the case of their ASCII letters,
// shared by the settings files and the pages' commands. Any thread.
//
// A character is one byte below 0x80, the byte 0x80, or a lead byte
// 0x81-0xFE with a trail byte 0x40-0x7E or 0x80-0xFE; any other byte of 0x80
// or more (0xFF, a lead byte without a trail) is a character of one byte
// that nothing converts. A two-byte character is convertible exactly when
// the converters take it: GBK as a code page leaves pairs unassigned (A8BF,
// FE50, the user-defined areas), and the shape of a pair alone does not say
// so.

#include "platform/PlatformExport.h"

#include <cstddef>
#include <string>
#include <string_view>

struct TGbkChar {
    std::size_t length;  // 1 or 2, never past the end of the text
    bool convertible;
};

// The character that begins at text[i] (i < text.size()).
PLATFORM_EXPORT TGbkChar GbkCharAt(std::string_view text, std::size_t i);

// GbkToUtf8 for texts that must get through whole (a page script): each
// character GbkCharAt finds unconvertible becomes "?" instead of failing the
// text. *replaced, when given, receives the number of such characters.
// Throws TextConversionError only when the system has no GBK converter.
PLATFORM_EXPORT std::string GbkToUtf8Replacing(std::string_view gbk, std::size_t* replaced = nullptr);

// Whether a and b are the same text when ASCII letters are compared without
// case; the two bytes of a GBK character are compared exactly.
PLATFORM_EXPORT bool SameTextGbk(std::string_view a, std::string_view b);
