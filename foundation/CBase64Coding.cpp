/*
 * Converts bytes to Base64 text and back. Both Encode overloads build the complete text in a
 * temporary string and only then replace their output. Both Decode overloads hand the raw
 * characters to one decoder, which empties the output first and then appends bytes group by group,
 * so a failure found late has to clear what was already written.
 */
#include "foundation/CBase64Coding.h"

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kSkip = 254;
constexpr uint8_t kInvalid = 255;

// '=' stays kInvalid here because the decoder tests for it before it looks anything up.
constexpr std::array<uint8_t, 256> MakeDecodeTable()
{
    std::array<uint8_t, 256> table{};
    for (auto& v : table)
        v = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    table['\t'] = table['\n'] = table['\r'] = table[' '] = kSkip;
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

std::string EncodeText(const uint8_t* p, int32_t n, bool lineBreaks)
{
    std::string out;
    // Four characters per whole group, two for the break after each 54 bytes (72 characters), and
    // 8 spare for the tail.
    out.reserve(size_t(n) / 3 * 4 + size_t(n) / 54 * 2 + 8);
    int32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
        if (lineBreaks) {
            // Count only Base64 characters, not the line breaks already written.
            const size_t written = size_t(i + 3) / 3 * 4;
            // The test runs right after the group, so 54 input bytes give 72 characters, CR LF and
            // then the closing "=".
            if (written % 72 == 0)
                out += "\r\n";
        }
    }
    const int32_t rest = n - i;
    if (rest == 1) {
        // The missing low bits are zero: the single byte 0x4D gives indexes 19 and 16, so the text
        // is "TQ==".
        const uint32_t v = uint32_t(p[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    } else {
        out += '=';
    }
    return out;
}

int DecodeText(const uint8_t* p, int32_t n, CCOMByteArray& out)
{
    out.RemoveAll();
    int32_t pos = 0;
    // Next significant character: its table value, '=' as 64, -1 at the end.
    auto next = [&]() -> int {
        while (pos < n) {
            const uint8_t c = p[pos++];
            // 64 lies just above the real values 0 to 63, so callers can tell the end mark from
            // data.
            if (c == '=')
                return 64;
            const uint8_t v = kDecodeTable[c];
            if (v == kSkip)
                continue;
            return v;
        }
        return -1;
    };
    auto fail = [&]() {
        out.RemoveAll();
        return 0;
    };
    for (;;) {
        const int a = next();
        if (a < 0)
            return 0;
        if (a == 64)
            return 1;
        if (a == kInvalid)
            return fail();
        const int b = next();
        if (b < 0 || b == kInvalid)
            return fail();
        if (b == 64)
            return 1;
        const int c = next();
        if (c < 0 || c == kInvalid)
            return fail();
        if (c == 64) {
            // The low four bits of b are ignored: 19 and 16 give 76 | 1 = 77, which is 0x4D again.
            out.Add(static_cast<uint8_t>(a << 2 | b >> 4));
            return 1;
        }
        const int d = next();
        if (d < 0 || d == kInvalid)
            return fail();
        if (d == 64) {
            out.Add(static_cast<uint8_t>(a << 2 | b >> 4));
            out.Add(static_cast<uint8_t>((b & 15) << 4 | c >> 2));
            return 1;
        }
        // All four values are 0 to 63 here, so no shifted part exceeds a byte.
        const uint8_t group[3] = {static_cast<uint8_t>(a << 2 | b >> 4), static_cast<uint8_t>((b & 15) << 4 | c >> 2),
            static_cast<uint8_t>((c & 3) << 6 | d)};
        out.Append(group, 3);
    }
}

}  // namespace

int CBase64Coding::Decode(const CCOMByteArray& in, CCOMByteArray& out)
{
    return DecodeText(in.GetData(), in.GetSize(), out);
}

int CBase64Coding::Decode(const CStringY& in, CCOMByteArray& out)
{
    return DecodeText(reinterpret_cast<const uint8_t*>(in.GetData()), in.GetLength(), out);
}

int CBase64Coding::Encode(const CCOMByteArray& in, CCOMByteArray& out)
{
    const std::string text = EncodeText(in.GetData(), in.GetSize(), false);
    // The text is already complete, so clearing out cannot disturb the input even if both are the
    // same array.
    out.RemoveAll();
    out.Append(text.data(), int32_t(text.size()));
    return 1;
}

int CBase64Coding::Encode(const CCOMByteArray& in, CStringY& out)
{
    const std::string text = EncodeText(in.GetData(), in.GetSize(), true);
    // Base64 text holds no zero byte, so the C string ends where the text does.
    out = text.c_str();
    return 1;
}
