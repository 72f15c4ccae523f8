// The script escaper on any bytes, in both encodings. A GBK text escaped for
// a script call must read back, character by character as the page's
// decoder reads it, as the input with each pair the converter cannot take
// turned into "?", must never end the literal or the script early, and must
// convert to UTF-8 as the web view converts every script. A UTF-8 text
// escaped must be well-formed UTF-8. The replacing conversion takes any
// bytes and counts what it replaced.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/JsLiteral.h"
#include "platform/GbkChars.h"
#include "platform/TextCodec.h"
#include "platform/testing/GbkLiteralReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string want;
    std::size_t unconvertible = 0;
    for (std::size_t i = 0; i < input.size();) {
        const TGbkChar ch = GbkCharAt(input, i);
        if (ch.length != 1 && ch.length != 2)
            std::abort();
        if (!ch.convertible)
            ++unconvertible;
        if (!ch.convertible && ch.length == 2)
            want += '?';
        else
            want.append(input, i, ch.length);
        i += ch.length;
    }

    const std::string escaped = EscapeJsString(input);
    const TGbkLiteralRead read = ReadGbkLiteral(escaped);
    if (!read.fault.empty() || read.bytes != want)
        std::abort();
    std::string utf8;
    try {
        utf8 = GbkToUtf8(escaped);
    } catch (const TextConversionError&) {
        std::abort();
    }
    // After conversion the literal still holds no byte that ends it.
    for (char c : utf8)
        if (c == '\r' || c == '\n')
            std::abort();
    if (utf8.find("\xE2\x80\xA8") != std::string::npos || utf8.find("\xE2\x80\xA9") != std::string::npos)
        std::abort();

    std::size_t replaced = 0;
    try {
        (void)GbkToUtf8Replacing(input, &replaced);
    } catch (const TextConversionError&) {
        std::abort();
    }
    if (replaced != unconvertible)
        std::abort();

    try {
        (void)Utf8ToUtf16(EscapeJsString(input, TJsTextEncoding::Utf8));
    } catch (const TextConversionError&) {
        std::abort();
    }
    return 0;
}
