/*
 * Computes MD5 over a whole buffer in one call. EncodeMD5 takes the 16 bytes from EncodeMD5Raw and
 * spells them in hex. EncodeMD5Raw runs Transform over each full 64-byte block and then over one
 * or two padded ones. Transform takes its 64 steps from FF, GG, HH and II and starts from the
 * state the previous block left, so blocks must be fed in order.
 */
#include "libs/coderkit/CMD5Coder.h"

#include <cstring>

namespace {

// Built from single bytes, so the result does not depend on the host's byte order and p needs no
// alignment: 01 02 00 00 gives 0x201.
std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The inverse of LoadLe32, low byte first: 0x67452301 is stored as 01 23 45 67.
void StoreLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Transform(std::uint32_t state[4], const std::uint8_t block[64])
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLe32(block + 4 * i);
    // The steps work on copies because the old state is added back at the end.
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    using C = CMD5Coder;
    // Each step writes only its first argument. The names rotate a, d, c, b so that the word just
    // written is the next step's b; reordering two lines would change the digest. This round takes
    // the words of the block in order.
    C::FF(a, b, c, d, x[0], 7, 0xd76aa478);
    C::FF(d, a, b, c, x[1], 12, 0xe8c7b756);
    C::FF(c, d, a, b, x[2], 17, 0x242070db);
    C::FF(b, c, d, a, x[3], 22, 0xc1bdceee);
    C::FF(a, b, c, d, x[4], 7, 0xf57c0faf);
    C::FF(d, a, b, c, x[5], 12, 0x4787c62a);
    C::FF(c, d, a, b, x[6], 17, 0xa8304613);
    C::FF(b, c, d, a, x[7], 22, 0xfd469501);
    C::FF(a, b, c, d, x[8], 7, 0x698098d8);
    C::FF(d, a, b, c, x[9], 12, 0x8b44f7af);
    C::FF(c, d, a, b, x[10], 17, 0xffff5bb1);
    C::FF(b, c, d, a, x[11], 22, 0x895cd7be);
    C::FF(a, b, c, d, x[12], 7, 0x6b901122);
    C::FF(d, a, b, c, x[13], 12, 0xfd987193);
    C::FF(c, d, a, b, x[14], 17, 0xa679438e);
    C::FF(b, c, d, a, x[15], 22, 0x49b40821);

    // The word index starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0 and so on.
    C::GG(a, b, c, d, x[1], 5, 0xf61e2562);
    C::GG(d, a, b, c, x[6], 9, 0xc040b340);
    C::GG(c, d, a, b, x[11], 14, 0x265e5a51);
    C::GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    C::GG(a, b, c, d, x[5], 5, 0xd62f105d);
    C::GG(d, a, b, c, x[10], 9, 0x02441453);
    C::GG(c, d, a, b, x[15], 14, 0xd8a1e681);
    C::GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    C::GG(a, b, c, d, x[9], 5, 0x21e1cde6);
    C::GG(d, a, b, c, x[14], 9, 0xc33707d6);
    C::GG(c, d, a, b, x[3], 14, 0xf4d50d87);
    C::GG(b, c, d, a, x[8], 20, 0x455a14ed);
    C::GG(a, b, c, d, x[13], 5, 0xa9e3e905);
    C::GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
    C::GG(c, d, a, b, x[7], 14, 0x676f02d9);
    C::GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Here the index starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    C::HH(a, b, c, d, x[5], 4, 0xfffa3942);
    C::HH(d, a, b, c, x[8], 11, 0x8771f681);
    C::HH(c, d, a, b, x[11], 16, 0x6d9d6122);
    C::HH(b, c, d, a, x[14], 23, 0xfde5380c);
    C::HH(a, b, c, d, x[1], 4, 0xa4beea44);
    C::HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
    C::HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
    C::HH(b, c, d, a, x[10], 23, 0xbebfbc70);
    C::HH(a, b, c, d, x[13], 4, 0x289b7ec6);
    C::HH(d, a, b, c, x[0], 11, 0xeaa127fa);
    C::HH(c, d, a, b, x[3], 16, 0xd4ef3085);
    C::HH(b, c, d, a, x[6], 23, 0x04881d05);
    C::HH(a, b, c, d, x[9], 4, 0xd9d4d039);
    C::HH(d, a, b, c, x[12], 11, 0xe6db99e5);
    C::HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
    C::HH(b, c, d, a, x[2], 23, 0xc4ac5665);

    // Here the index starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5.
    C::II(a, b, c, d, x[0], 6, 0xf4292244);
    C::II(d, a, b, c, x[7], 10, 0x432aff97);
    C::II(c, d, a, b, x[14], 15, 0xab9423a7);
    C::II(b, c, d, a, x[5], 21, 0xfc93a039);
    C::II(a, b, c, d, x[12], 6, 0x655b59c3);
    C::II(d, a, b, c, x[3], 10, 0x8f0ccc92);
    C::II(c, d, a, b, x[10], 15, 0xffeff47d);
    C::II(b, c, d, a, x[1], 21, 0x85845dd1);
    C::II(a, b, c, d, x[8], 6, 0x6fa87e4f);
    C::II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    C::II(c, d, a, b, x[6], 15, 0xa3014314);
    C::II(b, c, d, a, x[13], 21, 0x4e0811a1);
    C::II(a, b, c, d, x[4], 6, 0xf7537e82);
    C::II(d, a, b, c, x[11], 10, 0xbd3af235);
    C::II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    C::II(b, c, d, a, x[9], 21, 0xeb86d391);

    // These sums wrap modulo 2^32, as MD5 requires, and carry the result into the next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

// A bitwise choice: y where x has a 1, z where it has a 0.
std::uint32_t CMD5Coder::F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
// The same choice steered by z: x where z has a 1, y where it has a 0.
std::uint32_t CMD5Coder::G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & z) | (y & ~z); }
std::uint32_t CMD5Coder::H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
std::uint32_t CMD5Coder::I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

std::uint32_t CMD5Coder::RotateLeft(std::uint32_t x, std::uint32_t n)
{
    n &= 31;
    // Zero is handled apart because x >> 32 is undefined for a 32-bit value. After the mask, n =
    // 32 also lands here and n = 33 rotates by 1.
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

// b, c and d come by value, so a is the only word changed; the unsigned sums wrap by design. GG,
// HH and II differ only in the mixing function.
void CMD5Coder::FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
    std::uint32_t t)
{
    a = b + RotateLeft(a + F(b, c, d) + x + t, s);
}
void CMD5Coder::GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
    std::uint32_t t)
{
    a = b + RotateLeft(a + G(b, c, d) + x + t, s);
}
void CMD5Coder::HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
    std::uint32_t t)
{
    a = b + RotateLeft(a + H(b, c, d) + x + t, s);
}
void CMD5Coder::II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, std::uint8_t s,
    std::uint32_t t)
{
    a = b + RotateLeft(a + I(b, c, d) + x + t, s);
}

// out is written only after the last byte of data has been read, so the two may overlap.
void CMD5Coder::EncodeMD5Raw(const std::uint8_t* data, std::uint32_t length, char* out)
{
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

    std::uint32_t done = 0;
    // Comparing the bytes left, rather than done + 64 with length, cannot overflow when length is
    // near 2^32.
    for (; length - done >= 64; done += 64)
        Transform(state, data + done);

    // The tail, the 0x80 byte, zeros up to 56 mod 64 and the bit length fill
    // one block, or two when fewer than 9 bytes are left in the first.
    std::uint8_t tail[128] = {};
    // rest is 0 to 63. At 0 the copy is skipped, which keeps a null data with length 0 away from
    // memcpy.
    const std::uint32_t rest = length - done;
    if (rest)
        std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    // 55 bytes plus the 0x80 byte and 8 length bytes fill exactly 64; with 56 the length no longer
    // fits and a second block is needed.
    const std::uint32_t tailLength = rest < 56 ? 64 : 128;
    // Widened before multiplying: a length of 2^29 gives 2^32 bits, stored as low word 0 and high
    // word 1.
    const std::uint64_t bits = std::uint64_t(length) * 8;
    StoreLe32(tail + tailLength - 8, static_cast<std::uint32_t>(bits));
    StoreLe32(tail + tailLength - 4, static_cast<std::uint32_t>(bits >> 32));
    Transform(state, tail);
    if (tailLength == 128)
        Transform(state, tail + 64);

    std::uint8_t digest[16];
    for (int i = 0; i < 4; ++i)
        StoreLe32(digest + 4 * i, state[i]);
    std::memcpy(out, digest, sizeof digest);
}

void CMD5Coder::EncodeMD5(const std::uint8_t* data, std::uint32_t length, char* out)
{
    char raw[16];
    EncodeMD5Raw(data, length, raw);
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Where char is signed, a byte such as 0xE0 would be negative and b >> 4 would index
        // before the table. As unsigned it gives 'e' and '0'.
        const auto b = static_cast<std::uint8_t>(raw[i]);
        out[2 * i] = kHex[b >> 4];
        out[2 * i + 1] = kHex[b & 15];
    }
    out[32] = '\0';
}
