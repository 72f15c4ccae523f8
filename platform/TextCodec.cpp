#include "platform/TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace {

// One iconv conversion of a whole buffer. iconv descriptors are not shared
// between threads, so each call opens its own; the cost is small beside the
// texts converted.
std::string Convert(const char* to, const char* from, const char* in, std::size_t inBytes)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw TextConversionError(std::string("no conversion from ") + from + " to " + to);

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
        iconv_close(cd);
        const std::size_t at = inBytes - srcLeft;
        throw TextConversionError(std::string(err == EINVAL ? "incomplete" : "unconvertible") + " character at byte " +
            std::to_string(at) + " converting " + from + " to " + to);
    }
    iconv_close(cd);
    out.resize(done);
    return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) { return Convert("UTF-8", "GBK", gbk.data(), gbk.size()); }

std::string Utf8ToGbk(std::string_view utf8) { return Convert("GBK", "UTF-8", utf8.data(), utf8.size()); }

std::u16string GbkToUtf16(std::string_view gbk)
{
    return LeBytesToUtf16(Convert("UTF-16LE", "GBK", gbk.data(), gbk.size()));
}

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
