// The frame header, the HTTP carriage and the login body, byte for byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CBuffer.h"
#include "links/CTMSocket.h"
#include "links/QuoteFrame.h"

namespace {

// These tests fix the wire format of the quote link from the inside out: the 16-byte frame header,
// the HTTP message that carries a frame, the checksum and the login body. Writers are compared
// with literal bytes, so a changed field order or width shows at once. HttpUnwrap is driven by a
// table of whole, partial and malformed messages, since it must tell "wait for more" from "give
// up" and say where the frame lies.
std::string Bytes(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s.push_back(static_cast<char>(b));
    return s;
}

// The pointer borrows the string's memory, so the string must outlive the call and stay unchanged.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(QuoteFrame, HeaderIsLittleEndian)
{
    FrameHeader h;
    h.type = 21101;  // 0x526D
    h.seq = 0x01020304;
    h.length = 0x00000080;
    h.check = 0x2343;
    // Left uninitialized: the two zero bytes expected at the end have to come from
    // WriteFrameHeader.
    uint8_t out[16];
    WriteFrameHeader(out, h);
    const std::string expected =
        Bytes({0x88, 0x99, 0x6D, 0x52, 0x04, 0x03, 0x02, 0x01, 0x80, 0x00, 0x00, 0x00, 0x43, 0x23, 0x00, 0x00});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), expected);
    const FrameHeader back = ReadFrameHeader(out);
    EXPECT_EQ(back.magic, kFrameMagic);
    EXPECT_EQ(back.type, 21101);
    EXPECT_EQ(back.seq, 0x01020304u);
    EXPECT_EQ(back.length, 128u);
    EXPECT_EQ(back.check, 0x2343);
}

TEST(QuoteFrame, HttpWrapCarriesTheLinkHostAndAnUnsignedPort)
{
    const std::string frame = Bytes({0x88, 0x99, 0, 0});
    // The space before the first line break belongs to the expected bytes. Port 40000 would print
    // as -25536 if it passed through a signed 16-bit type.
    EXPECT_EQ(HttpWrap("10.1.2.3", 40000, U8(frame), frame.size()),
        "POST / HTTP/1.1 \r\nHost: 10.1.2.3:40000\r\nContent-Length: 4\r\n\r\n" + frame);
    // A length of 0 yields no message at all, not a header with an empty body.
    EXPECT_EQ(HttpWrap("h", 1, U8(frame), 0), "");
}

// status is positive for a complete message, 0 to wait for more and -1 for a bad one. It counts
// from the start of the HTTP header, while frameOffset counts from the start of the buffer: with 3
// junk bytes in front, status stays 42, skip is 3 and frameOffset is 3 + 38 = 41.
struct UnwrapCase {
    const char* name;
    std::string bytes;
    int64_t status;
    size_t skip;
    size_t frameOffset;
    size_t frameLength;
};

TEST(QuoteFrame, HttpUnwrapCases)
{
    const std::string frame = Bytes({0x88, 0x99, 1, 2});
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";  // 38 bytes
    // Without an HTTP start the last bytes may be the beginning of one, so "abcdeHTT" skips 5 and
    // keeps "HTT". A body one byte short waits with 0, but a complete body without the magic pair
    // is an error, as more data cannot mend it.
    const std::vector<UnwrapCase> cases = {
        {"complete", head + frame, 42, 0, 38, 4},
        {"lower-case header", "HTTP/1.1 200 OK\r\ncontent-length:   4\r\n\r\n" + frame, 44, 0, 40, 4},
        {"junk before, zero byte included", Bytes({'x', 0, 'y'}) + head + frame, 42, 3, 41, 4},
        {"body incomplete", head + frame.substr(0, 3), 0, 0, 0, 0},
        {"header incomplete", "HTTP/1.1 200 OK\r\nContent-Le", 0, 0, 0, 0},
        {"no HTTP at all", "abcdefgh", 0, 8, 0, 0},
        {"no HTTP yet, partial kept", "abcdeHTT", 0, 5, 0, 0},
        {"four bytes kept", "abcd", 0, 0, 0, 0},
        {"magic later in body", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n" + Bytes({7, 7}) + frame, 44, 0, 40, 4},
        {"no content length", "HTTP/1.1 200 OK\r\n\r\n" + frame, -1, 0, 0, 0},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n" + frame, -1, 0, 0, 0},
        {"length above 1 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n", -1, 0, 0, 0},
        {"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", -1, 0, 0, 0},
        {"complete body without magic", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd", -1, 0, 0, 0},
        {"magic only as the last byte", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" + Bytes({0x99, 0x88}), -1, 0, 0,
            0},
    };
    for (const auto& c : cases) {
        const HttpUnwrapResult r = HttpUnwrap(U8(c.bytes), c.bytes.size());
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.skip, c.skip) << c.name;
        // Offsets are compared only when a frame was found.
        if (c.status > 0) {
            EXPECT_EQ(r.frameOffset, c.frameOffset) << c.name;
            EXPECT_EQ(r.frameLength, c.frameLength) << c.name;
        }
    }
}

TEST(QuoteFrame, TwoFramesInOneBodyRunToTheBodysEnd)
{
    // Only the first magic pair counts: the frame then holds both, and its
    // length no longer matches its header.
    const std::string two = Bytes({0x88, 0x99, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
        Bytes({0x88, 0x99, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The body is two bare 16-byte headers, numbered 1 and 2, each with a length field of 0.
    const std::string msg = "HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n" + two;
    const HttpUnwrapResult r = HttpUnwrap(U8(msg), msg.size());
    EXPECT_EQ(r.frameLength, 32u);
}

TEST(QuoteFrame, Crc16Xmodem)
{
    const std::string check = "123456789";
    EXPECT_EQ(Crc16(U8(check), check.size()), 0x31C3);
    // No data leaves the starting value 0, and the null pointer must not be read.
    EXPECT_EQ(Crc16(nullptr, 0), 0);
}

TEST(QuoteFrame, LoginBodyByteForByte)
{
    CBuffer out;
    CTM_LoginData::WriteBody(out, 21015, "ab", "c", 3);
    // User and password each follow a two-byte length, low byte first. The closing 03 00 00 00 is
    // the edition passed as 3.
    const std::string expected = Bytes({0x02, 0x00, 'a', 'b', 0x01, 0x00, 'c', 0x02, 0xB6, 0x32, 0x01,  // 20100610
                                     0x0A, 0x00}) +
        "0000000020120301"
        "00000000" +
        Bytes({0, 0, 0, 0, 0x0A, 0x03, 0, 0, 0});
    ASSERT_EQ(out.Used(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.GetBuffer()), out.Used()), expected);
    // BodySize takes no login type; the value checked is that of the body with the edition, here
    // 46 bytes.
    EXPECT_EQ(CTM_LoginData::BodySize("ab", "c"), static_cast<int>(expected.size()));
    // An older login type carries no edition.
    CBuffer old;
    CTM_LoginData::WriteBody(old, 21014, "ab", "c", 3);
    // The four edition bytes are the whole difference, 42 against 46.
    EXPECT_EQ(old.Used(), expected.size() - 4);
}

}  // namespace
