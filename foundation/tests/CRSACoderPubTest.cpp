/*
 * Checks the public-key side of RSA against a private key read from a test file, so that what one
 * side produces is confirmed by the opposite operation. For decryption, a test lays out a padded
 * block by hand, puts it under the private key and passes the result to the coder. The fixture
 * gives each of its tests a freshly loaded, ready coder; the key tests at the end build their own,
 * because they need coders that are not ready. Failures are matched by exact return code.
 */
#include "foundation/CRSACoderPub.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/tests/TestKeys.h"

namespace {

using testkeys::Bytes;

const testkeys::PrivateKey& ServerKey()
{
    // A function-local static, so the key file is read once, on first use, and later calls share
    // the object.
    static const testkeys::PrivateKey key("quote_private.pem");
    return key;
}

class CRSACoderPubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServerKey().LoadPublic(rsa);
        ASSERT_TRUE(rsa.IsReady());
        // The tests rely on this size: blocks are written as 128 bytes and the message limit as
        // 117. A failed ASSERT here keeps the test body from running.
        ASSERT_EQ(rsa.KeyLength(), 128);
    }

    int Decrypt(const Bytes& block, Bytes* message, size_t capacity = 128)
    {
        message->assign(capacity, 0xEE);
        // Goes in as the room available and comes back as the message length. After a failure the
        // message keeps its full capacity of 0xEE bytes, so compare it only when the result is 0.
        size_t length = capacity;
        const int rc = rsa.PublicDecrypt(block.data(), block.size(), message->data(), &length);
        if (rc == 0)
            message->resize(length);
        return rc;
    }

    // A work block of the caller's choosing, put under the private key.
    Bytes Server(const Bytes& work) { return ServerKey().PrivateOp(work); }

    CRSACoderPub rsa;
};

// A 128-byte work block: head, fill bytes, tail.
Bytes Work(const Bytes& head, uint8_t fill, const Bytes& tail = {})
{
    // Work({0x00, 0x01}, 0xFF, {0x37, 0x00, 'o', 'k'}) gives the head at 0 and 1, fill from 2 to
    // 123 and the tail from 124 to 127. Head and tail together must not exceed 128 bytes.
    Bytes out(128, fill);
    for (size_t i = 0; i < head.size(); ++i)
        out[i] = head[i];
    for (size_t i = 0; i < tail.size(); ++i)
        out[128 - tail.size() + i] = tail[i];
    return out;
}

}  // namespace

TEST_F(CRSACoderPubTest, EncryptsUpTo117BytesForTheServer)
{
    // Padding takes at least 11 bytes: 00 02, eight nonzero bytes and a 00 separator, which leaves
    // 128 - 11 = 117.
    for (size_t n : {size_t(0), size_t(1), size_t(117)}) {
        SCOPED_TRACE(n);
        Bytes message(n);
        for (size_t i = 0; i < n; ++i)
            message[i] = uint8_t(i * 7 + 1);
        Bytes block(128);
        ASSERT_EQ(rsa.PublicEncrypt(message.data(), n, block.data(), block.size()), 0);
        EXPECT_EQ(ServerKey().OpenType2(block), message);
    }
    Bytes tooLong(118, 1);
    Bytes block(128);
    EXPECT_EQ(rsa.PublicEncrypt(tooLong.data(), tooLong.size(), block.data(), block.size()), 896);
    // Here the message fits, but the output is one byte short of the key length.
    EXPECT_EQ(rsa.PublicEncrypt(tooLong.data(), 10, block.data(), 127), 896);
}

// The padding must not come from the C library's generator: with that
// generator reseeded the same way, two encryptions would be identical.
TEST_F(CRSACoderPubTest, PaddingIsFreshRandomEachTime)
{
    const Bytes message = {'u', 's', 'e', 'r'};
    Bytes first(128), second(128);
    std::srand(1);
    ASSERT_EQ(rsa.PublicEncrypt(message.data(), message.size(), first.data(), 128), 0);
    std::srand(1);
    ASSERT_EQ(rsa.PublicEncrypt(message.data(), message.size(), second.data(), 128), 0);
    EXPECT_NE(first, second);

    // The raw private operation leaves the padding in place for inspection.
    const Bytes work = ServerKey().PrivateOp(first);
    ASSERT_EQ(work[0], 0x00);
    ASSERT_EQ(work[1], 0x02);
    // With 4 message bytes the separator sits at 123, so this covers 2 to 122. A zero there would
    // end the padding early.
    for (size_t i = 2; i < 128 - message.size() - 1; ++i)
        EXPECT_NE(work[i], 0x00) << "padding byte " << i;
}

TEST_F(CRSACoderPubTest, DecryptChecksTheTypeOnePadding)
{
    Bytes tail125(125);
    for (size_t i = 0; i < tail125.size(); ++i)
        tail125[i] = uint8_t(i + 1);
    struct Case {
        const char* name;
        Bytes work;
        int rc;
        Bytes message;
    };
    // Both the type 2 and the leading-byte cases contain a zero separator, so a missing one cannot
    // explain their refusal. The lax case has 0x37 where strict type 1 padding would have 0xFF,
    // and still yields "ok".
    const Case cases[] = {
        {"empty padding keeps 125 bytes", Work({0x00, 0x01, 0x00}, 0x00, tail125), 0, tail125},
        {"lax padding bytes", Work({0x00, 0x01}, 0xFF, {0x37, 0x00, 'o', 'k'}), 0, Bytes{'o', 'k'}},
        {"type 2 refused", Work({0x00, 0x02, 0x11, 0x00}, 0x5A), 928, {}},
        {"no zero after the padding", Work({0x00, 0x01}, 0xFF), 928, {}},
        {"leading byte not zero", Work({0x01, 0x01, 0x00}, 0x5A), 928, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes message;
        EXPECT_EQ(Decrypt(Server(c.work), &message), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(message, c.message);
        }
    }

    Bytes zeroMessage(128, 0xFF);
    zeroMessage[0] = 0x00;
    zeroMessage[1] = 0x01;
    // The separator is the last byte, so the message is empty, which counts as success.
    zeroMessage[127] = 0x00;
    Bytes message;
    ASSERT_EQ(Decrypt(Server(zeroMessage), &message), 0);
    EXPECT_TRUE(message.empty());
}

TEST_F(CRSACoderPubTest, DecryptRefusesBadLengthsAndCapacity)
{
    const Bytes signedBlock = ServerKey().SignType1(Bytes(40, 0x41));
    Bytes message;
    EXPECT_EQ(Decrypt(Bytes(signedBlock.begin(), signedBlock.end() - 1), &message), 928);
    EXPECT_EQ(Decrypt(Bytes(129, 0), &message), 928);
    // A message longer than the caller's room is refused, the room untouched.
    message.assign(39, 0xEE);
    // One byte less than the 40-byte message needs; exactly 40 is accepted below.
    size_t length = message.size();
    EXPECT_EQ(rsa.PublicDecrypt(signedBlock.data(), 128, message.data(), &length), 928);
    EXPECT_EQ(length, 39u);
    EXPECT_EQ(message, Bytes(39, 0xEE));
    ASSERT_EQ(Decrypt(signedBlock, &message, 40), 0);
    EXPECT_EQ(message, Bytes(40, 0x41));
    // A block not below the modulus fails the public operation.
    EXPECT_EQ(Decrypt(Bytes(128, 0xFF), &message), 928);
}

TEST_F(CRSACoderPubTest, PublicOperationChecksLengthsAndRange)
{
    Bytes out(128);
    const Bytes one(128, 0x00);
    EXPECT_EQ(rsa.PublicOperation(one.data(), 127, out.data(), 128), 800);
    EXPECT_EQ(rsa.PublicOperation(one.data(), 128, out.data(), 129), 800);
    EXPECT_EQ(rsa.PublicOperation(Bytes(128, 0xFF).data(), 128, out.data(), 128), 800);
    Bytes two(128, 0);
    // Blocks are big-endian, so the last byte is the lowest.
    two[127] = 2;
    ASSERT_EQ(rsa.PublicOperation(two.data(), 128, out.data(), 128), 0);
    // 2^65537 mod N undone by the private key gives 2 back.
    EXPECT_EQ(Server(out), two);
}

TEST(CRSACoderPubKeyTest, CheckKeyRefusesUnusableKeys)
{
    const auto& key = ServerKey();
    const Bytes n = key.ModulusLe();
    Bytes evenN = n;
    // Key parts are little-endian: byte 0 holds the lowest bit, and evenE below is 65536.
    evenN[0] &= 0xFE;
    const Bytes e65537 = key.ExponentLe();
    const Bytes evenE = {0x00, 0x00, 0x01, 0x00};
    const Bytes oneE = {0x01, 0x00, 0x00, 0x00};
    const Bytes shortN = {0x01, 0x00, 0x00, 0x80};  // 32 bits
    const Bytes wideE(12, 0x01);                    // 89 bits

    struct Case {
        const char* name;
        Bytes n, e;
        uint8_t mode;
        int rc;
    };
    const Case cases[] = {
        {"good", n, e65537, 1, 0},
        {"mode 0", n, e65537, 0, -1},
        {"even exponent", n, evenE, 1, -1},
        {"even modulus", evenN, e65537, 1, -1},
        {"exponent 1", n, oneE, 1, -1},
        {"modulus under 128 bits", shortN, e65537, 1, -1},
        {"exponent over 64 bits", n, wideE, 1, -1},
        {"no exponent", n, {}, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRSACoderPub rsa;
        // Stays at 1024 even for the 32-bit modulus, and SetKeyPart accepts that too, so the
        // refusal has to come from CheckKey.
        rsa.SetKeyBits(1024);
        ASSERT_EQ(rsa.SetKeyPart(0, c.n.data(), c.n.size()), 0);
        if (!c.e.empty()) {
            ASSERT_EQ(rsa.SetKeyPart(1, c.e.data(), c.e.size()), 0);
        }
        EXPECT_EQ(rsa.CheckKey(c.mode), c.rc);
        EXPECT_EQ(rsa.IsReady(), c.rc == 0);
        // The mode 0 case is left out because its key is good and ValidatePublicKey takes no mode.
        if (c.mode == 1 && c.rc != 0) {
            EXPECT_EQ(rsa.ValidatePublicKey(), 864);
        }
    }
}

TEST(CRSACoderPubKeyTest, OperationsBeforeTheKeyCheckAreRefused)
{
    CRSACoderPub rsa;
    Bytes block(128), out(128);
    size_t length = out.size();
    EXPECT_EQ(rsa.PublicEncrypt(block.data(), 4, out.data(), 128), -1);
    EXPECT_EQ(rsa.PublicDecrypt(block.data(), 128, out.data(), &length), -1);
    EXPECT_EQ(rsa.SetKeyPart(8, block.data(), 4), -1);
    EXPECT_EQ(rsa.SetKeyPart(-1, block.data(), 4), -1);

    // Changing the key after the check makes it unusable until checked again.
    ServerKey().LoadPublic(rsa);
    ASSERT_TRUE(rsa.IsReady());
    // Setting the same size again is enough to drop readiness.
    rsa.SetKeyBits(1024);
    EXPECT_FALSE(rsa.IsReady());
    EXPECT_EQ(rsa.PublicEncrypt(block.data(), 4, out.data(), 128), -1);
}
