/*
 * Encodes in one pass: IsSafe decides by the caller's mode whether a byte is copied, and any other
 * byte grows to three characters.
 */
#include "platform/PercentEncode.h"

namespace {

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~';
}

bool IsSafe(unsigned char c, TPercentSafe safe)
{
    switch (safe) {
    case TPercentSafe::Unreserved:
        return IsUnreserved(c);
    case TPercentSafe::PathUnreserved:
        return IsUnreserved(c) || c == '/' || c == '$';
    // Leaves out the space (0x20) and DEL (0x7F) as well as bytes of 0x80 or more.
    case TPercentSafe::Printable:
        return c > 0x20 && c < 0x7F;
    }
    // Reached only for a value outside the enumeration; every byte is then encoded.
    return false;
}

}  // namespace

std::string PercentEncode(std::string_view bytes, TPercentSafe safe)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (IsSafe(c, safe)) {
            out += byte;
        } else {
            out += '%';
            // The unsigned value keeps both indexes within 0 to 15: 0xE4 gives 14 and 4, "%E4".
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}
