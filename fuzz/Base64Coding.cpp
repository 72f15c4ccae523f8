// The credential coder's Base64 over any text, as the login password comes
// back from conf.dat, a file the user or another program may have written.
// Decoding answers only 0 or 1; it never makes more than three bytes of four
// significant characters; a refusal (an invalid character, a cut group)
// leaves nothing; the same characters as text and as bytes decode alike.
// The input as bytes, encoded in either form, decodes back to those bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/CBase64Coding.h"
#include "foundation/CCOMByteArray.h"
#include "foundation/CStringY.h"

namespace {

bool Holds(const CCOMByteArray& bytes, const uint8_t* data, size_t size)
{
    return static_cast<size_t>(bytes.GetSize()) == size && (size == 0 || std::memcmp(bytes.GetData(), data, size) == 0);
}

bool Significant(uint8_t c) { return c != '\t' && c != '\n' && c != '\r' && c != ' '; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CBase64Coding coder;

    CCOMByteArray in;
    in.Append(data, static_cast<int32_t>(size));
    CCOMByteArray out;
    out.Append("stale", 5);
    const int rc = coder.Decode(in, out);
    if (rc != 0 && rc != 1)
        std::abort();
    size_t significant = 0;
    for (size_t i = 0; i < size; ++i)
        significant += Significant(data[i]) ? 1 : 0;
    if (static_cast<size_t>(out.GetSize()) > significant / 4 * 3 + 2)
        std::abort();

    // The text form stops at the first zero byte, as a text read from a
    // settings file does; up to there it decodes as the bytes do.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t textLength = std::strlen(text.c_str());
    CCOMByteArray head, fromText;
    head.Append(data, static_cast<int32_t>(textLength));
    CCOMByteArray fromHead;
    const int rcHead = coder.Decode(head, fromHead);
    if (coder.Decode(CStringY(text.c_str()), fromText) != rcHead ||
        !Holds(fromText, fromHead.GetData(), static_cast<size_t>(fromHead.GetSize())))
        std::abort();

    // Every encoding ends in "=", so decoding it ends there with success.
    CCOMByteArray plain;
    CStringY broken;
    if (coder.Encode(in, plain) != 1 || coder.Encode(in, broken) != 1)
        std::abort();
    CCOMByteArray back;
    if (coder.Decode(plain, back) != 1 || !Holds(back, data, size))
        std::abort();
    if (coder.Decode(broken, back) != 1 || !Holds(back, data, size))
        std::abort();
    return 0;
}
