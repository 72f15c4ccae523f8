/*
 * Converts numbers and texts to and from packet bytes on top of a few file-local helpers.
 * Big-endian 16- and 32-bit values are built with shifts, while 8-byte values are mirrored byte by
 * byte, which gives big-endian only on a little-endian host. Text writers clamp the length first
 * and then write prefix and bytes. Readers finish every check before they touch their output,
 * which is why a refused read leaves it unchanged. The host-order text overloads share PutHostText
 * and HostTextLength, so their limits cannot drift apart.
 */
#include "libs/qnet/CNetHelper.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

namespace {

// Both sides keep 16-bit and 32-bit lengths in signed variables.
constexpr std::size_t kMaxShortText = 0x7FFF;
// A 4-byte prefix could announce up to 2^31-1 bytes, but the result (prefix +
// length) must still fit an int.
constexpr std::size_t kMaxLongText = 0x7FFFFFFF - 4;

// Without the clamp, a negative count cast to unsigned would look like a huge amount of room.
int Usable(int available) { return available < 0 ? 0 : available; }

void PutBig16(char* dest, std::uint16_t v)
{
    dest[0] = static_cast<char>(v >> 8);
    dest[1] = static_cast<char>(v);
}

void PutBig32(char* dest, std::uint32_t v)
{
    dest[0] = static_cast<char>(v >> 24);
    dest[1] = static_cast<char>(v >> 16);
    dest[2] = static_cast<char>(v >> 8);
    dest[3] = static_cast<char>(v);
}

std::uint16_t GetBig16(const char* src)
{
    // Plain char may be signed; a byte such as 0xFF would then widen to -1 and set all the upper
    // bits of the result.
    const auto* b = reinterpret_cast<const unsigned char*>(src);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t GetBig32(const char* src)
{
    const auto* b = reinterpret_cast<const unsigned char*>(src);
    // Each byte is widened to 32 unsigned bits first, because a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

std::uint16_t GetLittle16(const char* src)
{
    const auto* b = reinterpret_cast<const unsigned char*>(src);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// Writes the 16-bit little-endian prefix and the bytes; length already clamped.
int PutHostText(char* dest, const char* text, std::size_t length)
{
    dest[0] = static_cast<char>(length);
    dest[1] = static_cast<char>(length >> 8);
    // memcpy wants valid pointers even for zero bytes, and an empty text may come with a null one.
    if (length > 0)
        std::memcpy(dest + 2, text, length);
    return 2 + static_cast<int>(length);
}

// Length of the text behind a 16-bit little-endian prefix, or -1 when the
// prefix or the text runs past available or the field is negative as int16.
int HostTextLength(const char* src, int available)
{
    // This also catches a negative available, so available - 2 below is never negative.
    if (available < 2)
        return -1;
    const std::uint16_t field = GetLittle16(src);
    if (field > kMaxShortText || field > available - 2)
        return -1;
    return field;
}

// One "%d" of scanf: optional blanks, optional sign, at least one digit.
// Accumulates modulo 2^32, which is what the caller folds the parts into.
bool ScanDecimal(const char*& p, std::uint32_t& out)
{
    // The cast matters: isspace and isdigit are undefined for negative char values.
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    std::uint32_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        v = v * 10u + static_cast<std::uint32_t>(*p++ - '0');
    // Negation wraps as well, so "-1" gives 0xFFFFFFFF. p now stands on the first character after
    // the digits, where the caller looks for the dot.
    out = negative ? 0u - v : v;
    return true;
}

}  // namespace

CNetHelper::CNetHelper() = default;
CNetHelper::~CNetHelper() = default;

int CNetHelper::N_Int2Mem(char* dest, const void* value, int size)
{
    if (size == 8) {
        const auto* src = static_cast<const char*>(value);
        for (int i = 0; i < 8; ++i)
            dest[7 - i] = src[i];
    } else if (size == 4) {
        std::uint32_t v;
        // memcpy lets value point at any type and any alignment.
        std::memcpy(&v, value, 4);
        PutBig32(dest, v);
    } else {
        std::uint16_t v;
        std::memcpy(&v, value, 2);
        PutBig16(dest, v);
    }
    return size;
}

int CNetHelper::N_Mem2Int(void* value, const char* src, int size, int available)
{
    // moved is what is really read, size is what is returned. Size 1 reads 2 bytes and so needs 2;
    // size 3 reads 2 but needs 3, or the returned 3 could carry the caller's offset past the end.
    const int moved = (size == 8 || size == 4) ? size : 2;
    if (size <= 0 || std::max(size, moved) > Usable(available))
        return kDamaged;
    if (size == 8) {
        auto* dst = static_cast<char*>(value);
        for (int i = 0; i < 8; ++i)
            dst[7 - i] = src[i];
    } else if (size == 4) {
        const std::uint32_t v = GetBig32(src);
        std::memcpy(value, &v, 4);
    } else {
        const std::uint16_t v = GetBig16(src);
        std::memcpy(value, &v, 2);
    }
    return size;
}

int CNetHelper::N_String2Mem(char* dest, const AnsiString& s, int lenSize)
{
    const std::size_t whole = s.str().size();
    if (lenSize == 4) {
        const std::size_t length = std::min(whole, kMaxLongText);
        PutBig32(dest, static_cast<std::uint32_t>(length));
        if (length > 0)
            std::memcpy(dest + 4, s.data(), length);
        return 4 + static_cast<int>(length);
    }
    const std::size_t length = std::min(whole, kMaxShortText);
    PutBig16(dest, static_cast<std::uint16_t>(length));
    if (length > 0)
        std::memcpy(dest + 2, s.data(), length);
    return 2 + static_cast<int>(length);
}

int CNetHelper::N_Mem2String(AnsiString& s, const char* src, int lenSize, int available)
{
    const int room = Usable(available);
    const int prefix = lenSize == 4 ? 4 : 2;
    if (room < prefix)
        return kDamaged;
    const std::uint32_t field = prefix == 4 ? GetBig32(src) : GetBig16(src);
    const std::uint32_t limit = prefix == 4 ? 0x7FFFFFFFu : kMaxShortText;
    // room is at least prefix here, so the subtraction cannot wrap. For the bytes 0 3 'a' 'b',
    // room is 4 and field 3 exceeds 4 - 2, so the text is refused.
    if (field > limit || field > static_cast<std::uint32_t>(room - prefix))
        return kDamaged;
    // Assigning by count replaces the old content and keeps zero bytes inside the text.
    s.str().assign(src + prefix, field);
    return prefix + static_cast<int>(field);
}

int CNetHelper::H_Int2Mem(char* dest, const void* value, int size)
{
    if (size <= 0)
        return 0;
    std::memcpy(dest, value, static_cast<std::size_t>(size));
    return size;
}

int CNetHelper::H_Mem2Int(void* value, const char* src, int size, int available)
{
    if (size < 0 || size > Usable(available))
        return kDamaged;
    if (size > 0)
        std::memcpy(value, src, static_cast<std::size_t>(size));
    return size;
}

int CNetHelper::H_String2Mem(char* dest, const AnsiString& s)
{
    return PutHostText(dest, s.data(), std::min(s.str().size(), kMaxShortText));
}

int CNetHelper::H_String2Mem(char* dest, const char* text, int length)
{
    // The sign is tested before the cast, since -3 as size_t would be clamped to 32767 instead of
    // 0.
    const std::size_t n = length <= 0 ? 0 : std::min(static_cast<std::size_t>(length), kMaxShortText);
    return PutHostText(dest, text, n);
}

int CNetHelper::H_Mem2String(AnsiString& s, const char* src, int available)
{
    const int length = HostTextLength(src, available);
    if (length < 0)
        return kDamaged;
    s.str().assign(src + 2, static_cast<std::size_t>(length));
    return 2 + length;
}

int CNetHelper::H_Mem2String(char* dest, int destCapacity, const char* src, int available)
{
    const int length = HostTextLength(src, available);
    // An exact fit is accepted because no terminator follows. A text that is too long is refused
    // whole, not cut.
    if (length < 0 || length > destCapacity)
        return kDamaged;
    if (length > 0)
        std::memcpy(dest, src + 2, static_cast<std::size_t>(length));
    return 2 + length;
}

std::uint32_t CNetHelper::IPAddresstoLong(const char* text)
{
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    if (!text)
        return kNone;
    const char* p = text;
    std::uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        // The dot must follow the digits directly; blanks are skipped only in front of a number.
        if (part > 0 && *p++ != '.')
            return kNone;
        std::uint32_t n = 0;
        if (!ScanDecimal(p, n))
            return kNone;
        // Adding instead of or-ing lets an oversized or negative part carry into the higher bytes.
        // For "1.2.3.-1", 0x01020300 + 0xFFFFFFFF wraps to 0x010202FF.
        result = (result << 8) + n;
    }
    return result;
}

void CNetHelper::SetInvalid(float& value) { std::memset(&value, 0xFF, sizeof value); }
