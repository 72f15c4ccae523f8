/*
 * Plays the server against the client's packet coder. A frame is a 16-byte header and a body; the
 * header holds the body length at bytes 8 to 11 and, at 12 and 13, a word with the codec in its
 * low 4 bits and the plain body's byte sum above them. Codec 0 is plain, 1 XOR, 2 AES in counter
 * mode, 3 RSA, and 4 to 6 start with a signed key block. Tests that need XOR or AES first pass
 * keys to the client in such a frame, then compare bodies, header fields and return codes with the
 * server's own ciphers.
 */
#include "foundation/CDataPackCoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "foundation/CBuffer.h"
#include "foundation/QuoteKey.h"
#include "foundation/tests/TestKeys.h"

namespace {

using testkeys::Bytes;

// The key file is loaded on first use and the one object then serves all tests.
const testkeys::PrivateKey& ServerKey()
{
    static const testkeys::PrivateKey key("quote_private.pem");
    return key;
}

// The tests play the server with the private half in tools/keys; a build
// that compiled in another key cannot run them.
bool BuiltInKeyIsTheTestKey()
{
    CRSACoderPub rsa;
    if (LoadQuotePublicKey(rsa) != 0)
        return false;
    // Only the matching public key opens this block to its 3 bytes again, so the round trip tells
    // whether the two halves belong together.
    const Bytes signedBlock = ServerKey().SignType1({1, 2, 3});
    uint8_t out[128];
    size_t length = sizeof out;
    return rsa.PublicDecrypt(signedBlock.data(), signedBlock.size(), out, &length) == 0 && length == 3;
}

// Only the low 12 bits of the sum fit: bytes that add up to 0x1234 give 0x2342 with codec 2.
uint16_t Word(const Bytes& plain, unsigned codec)
{
    unsigned sum = 0;
    for (uint8_t b : plain)
        sum += b;
    return uint16_t((sum & 0xFFF) << 4 | codec);
}

// Numbers are stored low byte first: a length of 128 becomes 80 00 00 00 at bytes 8 to 11. The
// result is 16 bytes long.
Bytes Header(uint32_t length, uint16_t word)
{
    Bytes h = {0x88, 0x99, 0x37, 0x52, 0x01, 0x00, 0x00, 0x00};
    for (int i = 0; i < 4; ++i)
        h.push_back(uint8_t(length >> (8 * i)));
    h.push_back(uint8_t(word));
    h.push_back(uint8_t(word >> 8));
    h.push_back(0);
    h.push_back(0);
    return h;
}

// The top byte is widened first, because shifting 0x80 or more by 24 does not fit an int.
uint32_t HeaderLength(const Bytes& h) { return h[8] | h[9] << 8 | h[10] << 16 | uint32_t(h[11]) << 24; }
uint16_t HeaderWord(const Bytes& h) { return uint16_t(h[12] | h[13] << 8); }

Bytes Content(const CBuffer& b) { return b.Used() ? Bytes(b.GetBuffer(0), b.GetBuffer(0) + b.Used()) : Bytes{}; }

// A frame as the client receives it: header and body.
struct Frame {
    Bytes header;
    Bytes body;
};

// Decode works in place on a copy of the body, so frame.body stays coded. The header is the
// frame's own and Decode may rewrite its length, which is why the frame is not const.
int DecodeFrame(CDataPackCoder& coder, Frame& frame, Bytes* plain)
{
    CBuffer body;
    body.Write(frame.body.data(), int(frame.body.size()));
    const int rc = coder.Decode(frame.header.data(), body);
    *plain = Content(body);
    return rc;
}

// Encodes header + body as the client sends it; returns the packet.
int EncodePacket(CDataPackCoder& coder, uint8_t codec, const Bytes& body, Bytes* packet)
{
    CBuffer buffer;
    // The word starts as 0; Encode has to fill in the sum and the codec, and the length where
    // coding changes it.
    const Bytes header = Header(uint32_t(body.size()), 0);
    buffer.Write(header.data(), int(header.size()));
    buffer.Write(body.data(), int(body.size()));
    const int rc = coder.Encode(codec, buffer);
    *packet = Content(buffer);
    return rc;
}

struct Keys {
    Bytes aes = Bytes(16, 0);
    Bytes counter = Bytes(16, 0);
    Bytes xorKey = {0x5A, 0xA5, 0x3C};
};

// Key bits in two bytes, AES key, counter, one byte for the XOR key's length, XOR key: 2 + 16 + 16
// + 1 + 3 = 38 bytes with the test keys. Nothing is checked, so tests can also build blocks whose
// parts do not fit together.
Bytes KeyBlock(unsigned bits, const Bytes& aesKey, const Bytes& counter, const Bytes& xorKey)
{
    Bytes block = {uint8_t(bits), uint8_t(bits >> 8)};
    block.insert(block.end(), aesKey.begin(), aesKey.end());
    block.insert(block.end(), counter.begin(), counter.end());
    block.push_back(uint8_t(xorKey.size()));
    block.insert(block.end(), xorKey.begin(), xorKey.end());
    return block;
}

// A key-exchange frame: u8 n, the signed key block, then rest (already coded
// by the caller) whose plain sum goes into the header word.
Frame KeyExchange(unsigned codec, const Bytes& keyBlock, const Bytes& codedRest = {}, const Bytes& plainRest = {})
{
    const Bytes rsaBlock = ServerKey().SignType1(keyBlock);
    Frame f;
    // The length takes a single byte, which is enough for the 128-byte block of the test key.
    f.body.push_back(uint8_t(rsaBlock.size()));
    f.body.insert(f.body.end(), rsaBlock.begin(), rsaBlock.end());
    f.body.insert(f.body.end(), codedRest.begin(), codedRest.end());
    // The sum covers the plain rest and not the key block, so a bare exchange with codec 4 has the
    // word 0x0004.
    f.header = Header(uint32_t(f.body.size()), Word(plainRest, codec));
    return f;
}

Keys TestKeys()
{
    Keys k;
    for (int i = 0; i < 16; ++i) {
        k.aes[size_t(i)] = uint8_t(0x10 + i);
        // The counter starts two steps short of a carry: 0xFE + 2 puts 1 into byte 1, which shows
        // that byte 0 is the lowest.
        k.counter[size_t(i)] = uint8_t(i == 0 ? 0xFE : 0);
    }
    return k;
}

class CDataPackCoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test goes on without its
        // keys.
        if (!BuiltInKeyIsTheTestKey())
            GTEST_SKIP() << "the built-in quote key is not tools/keys/quote_public.pem";
        keys = TestKeys();
        serverAes.SetKey(keys.aes.data(), 128, keys.counter.data());
        serverXor.SetKey(keys.xorKey.data(), int(keys.xorKey.size()));
    }

    // Gives the client the test keys through a bare key exchange.
    void ExchangeKeys(CDataPackCoder& coder)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        Frame f = KeyExchange(4, KeyBlock(128, keys.aes, keys.counter, keys.xorKey));
        Bytes rest;
        ASSERT_EQ(DecodeFrame(coder, f, &rest), 0);
        ASSERT_TRUE(rest.empty());
        ASSERT_EQ(HeaderLength(f.header), 0u);
    }

    Keys keys;
    CAESCoder serverAes;  // the server's own copy of the link's keys
    CXorCoder serverXor;
    CDataPackCoder client;
};

Bytes Sample(size_t n)
{
    // The step 13 is odd, so 256 bytes in a row all differ and a shifted or swapped byte shows.
    // Sample(3) is 7, 20, 33.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 13 + 7);
    return b;
}

}  // namespace

TEST_F(CDataPackCoderTest, HeaderWordHoldsTheLowTwelveBitsOfTheSum)
{
    // 0x1234 = 0x48 * 64 + 0x34: a body of 65 bytes with that sum.
    Bytes body(64, 0x48);
    body.push_back(0x34);
    ASSERT_EQ(CDataPackCoder::GetCheckSum(body.data(), body.size()), 0x1234);

    struct Case {
        uint8_t codec;
        uint16_t word;
    };
    // Encode sends these codecs as plain bodies: the word's codec bits are 0 even for 4, 7 and 15.
    for (const Case c : {Case{0, 0x2340}, Case{4, 0x2340}, Case{7, 0x2340}, Case{15, 0x2340}}) {
        SCOPED_TRACE(int(c.codec));
        Bytes packet;
        ASSERT_EQ(EncodePacket(client, c.codec, body, &packet), 0);
        EXPECT_EQ(HeaderWord(packet), c.word);
        EXPECT_EQ(Bytes(packet.begin() + 16, packet.end()), body);
    }

    // Only the low 12 bits count: a sum of 0x0234 passes the same word.
    Bytes other(4, 0x8D);
    ASSERT_EQ(CDataPackCoder::GetCheckSum(other.data(), other.size()), 0x234);
    Frame f{Header(4, 0x2340), other};
    Bytes plain;
    EXPECT_EQ(DecodeFrame(client, f, &plain), 0);
    EXPECT_EQ(plain, other);
}

TEST_F(CDataPackCoderTest, EveryCodecRoundTripsWithTheServer)
{
    ExchangeKeys(client);
    // Covers the empty body, both sides of the 16-byte AES block, and sizes below and above the
    // RSA limit.
    for (size_t n : {size_t(0), size_t(1), size_t(16), size_t(17), size_t(100), size_t(1000)}) {
        SCOPED_TRACE(n);
        const Bytes plain = Sample(n);
        Bytes packet;

        // Client to server.
        ASSERT_EQ(EncodePacket(client, 1, plain, &packet), 0);
        Bytes body(packet.begin() + 16, packet.end());
        EXPECT_EQ(HeaderWord(packet), Word(plain, 1));
        serverXor.Crypt(body.data(), body.size());
        EXPECT_EQ(body, plain);

        ASSERT_EQ(EncodePacket(client, 2, plain, &packet), 0);
        body.assign(packet.begin() + 16, packet.end());
        EXPECT_EQ(HeaderWord(packet), Word(plain, 2));
        // The server's coder has to process the same AES bodies in the same order as the client,
        // in both directions, since each may move the counter. Leaving one out would make the
        // later ones unreadable.
        serverAes.CtrCrypt(body.data(), body.size());
        EXPECT_EQ(body, plain);

        // Server to client.
        Bytes coded = plain;
        serverXor.Crypt(coded.data(), coded.size());
        Frame f{Header(uint32_t(n), Word(plain, 1)), coded};
        Bytes got;
        ASSERT_EQ(DecodeFrame(client, f, &got), 0);
        EXPECT_EQ(got, plain);

        coded = plain;
        serverAes.CtrCrypt(coded.data(), coded.size());
        f = Frame{Header(uint32_t(n), Word(plain, 2)), coded};
        ASSERT_EQ(DecodeFrame(client, f, &got), 0);
        EXPECT_EQ(got, plain);

        // A 128-byte RSA block gives up 11 bytes to PKCS #1 v1.5 padding, which leaves 117.
        if (n <= 117) {
            ASSERT_EQ(EncodePacket(client, 3, plain, &packet), 0);
            EXPECT_EQ(HeaderLength(packet), 128u);
            EXPECT_EQ(HeaderWord(packet), Word(plain, 3));
            EXPECT_EQ(ServerKey().OpenType2(Bytes(packet.begin() + 16, packet.end())), plain);

            f = Frame{Header(128, Word(plain, 3)), ServerKey().SignType1(plain)};
            ASSERT_EQ(DecodeFrame(client, f, &got), 0);
            EXPECT_EQ(got, plain);
            // Decode has replaced the coded length of 128 with the plain one.
            EXPECT_EQ(HeaderLength(f.header), n);
        }
    }
}

TEST_F(CDataPackCoderTest, RsaBodyLimitIs117Bytes)
{
    Bytes packet;
    ASSERT_EQ(EncodePacket(client, 3, Sample(117), &packet), 0);
    EXPECT_EQ(packet.size(), 144u);
    EXPECT_EQ(HeaderLength(packet), 128u);
    const Bytes body118 = Sample(118);
    // One byte over the limit is refused, and the body stays in the buffer uncoded.
    ASSERT_EQ(EncodePacket(client, 3, body118, &packet), -2);
    EXPECT_EQ(Bytes(packet.begin() + 16, packet.end()), body118);

    CBuffer shortPacket;
    // One byte short of a whole header.
    shortPacket.Write("123456789012345", 15);
    EXPECT_EQ(client.Encode(0, shortPacket), -1);
}

TEST_F(CDataPackCoderTest, KeyExchangeCarriesTheRestOfTheBody)
{
    const Bytes plain = Sample(50);
    for (unsigned codec : {4u, 5u, 6u}) {
        SCOPED_TRACE(codec);
        CDataPackCoder coder;
        // Each round has a new client coder that starts from the exchanged counter, so it needs a
        // new server coder too; serverAes would not stand at the start.
        CAESCoder aes;
        aes.SetKey(keys.aes.data(), 128, keys.counter.data());
        Bytes coded = plain;
        if (codec == 5)
            serverXor.Crypt(coded.data(), coded.size());
        if (codec == 6)
            aes.CtrCrypt(coded.data(), coded.size());
        Frame f = KeyExchange(codec, KeyBlock(128, keys.aes, keys.counter, keys.xorKey), coded, plain);
        Bytes got;
        ASSERT_EQ(DecodeFrame(coder, f, &got), 0);
        EXPECT_EQ(got, plain);
        // The key block is taken off the body, and the length now counts the 50 bytes of the rest.
        EXPECT_EQ(HeaderLength(f.header), plain.size());

        // The keys are in force for the bodies that follow.
        Bytes next = plain;
        // XOR starts at the key's first byte for each body: serverXor, already used in earlier
        // rounds, still matches a coder that has just received its keys.
        serverXor.Crypt(next.data(), next.size());
        Frame g{Header(uint32_t(next.size()), Word(plain, 1)), next};
        ASSERT_EQ(DecodeFrame(coder, g, &got), 0);
        EXPECT_EQ(got, plain);
    }
}

TEST_F(CDataPackCoderTest, KeyExchangeFailures)
{
    const Bytes key16 = keys.aes;
    const Bytes ctr = keys.counter;
    const Bytes x = keys.xorKey;
    Bytes tooShort = KeyBlock(128, key16, ctr, x);
    // One byte less than the fixed parts need: 2 for the key bits, 16 for the counter and 1 for
    // the XOR length make 19.
    tooShort.resize(18);
    Bytes longer = KeyBlock(128, key16, ctr, x);
    // The fields add up to 38 bytes, and the block is now 39.
    longer.push_back(0);

    struct Case {
        const char* name;
        Frame frame;
        int rc;
    };
    // In the second case 0x80 announces 128 bytes but 2 follow. In the third the 128 bytes are
    // there without a valid signature. 64 bits agree with their 8 key bytes but are no AES key
    // size, hence a code of its own. The last rest adds up to 6 where the word states 7.
    std::vector<Case> cases = {
        {"empty body", Frame{Header(0, 0x0004), {}}, -2},
        {"block runs past the body", Frame{Header(3, 0x0004), {0x80, 0x01, 0x02}}, -3},
        {"block not signed", Frame{Header(129, 0x0004), Bytes(129, 0x80)}, -10},
        {"100 key bits", KeyExchange(4, KeyBlock(100, Bytes(12, 1), ctr, x)), -4},
        {"block under 19 bytes", KeyExchange(4, tooShort), -4},
        {"no xor key", KeyExchange(4, KeyBlock(128, key16, ctr, {})), -4},
        {"length off by one", KeyExchange(4, longer), -4},
        {"64 key bits", KeyExchange(4, KeyBlock(64, Bytes(8, 1), ctr, x)), -5},
        {"rest sum wrong", KeyExchange(4, KeyBlock(128, key16, ctr, x), {1, 2, 3}, {1, 2, 4}), -7},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new coder for each case, so no keys are left over from the one before.
        CDataPackCoder coder;
        Bytes got;
        EXPECT_EQ(DecodeFrame(coder, c.frame, &got), c.rc);
    }
}

// A damaged codec number above 6 must not install the keys it carries.
TEST_F(CDataPackCoderTest, CodecAboveSixIsRefusedBeforeTheKeys)
{
    ExchangeKeys(client);
    uint8_t before[16];
    client.GetAesCounter(before);

    const Bytes otherKey(16, 0x77);
    const Bytes otherCounter(16, 0x33);
    Frame f = KeyExchange(4, KeyBlock(128, otherKey, otherCounter, {0x01}));
    // The upper half of byte 12 belongs to the sum and is kept; only the codec changes, from 4 to
    // 7.
    f.header[12] = uint8_t((f.header[12] & 0xF0) | 7);
    Bytes got;
    EXPECT_EQ(DecodeFrame(client, f, &got), -6);

    uint8_t after[16];
    client.GetAesCounter(after);
    EXPECT_EQ(0, std::memcmp(before, after, 16));
    // The unchanged counter says nothing about the XOR key, so a body coded with the old one is
    // decoded as well.
    const Bytes plain = Sample(10);
    Bytes coded = plain;
    serverXor.Crypt(coded.data(), coded.size());
    Frame g{Header(10, Word(plain, 1)), coded};
    ASSERT_EQ(DecodeFrame(client, g, &got), 0);
    EXPECT_EQ(got, plain);
}

TEST_F(CDataPackCoderTest, DecodeFailures)
{
    const Bytes plain = Sample(20);
    struct Case {
        const char* name;
        Frame frame;
        int rc;
    };
    // Adding or flipping 0x10 changes the lowest bit of the sum and leaves the codec alone. The
    // cases without a key rely on the new coder made for each of them.
    std::vector<Case> cases = {
        {"length differs", Frame{Header(21, Word(plain, 0)), plain}, -1},
        {"sum wrong", Frame{Header(20, uint16_t(Word(plain, 0) + 0x10)), plain}, -10},
        {"xor without key", Frame{Header(20, Word(plain, 1)), plain}, -10},
        {"aes without key", Frame{Header(20, Word(plain, 2)), plain}, -10},
        {"rsa block not signed", Frame{Header(128, Word(plain, 3)), Bytes(128, 0x01)}, -10},
        {"rsa block short", Frame{Header(20, Word(plain, 3)), plain}, -10},
        {"rsa sum wrong", Frame{Header(128, uint16_t(Word(plain, 3) ^ 0x10)), ServerKey().SignType1(plain)}, -10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDataPackCoder coder;
        Bytes got;
        EXPECT_EQ(DecodeFrame(coder, c.frame, &got), c.rc);
    }
}

// Sending and receiving share one counter: each AES body of k blocks moves
// it by k - 1, in whichever direction.
TEST_F(CDataPackCoderTest, AesCounterIsSharedByBothDirections)
{
    ExchangeKeys(client);
    Bytes counter(16);
    client.GetAesCounter(counter.data());
    EXPECT_EQ(counter, keys.counter);

    Bytes packet;
    // 20 bytes take two blocks, so the counter goes from 0xFE to 0xFF.
    ASSERT_EQ(EncodePacket(client, 2, Sample(20), &packet), 0);
    client.GetAesCounter(counter.data());
    EXPECT_EQ(counter[0], 0xFF);

    Bytes coded = Sample(40);
    Bytes serverCounterCopy = keys.counter;
    // The server's counter is set by hand to where the client's send left it. The 40 bytes coming
    // back take three blocks and move it by 2.
    serverCounterCopy[0] = 0xFF;
    CAESCoder server;
    server.SetKey(keys.aes.data(), 128, serverCounterCopy.data());
    server.CtrCrypt(coded.data(), coded.size());
    Frame f{Header(40, Word(Sample(40), 2)), coded};
    Bytes got;
    ASSERT_EQ(DecodeFrame(client, f, &got), 0);
    EXPECT_EQ(got, Sample(40));
    client.GetAesCounter(counter.data());
    EXPECT_EQ(counter[0], 0x01);  // 0xFF + 2, carried into byte 1
    EXPECT_EQ(counter[1], 0x01);
}

// The sending thread and the link worker use one coder at the same time.
TEST_F(CDataPackCoderTest, SendAndReceiveThreadsShareTheCounterSafely)
{
    ExchangeKeys(client);
    constexpr int kRounds = 200;
    std::thread sender([&] {
        for (int i = 0; i < kRounds; ++i) {
            Bytes packet;
            EncodePacket(client, 2, Sample(20), &packet);  // two blocks: +1
        }
    });
    std::thread receiver([&] {
        for (int i = 0; i < kRounds; ++i) {
            // The word states a sum of 0, which the decoded bytes will hardly have, so the result
            // is ignored: the counter moves whether or not the sum fits.
            Frame f{Header(40, 0x0002), Sample(40)};  // three blocks: +2
            Bytes got;
            DecodeFrame(client, f, &got);
        }
    });
    sender.join();
    receiver.join();
    Bytes counter(16);
    client.GetAesCounter(counter.data());
    // 200 rounds of 1 + 2 steps make 600. From 0xFE that is 854, or 0x356, so byte 0 ends as 0x56
    // and byte 1 as 0x03; a step lost between the threads would leave them lower.
    const unsigned moved = 3 * kRounds;
    const unsigned start = keys.counter[0];
    EXPECT_EQ(counter[0], uint8_t(start + moved));
    EXPECT_EQ(counter[1], uint8_t((start + moved) >> 8));
}

// Damaged frames from the network: every one is refused or decoded to a
// body whose length the header states, with no access outside the buffers.
TEST_F(CDataPackCoderTest, DamagedFramesAreRefusedOrDecodedWithinTheirLength)
{
    const Bytes plain = Sample(60);
    std::vector<Frame> frames;
    frames.push_back(Frame{Header(60, Word(plain, 0)), plain});
    Bytes coded = plain;
    serverXor.Crypt(coded.data(), coded.size());
    frames.push_back(Frame{Header(60, Word(plain, 1)), coded});
    coded = plain;
    // The AES frame is coded from the exchanged counter, so it decodes properly only while the
    // coder's counter stands there.
    CAESCoder aes;
    aes.SetKey(keys.aes.data(), 128, keys.counter.data());
    aes.CtrCrypt(coded.data(), coded.size());
    frames.push_back(Frame{Header(60, Word(plain, 2)), coded});
    frames.push_back(Frame{Header(128, Word(plain, 3)), ServerKey().SignType1(plain)});
    // Key exchanges are part of the mix because one coder serves the whole run: it starts without
    // keys, and XOR and AES bodies can pass only after an exchange has succeeded.
    frames.push_back(KeyExchange(4, KeyBlock(128, keys.aes, keys.counter, keys.xorKey)));
    coded = plain;
    serverXor.Crypt(coded.data(), coded.size());
    frames.push_back(KeyExchange(5, KeyBlock(128, keys.aes, keys.counter, keys.xorKey), coded, plain));

    std::mt19937 rng(77031);
    CDataPackCoder coder;
    int accepted = 0;
    int refused = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        Frame f = frames[rng() % frames.size()];
        const int edits = 1 + int(rng() % 3);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 6) {
            case 0:
                if (!f.body.empty())
                    f.body[rng() % f.body.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                // Cuts to any length from nothing up to the whole body.
                f.body.resize(rng() % (f.body.size() + 1));
                break;
            case 2:
                for (int k = int(rng() % 20); k > 0; --k)
                    f.body.push_back(uint8_t(rng()));
                break;
            case 3:
                f.header[12] = uint8_t(rng());
                f.header[13] = uint8_t(rng());
                break;
            case 4:
                // In a key-exchange frame the first byte is the length of the signed block, so
                // this sends the block's end to other places.
                if (!f.body.empty())
                    f.body[0] = uint8_t(rng());
                break;
            case 5:
                f.header[8 + rng() % 4] = uint8_t(rng());
                break;
            }
        }
        // Four times in five the length is made to fit the damaged body again. Otherwise frames
        // that grew or shrank would mostly stop at the length check and not reach the codecs.
        if (rng() % 5 != 0) {
            for (int i = 0; i < 4; ++i)
                f.header[size_t(8 + i)] = uint8_t(f.body.size() >> (8 * i));
        }
        Bytes got;
        const int rc = DecodeFrame(coder, f, &got);
        if (rc == 0) {
            // Holds for coded bodies too, because a successful Decode leaves the plain length in
            // the header.
            ASSERT_EQ(HeaderLength(f.header), got.size());
            ++accepted;
        } else {
            ASSERT_TRUE(rc == -1 || rc == -2 || rc == -3 || rc == -4 || rc == -5 || rc == -6 || rc == -7 || rc == -10)
                << rc;
            ++refused;
        }
    }
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}
