#pragma once
// Conversions between the system's GBK text and the encodings at its edges
// (UTF-8 for the terminal, JSON and the desktop; UTF-16LE for XML files).
// Every conversion is exact: a byte sequence that is not valid in the source
// encoding, or a character the target cannot hold, raises TextConversionError.
// Any thread.

#include "platform/PlatformExport.h"

#include <stdexcept>
#include <string>
#include <string_view>

class PLATFORM_EXPORT TextConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

PLATFORM_EXPORT std::string GbkToUtf8(std::string_view gbk);
PLATFORM_EXPORT std::string Utf8ToGbk(std::string_view utf8);
PLATFORM_EXPORT std::u16string GbkToUtf16(std::string_view gbk);
// GBK to its UTF-16LE byte image in one step (the bytes of Utf16ToLeBytes(GbkToUtf16(gbk))).
PLATFORM_EXPORT std::string GbkToUtf16LeBytes(std::string_view gbk);
PLATFORM_EXPORT std::string Utf16ToGbk(std::u16string_view utf16);
PLATFORM_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);
PLATFORM_EXPORT std::string Utf16ToUtf8(std::u16string_view utf16);

// UTF-16 units to and from their little-endian byte image (no byte-order mark).
PLATFORM_EXPORT std::string Utf16ToLeBytes(std::u16string_view utf16);
// Throws TextConversionError for an odd number of bytes.
PLATFORM_EXPORT std::u16string LeBytesToUtf16(std::string_view bytes);
