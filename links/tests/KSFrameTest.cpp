// Data-centre frames byte for byte: the big-endian header, the plain and the
// enveloped request, the assembly verdicts and the checks on packed replies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CRSACoderPub.h"
#include "foundation/QuoteKey.h"
#include "links/KSFrame.h"
#include "tools/encoders/KSPack.h"
#include "tools/quoteserver/ServerKey.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first argument is taken by value, so the caller's bytes stay as they were and one shared
// header such as h20 can be extended again for the next case.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Overwrites four bytes in place, highest first, and never grows the vector: b must already hold
// at + 4 bytes, as operator[] does not check. With v = 5120001 (0x004E2001) the bytes become 00 4E
// 20 01.
void Put32(Bytes& b, std::size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
}

TEST(KSFrame, HeaderIsBigEndian)
{
    // The fields are total, sequence number, version and type. The first two take four bytes each
    // and the last two take two, so 101 is written as 00 65 and 3001 as 0B B9, twelve bytes in
    // all.
    const KSHeader h{0x01020304, 0xA0B0C0D0, 101, 3001};
    uint8_t out[12];
    EXPECT_EQ(WriteKSHeader(out, h), 12);
    const Bytes expected{0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0, 0x00, 0x65, 0x0B, 0xB9};
    EXPECT_EQ(Bytes(out, out + 12), expected);
    KSHeader back;
    EXPECT_EQ(ReadKSHeader(back, out, 12), 12);
    EXPECT_EQ(back, h);
    // Four different values, so that even a partly filled header would show. With eleven bytes the
    // read must return -1 before it stores a single field.
    KSHeader untouched{1, 2, 3, 4};
    EXPECT_EQ(ReadKSHeader(untouched, out, 11), -1);
    EXPECT_EQ(untouched, (KSHeader{1, 2, 3, 4}));
}

TEST(KSFrame, SequenceNumbersRiseAndHeadersStartAt101)
{
    KSHeader a, b;
    InitKSHeader(a);
    InitKSHeader(b);
    // Only the difference is checked. The two headers share nothing, so the number comes from
    // state outside them, and its value at this point is not fixed by the test.
    EXPECT_EQ(b.seq, a.seq + 1);
    EXPECT_EQ(a.version, 101);
    EXPECT_EQ(a.total, 0u);
    EXPECT_EQ(a.type, 0);
}

TEST(KSFrame, PlainFrameOf16400)
{
    // Total and type are passed as 0 and come out as 0x12 and 0x4010: the append call works out
    // the total itself, 12 + 6 = 18, and takes the type from its own argument. Only the sequence
    // number and the version are used from h.
    const KSHeader h{0, 7, 101, 0};
    const Bytes body{0x00, 0x00, 0x00, 0x03, 0x00, 0x00};  // edition 3, u16 0
    Bytes out;
    EXPECT_EQ(AppendKSPlainFrame(out, h, 16400, body.data(), body.size()), 18u);
    const Bytes expected{
        0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x07, 0x00, 0x65, 0x40, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00};
    EXPECT_EQ(out, expected);
}

class KSEnvelopeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to encrypt with a
    // key that was not loaded.
    void SetUp() override { ASSERT_EQ(LoadQuotePublicKey(m_Rsa), 0); }
    CRSACoderPub m_Rsa;
};

TEST_F(KSEnvelopeTest, LayoutAndBodyOpenWithThePrivateHalf)
{
    const KSHeader h{0, 0x00000105, 101, 0};
    // 117 bytes is the most that one block takes: PKCS #1 type 2 padding needs at least 11 bytes,
    // and 117 + 11 = 128, the block size of a 1024-bit key. The frame is then 12 + 2 + 12 + 128 =
    // 154 bytes, and the inner total counts the plain request, 12 + 117 = 129.
    Bytes body(117);
    // Because 7 is odd, the 117 values all differ, so a shifted or swapped byte in the opened body
    // cannot go unnoticed.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i * 7 + 1);
    Bytes out{0xEE};  // appended after what is there
    ASSERT_EQ(AppendKSEnvelope(out, h, 3001, body.data(), body.size(), m_Rsa), 154u);
    ASSERT_EQ(out.size(), 155u);
    // Skips the 0xEE that was there before and takes the 26 readable bytes. Those after them are
    // left out because type 2 padding is random: the block differs from run to run and can only be
    // checked by decrypting it.
    const Bytes head(out.begin() + 1, out.begin() + 27);
    // outer {154, 0, 100, 72}, 00 02, inner {129, 0x105, 101, 3001}
    const Bytes expected{0x00, 0x00, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x48, 0x00, 0x02, 0x00, 0x00,
        0x00, 0x81, 0x00, 0x00, 0x01, 0x05, 0x00, 0x65, 0x0B, 0xB9};
    EXPECT_EQ(head, expected);
    // The private half must belong to the public key loaded in SetUp. A key that is not ready
    // fails the test instead of skipping it.
    CServerKey key(CServerKey::DefaultPath());
    ASSERT_TRUE(key.IsReady());
    Bytes opened;
    ASSERT_TRUE(key.OpenType2(Bytes(out.begin() + 27, out.end()), &opened));
    EXPECT_EQ(opened, body);
}

TEST_F(KSEnvelopeTest, BodyOf118BytesIsRefusedAndNothingWritten)
{
    const KSHeader h{0, 9, 101, 0};
    // One byte more than the block has room for, 118 + 11 = 129. The refusal is a return of 0, and
    // the three bytes already in out show that no partial header was appended before the length
    // was checked.
    const Bytes body(118, 0x41);
    Bytes out{1, 2, 3};
    EXPECT_EQ(AppendKSEnvelope(out, h, 3103, body.data(), body.size(), m_Rsa), 0u);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST(KSFrame, AssemblyVerdicts)
{
    struct Case {
        const char* name;
        Bytes bytes;
        KSFrameState state;
    };
    // The total is 0x14 = 20, so the frame is complete with 8 bytes after this 12-byte header.
    // Seven bytes leave it incomplete, and 30 still give Complete, as the surplus may belong to
    // the next frame.
    const Bytes h20{0x00, 0x00, 0x00, 0x14, 0, 0, 0, 1, 0x00, 0x65, 0x00, 0x4C};
    const Bytes cap{0x00, 0x4E, 0x20, 0x00, 0, 0, 0, 1, 0, 0x65, 0, 0x4C};      // 5,120,000
    const Bytes capPlus{0x00, 0x4E, 0x20, 0x01, 0, 0, 0, 1, 0, 0x65, 0, 0x4C};  // 5,120,001
    // The total is judged as soon as the twelve header bytes are there. Below 12 it could not even
    // cover the header, and above 5,120,000 it is refused without waiting for more bytes. Exactly
    // 5,120,000 is allowed, and is Incomplete here only because the body has not arrived.
    const Case cases[] = {
        {"eleven bytes", Bytes(h20.begin(), h20.begin() + 11), KSFrameState::Incomplete},
        {"header only", h20, KSFrameState::Incomplete},
        {"one short", Cat(h20, Bytes(7, 0)), KSFrameState::Incomplete},
        {"whole", Cat(h20, Bytes(8, 0)), KSFrameState::Complete},
        {"whole and more", Cat(h20, Bytes(30, 0)), KSFrameState::Complete},
        {"total 0", Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0x65, 0, 0x4C}, KSFrameState::Unsound},
        {"total 11", Bytes{0, 0, 0, 11, 0, 0, 0, 1, 0, 0x65, 0, 0x4C}, KSFrameState::Unsound},
        {"total 12", Bytes{0, 0, 0, 12, 0, 0, 0, 1, 0, 0x65, 0, 0x4C}, KSFrameState::Complete},
        {"total at the cap", cap, KSFrameState::Incomplete},
        {"total past the cap", capPlus, KSFrameState::Unsound},
        {"total 0xFFFFFFFF", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0x65, 0, 0x4C}, KSFrameState::Unsound},
    };
    for (const Case& c : cases) {
        uint32_t total = 0;
        EXPECT_EQ(PeekKSFrame(c.bytes.data(), c.bytes.size(), &total), c.state) << c.name;
    }
}

// An LZMA "alone" stream that holds nothing: properties 0x5D (lc 3, lp 0,
// pb 2), an 8 MiB dictionary, unknown size, then the range coder's bytes
// for the end marker alone.
const Bytes kEmptyLzma{0x5D, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x83, 0xFF,
    0xFB, 0xFF, 0xFF, 0xC0, 0x00, 0x00, 0x00};

// A packed reply frame worked by hand around a packed body.
Bytes PackedFrame(const Bytes& packed, uint32_t innerTotal, uint32_t seq, uint16_t type)
{
    // Zero-filled, so whatever is not set below stays 0: the outer sequence number and version,
    // and the two bytes at 12 and 13 between the headers.
    Bytes f(26, 0);
    Put32(f, 0, static_cast<uint32_t>(26 + packed.size()));
    f[11] = 72;
    // Taken from the caller and not worked out from the packed body, which lets the tests state a
    // total that does not fit the stream. The outer total above is always the true length.
    Put32(f, 14, innerTotal);
    Put32(f, 18, seq);
    f[22] = 0x00;
    f[23] = 0x65;
    f[24] = static_cast<uint8_t>(type >> 8);
    f[25] = static_cast<uint8_t>(type);
    return Cat(f, packed);
}

TEST(KSPacked, EmptyBodyWorkedByHand)
{
    Bytes plain;
    // The frame is a temporary that lives until the end of this full expression, long enough for
    // the call to read it. An inner total of 12 is a header alone, which is just what the empty
    // stream needs.
    ASSERT_EQ(
        UnpackKSReply(PackedFrame(kEmptyLzma, 12, 0x0102, 16400).data(), 26 + kEmptyLzma.size(), &plain), kKSUnpackOk);
    const Bytes expected{0, 0, 0, 12, 0, 0, 0x01, 0x02, 0x00, 0x65, 0x40, 0x10};
    EXPECT_EQ(plain, expected);
}

TEST(KSPacked, OurPackerWritesTheAloneHeader)
{
    const Bytes body(300, 0x61);
    const Bytes packed = LzmaAlonePack(body, 1);
    // One properties byte, four for the dictionary size and eight for the unpacked size make 13.
    // The check is fatal because the lines below index into that header.
    ASSERT_GE(packed.size(), 13u);
    EXPECT_EQ(packed[0], 0x5D);
    // unknown size: eight 0xFF bytes after the dictionary size
    EXPECT_EQ(Bytes(packed.begin() + 5, packed.begin() + 13), Bytes(8, 0xFF));
    // Five bytes more than needed, so the returned 300 is the length actually unpacked and not the
    // room that was offered.
    Bytes out(body.size() + 5, 0);
    ASSERT_EQ(LzmaAloneUnpack(packed.data(), packed.size(), out.data(), out.size()), 300);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 300), body);
    EXPECT_EQ(LzmaAloneUnpack(packed.data(), packed.size(), out.data(), 300), 300) << "exactly the room";
    EXPECT_EQ(LzmaAloneUnpack(packed.data(), packed.size(), out.data(), 299), kLzmaTooLong);
    // The body would fit, but the last three bytes belong to the end of the stream. With the size
    // unknown, only the end marker says that the stream is whole, so a cut there counts as damage.
    EXPECT_EQ(LzmaAloneUnpack(packed.data(), packed.size() - 3, out.data(), 300), kLzmaDamaged);
}

TEST(KSPacked, EverySizeCheck)
{
    Bytes body;
    // Eight letters repeat and move up by one every 50 bytes: i = 50 gives 'c' + 1 = 'd'. The body
    // packs well without being a single run of one byte.
    for (int i = 0; i < 200; ++i)
        body.push_back(static_cast<uint8_t>("abcdefgh"[i % 8] + i / 50));
    const Bytes packed = LzmaAlonePack(body, 1);
    ASSERT_FALSE(packed.empty());
    const uint32_t good = static_cast<uint32_t>(12 + body.size());

    Bytes damaged = packed;
    // Byte 20 lies beyond the 13 header bytes, so the properties and the dictionary size stay
    // valid and only the coded data is changed.
    damaged[20] ^= 0x5A;
    Bytes hugeDictionary = packed;
    hugeDictionary[1] = hugeDictionary[2] = hugeDictionary[3] = hugeDictionary[4] = 0xFF;
    Bytes outerShort = PackedFrame(packed, good, 5, 3101);
    // One less than the 26 bytes of the two headers and the two bytes between them, though the
    // frame itself is complete. The stated total is checked, not just the number of bytes handed
    // in.
    Put32(outerShort, 0, 25);
    Bytes outerLong = PackedFrame(packed, good, 5, 3101);
    Put32(outerLong, 0, static_cast<uint32_t>(outerLong.size() + 1));

    struct Case {
        const char* name;
        Bytes frame;
        int result;
        uint32_t zeros = 0;  // after the body, up to the inner total
    };
    // With 200 body bytes, good is 212. An inner total of 211 leaves room for 199 bytes and is
    // refused, while 213 is accepted and leaves one zero at the end, as the unpacked length is not
    // held against the stated one. An inner total of 11 cannot cover the header, and 5120001 is
    // one past the cap.
    const Case cases[] = {
        {"sound", PackedFrame(packed, good, 5, 3101), kKSUnpackOk},
        // The plain frame is built in a zero-filled block of the inner
        // total's length.
        {"inner total one long", PackedFrame(packed, good + 1, 5, 3101), kKSUnpackOk, 1},
        {"inner total 7 long", PackedFrame(packed, good + 7, 5, 3101), kKSUnpackOk, 7},
        {"outer total 25", outerShort, kKSUnpackShort},
        {"outer total past the bytes", outerLong, kKSUnpackShort},
        {"frame of 20 bytes", Bytes(20, 0), kKSUnpackShort},
        {"inner total 11", PackedFrame(packed, 11, 5, 3101), kKSUnpackInnerShort},
        {"inner total past the cap", PackedFrame(packed, 5120001, 5, 3101), kKSUnpackTooLarge},
        {"inner total one short", PackedFrame(packed, good - 1, 5, 3101), kKSUnpackSize},
        {"inner total 12", PackedFrame(packed, 12, 5, 3101), kKSUnpackSize},
        // This damage makes the stream run on past the room; it is refused
        // there, before its end could show the damage.
        {"damaged stream", PackedFrame(damaged, good, 5, 3101), kKSUnpackSize},
        {"stream cut short", PackedFrame(Bytes(packed.begin(), packed.end() - 4), good, 5, 3101), kKSUnpackFailed},
        {"dictionary of 4 GiB", PackedFrame(hugeDictionary, good, 5, 3101), kKSUnpackFailed},
        {"no stream at all", PackedFrame(Bytes{}, good, 5, 3101), kKSUnpackFailed},
    };
    for (const Case& c : cases) {
        // The one byte 0x77 tells both outcomes apart: a sound reply must replace it, not append
        // to it, and a refused one must leave it alone.
        Bytes plain{0x77};
        EXPECT_EQ(UnpackKSReply(c.frame.data(), c.frame.size(), &plain), c.result) << c.name;
        if (c.result == kKSUnpackOk) {
            // Fatal, because the ranges compared next are cut at good and would run outside a
            // shorter vector.
            ASSERT_EQ(plain.size(), good + c.zeros) << c.name;
            EXPECT_EQ(Bytes(plain.begin() + 12, plain.begin() + good), body);
            EXPECT_EQ(Bytes(plain.begin() + good, plain.end()), Bytes(c.zeros, 0)) << c.name;
            KSHeader h;
            ReadKSHeader(h, plain.data(), plain.size());
            EXPECT_EQ(h, (KSHeader{good + c.zeros, 5, 101, 3101}));
        } else {
            EXPECT_EQ(plain, Bytes{0x77}) << c.name;
        }
    }
}

TEST(KSPacked, RatioOfUnpackedToPackedIsBounded)
{
    // Zeros pack at thousands to one; the bound takes the plain body against
    // the packed bytes, and a small body is unpacked whatever its ratio.
    struct Case {
        const char* name;
        std::size_t bodySize;
        int result;
    };
    const Case cases[] = {
        {"small, any ratio", kKSUnpackedFloor, kKSUnpackOk},
        {"just past the floor", kKSUnpackedFloor + 1, kKSUnpackRatio},
    };
    for (const Case& c : cases) {
        const Bytes body(c.bodySize, 0);
        const Bytes packed = LzmaAlonePack(body, 6);
        ASSERT_LT(packed.size() * kKSMaxUnpackRatio, c.bodySize + kKSUnpackedFloor) << c.name;
        const Bytes frame = PackedFrame(packed, static_cast<uint32_t>(12 + c.bodySize), 5, 3107);
        Bytes plain{0x77};
        EXPECT_EQ(UnpackKSReply(frame.data(), frame.size(), &plain), c.result) << c.name;
        // A refused reply leaves the single 0x77, hence the 1. An accepted one has the 12-byte
        // header before its body.
        EXPECT_EQ(plain.size(), c.result == kKSUnpackOk ? 12 + c.bodySize : 1) << c.name;
    }
    // Up to the ratio itself a large body is unpacked: a stored (incompressible)
    // tail keeps the packed size above a 64th of the body.
    Bytes body(kKSUnpackedFloor * 4, 0);
    // A fixed seed gives the same bytes on every run, and the unsigned product wraps modulo 2^32
    // by definition.
    uint32_t x = 12345;
    // The noise fills the first eighth of the body and the rest stays zero. An eighth is eight
    // times a 64th, so the packed size stays well above the bound.
    for (std::size_t i = 0; i < body.size() / 8; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat after a short
        // period and could be packed.
        body[i] = static_cast<uint8_t>(x >> 16);
    }
    const Bytes packed = LzmaAlonePack(body, 6);
    // A precondition of the test: if the body packed better than this, the call below would be
    // refused for its ratio and prove nothing about large bodies.
    ASSERT_GT(packed.size() * kKSMaxUnpackRatio, body.size());
    const Bytes frame = PackedFrame(packed, static_cast<uint32_t>(12 + body.size()), 5, 3107);
    Bytes plain;
    EXPECT_EQ(UnpackKSReply(frame.data(), frame.size(), &plain), kKSUnpackOk);
    EXPECT_EQ(Bytes(plain.begin() + 12, plain.end()), body);
}

TEST(KSPacked, PackerFrameMatchesTheLayout)
{
    // A whole plain frame with its own header: total 16, sequence number 9, version 101 and type
    // 0x0C1D = 3101, then four body bytes.
    const Bytes plainFrame{0, 0, 0, 16, 0, 0, 0, 9, 0, 0x65, 0x0C, 0x1D, 1, 2, 3, 4};
    const Bytes frame = PackKSReply(plainFrame, 0);
    ASSERT_GT(frame.size(), 26u);
    KSHeader outer;
    // Reads only the first twelve bytes, the outer header. Its total must count the entire packed
    // frame, while the 16 of the plain frame belongs in the inner header.
    ReadKSHeader(outer, frame.data(), frame.size());
    EXPECT_EQ(outer.total, frame.size());
    EXPECT_EQ(outer.type, 72);
    Bytes plain;
    ASSERT_EQ(UnpackKSReply(frame.data(), frame.size(), &plain), kKSUnpackOk);
    EXPECT_EQ(plain, plainFrame);
}

}  // namespace
