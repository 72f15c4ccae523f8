#include "foundation/CByteReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CBuffer.h"

namespace {

// One record of every kind of field, written by CBuffer.
std::vector<uint8_t> Record()
{
    CBuffer b;
    b.WriteByte(0xA5);
    b.WriteWord(0x1234);
    b.WriteDWord(0xDEADBEEF);
    b.WriteString("abc");
    b.WriteString("");
    const uint8_t raw[3] = {7, 8, 9};
    b.Write(raw, 3);
    b.WriteDWord(42);
    return std::vector<uint8_t>(b.GetBuffer(0), b.GetBuffer(0) + b.Used());
}

// The record's fields read in order: a text of what was read, up to the
// first read that failed, and where each reader stood after it.
struct Trace {
    std::string values;
    uint32_t position = 0;
};

Trace ReadWithBuffer(const std::vector<uint8_t>& bytes)
{
    CBuffer b;
    b.readMode = 1;
    b.Write(bytes.data(), static_cast<int>(bytes.size()));
    Trace t;
    AnsiString s1 = "-", s2 = "-";
    uint8_t raw[3] = {};
    try {
        t.values += std::to_string(b.ReadByte()) + ",";
        t.values += std::to_string(b.ReadWord()) + ",";
        t.values += std::to_string(b.ReadDWord()) + ",";
        b.ReadString(s1);
        t.values += s1.str() + ",";
        b.ReadString(s2);
        t.values += s2.str() + ",";
        b.Read(raw, 3);
        t.values += std::to_string(raw[0] + raw[1] + raw[2]) + ",";
        b.Skip(4);
        t.values += "end";
    } catch (int) {
        t.values += "short";
    }
    t.position = b.Cursor();
    return t;
}

Trace ReadWithView(const std::vector<uint8_t>& bytes)
{
    CByteReader r(bytes);
    Trace t;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    AnsiString s1 = "-", s2 = "-";
    uint8_t raw[3] = {};
    [&] {
        if (!r.ReadByte(u8))
            return;
        t.values += std::to_string(u8) + ",";
        if (!r.ReadWord(u16))
            return;
        t.values += std::to_string(u16) + ",";
        if (!r.ReadDWord(u32))
            return;
        t.values += std::to_string(u32) + ",";
        if (!r.ReadString(s1))
            return;
        t.values += s1.str() + ",";
        if (!r.ReadString(s2))
            return;
        t.values += s2.str() + ",";
        if (!r.Read(raw, 3))
            return;
        t.values += std::to_string(raw[0] + raw[1] + raw[2]) + ",";
        if (!r.Skip(4))
            return;
        t.values += "end";
    }();
    if (t.values.size() < 3 || t.values.compare(t.values.size() - 3, 3, "end") != 0)
        t.values += "short";
    t.position = r.Position();
    return t;
}

TEST(CByteReader, ReadsWhatTheBufferReadsAndStopsWhereItWouldThrow)
{
    // Every cut of the record, the whole record included: the view gives the
    // same values, fails at the same field and stands where the buffer's
    // cursor stands after its underflow (a short text keeps its length
    // taken, as the buffer's does).
    const std::vector<uint8_t> whole = Record();
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
        const Trace buffer = ReadWithBuffer(bytes);
        const Trace view = ReadWithView(bytes);
        EXPECT_EQ(view.values, buffer.values) << "cut at " << cut;
        EXPECT_EQ(view.position, buffer.position) << "cut at " << cut;
    }
    EXPECT_EQ(ReadWithView(whole).values, "165,4660,3735928559,abc,-,24,end");
}

TEST(CByteReader, AFailedReadLeavesItsOutputAndPosition)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    CByteReader r(bytes, 1);
    uint32_t v = 77;
    EXPECT_FALSE(r.ReadDWord(v));
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(r.Position(), 1u);
    EXPECT_FALSE(r.Skip(3));
    EXPECT_TRUE(r.Skip(2));
    EXPECT_EQ(r.Remaining(), 0u);
    // A start past the end reads nothing instead of reading past it.
    CByteReader past(bytes, 9);
    uint8_t b = 0;
    EXPECT_EQ(past.Remaining(), 0u);
    EXPECT_FALSE(past.ReadByte(b));
}

}  // namespace
