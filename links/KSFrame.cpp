/*
 * Builds and reads big-endian frames that start with a header of total length, sequence number,
 * version and type. Requests leave either as a plain frame or as an envelope, whose body is
 * RSA-encrypted behind an outer and an inner header. For incoming bytes, PeekKSFrame tells when a
 * frame is whole, UnpackKSReply expands a packed one with LZMA, and KSReplyReader takes the fields
 * out of a body. KSBodyWriter produces bodies in the same byte order. The sequence counter is the
 * one piece of state shared between calls.
 */
#include "links/KSFrame.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "foundation/CRSACoderPub.h"

namespace {

std::atomic<uint32_t> g_KSSequence{0};

// A reply's dictionary never needs more than this; a header that asks for
// more is refused instead of allocated.
constexpr uint64_t kLzmaMemLimit = 64u << 20;

// High byte first: 00 00 01 02 reads as 258. Each byte is widened before its shift, so a top byte
// of 0x80 or more never passes through a signed int.
uint32_t Get32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

// Returns -1 and leaves h untouched when the bytes are too few. The values are not judged here;
// callers check total themselves.
int ReadKSHeader(KSHeader& h, const uint8_t* bytes, std::size_t available)
{
    if (available < kKSHeaderSize)
        return -1;
    h.total = Get32(bytes);
    h.seq = Get32(bytes + 4);
    h.version = Get16(bytes + 8);
    h.type = Get16(bytes + 10);
    return static_cast<int>(kKSHeaderSize);
}

int WriteKSHeader(uint8_t* out, const KSHeader& h)
{
    Put32(out, h.total);
    Put32(out + 4, h.seq);
    Put16(out + 8, h.version);
    Put16(out + 10, h.type);
    return static_cast<int>(kKSHeaderSize);
}

// Works on a copy, so the caller's header keeps its own type and total while sequence number and
// version carry over.
int WriteKSHeaderAs(uint8_t* out, const KSHeader& h, uint16_t type, uint32_t total)
{
    KSHeader copy = h;
    copy.type = type;
    copy.total = total;
    return WriteKSHeader(out, copy);
}

void InitKSHeader(KSHeader& h)
{
    h.total = 0;
    h.seq = NextKSSequenceNumber();
    h.version = kKSRequestVersion;
    h.type = 0;
}

// fetch_add gives the old value, so the first number is 1. Concurrent callers get different
// numbers until the counter wraps, when 0 appears.
uint32_t NextKSSequenceNumber() { return g_KSSequence.fetch_add(1) + 1; }

// The announced total includes the header. The frame is appended, so bytes already in out stay in
// front of it; body may be null when n is 0.
std::size_t AppendKSPlainFrame(
    std::vector<uint8_t>& out, const KSHeader& h, uint16_t type, const uint8_t* body, std::size_t n)
{
    uint8_t header[kKSHeaderSize];
    WriteKSHeaderAs(header, h, type, static_cast<uint32_t>(n + kKSHeaderSize));
    out.insert(out.end(), header, header + kKSHeaderSize);
    if (n > 0)
        out.insert(out.end(), body, body + n);
    return n + kKSHeaderSize;
}

// Returns 0 with out unchanged when the body is too long, the key is not 128 bytes or encryption
// fails, because the frame is built locally and appended last.
std::size_t AppendKSEnvelope(std::vector<uint8_t>& out, const KSHeader& h, uint16_t type, const uint8_t* body,
    std::size_t n, const CRSACoderPub& rsa)
{
    if (n > kKSMaxEnvelopeBody || rsa.KeyLength() != 128)
        return 0;
    uint8_t frame[kKSEnvelopeSize];
    if (rsa.PublicEncrypt(body, n, frame + 26, 128) != 0)
        return 0;
    KSHeader outer;
    outer.seq = 0;
    outer.version = kKSEnvelopeVersion;
    WriteKSHeaderAs(frame, outer, kKSTypePacked, static_cast<uint32_t>(kKSEnvelopeSize));
    frame[12] = 0;
    frame[13] = 2;
    // The inner total counts the body before encryption, not the 128 bytes it occupies in the
    // envelope. The caller's sequence number travels in this header; the outer one carries 0.
    WriteKSHeaderAs(frame + kKSPackedInnerOffset, h, type, static_cast<uint32_t>(n + kKSHeaderSize));
    out.insert(out.end(), frame, frame + kKSEnvelopeSize);
    return kKSEnvelopeSize;
}

// With fewer bytes than a header, *total is not written. Bytes beyond the total are allowed, as
// the next frame may already follow.
KSFrameState PeekKSFrame(const uint8_t* data, std::size_t size, uint32_t* total)
{
    if (size < kKSHeaderSize)
        return KSFrameState::Incomplete;
    const uint32_t t = Get32(data);
    *total = t;
    // A total below the header would never move the stream on; one above the
    // block could never be held whole.
    if (t < kKSHeaderSize || t > kKSMaxFrame)
        return KSFrameState::Unsound;
    return size >= t ? KSFrameState::Complete : KSFrameState::Incomplete;
}

// Checks run from the outer header inwards and end before the output is allocated. plain is
// replaced only on success; on any other result it keeps its old content.
int UnpackKSReply(const uint8_t* frame, std::size_t size, std::vector<uint8_t>* plain)
{
    KSHeader outer;
    if (ReadKSHeader(outer, frame, size) < 0 || outer.total < kKSPackedBodyOffset || outer.total > size)
        return kKSUnpackShort;
    KSHeader inner;
    ReadKSHeader(inner, frame + kKSPackedInnerOffset, size - kKSPackedInnerOffset);
    if (inner.total < kKSHeaderSize)
        return kKSUnpackInnerShort;
    if (inner.total > kKSMaxFrame)
        return kKSUnpackTooLarge;
    const std::size_t packed = outer.total - kKSPackedBodyOffset;
    const std::size_t room = inner.total - kKSHeaderSize;
    // Dividing room avoids an overflow that multiplying packed could cause. For example, a ratio
    // limit of 100 and 50 packed bytes would refuse any room from 5000 up, provided it is above
    // the floor.
    if (room > kKSUnpackedFloor && room / kKSMaxUnpackRatio >= packed)
        return kKSUnpackRatio;
    // Zero-filled, so a body that unpacks to less than the inner header announces still succeeds,
    // with zeros at its end.
    std::vector<uint8_t> out(inner.total, 0);
    std::memcpy(out.data(), frame + kKSPackedInnerOffset, kKSHeaderSize);
    const int produced = LzmaAloneUnpack(frame + kKSPackedBodyOffset, packed, out.data() + kKSHeaderSize, room);
    if (produced == kLzmaTooLong)
        return kKSUnpackSize;
    if (produced < 0)
        return kKSUnpackFailed;
    plain->swap(out);
    return kKSUnpackOk;
}

int LzmaAloneUnpack(const uint8_t* packed, std::size_t n, uint8_t* out, std::size_t room)
{
    // The header of the .lzma format alone takes 13 bytes.
    if (n < 13 || room > kKSMaxFrame)
        return kLzmaDamaged;
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, kLzmaMemLimit) != LZMA_OK)
        return kLzmaDamaged;
    strm.next_in = packed;
    strm.avail_in = n;
    strm.next_out = out;
    strm.avail_out = room;
    lzma_ret ret = LZMA_OK;
    // All input and all room are given at once, so a sound stream ends in
    // one or two calls; a call that makes no progress reports LZMA_BUF_ERROR.
    for (int round = 0; round < 8 && ret == LZMA_OK && strm.avail_out > 0; ++round)
        ret = lzma_code(&strm, LZMA_FINISH);
    if (ret != LZMA_STREAM_END && (ret == LZMA_OK || ret == LZMA_BUF_ERROR) && strm.avail_out == 0) {
        // The room is full and the stream has not ended: one byte more tells
        // a longer body from a stream that ends exactly here or is damaged.
        uint8_t extra = 0;
        // The extra byte goes to a local, so the caller's buffer is never overrun. With room 100,
        // a longer stream brings total_out to 101 and is too long, while one of exactly 100 can
        // now report its end. A room of 0 skips the first loop and is settled here.
        strm.next_out = &extra;
        strm.avail_out = 1;
        ret = LZMA_OK;
        for (int round = 0; round < 8 && ret == LZMA_OK && strm.avail_out > 0; ++round)
            ret = lzma_code(&strm, LZMA_FINISH);
    }
    const uint64_t produced = strm.total_out;
    lzma_end(&strm);
    if (produced > room)
        return kLzmaTooLong;
    if (ret != LZMA_STREAM_END)
        return kLzmaDamaged;
    return static_cast<int>(produced);
}

// A short read clears m_ok for good, and every later read gives 0. A caller can therefore read a
// whole run of fields and test the state once at the end.
uint8_t KSReplyReader::U8()
{
    if (!m_ok || m_size - m_at < 1) {
        m_ok = false;
        return 0;
    }
    return m_p[m_at++];
}

uint16_t KSReplyReader::U16()
{
    if (!m_ok || m_size - m_at < 2) {
        m_ok = false;
        return 0;
    }
    const uint16_t v = Get16(m_p + m_at);
    m_at += 2;
    return v;
}

uint32_t KSReplyReader::U32()
{
    if (!m_ok || m_size - m_at < 4) {
        m_ok = false;
        return 0;
    }
    const uint32_t v = Get32(m_p + m_at);
    m_at += 4;
    return v;
}

// If only the high half is present the result is 0, not half a number.
uint64_t KSReplyReader::U64()
{
    const uint64_t hi = U32();
    const uint64_t lo = U32();
    return m_ok ? (hi << 32) | lo : 0;
}

double KSReplyReader::F64() { return std::bit_cast<double>(U64()); }

float KSReplyReader::F32() { return std::bit_cast<float>(U32()); }

// Any lenSize other than 4 means a 16-bit length. A failed read and a text of length 0 both give
// an empty string; only m_ok tells them apart.
AnsiString KSReplyReader::Text(int lenSize)
{
    const uint32_t n = lenSize == 4 ? U32() : U16();
    if (!m_ok || n > m_size - m_at) {
        m_ok = false;
        return {};
    }
    AnsiString s(reinterpret_cast<const char*>(m_p + m_at), n);
    m_at += n;
    return s;
}

void KSBodyWriter::U16(uint16_t v)
{
    m_b.push_back(static_cast<uint8_t>(v >> 8));
    m_b.push_back(static_cast<uint8_t>(v));
}

void KSBodyWriter::U32(uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m_b.push_back(static_cast<uint8_t>(v >> shift));
}

void KSBodyWriter::Text(const AnsiString& s)
{
    // Cut at 65535 bytes so that the 16-bit prefix always matches what follows. The cut counts
    // bytes and can split a multibyte character.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(s.Length()), 0xFFFF);
    U16(static_cast<uint16_t>(n));
    m_b.insert(m_b.end(), s.data(), s.data() + n);
}
