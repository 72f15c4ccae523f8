#pragma once
// Frames of the data-centre link. Every frame starts with a 12-byte header,
// big-endian: total length (header included), sequence number, version and
// message type. Requests travel either plain or inside a 154-byte envelope
// whose body is one RSA block; replies come plain or packed (type 72: an
// outer header, two ignored bytes, the inner header, then the body packed in
// the LZMA "alone" format).
//
// Everything here is pure: no socket, no lock, no post. Any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/AnsiString.h"

class CRSACoderPub;

constexpr std::size_t kKSHeaderSize = 12;
// Largest frame the link assembles, and the largest body a packed reply may
// unpack to: the receive block's size.
constexpr uint32_t kKSMaxFrame = 5120000;
// A packed reply is unpacked only when its plain body (inner total - 12) is
// at most kKSMaxUnpackRatio times its packed bytes, or at most
// kKSUnpackedFloor bytes whatever the packing. The data centre's texts and
// records pack at a few to one; a frame of a few hundred bytes that claims
// megabytes holds little but repetition, and would cost the receive
// block's size in memory before any parser could refuse it.
constexpr uint32_t kKSMaxUnpackRatio = 64;
constexpr uint32_t kKSUnpackedFloor = 64 * 1024;
constexpr uint16_t kKSTypePacked = 72;
constexpr uint16_t kKSTypeAlive = 76;
constexpr uint16_t kKSRequestVersion = 101;
constexpr uint16_t kKSEnvelopeVersion = 100;
constexpr std::size_t kKSEnvelopeSize = 154;
// Longest body one 1024-bit RSA block carries with type-2 padding.
constexpr std::size_t kKSMaxEnvelopeBody = 117;
// Offset of the inner header, and of the packed body, in a packed reply.
constexpr std::size_t kKSPackedInnerOffset = 14;
constexpr std::size_t kKSPackedBodyOffset = 26;

struct KSHeader {
    uint32_t total = 0;
    uint32_t seq = 0;
    uint16_t version = kKSRequestVersion;
    uint16_t type = 0;

    friend bool operator==(const KSHeader&, const KSHeader&) = default;
};

// Reads the four fields at bytes. Returns 12, or -1 (h unchanged) when fewer
// than 12 bytes are available.
int ReadKSHeader(KSHeader& h, const uint8_t* bytes, std::size_t available);
// Writes the four fields big-endian at out (12 bytes of room). Returns 12.
int WriteKSHeader(uint8_t* out, const KSHeader& h);
// Writes a copy of h with type and total replaced. Returns 12.
int WriteKSHeaderAs(uint8_t* out, const KSHeader& h, uint16_t type, uint32_t total);
// total 0, the next sequence number, version 101, type 0.
void InitKSHeader(KSHeader& h);

// Next value of the data-centre link's process-wide sequence counter (the
// first is 1); apart from the quote link's. Any thread.
uint32_t NextKSSequenceNumber();

// Appends a plain frame to out: h with type and total body + 12, then the
// body. Returns the frame length.
std::size_t AppendKSPlainFrame(
    std::vector<uint8_t>& out, const KSHeader& h, uint16_t type, const uint8_t* body, std::size_t n);
// Appends the 154-byte envelope to out: outer header {154, 0, 100, 72}, the
// bytes 0 and 2, the inner header (h with type and total n + 12), then body
// encrypted with rsa. Returns 154, or 0 with out unchanged when the body is
// longer than 117 bytes or rsa cannot encrypt it.
std::size_t AppendKSEnvelope(std::vector<uint8_t>& out, const KSHeader& h, uint16_t type, const uint8_t* body,
    std::size_t n, const CRSACoderPub& rsa);

// What the bytes at the front of a receive buffer hold.
enum class KSFrameState {
    Incomplete,  // fewer than 12 bytes, or fewer than the header's total
    Complete,    // *total bytes form a whole frame
    Unsound,     // the header's total is below 12 or above kKSMaxFrame: the
                 // stream cannot be followed any further
};
// Looks at the header at the front of data. *total receives the header's
// total once 12 bytes are there.
KSFrameState PeekKSFrame(const uint8_t* data, std::size_t size, uint32_t* total);

// Results of UnpackKSReply.
constexpr int kKSUnpackOk = 0;
constexpr int kKSUnpackShort = -1;       // outer total below 26 or more than the bytes given
constexpr int kKSUnpackInnerShort = -2;  // inner total below 12
constexpr int kKSUnpackTooLarge = -3;    // inner total above kKSMaxFrame
constexpr int kKSUnpackFailed = -4;      // the packed body is not a sound LZMA stream
constexpr int kKSUnpackSize = -5;        // it unpacks to more than inner total - 12
constexpr int kKSUnpackRatio = -6;       // inner total - 12 passes the ratio bound above

// Turns the packed reply frame (size bytes, as assembled) into the plain
// frame it carries, in a zero-filled block of exactly inner total bytes: the
// inner header as received, then the unpacked body, then zeros up to the
// inner total when the body is shorter (the data centre may count on them).
// Returns kKSUnpackOk, or a negative result above with *plain unchanged.
int UnpackKSReply(const uint8_t* frame, std::size_t size, std::vector<uint8_t>* plain);

// Results of LzmaAloneUnpack below 0.
constexpr int kLzmaDamaged = -1;
constexpr int kLzmaTooLong = -2;
// Unpacks an LZMA "alone" stream (13-byte header, then the range-coded
// stream) into out, which has room bytes. Returns the bytes it yields (0 to
// room); kLzmaTooLong when it would yield more than room; kLzmaDamaged when
// the stream is damaged or cut short, or would need more memory than a
// reply's dictionary may. out's contents are unspecified after a failure.
int LzmaAloneUnpack(const uint8_t* packed, std::size_t n, uint8_t* out, std::size_t room);

// Reads the fields of one reply frame in network order, never past its end.
// After the first read that would pass the end, ok() is false and every
// further read yields nothing; the caller then drops the reply whole.
class KSReplyReader {
public:
    KSReplyReader(const uint8_t* frame, std::size_t size, std::size_t at) : m_p(frame), m_size(size), m_at(at) { }
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    // IEEE-754 numbers sent big-endian.
    double F64();
    float F32();
    // A text with a u16 (lenSize 2) or u32 (lenSize 4) length.
    AnsiString Text(int lenSize);
    // Makes the reply unusable, as a read past its end would: for a field
    // that lies inside the frame but cannot be believed.
    void Fail() { m_ok = false; }
    bool ok() const { return m_ok; }
    std::size_t Remaining() const { return m_ok ? m_size - m_at : 0; }

private:
    const uint8_t* m_p;
    std::size_t m_size;
    std::size_t m_at;
    bool m_ok = true;
};

// Writes the fields of one request body in network order. Texts longer than
// their length field can say are cut to what it can say; the request API
// refuses bodies that do not fit the envelope long before that.
class KSBodyWriter {
public:
    void U8(uint8_t v) { m_b.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    // A text with a u16 length.
    void Text(const AnsiString& s);
    const std::vector<uint8_t>& Bytes() const { return m_b; }
    std::vector<uint8_t> Take() { return std::move(m_b); }

private:
    std::vector<uint8_t> m_b;
};
