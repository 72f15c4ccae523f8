// Frames as the quote server sends them: plain, and key exchanges of each
// kind (signed with the test key in tools/keys) followed by frames coded
// with the keys they carry.

#include <string>
#include <vector>

#include "Seeds.h"
#include "foundation/CAESCoder.h"
#include "foundation/CXorCoder.h"
#include "foundation/tests/TestKeys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the low 12 bits of the byte sum above a 4-bit codec: bytes 0x10 and 0x20 with codec 5 give
// 0x0305. The sum is taken over the plain bytes, so callers pass the data as it was before coding.
// The codec must be below 16 or it would run into the sum.
uint16_t Word(const Bytes& plain, unsigned codec)
{
    unsigned sum = 0;
    for (uint8_t b : plain)
        sum += b;
    return uint16_t((sum & 0xFFF) << 4 | codec);
}

// One frame of the harness's input: header, u16 n, body.
void AppendFrame(Bytes& out, const Bytes& body, uint16_t word)
{
    const Bytes head = {0x88, 0x99, 0x37, 0x52, 0x01, 0x00, 0x00, 0x00};
    out.insert(out.end(), head.begin(), head.end());
    // The size goes in twice, low byte first: four bytes in the header and two in front of the
    // body. A 40-byte body gives 28 00 00 00 and later 28 00. The second form holds at most 65535.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(body.size() >> (8 * i)));
    out.push_back(uint8_t(word));
    out.push_back(uint8_t(word >> 8));
    out.push_back(0);
    out.push_back(0);
    out.push_back(uint8_t(body.size()));
    out.push_back(uint8_t(body.size() >> 8));
    out.insert(out.end(), body.begin(), body.end());
}

// Equal arguments give equal bytes, so the body and its Word can come from separate calls.
// Sample(50, 9) starts 9, 16, 23 and wraps at 256.
Bytes Sample(size_t n, uint8_t salt)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + salt);
    return b;
}

}  // namespace

void MakeSeeds(SeedWriter& out)
{
    const testkeys::PrivateKey server("quote_private.pem");
    Bytes aesKey(16), counter(16, 0);
    for (int i = 0; i < 16; ++i)
        aesKey[size_t(i)] = uint8_t(0x10 + i);
    counter[0] = 0xFE;
    const Bytes xorKey = {0x5A, 0xA5, 0x3C};
    // The block is 38 bytes: 2 leading, 16 of key, 16 of counter, one length byte and 3 of xor
    // key. These are the same values the coders below are set with, so the later frames match the
    // keys sent.
    Bytes keyBlock = {128, 0};
    keyBlock.insert(keyBlock.end(), aesKey.begin(), aesKey.end());
    keyBlock.insert(keyBlock.end(), counter.begin(), counter.end());
    keyBlock.push_back(uint8_t(xorKey.size()));
    keyBlock.insert(keyBlock.end(), xorKey.begin(), xorKey.end());
    const Bytes rsaBlock = server.SignType1(keyBlock);

    Bytes plainOnly;
    AppendFrame(plainOnly, Sample(40, 1), Word(Sample(40, 1), 0));
    AppendFrame(plainOnly, {}, Word({}, 0));
    out.Add("plain", plainOnly);

    for (unsigned codec : {4u, 5u, 6u}) {
        CAESCoder aes;
        aes.SetKey(aesKey.data(), 128, counter.data());
        CXorCoder xorCoder;
        xorCoder.SetKey(xorKey.data(), int(xorKey.size()));
        const Bytes rest = Sample(30, uint8_t(codec));
        Bytes coded = rest;
        if (codec == 5)
            xorCoder.Crypt(coded.data(), coded.size());
        if (codec == 6)
            aes.CtrCrypt(coded.data(), coded.size());
        // One byte holds the signature's length, so it must stay below 256 bytes.
        Bytes body = {uint8_t(rsaBlock.size())};
        body.insert(body.end(), rsaBlock.begin(), rsaBlock.end());
        body.insert(body.end(), coded.begin(), coded.end());
        Bytes input;
        // The sum covers only the plain rest, not the signed block in front of it. With codec 4
        // the rest is also sent uncoded.
        AppendFrame(input, body, Word(rest, codec));

        // Frames that follow, coded with the keys just received.
        const Bytes next = Sample(50, 9);
        Bytes x = next;
        // A fresh coder, so the result does not depend on whether codec 5 has already run
        // xorCoder.
        CXorCoder xorAgain;
        xorAgain.SetKey(xorKey.data(), int(xorKey.size()));
        xorAgain.Crypt(x.data(), x.size());
        AppendFrame(input, x, Word(next, 1));
        Bytes a = next;
        // The same aes object is used on: for codec 6 it has already coded the 30 bytes of rest,
        // for 4 and 5 this is its first use.
        aes.CtrCrypt(a.data(), a.size());
        AppendFrame(input, a, Word(next, 2));
        out.Add("key-exchange-" + std::to_string(codec), input);
    }
}
