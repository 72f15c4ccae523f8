#include "platform/TextCodec.h"

#include "platform/GbkChars.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Set once this thread's kept converters are closed: at the exit, static
// objects torn down after them (the model saving its files) still convert.
// Trivially destructible, so it outlives them.
thread_local bool t_convertersGone = false;

// The converters this thread has opened, kept for its life. A descriptor
// cannot be shared between threads, and opening the first GBK one loads the
// converter's module while closing the last unloads it again: opened per
// call, that load and unload (with the unmap's flush on every core) cost
// more than the short texts the program converts.
class TThreadConverters {
public:
    TThreadConverters() = default;
    TThreadConverters(const TThreadConverters&) = delete;
    TThreadConverters& operator=(const TThreadConverters&) = delete;
    ~TThreadConverters()
    {
        for (const Open& o : m_open)
            iconv_close(o.cd);
        t_convertersGone = true;
    }

    // The converter from -> to, in its initial state (a conversion that
    // failed half-way left nothing behind); kNoConverter when iconv has none.
    iconv_t Get(const char* to, const char* from)
    {
        for (const Open& o : m_open)
            if (std::strcmp(o.to, to) == 0 && std::strcmp(o.from, from) == 0) {
                iconv(o.cd, nullptr, nullptr, nullptr, nullptr);
                return o.cd;
            }
        const iconv_t cd = iconv_open(to, from);
        if (cd != kNoConverter)
            m_open.push_back({to, from, cd});
        return cd;
    }

private:
    struct Open {
        const char* to;  // the literals of this file's callers
        const char* from;
        iconv_t cd;
    };
    std::vector<Open> m_open;
};

[[noreturn]] void ThrowNoConverter(const char* to, const char* from)
{
    throw TextConversionError(std::string("no conversion from ") + from + " to " + to);
}

// One iconv conversion of a whole buffer with cd, in its initial state.
std::string ConvertWith(iconv_t cd, const char* to, const char* from, const char* in, std::size_t inBytes)
{
    std::string out;
    out.resize(inBytes * 2 + 16);
    char* src = const_cast<char*>(in);
    std::size_t srcLeft = inBytes;
    std::size_t done = 0;
    for (;;) {
        char* dst = out.data() + done;
        std::size_t dstLeft = out.size() - done;
        const std::size_t r = iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (srcLeft == 0)
                break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        const int err = errno;
        const std::size_t at = inBytes - srcLeft;
        throw TextConversionError(std::string(err == EINVAL ? "incomplete" : "unconvertible") + " character at byte " +
            std::to_string(at) + " converting " + from + " to " + to);
    }
    out.resize(done);
    return out;
}

// One iconv conversion of a whole buffer, with this thread's converter.
std::string Convert(const char* to, const char* from, const char* in, std::size_t inBytes)
{
    if (!t_convertersGone) {
        thread_local TThreadConverters converters;
        const iconv_t cd = converters.Get(to, from);
        if (cd == kNoConverter)
            ThrowNoConverter(to, from);
        return ConvertWith(cd, to, from, in, inBytes);
    }
    const iconv_t cd = iconv_open(to, from);
    if (cd == kNoConverter)
        ThrowNoConverter(to, from);
    try {
        std::string out = ConvertWith(cd, to, from, in, inBytes);
        iconv_close(cd);
        return out;
    } catch (...) {
        iconv_close(cd);
        throw;
    }
}

constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE, kTrailFirst = 0x40, kTrailLast = 0xFE;

bool IsTrailByte(unsigned char t) { return t >= kTrailFirst && t <= kTrailLast && t != 0x7F; }

// Which pairs the converter takes, asked of the converter itself once, so
// that the escaper and the conversions can never disagree on a pair.
class TGbkPairTable {
public:
    TGbkPairTable()
    {
        iconv_t cd = iconv_open("UTF-8", "GBK");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;  // nothing converts then, and every pair reads as unconvertible
        for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead)
            for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
                if (!IsTrailByte(static_cast<unsigned char>(trail)))
                    continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                char out[8];
                char* src = in;
                char* dst = out;
                std::size_t srcLeft = 2, dstLeft = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
                m_bits[Index(lead, trail)] = r != static_cast<std::size_t>(-1) && srcLeft == 0;
            }
        iconv_close(cd);
    }
    bool Has(unsigned char lead, unsigned char trail) const { return m_bits[Index(lead, trail)]; }

private:
    static std::size_t Index(unsigned lead, unsigned trail)
    {
        return (lead - kLeadFirst) * (kTrailLast - kTrailFirst + 1) + (trail - kTrailFirst);
    }
    std::array<bool, (kLeadLast - kLeadFirst + 1) * (kTrailLast - kTrailFirst + 1)> m_bits{};
};

const TGbkPairTable& GbkPairs()
{
    static const TGbkPairTable table;
    return table;
}

}  // namespace

TGbkChar GbkCharAt(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead <= 0x80)
        return {1, true};
    if (lead > kLeadLast || i + 1 >= text.size())
        return {1, false};
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    if (!IsTrailByte(trail))
        return {1, false};
    return {2, GbkPairs().Has(lead, trail)};
}

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk.data(), gbk.size()); }

std::string GbkToUtf8Replacing(std::string_view gbk, std::size_t* replaced)
{
    std::string clean;
    std::size_t count = 0;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < gbk.size();) {
        const TGbkChar c = GbkCharAt(gbk, i);
        if (!c.convertible) {
            if (clean.empty())
                clean.reserve(gbk.size());
            clean.append(gbk.substr(runStart, i - runStart));
            clean += '?';
            ++count;
            runStart = i + c.length;
        }
        i += c.length;
    }
    if (replaced != nullptr)
        *replaced = count;
    if (count == 0)
        return GbkToUtf8(gbk);
    clean.append(gbk.substr(runStart));
    return GbkToUtf8(clean);
}

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8.data(), utf8.size()); }

std::u16string GbkToUtf16(std::string_view gbk)
{
    return LeBytesToUtf16(Convert("UTF-16LE", "GBK", gbk.data(), gbk.size()));
}

std::string GbkToUtf16LeBytes(std::string_view gbk) { return Convert("UTF-16LE", "GBK", gbk.data(), gbk.size()); }

std::string Utf16ToGbk(std::u16string_view utf16)
{
    const std::string bytes = Utf16ToLeBytes(utf16);
    return Convert("GBK", "UTF-16LE", bytes.data(), bytes.size());
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    return LeBytesToUtf16(Convert("UTF-16LE", "UTF-8", utf8.data(), utf8.size()));
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    const std::string bytes = Utf16ToLeBytes(utf16);
    return Convert("UTF-8", "UTF-16LE", bytes.data(), bytes.size());
}

std::string Utf16ToLeBytes(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() * 2);
    for (char16_t u : utf16) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::u16string LeBytesToUtf16(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        throw TextConversionError("UTF-16LE text with an odd number of bytes");
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(
            static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return out;
}

bool SameTextGbk(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 0x81 && x <= 0xFE && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}
