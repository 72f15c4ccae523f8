#include "platform/JsLiteral.h"

namespace {

const char kHex[] = "0123456789abcdef";

unsigned char At(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// The length of the GBK character at text[i] (a byte of 0x80 or more): 1 for
// 0x80, which GBK reads as one character, 2 for a lead byte with a trail
// byte, 0 for a byte that begins none.
std::size_t GbkCharLength(std::string_view text, std::size_t i)
{
    const unsigned char lead = At(text, i);
    if (lead == 0x80)
        return 1;
    if (lead == 0xFF || i + 1 >= text.size())
        return 0;
    const unsigned char trail = At(text, i + 1);
    return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE) ? 2 : 0;
}

// The length of the well-formed UTF-8 sequence at text[i] (a byte of 0x80
// or more), 0 when there is none: no overlong forms, no surrogates, nothing
// above U+10FFFF.
std::size_t Utf8CharLength(std::string_view text, std::size_t i)
{
    const unsigned char lead = At(text, i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    if (At(text, i + 1) < low || At(text, i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (At(text, i + k) < 0x80 || At(text, i + k) > 0xBF)
            return 0;
    return length;
}

void AppendByteEscape(std::string& out, unsigned char c)
{
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

std::string EscapeJsString(std::string_view text, TJsTextEncoding encoding)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = At(text, i);
        if (c >= 0x80) {
            const std::size_t length =
                encoding == TJsTextEncoding::Gbk ? GbkCharLength(text, i) : Utf8CharLength(text, i);
            if (length == 0) {
                AppendByteEscape(out, c);
                continue;
            }
            // U+2028 and U+2029 end a line, and with it a literal, in every
            // engine that predates their admission into string literals.
            if (length == 3 && c == 0xE2 && At(text, i + 1) == 0x80 &&
                (At(text, i + 2) == 0xA8 || At(text, i + 2) == 0xA9))
                out += At(text, i + 2) == 0xA8 ? "\\u2028" : "\\u2029";
            else
                out.append(text.substr(i, length));
            i += length - 1;
            continue;
        }
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '/':
            // "</script>" would end an inline script around the literal.
            out += i > 0 && text[i - 1] == '<' ? "\\/" : "/";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
                AppendByteEscape(out, c);
            else
                out += static_cast<char>(c);
        }
    }
    return out;
}

std::string EscapeHtmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
