/*
 * Codes frame bodies for sending and turns received ones back into plain bytes, inside the
 * caller's buffer. Encode sums the plain body, applies the cipher and stores sum and codec in the
 * header word; Decode reads the codec from that word, reverses the cipher and accepts the body
 * only if the sum agrees. Key exchange frames branch off to DecodeKeyExchange, which installs new
 * AES and XOR keys that later calls in both directions use. Both directions advance one AES
 * counter, so bodies must be coded in the order the peer handles them.
 */
#include "foundation/CDataPackCoder.h"

#include <cstring>
#include <vector>

#include "foundation/CBuffer.h"
#include "foundation/QuoteKey.h"

namespace {

// The largest RSA block the engine accepts.
constexpr size_t kMaxRsaBlock = 512;

// Built byte by byte, so neither the pointer's alignment nor the host's byte order matters.
uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void WriteLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The header word keeps the low 12 bits of the byte sum above the codec.
bool SumMatches(const uint8_t* header, const uint8_t* bytes, size_t count)
{
    const unsigned word = ReadLe16(header + CDataPackCoder::kHeaderWordOffset);
    const unsigned sum = unsigned(CDataPackCoder::GetCheckSum(bytes, count));
    // For example, word 0x2342 holds sum bits 0x234 and codec 2, so a plain sum of 0x1234 matches.
    return (word >> 4) == (sum & 0xFFF);
}

// Replaces what buffer holds from offset on with count bytes.
void ReplaceContent(CBuffer& buffer, uint32_t offset, const uint8_t* bytes, size_t count)
{
    buffer.DeleteTail(buffer.Used() - offset);
    buffer.Write(bytes, static_cast<int>(count));
}

}  // namespace

CDataPackCoder::CDataPackCoder() { LoadQuotePublicKey(rsa); }

CDataPackCoder::~CDataPackCoder() = default;

int CDataPackCoder::GetCheckSum(const uint8_t* bytes, size_t count)
{
    // Unsigned wrap-around does no harm, since the header keeps just the low 12 bits.
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<int>(sum);
}

void CDataPackCoder::GetAesCounter(uint8_t counter[16])
{
    std::lock_guard<std::mutex> lock(m_Guard);
    std::memcpy(counter, aes.Counter(), 16);
}

int CDataPackCoder::Encode(uint8_t codec, CBuffer& packet)
{
    std::lock_guard<std::mutex> lock(m_Guard);
    const uint32_t used = packet.Used();
    if (used < uint32_t(kHeaderSize))
        return -1;
    uint8_t* frame = packet.GetBuffer(0);
    uint8_t* body = frame + kHeaderSize;
    const size_t bodyLength = used - kHeaderSize;
    // Taken before the switch, because the ciphers overwrite the body in place and the receiver
    // checks the sum of the plain bytes.
    const unsigned sum = unsigned(GetCheckSum(body, bodyLength));

    uint8_t applied = 0;
    switch (codec) {
    case 1:
        if (xorCoder.Crypt(body, bodyLength) != bodyLength)
            return -2;
        applied = 1;
        break;
    case 2:
        if (aes.CtrCrypt(body, bodyLength) != bodyLength)
            return -2;
        applied = 2;
        break;
    case 3: {
        const int keyLength = rsa.KeyLength();
        if (keyLength <= 0)
            return -2;
        std::vector<uint8_t> block(static_cast<size_t>(keyLength));
        if (rsa.PublicEncrypt(body, bodyLength, block.data(), block.size()) != 0)
            return -2;
        // Codec 3 alone changes the body's size, so it alone rewrites the length field; for the
        // other codecs the caller must have filled it in.
        WriteLe32(frame + kHeaderLengthOffset, uint32_t(block.size()));
        packet.DeleteTail(uint32_t(bodyLength));
        packet.Write(block.data(), int(block.size()));
        // Fetched again so that the header word is not written through a pointer obtained before
        // the buffer was cut and refilled.
        frame = packet.GetBuffer(0);
        applied = 3;
        break;
    }
    default:
        break;
    }
    WriteLe16(frame + kHeaderWordOffset, static_cast<uint16_t>(((sum & 0xFFF) << 4) | applied));
    return 0;
}

int CDataPackCoder::Decode(uint8_t* header, CBuffer& body, uint32_t bodyOffset)
{
    std::lock_guard<std::mutex> lock(m_Guard);
    if (bodyOffset > body.Used())
        return -1;
    const size_t length = body.Used() - bodyOffset;
    // Checked before any cipher runs, so a wrong length neither moves the AES counter nor touches
    // a key.
    if (ReadLe32(header + kHeaderLengthOffset) != length)
        return -1;
    const uint8_t codec = header[kHeaderWordOffset] & 0x0F;
    uint8_t* bytes = body.GetBuffer(bodyOffset);

    switch (codec) {
    case 0:
        break;
    case 1:
        if (xorCoder.Crypt(bytes, length) != length)
            return -10;
        break;
    case 2:
        if (aes.CtrCrypt(bytes, length) != length)
            return -10;
        break;
    case 3: {
        uint8_t message[kMaxRsaBlock];
        // Goes in as the room in message and comes back as the decrypted length.
        size_t messageLength = sizeof message;
        if (rsa.PublicDecrypt(bytes, length, message, &messageLength) != 0)
            return -10;
        // The sum is checked on the separate copy, so a mismatch leaves header and buffer
        // unchanged.
        if (!SumMatches(header, message, messageLength))
            return -10;
        WriteLe32(header + kHeaderLengthOffset, uint32_t(messageLength));
        ReplaceContent(body, bodyOffset, message, messageLength);
        return 0;
    }
    default:
        return DecodeKeyExchange(codec, header, body, bodyOffset);
    }
    if (!SumMatches(header, bytes, length))
        return -10;
    return 0;
}

// Runs with m_Guard already held by Decode; the mutex is not recursive, so nothing here may lock
// it again.
int CDataPackCoder::DecodeKeyExchange(uint8_t codec, uint8_t* header, CBuffer& body, uint32_t bodyOffset)
{
    // Only 4, 5 and 6 are key exchanges; a higher number is damage and must
    // not replace the link's keys.
    if (codec > 6)
        return -6;
    const size_t length = body.Used() - bodyOffset;
    if (length == 0)
        return -2;
    uint8_t* bytes = body.GetBuffer(bodyOffset);
    // One byte, so the RSA block is at most 255 bytes long; with n = 128 the body needs at least
    // 129.
    const size_t n = bytes[0];
    if (length < n + 1)
        return -3;

    uint8_t block[kMaxRsaBlock];
    size_t blockLength = sizeof block;
    if (rsa.PublicDecrypt(bytes + 1, n, block, &blockLength) != 0)
        return -10;
    if (blockLength < 19)
        return -4;
    // Key block layout: u16 AES key bits, k key bytes, 16 counter bytes, u8 m, m XOR key bytes.
    // With 128 bits, k = 16, m sits at offset 34 and the XOR key starts at 35.
    const unsigned bits = ReadLe16(block);
    if (bits % 8 != 0)
        return -4;
    const size_t k = bits / 8;
    // Keeps the read of m inside the block and leaves room for at least one XOR key byte.
    if (k + 19 >= blockLength)
        return -4;
    const size_t m = block[18 + k];
    if (blockLength != k + m + 19)
        return -4;
    // Both keys are set before either result is looked at, and before the rest is decoded, because
    // codecs 5 and 6 code it with these new keys.
    const int aesResult = aes.SetKey(block + 2, int(bits), block + 2 + k);
    const int xorResult = xorCoder.SetKey(block + 19 + k, int(m));
    if (aesResult != 0 || xorResult != 0)
        return -5;

    uint8_t* rest = bytes + 1 + n;
    const size_t restLength = length - n - 1;
    // An exchange that carries keys alone skips the sum check and ends as an empty body with
    // header length 0.
    if (restLength > 0) {
        size_t decoded = restLength;
        if (codec == 5)
            decoded = xorCoder.Crypt(rest, restLength);
        else if (codec == 6)
            decoded = aes.CtrCrypt(rest, restLength);
        if (decoded != restLength)
            return -6;
        if (!SumMatches(header, rest, restLength))
            return -7;
        // Source and target can overlap, hence memmove. With length 200 and n = 128, the 71
        // remaining bytes move to the front and the last 129 are cut off.
        std::memmove(bytes, rest, restLength);
    }
    body.DeleteTail(uint32_t(length - restLength));
    WriteLe32(header + kHeaderLengthOffset, uint32_t(restLength));
    return 0;
}
