/*
 * Escapes text in one forward pass, either for a script literal or for markup. For scripts, a byte
 * of 0x80 or more is first measured as a character by GbkCharAt or Utf8CharLength, then copied,
 * replaced or escaped as a unit. The switch of escapes therefore sees only bytes below 0x80 that
 * stand alone, never a trail byte. The markup escaper needs no measuring and works on single
 * bytes.
 */
#include "platform/JsLiteral.h"

#include "platform/GbkChars.h"
#include "platform/TextCodec.h"

namespace {

const char kHex[] = "0123456789abcdef";

// Plain char may be signed; without the cast a byte of 0x80 or more could turn negative and fail
// the range tests below.
unsigned char At(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// The length of the well-formed UTF-8 sequence at text[i] (a byte of 0x80
// or more), 0 when there is none: no overlong forms, no surrogates, nothing
// above U+10FFFF.
std::size_t Utf8CharLength(std::string_view text, std::size_t i)
{
    const unsigned char lead = At(text, i);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // 0x80-0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so none
    // of them is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would spell a value under U+0800; after 0xED one
        // above 0x9F would spell a surrogate.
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
    // Must come before the reads of the later bytes; a sequence cut off by the end of the text
    // counts as none.
    if (i + length > text.size())
        return 0;
    if (At(text, i + 1) < low || At(text, i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (At(text, i + k) < 0x80 || At(text, i + k) > 0xBF)
            return 0;
    return length;
}

// Exactly two digits are written, 0x1F as \x1f, so a hex digit that follows in the text is not
// drawn into the escape.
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
        if (c >= 0x80 && encoding == TJsTextEncoding::Gbk) {
            const TGbkChar ch = GbkCharAt(text, i);
            if (ch.convertible)
                out.append(text.substr(i, ch.length));
            else if (ch.length == 2)
                out += '?';
            else
                AppendByteEscape(out, c);
            // The loop's own ++i makes the last step, so a two-byte character adds 1 here and a
            // single byte 0.
            i += ch.length - 1;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = Utf8CharLength(text, i);
            if (length == 0) {
                // Only this byte is consumed; the next is judged afresh. E4 27 gives \xe4 and then
                // an escaped quote.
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

// Output is never read again, so the ampersand that begins an inserted entity is not itself
// escaped.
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
