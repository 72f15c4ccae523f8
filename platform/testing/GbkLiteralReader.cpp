/*
 * Walks the literal once, copying whole GBK characters and plain bytes and turning each escape
 * back into the byte it stands for. The first fault ends the walk, and the bytes read until then
 * are returned along with it.
 */
#include "platform/testing/GbkLiteralReader.h"

#include "platform/GbkChars.h"

#include <cstdlib>

TGbkLiteralRead ReadGbkLiteral(const std::string& lit)
{
    TGbkLiteralRead read;
    const auto fail = [&read](const std::string& what, std::size_t at) {
        read.fault = what + " at byte " + std::to_string(at);
        return read;
    };
    for (std::size_t i = 0; i < lit.size(); ++i) {
        const auto c = static_cast<unsigned char>(lit[i]);
        // Tested before the quote and backslash checks, so a trail byte of 0x5C belongs to its
        // character and starts no escape.
        if (c >= 0x80) {
            const TGbkChar ch = GbkCharAt(lit, i);
            if (!ch.convertible)
                return fail("a character the web view cannot convert", i);
            read.bytes.append(lit, i, ch.length);
            i += ch.length - 1;
            continue;
        }
        if (c == '\'' || c == '"' || c == '\r' || c == '\n')
            return fail("the literal ends", i);
        // Only the raw pair counts: in <\/ the slash is consumed as an escape below and does not
        // get here.
        if (c == '/' && i > 0 && lit[i - 1] == '<')
            return fail("\"</\" ends the script", i);
        if (c != '\\') {
            read.bytes += static_cast<char>(c);
            continue;
        }
        if (++i >= lit.size())
            return fail("a lone backslash", i - 1);
        switch (lit[i]) {
        case 'r':
            read.bytes += '\r';
            break;
        case 'n':
            read.bytes += '\n';
            break;
        case 'x': {
            // For \x41 the digits give the byte 0x41, and i += 2 leaves i on the last digit for
            // the loop to step past. At the end of lit substr yields an empty string, which fails
            // the size check.
            const std::string hex = lit.substr(i + 1, 2);
            char* end = nullptr;
            const long byte = std::strtol(hex.c_str(), &end, 16);
            if (hex.size() != 2 || end != hex.c_str() + 2)
                return fail("a short \\x escape", i);
            read.bytes += static_cast<char>(byte);
            i += 2;
            break;
        }
        default:
            read.bytes += lit[i];
        }
    }
    return read;
}
