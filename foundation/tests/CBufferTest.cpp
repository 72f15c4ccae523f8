/*
 * Exercises CBuffer as a byte queue and as a file image. With readMode 0 a read removes bytes from
 * the front; with readMode 1 it moves a cursor over bytes that stay held, so Used and GetDataSize
 * can differ. The tests check contents, counts and capacity after writes, reads, trims and
 * failures. Those on files share a fixture that gives each test an empty folder of its own.
 */
#include "foundation/CBuffer.h"

#include <gtest/gtest.h>

#include <random>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// test goes on.
void WriteRaw(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The length is passed along, so zero bytes inside the data do not cut the text short.
std::string Held(const CBuffer& b) { return std::string(reinterpret_cast<const char*>(b.GetBuffer(0)), b.Used()); }

class CBufferFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The random number and the test's name keep runs at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() /
            ("cbuffer-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST(CBuffer, NewBufferHoldsNothing)
{
    CBuffer b;
    EXPECT_EQ(b.GetDataSize(), 0u);
    EXPECT_EQ(b.GetBuffer(0), nullptr);
    EXPECT_EQ(CBuffer::MinimumBlockSize() % 4096, 0u);
    EXPECT_GE(CBuffer::MinimumBlockSize(), 8192u);
}

TEST(CBuffer, GrowthDoublesFromTheMinimumBlock)
{
    CBuffer b;
    // One byte more than the minimum block of 8192, which forces exactly one doubling.
    std::string bytes(8193, 'x');
    b.Write(bytes.data(), int(bytes.size()));
    EXPECT_EQ(b.Capacity(), 16384u);
    EXPECT_EQ(b.Grow(100), 0u);

    CBuffer file;
    file.readMode = 1;
    file.Reserve(4096, true);
    EXPECT_EQ(file.Capacity(), 8192u);
    file.Write(bytes.data(), 100);
    // With readMode 1, reading everything leaves the block at its size.
    file.Skip(100);
    EXPECT_EQ(file.Capacity(), 8192u);
}

// Short appends and reads are copied as two overlapping words; every length
// around those words' edges must still move exactly its own bytes, in both
// modes, and a block grown past a few megabytes must keep them too.
TEST(CBuffer, EveryLengthMovesExactlyItsBytes)
{
    std::string pattern(64, '\0');
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = char('A' + i % 26);
    for (const uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(mode));
        CBuffer b;
        b.readMode = mode;
        std::string expected;
        for (int round = 0; round < 2; ++round) {
            for (int n = 0; n <= 40; ++n) {
                // The shifting start gives neighbouring writes different bytes and the source
                // different alignments. It reaches at most byte 46 of the 64.
                b.Write(pattern.data() + n % 7, n);
                expected.append(pattern, size_t(n % 7), size_t(n));
            }
        }
        for (int round = 0; round < 2; ++round) {
            for (int n = 0; n <= 40; ++n) {
                // One guard byte on each side shows a copy that strays outside the n bytes asked
                // for.
                std::string got(size_t(n) + 2, '#');
                ASSERT_EQ(b.Read(got.data() + 1, uint32_t(n)), uint32_t(n));
                EXPECT_EQ(got.front(), '#');
                EXPECT_EQ(got.back(), '#');
                EXPECT_EQ(got.substr(1, size_t(n)), expected.substr(0, size_t(n))) << n;
                expected.erase(0, size_t(n));
            }
        }
        EXPECT_TRUE(expected.empty());
        EXPECT_EQ(b.GetDataSize(), 0u);
    }

    CBuffer big;
    big.readMode = 1;
    std::string chunk(4096, '\0');
    // 1280 chunks of 4096 bytes make 5 MiB; doubling from 8192 passes 4 MiB and stops at 8 MiB.
    // The first byte of a chunk is k * 7 modulo 256, so a chunk out of place shows unless it is
    // off by a multiple of 256 chunks.
    for (uint32_t k = 0; k < (5u << 20) / 4096; ++k) {
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = char(k * 7 + i);
        big.Write(chunk.data(), int(chunk.size()));
    }
    EXPECT_EQ(big.Capacity(), 8u << 20);
    for (uint32_t k = 0; k < (5u << 20) / 4096; ++k) {
        ASSERT_EQ(big.Read(chunk.data(), uint32_t(chunk.size())), chunk.size());
        ASSERT_EQ(chunk[4095], char(k * 7 + 4095)) << k;
        ASSERT_EQ(chunk[0], char(k * 7)) << k;
    }
}

TEST(CBuffer, TypedValuesAreLittleEndian)
{
    CBuffer b;
    b.WriteByte(0x01);
    b.WriteWord(0x0302);
    b.WriteDWord(0x07060504);
    EXPECT_EQ(b.WriteString("ab"), 4);
    // The literal is split because "ab" are hex digits and would be read as part of the \x00
    // escape. The explicit length 11 is needed as the text holds a zero byte.
    EXPECT_EQ(Held(b),
        std::string("\x01\x02\x03\x04\x05\x06\x07\x02\x00"
                    "ab",
            11));
    EXPECT_EQ(b.ReadByte(), 0x01);
    EXPECT_EQ(b.ReadWord(), 0x0302);
    EXPECT_EQ(b.ReadDWord(), 0x07060504u);
    AnsiString s;
    EXPECT_EQ(b.ReadString(s), 4);
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(CBuffer, LongStringLengthWrapsAtSixteenBits)
{
    // Peers read a u16; the length is taken modulo 65536 and only that many bytes go out.
    CBuffer b;
    // 70000 - 65536 leaves 4464 characters; the two length bytes make the result 4466.
    EXPECT_EQ(b.WriteString(AnsiString(std::string(70000, 'z'))), 4466);
    EXPECT_EQ(b.Used(), 4466u);
    EXPECT_EQ(b.ReadWord(), 4464);
}

TEST(CBuffer, UnderflowThrowsAndLeavesEverythingInPlace)
{
    for (uint8_t mode : {0, 1}) {
        CBuffer b;
        b.readMode = mode;
        // One byte short of a DWord: the read has to check the length before it moves or copies
        // anything, in both modes.
        b.Write("abc", 3);
        const uint32_t cursor = b.Cursor();
        try {
            b.ReadDWord();
            FAIL() << "no underflow in mode " << int(mode);
        } catch (int e) {
            EXPECT_EQ(e, -1);
        }
        EXPECT_EQ(b.Used(), 3u);
        EXPECT_EQ(b.Cursor(), cursor);
        EXPECT_EQ(Held(b), "abc");
    }
}

TEST(CBuffer, ReadStringEdges)
{
    CBuffer b;
    b.readMode = 1;
    b.Write("\x00\x00", 2);
    AnsiString keep("kept");
    EXPECT_EQ(b.ReadString(keep), 2);
    // A stored length of zero leaves the target string alone instead of emptying it, so a caller
    // that reuses a string still sees the old text.
    EXPECT_EQ(keep, "kept");

    CBuffer shortBody;
    shortBody.readMode = 1;
    // The length says 5 but only 2 bytes follow. The word is consumed before the body is found
    // short, so reading again would not start at the length.
    shortBody.Write("\x05\x00"
                    "ab",
        4);
    EXPECT_THROW(shortBody.ReadString(keep), int);
    EXPECT_EQ(shortBody.GetDataSize(), 2u);  // the length was taken
    EXPECT_EQ(keep, "kept");
}

TEST(CBuffer, ConsumeModeRemovesFromTheFront)
{
    CBuffer b;
    b.Reserve(8192, false);
    b.Write("abcdef", 6);
    char out[2];
    b.Read(out, 2);
    EXPECT_EQ(Held(b), "cdef");
    EXPECT_EQ(b.Skip(1), 0u);
    EXPECT_EQ(Held(b), "def");
    // Deleting more than is held is clipped and returns the number removed, unlike Skip, which
    // throws.
    EXPECT_EQ(b.DeleteHead(10), 3u);
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(CBuffer, ConsumeModeSkipBeyondWhatIsHeldThrows)
{
    CBuffer b;
    b.Reserve(8192, false);
    b.Write("abc", 3);
    EXPECT_THROW(b.Skip(4), int);
    EXPECT_EQ(Held(b), "abc");
}

TEST(CBuffer, TrimmingKeepsTheCursorWithinWhatIsHeld)
{
    CBuffer b;
    b.readMode = 1;
    b.Write("abcdefgh", 8);
    b.Skip(6);
    // Three bytes stay while the cursor stood at 6; it has to come back to 3, or the unsigned 3 -
    // 6 would wrap.
    EXPECT_EQ(b.DeleteTail(5), 5u);
    EXPECT_EQ(b.GetDataSize(), 0u);  // never wraps to four billion
    b.Write("ijklmnop", 8);
    b.Skip(8);
    // Eleven bytes are held and all are read; one stays, already behind the cursor, so nothing is
    // left to read.
    EXPECT_EQ(b.DeleteHead(10), 10u);
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(CBuffer, ShrinkHalvesOnlyBelowHalfUseAndNeverBelowTheFloor)
{
    struct Case {
        uint32_t left;
        uint32_t capacity;
    };
    // From 65536, 100 bytes shrink the block down to the floor of 8192. 9000 stop at 16384, since
    // the next half would not hold them. 40000 are more than half, so nothing is halved.
    for (const Case c : {Case{100, 8192}, Case{9000, 16384}, Case{40000, 65536}}) {
        CBuffer b;
        b.Reserve(8192, false);
        std::string bytes(65536, 'q');
        b.Write(bytes.data(), int(bytes.size()));
        ASSERT_EQ(b.Capacity(), 65536u);
        b.DeleteHead(65536 - c.left);
        EXPECT_EQ(b.Capacity(), c.capacity) << c.left;
        EXPECT_EQ(b.Used(), c.left);
    }
}

TEST(CBuffer, ShrinkWithoutFloorOrContentDoesNothing)
{
    CBuffer b;
    b.Write("ab", 2);
    b.DeleteTail(2);  // max(arg, floor) is 0
    // No Reserve has set a floor here, and with a limit of 0 the block keeps its size even though
    // it is empty.
    EXPECT_EQ(b.Shrink(0), 0u);
    EXPECT_EQ(b.Capacity(), 8192u);
    b.Clear();
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(CBuffer, RefusedAllocationThrowsBadAlloc)
{
    CBuffer b;
    b.Write("a", 1);
    EXPECT_THROW(b.Grow(0xFFFFFFFFu), std::bad_alloc);
    // The held block must survive a refused growth, so it may be given up only once the new one
    // exists.
    EXPECT_EQ(Held(b), "a");
}

TEST_F(CBufferFiles, SaveReplacesTheWholeFile)
{
    const fs::path p = dir / "out.dat";
    // Twice as long as what is saved, so that writing over it in place would leave ten old bytes
    // at the end.
    WriteRaw(p, std::string(20, 'o'));
    CBuffer b;
    b.readMode = 1;
    b.Write("0123456789", 10);
    b.Skip(4);  // bytes before the cursor are saved too
    EXPECT_TRUE(b.SaveToFile(p.string()));
    EXPECT_EQ(ReadFile(p), "0123456789");  // no stale tail of the old file
    // A single entry in the folder: saving leaves no helper file beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(CBufferFiles, SaveReportsFailureAndEmptyBufferCreatesNoFile)
{
    CBuffer empty;
    // Saving nothing counts as success, so a true result does not prove that the file exists.
    EXPECT_TRUE(empty.SaveToFile((dir / "none.dat").string()));
    EXPECT_FALSE(fs::exists(dir / "none.dat"));

    CBuffer b;
    b.Write("x", 1);
    // Missing folders are not created; the save fails and reports it by its result.
    EXPECT_FALSE(b.SaveToFile((dir / "missing-folder" / "x.dat").string()));
}

TEST_F(CBufferFiles, LoadAppendsToWhatIsHeld)
{
    const fs::path p = dir / "in.dat";
    WriteRaw(p, "abc");
    CBuffer b;
    b.readMode = 1;
    b.Reserve(4096, true);
    b.LoadFromFile(p.string());
    b.LoadFromFile(p.string());
    EXPECT_EQ(Held(b), "abcabc");
    // A missing file and an empty one both add nothing and throw nothing, so a caller can tell
    // only by the size.
    b.LoadFromFile((dir / "missing.dat").string());
    WriteRaw(dir / "empty.dat", "");
    b.LoadFromFile((dir / "empty.dat").string());
    EXPECT_EQ(b.GetDataSize(), 6u);
}
