/*
 * Checks CAESCoder's counter mode against blocks that OpenSSL encrypts directly. Two yardsticks
 * are used: ReferenceCtr, which repeats whole series of calls one block at a time, and AesBlock on
 * hand-computed counters for the shorter tests. Where the data is all zero, the coder's output is
 * the key stream itself and can be compared with a cipher block as it stands. The counter lives on
 * between calls, so a series of calls must run on one coder in order, with SetKey first.
 */
#include "foundation/CAESCoder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits make one byte: "2b" gives 2 << 4 | 11, which is 0x2b. Setting bit 0x20 turns an
// upper-case letter into its lower-case form, so both spellings work. Other characters are not
// rejected, and an odd last digit is dropped.
Bytes Hex(const char* hex)
{
    Bytes out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        out.push_back(uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

// One AES block under key, computed by the library directly.
Bytes AesBlock(const Bytes& key, const Bytes& in)
{
    // The key's size alone picks the cipher; every size other than 16 or 24 bytes is taken as a
    // 256-bit key, so callers must pass 32 bytes for that.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_ecb()
        : key.size() == 24                      ? EVP_aes_192_ecb()
                                                : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    // The input is one full block, which the update call hands out at once, so no padding and no
    // final call are needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(16);
    int len = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The coder as its header describes it, one block at a time: AES of the
// counter XORed into up to 16 bytes, the counter moved between the steps of
// a call (low half first, the carry into the high half) and not after the
// last one.
class ReferenceCtr {
public:
    ReferenceCtr(const Bytes& key, const Bytes& counter) : m_key(key), m_counter(counter) { }
    void Crypt(uint8_t* data, size_t count)
    {
        // Each call starts with a fresh stream block, even when the previous call used only part
        // of its last one.
        for (size_t at = 0; at < count; at += 16) {
            const Bytes stream = AesBlock(m_key, m_counter);
            for (size_t i = at; i < count && i < at + 16; ++i)
                data[i] ^= stream[i - at];
            // Steps only when more data follows: 16 bytes make no step, 17 and 32 make one, 33
            // make two. The block a call ends on is therefore used again by the next call.
            if (at + 16 < count)
                Step();
        }
    }
    const Bytes& Counter() const { return m_counter; }

private:
    // Each half is a little-endian number, lowest byte first. A byte that does not wrap to 0 ends
    // the carry; the second loop is reached only when all eight low bytes wrapped. Sixteen bytes
    // of ff become all zero.
    void Step()
    {
        for (int i = 0; i < 8; ++i) {
            if (++m_counter[size_t(i)] != 0)
                return;
        }
        for (int i = 8; i < 16; ++i) {
            if (++m_counter[size_t(i)] != 0)
                return;
        }
    }
    Bytes m_key;
    Bytes m_counter;
};

}  // namespace

// Odd lengths, calls split anywhere, runs across the coder's internal
// batches and groups and a low half that wraps inside a call, with every key
// length and both engines: every byte and the counter after each call are
// those of the block-by-block description.
TEST(CAESCoderTest, SplitCallsGiveTheBytesOfTheBlockByBlockCoder)
{
    struct Case {
        const char* name;
        const char* counter;
        std::vector<size_t> calls;
    };
    // The counters are set just below a wrap where one is wanted. From fa ff.. the low half wraps
    // on the 6th of the 12 steps that 200 bytes make. From fe ff.. the 32-byte call makes one
    // step, the 16-byte call none, and the first step of the 48-byte call carries.
    const Case cases[] = {
        {"single bytes", "01000000000000000000000000000000", {1, 1, 1, 15, 1}},
        {"around one block", "0f000000000000000000000000000000", {15, 16, 17, 31, 32, 33}},
        {"across batches", "00000000000000000000000000000000", {1023, 1025, 2047, 2049, 4095, 4097}},
        {"64 KiB then a tail", "44332211000000000000000000000000", {65536, 3}},
        {"low half wraps in a call", "faffffffffffffff0500000000000000", {200}},
        {"low half wraps between calls", "feffffffffffffff0000000000000000", {32, 16, 48, 5000}},
        {"both halves wrap", "f0ffffffffffffffffffffffffffffff", {4100, 7}},
    };
    const Bytes keys[] = {
        Hex("2b7e151628aed2a6abf7158809cf4f3c"),
        Hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b"),
        Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
    };
    for (const auto engine : {CAESCoder::Engine::kAuto, CAESCoder::Engine::kLibrary})
    for (const Bytes& key : keys)
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << key.size() * 8 << "-bit key, engine "
                                        << static_cast<int>(engine));
        CAESCoder aes(engine);
        ASSERT_EQ(aes.SetKey(key.data(), int(key.size() * 8), Hex(c.counter).data()), 0);
        // Coder and reference live through all calls of a case, so a counter left wrong by one
        // call also spoils the bytes of the next.
        ReferenceCtr reference(key, Hex(c.counter));
        size_t call = 0;
        for (size_t length : c.calls) {
            SCOPED_TRACE(call++);
            Bytes data(length);
            for (size_t i = 0; i < length; ++i)
                data[i] = uint8_t(i * 7 + length);
            Bytes expected = data;
            reference.Crypt(expected.data(), expected.size());
            ASSERT_EQ(aes.CtrCrypt(data.data(), data.size()), length);
            EXPECT_EQ(data, expected);
            EXPECT_EQ(Bytes(aes.Counter(), aes.Counter() + 16), reference.Counter());
        }
    }
}

// With zero data the output is the cipher of the counter itself, so the
// standard's example vectors apply.
TEST(CAESCoderTest, MatchesTheStandardVectors)
{
    // This block is the vectors' plaintext, passed as the counter.
    const Bytes counter = Hex("00112233445566778899aabbccddeeff");
    struct Case {
        const char* key;
        int bits;
        int rounds;
        const char* cipher;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", 128, 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", 192, 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 256, 14,
            "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        CAESCoder aes;
        ASSERT_EQ(aes.SetKey(Hex(c.key).data(), c.bits, counter.data()), 0);
        // The round count follows from the key length as bits / 32 + 6: 10, 12 and 14.
        EXPECT_EQ(aes.Rounds(), c.rounds);
        Bytes data(16, 0);
        ASSERT_EQ(aes.CtrCrypt(data.data(), data.size()), 16u);
        EXPECT_EQ(data, Hex(c.cipher));
    }
}

TEST(CAESCoderTest, CounterMovesWithinACallOnly)
{
    const Bytes key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes c(16, 0);
    c[0] = 0x05;
    Bytes c1 = c;
    c1[0] = 0x06;
    Bytes c2 = c;
    c2[0] = 0x07;

    CAESCoder aes;
    ASSERT_EQ(aes.SetKey(key.data(), 128, c.data()), 0);
    // Twenty bytes use the whole block of c and 4 bytes of the block of c+1. The other 12 bytes of
    // that block are not kept for later.
    Bytes first(20, 0);
    ASSERT_EQ(aes.CtrCrypt(first.data(), first.size()), 20u);
    Bytes expected = AesBlock(key, c);
    const Bytes k1 = AesBlock(key, c1);
    expected.insert(expected.end(), k1.begin(), k1.begin() + 4);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(Bytes(aes.Counter(), aes.Counter() + 16), c1);

    // The second call starts again at c+1, the value the first call ended on.
    Bytes second(20, 0);
    ASSERT_EQ(aes.CtrCrypt(second.data(), second.size()), 20u);
    expected = k1;
    const Bytes k2 = AesBlock(key, c2);
    expected.insert(expected.end(), k2.begin(), k2.begin() + 4);
    EXPECT_EQ(second, expected);

    // Exactly one block never moves the counter; no data changes nothing.
    Bytes one(16, 0);
    aes.CtrCrypt(one.data(), 16);
    aes.CtrCrypt(nullptr, 0);
    EXPECT_EQ(Bytes(aes.Counter(), aes.Counter() + 16), c2);
}

TEST(CAESCoderTest, CounterCarriesFromTheLowHalfIntoTheHighHalf)
{
    const Bytes key(16, 0x42);
    struct Case {
        const char* name;
        const char* start;
        const char* next;
    };
    const Case cases[] = {
        {"low byte carry", "ff000000000000000000000000000000", "00010000000000000000000000000000"},
        {"low half wraps", "ffffffffffffffff0700000000000000", "00000000000000000800000000000000"},
        {"both halves wrap", "ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAESCoder aes;
        ASSERT_EQ(aes.SetKey(key.data(), 128, Hex(c.start).data()), 0);
        // Two blocks are needed to force one step; the second half of the output then shows the
        // counter after the carry.
        Bytes data(32, 0);
        aes.CtrCrypt(data.data(), data.size());
        EXPECT_EQ(Bytes(data.begin() + 16, data.end()), AesBlock(key, Hex(c.next)));
    }
}

TEST(CAESCoderTest, CodingTwiceRestoresTheData)
{
    const Bytes key = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const Bytes counter(16, 0x99);
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31);
    const Bytes plain = data;
    // Two coders, because a call moves the counter: the sender, used again, would start from a
    // later value and not undo its own output. The 5000 bytes are 312 blocks and a half one.
    CAESCoder sender, receiver;
    sender.SetKey(key.data(), 256, counter.data());
    receiver.SetKey(key.data(), 256, counter.data());
    ASSERT_EQ(sender.CtrCrypt(data.data(), data.size()), data.size());
    // A coder that changed nothing would also pass the comparison at the end.
    EXPECT_NE(data, plain);
    ASSERT_EQ(receiver.CtrCrypt(data.data(), data.size()), data.size());
    EXPECT_EQ(data, plain);
}

TEST(CAESCoderTest, BadKeyLengthLeavesNoKey)
{
    const Bytes key(32, 1);
    const Bytes counter(16, 0);
    CAESCoder aes;
    Bytes data(8, 0x11);
    EXPECT_EQ(aes.CtrCrypt(data.data(), data.size()), 0u);
    // A valid key comes first, so that the first refused length shows the old key is dropped and
    // not kept in use. The lengths include 160, a multiple of 32 between two valid ones.
    ASSERT_EQ(aes.SetKey(key.data(), 128, counter.data()), 0);
    for (int bits : {0, 64, 100, 160, 512}) {
        SCOPED_TRACE(bits);
        EXPECT_EQ(aes.SetKey(key.data(), bits, counter.data()), 1);
        EXPECT_FALSE(aes.IsReady());
        EXPECT_EQ(aes.Rounds(), 0);
        EXPECT_EQ(aes.CtrCrypt(data.data(), data.size()), 0u);
        EXPECT_EQ(data, Bytes(8, 0x11));
    }
}
