/*
 * Converts quote frames to and from bytes and carries them in HTTP messages. On the way out a
 * header from WriteFrameHeader and its body are passed to HttpWrap; on the way in HttpUnwrap
 * locates the frame inside the received bytes, and ReadFrameHeader can then decode the header at
 * frameOffset. HttpUnwrap copies nothing: it reports offsets, and the caller drops skip bytes and
 * then, for a positive status, that many more.
 */
#include "links/QuoteFrame.h"

#include <array>
#include <string_view>

namespace {

// Low byte first, so the magic 0x9988 is stored as 88 99.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift; as an int, a top byte of 0x80 or more would not fit when
// shifted by 24.
uint32_t Get32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Touches ASCII letters only and ignores the locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Position of needle in the header part compared without case, or npos.
std::size_t FindNoCase(std::string_view hay, std::string_view needle)
{
    if (needle.size() > hay.size())
        return std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        // Only hay is folded, so needle must be given in upper case.
        while (k < needle.size() && Upper(hay[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

// Bytes kept at the end of a buffer without "HTTP": a tail that may be the
// start of a response whose rest has not arrived.
std::size_t PartialHttpTail(std::string_view text)
{
    // The longest match is tried first: a tail "HTT" keeps 3 bytes, "xxH" keeps 1.
    for (std::size_t keep = 3; keep > 0; --keep)
        if (text.size() >= keep && text.substr(text.size() - keep) == std::string_view("HTTP").substr(0, keep))
            return keep;
    return 0;
}

}  // namespace

// Fields are placed one by one at fixed offsets, so neither struct padding nor the host's byte
// order reaches the wire.
void WriteFrameHeader(uint8_t* out, const FrameHeader& h)
{
    Put16(out, h.magic);
    Put16(out + 2, h.type);
    Put32(out + 4, h.seq);
    Put32(out + 8, h.length);
    Put16(out + 12, h.check);
    Put16(out + 14, h.reserved);
}

FrameHeader ReadFrameHeader(const uint8_t* in)
{
    FrameHeader h;
    h.magic = Get16(in);
    h.type = Get16(in + 2);
    h.seq = Get32(in + 4);
    h.length = Get32(in + 8);
    h.check = Get16(in + 12);
    h.reserved = Get16(in + 14);
    return h;
}

std::string HttpWrap(const AnsiString& host, uint16_t port, const uint8_t* frame, std::size_t n)
{
    // An empty frame yields an empty string, not a POST without a body.
    if (n == 0)
        return {};
    std::string out = "POST / HTTP/1.1 \r\n";
    out += AnsiString::Format("Host: %s:%u\r\nContent-Length: %zu\r\n\r\n", host.c_str(), unsigned{port}, n).str();
    out.append(reinterpret_cast<const char*>(frame), n);
    return out;
}

HttpUnwrapResult HttpUnwrap(const uint8_t* data, std::size_t n)
{
    HttpUnwrapResult r;
    if (n == 0)
        return r;
    const std::string_view all(reinterpret_cast<const char*>(data), n);
    const std::size_t start = all.find("HTTP");
    if (start == std::string_view::npos) {
        // Ten bytes ending in "HT" give skip 8, so a response split inside "HTTP" is still
        // recognised when the rest arrives. Runs of four bytes or fewer are left alone.
        if (n > 4)
            r.skip = n - PartialHttpTail(all);
        return r;
    }
    r.skip = start;
    const std::string_view msg = all.substr(start);
    const std::size_t blank = msg.find("\r\n\r\n");
    if (blank == std::string_view::npos)
        return r;
    const std::size_t headerLength = blank + 4;
    const std::string_view header = msg.substr(0, blank);
    const std::size_t at = FindNoCase(header, "CONTENT-LENGTH:");
    if (at == std::string_view::npos) {
        r.status = -1;
        return r;
    }
    // 15 is the length of "CONTENT-LENGTH:".
    std::size_t p = at + 15;
    while (p < header.size() && (header[p] == ' ' || header[p] == '\t'))
        ++p;
    if (p < header.size() && (header[p] == '-' || header[p] == '+')) {
        if (header[p] == '-') {
            r.status = -1;
            return r;
        }
        ++p;
    }
    // Without digits count stays 0; the body is then empty, holds no magic and ends as -1.
    uint64_t count = 0;
    while (p < header.size() && header[p] >= '0' && header[p] <= '9') {
        count = count * 10 + static_cast<uint64_t>(header[p] - '0');
        // Tested after each digit, so count cannot overflow however long the number is.
        if (count > kMaxHttpBody) {
            r.status = -1;
            return r;
        }
        ++p;
    }
    const uint64_t total = uint64_t{headerLength} + count;
    if (msg.size() < total)
        return r;
    // The frame starts at the first magic pair of the body and runs to its end.
    const std::string_view body = msg.substr(headerLength, static_cast<std::size_t>(count));
    // Body bytes before the magic are passed over. With start 3, a header of 40 bytes and the
    // magic at body offset 2, frameOffset is 45, while status still counts the whole message from
    // start.
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        if (static_cast<uint8_t>(body[i]) == 0x88 && static_cast<uint8_t>(body[i + 1]) == 0x99) {
            r.frameOffset = start + headerLength + i;
            r.frameLength = body.size() - i;
            r.status = static_cast<int64_t>(total);
            return r;
        }
    }
    r.status = -1;
    return r;
}

uint16_t Crc16(const uint8_t* data, std::size_t n)
{
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            // The index byte sits at the top of the register and is shifted out in eight steps;
            // entry 1 becomes 0x1021.
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
        return t;
    }();
    uint16_t crc = 0;
    // The top byte of crc combined with the next data byte selects the entry: the single byte 01
    // gives table[1], 0x1021. No bytes give 0.
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}
