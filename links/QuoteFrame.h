#pragma once
// The quote link's frames and their HTTP carriage, as pure functions over
// bytes shared by the link, the loopback quote server and the fuzz harness.
//
// A frame is a 16-byte little-endian header and a coded body:
//   0 u16 magic 0x9988 (bytes 88 99)   2 u16 message type
//   4 u32 sequence number              8 u32 body length
//  12 u16 check and codec word        14 u16 reserved, 0
// Each frame travels as the body of one HTTP message: the client posts
// "POST / HTTP/1.1 \r\nHost: h:p\r\nContent-Length: n\r\n\r\n" + frame and
// reads HTTP responses on the same connection.
//
// Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/AnsiString.h"

constexpr uint16_t kFrameMagic = 0x9988;
constexpr std::size_t kFrameHeaderSize = 16;
// Largest HTTP body, and largest run of buffered bytes without a complete
// message, that the link accepts.
constexpr std::size_t kMaxHttpBody = 1048576;

// Message types.
constexpr uint16_t kMsgAck = 0;
constexpr uint16_t kMsgKickOut = 20101;
constexpr uint16_t kMsgLogin = 21015;
constexpr uint16_t kMsgClock = 21101;
constexpr uint16_t kMsgQuotes = 21223;
constexpr uint16_t kMsgCodeTable = 21301;
constexpr uint16_t kMsgFile = 21401;
constexpr uint16_t kMsgMinutes = 22829;
constexpr uint16_t kMsgBars = 26801;
constexpr uint16_t kMsgLbLogin = 30103;
constexpr uint16_t kMsgLbSpeed = 30201;

struct FrameHeader {
    uint16_t magic = kFrameMagic;
    uint16_t type = 0;
    uint32_t seq = 0;
    uint32_t length = 0;
    uint16_t check = 0;
    uint16_t reserved = 0;
};

// Writes the 16 header bytes at out.
void WriteFrameHeader(uint8_t* out, const FrameHeader& h);
// Reads 16 header bytes at in (the caller has checked there are 16).
FrameHeader ReadFrameHeader(const uint8_t* in);

// The HTTP request that carries a frame of n bytes to host:port.
std::string HttpWrap(const AnsiString& host, uint16_t port, const uint8_t* frame, std::size_t n);

// Outcome of looking for one HTTP response in received bytes.
struct HttpUnwrapResult {
    // > 0: one complete message occupies this many bytes after `skip`;
    // 0: incomplete, wait for more; -1: malformed (no usable header, a
    // Content-Length that is negative, unreadable or above kMaxHttpBody, or
    // a complete body without the frame magic).
    int64_t status = 0;
    // Bytes at the front that are no part of a response (before "HTTP"),
    // to be dropped whatever the status.
    std::size_t skip = 0;
    // The frame: from the first 88 99 pair of the body to the body's end,
    // as offsets from the start of the data (not from skip).
    std::size_t frameOffset = 0;
    std::size_t frameLength = 0;
};

// Looks for one complete HTTP response in the n bytes at data. The bytes
// are searched by their count: a zero byte is data like any other. The
// header part is compared without regard to case ("content-length:").
HttpUnwrapResult HttpUnwrap(const uint8_t* data, std::size_t n);

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final
// XOR.
uint16_t Crc16(const uint8_t* data, std::size_t n);
