/*
 * Converts market data records to and from flat byte images, low byte first and without gaps, so
 * an image does not depend on struct padding or on the byte order of the machine. Out and In carry
 * a moving pointer through an image, and the order of their calls is the format: a Write function
 * and its Read partner must list the same fields in the same order. Nothing here checks lengths,
 * so the caller supplies a buffer of the full image size. Minutes and days are also compared
 * through their images.
 */
#include "marketdata/QuoteRecords.h"

// Writes single bytes, so p needs no alignment: 0x1234 is stored as 34 12.
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t GetU64(const uint8_t* p)
{
    // The upper half must be 64 bits wide before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

namespace {

// Sequential field writer / reader over an image.
struct Out {
    // The next byte to write; each call moves it past what it wrote.
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void u16(uint16_t v)
    {
        PutU16(p, v);
        p += 2;
    }
    void u32(uint32_t v)
    {
        PutU32(p, v);
        p += 4;
    }
    // Stores the raw word, exponent and mantissa bits together, without converting the number.
    void packed(CPackedInt v) { u32(v.m_nRaw); }
    // N comes from the array's declaration, so resizing a record's array also changes its image
    // and the image size constant must follow.
    template <int N> void u32s(const uint32_t (&a)[N])
    {
        for (uint32_t v : a)
            u32(v);
    }
    template <int N> void packeds(const CPackedInt (&a)[N])
    {
        for (CPackedInt v : a)
            packed(v);
    }
    void flow(const CMoneyFlow& f)
    {
        // WriteMoneyFlow advances a pointer of its own, so p is moved here. kMoneyFlowImageSize
        // must equal the bytes it writes, or the following fields would be misplaced.
        WriteMoneyFlow(f, p);
        p += kMoneyFlowImageSize;
    }
};

struct In {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint16_t u16()
    {
        uint16_t v = GetU16(p);
        p += 2;
        return v;
    }
    uint32_t u32()
    {
        uint32_t v = GetU32(p);
        p += 4;
        return v;
    }
    CPackedInt packed() { return CPackedInt::FromRawData(u32()); }
    template <int N> void u32s(uint32_t (&a)[N])
    {
        for (uint32_t& v : a)
            v = u32();
    }
    template <int N> void packeds(CPackedInt (&a)[N])
    {
        for (CPackedInt& v : a)
            v = packed();
    }
    void flow(CMoneyFlow& f)
    {
        // As in Out::flow, the nested reader leaves this p where it was.
        ReadMoneyFlow(f, p);
        p += kMoneyFlowImageSize;
    }
};

template <typename T, int N> bool SameArray(const T (&a)[N], const T (&b)[N])
{
    for (int i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

}  // namespace

void WriteMoneyFlow(const CMoneyFlow& r, uint8_t* out)
{
    Out o{out};
    o.u32s(r.countA);
    o.u32s(r.countB);
    o.packeds(r.volumeA);
    o.packeds(r.volumeB);
    o.packeds(r.amountA);
    o.packeds(r.amountB);
}

void ReadMoneyFlow(CMoneyFlow& r, const uint8_t* in)
{
    In i{in};
    i.u32s(r.countA);
    i.u32s(r.countB);
    i.packeds(r.volumeA);
    i.packeds(r.volumeB);
    i.packeds(r.amountA);
    i.packeds(r.amountB);
}

void WriteMinute(const CMinute& r, uint8_t* out)
{
    Out o{out};
    // Takes two bytes, so price starts at offset 2 and the words after it are unaligned in the
    // image.
    o.u16(r.time);
    o.u32(r.price);
    o.packed(r.volume);
    o.packed(r.amount);
    o.u32(r.trades);
    o.u32(r.averagePrice);
    o.u32(r.price2);
    o.u32(r.price3);
    o.packed(r.volume2);
    o.packed(r.volume3);
    // flow1 comes before flow0 in the image, here and in the snapshot; the readers rely on that
    // order.
    o.flow(r.flow1);
    o.flow(r.flow0);
    o.packeds(r.extraVolumes1);
    o.packeds(r.extraVolumes2);
    o.u32(r.extraCount);
    o.u16(r.extraValue1);
    o.u16(r.extraValue2);
}

void ReadMinute(CMinute& r, const uint8_t* in)
{
    In i{in};
    r.time = i.u16();
    r.price = i.u32();
    r.volume = i.packed();
    r.amount = i.packed();
    r.trades = i.u32();
    r.averagePrice = i.u32();
    r.price2 = i.u32();
    r.price3 = i.u32();
    r.volume2 = i.packed();
    r.volume3 = i.packed();
    i.flow(r.flow1);
    i.flow(r.flow0);
    i.packeds(r.extraVolumes1);
    i.packeds(r.extraVolumes2);
    r.extraCount = i.u32();
    r.extraValue1 = i.u16();
    r.extraValue2 = i.u16();
}

void WriteDay(const CDay& r, uint8_t* out)
{
    Out o{out};
    // Eleven 4-byte fields come first, so group1 starts at offset 44.
    o.u32(r.key);
    o.u32(r.open);
    o.u32(r.high);
    o.u32(r.low);
    o.u32(r.close);
    o.u32(r.trades);
    o.packed(r.volume);
    o.packed(r.amount);
    o.packed(r.outerVolume);
    o.u32(r.flowTotal1);
    o.u32(r.flowTotal2);
    o.packeds(r.group1);
    o.packeds(r.group2);
    o.packeds(r.group3);
    o.packeds(r.group4);
    o.u16(r.extraValue1);
    o.u16(r.extraValue2);
    // Stored like the other fields, so it also counts when two days are compared.
    o.u32(r.reserved);
}

void ReadDay(CDay& r, const uint8_t* in)
{
    In i{in};
    r.key = i.u32();
    r.open = i.u32();
    r.high = i.u32();
    r.low = i.u32();
    r.close = i.u32();
    r.trades = i.u32();
    r.volume = i.packed();
    r.amount = i.packed();
    r.outerVolume = i.packed();
    r.flowTotal1 = i.u32();
    r.flowTotal2 = i.u32();
    i.packeds(r.group1);
    i.packeds(r.group2);
    i.packeds(r.group3);
    i.packeds(r.group4);
    r.extraValue1 = i.u16();
    r.extraValue2 = i.u16();
    r.reserved = i.u32();
}

void WriteQuoteSnapshot(const CQuoteSnapshot& r, uint8_t* out)
{
    Out o{out};
    o.u32(r.reserved);
    o.u32(r.time);
    o.u32(r.open);
    o.u32(r.high);
    o.u32(r.low);
    o.u32(r.last);
    o.packed(r.volume);
    o.packed(r.amount);
    o.u32(r.trades);
    o.packed(r.openInterest);
    // Ten 4-byte fields precede the two level counts, which puts them at offsets 40 and 41 and the
    // prices at 42.
    o.u8(r.bidLevels);
    o.u8(r.askLevels);
    // The whole arrays are written whatever the level counts say, which keeps the image at a fixed
    // size.
    o.u32s(r.levelPrices);
    o.packeds(r.levelVolumes);
    o.u32(r.averageBidPrice);
    o.packed(r.totalBidVolume);
    o.u32(r.averageAskPrice);
    o.packed(r.totalAskVolume);
    o.packed(r.outerVolume);
    o.packed(r.currentVolume);
    o.u8(r.phase);
    o.packed(r.openInterestChange);
    o.u32(r.riseSpeedPrice);
    // The cast keeps the bits of a negative value: -1 is stored as 0xFFFFFFFF, and the reader's
    // cast turns it back into -1.
    o.u32(static_cast<uint32_t>(r.field13));
    o.flow(r.flow1);
    o.flow(r.flow0);
    o.u32(r.nominalPrice);
    o.u8(r.auctionFlag);
}

void ReadQuoteSnapshot(CQuoteSnapshot& r, const uint8_t* in)
{
    In i{in};
    r.reserved = i.u32();
    r.time = i.u32();
    r.open = i.u32();
    r.high = i.u32();
    r.low = i.u32();
    r.last = i.u32();
    r.volume = i.packed();
    r.amount = i.packed();
    r.trades = i.u32();
    r.openInterest = i.packed();
    r.bidLevels = i.u8();
    r.askLevels = i.u8();
    i.u32s(r.levelPrices);
    i.packeds(r.levelVolumes);
    r.averageBidPrice = i.u32();
    r.totalBidVolume = i.packed();
    r.averageAskPrice = i.u32();
    r.totalAskVolume = i.packed();
    r.outerVolume = i.packed();
    r.currentVolume = i.packed();
    r.phase = i.u8();
    r.openInterestChange = i.packed();
    r.riseSpeedPrice = i.u32();
    r.field13 = static_cast<int32_t>(i.u32());
    i.flow(r.flow1);
    i.flow(r.flow0);
    r.nominalPrice = i.u32();
    r.auctionFlag = i.u8();
}

void WriteGoodsDynamic(const CGoodsDynamic& r, uint8_t* out)
{
    // The id fills the first 4 bytes, hence the offset of 4 for the snapshot here and in
    // ReadGoodsDynamic.
    PutU32(out, r.goodsId);
    WriteQuoteSnapshot(r.snapshot, out + 4);
}

void ReadGoodsDynamic(CGoodsDynamic& r, const uint8_t* in)
{
    r.goodsId = GetU32(in);
    ReadQuoteSnapshot(r.snapshot, in + 4);
}

bool operator==(const CMoneyFlow& a, const CMoneyFlow& b)
{
    // Compares field by field, unlike the minute and day comparisons; a new array in the record
    // has to be added here too.
    return SameArray(a.countA, b.countA) && SameArray(a.countB, b.countB) && SameArray(a.volumeA, b.volumeA) &&
        SameArray(a.volumeB, b.volumeB) && SameArray(a.amountA, b.amountA) && SameArray(a.amountB, b.amountB);
}

bool operator==(const CMinute& a, const CMinute& b)
{
    // The buffers start uninitialised, so WriteMinute must fill exactly kMinuteImageSize bytes; a
    // constant that is too large would compare leftover stack bytes.
    uint8_t x[kMinuteImageSize], y[kMinuteImageSize];
    WriteMinute(a, x);
    WriteMinute(b, y);
    for (uint32_t i = 0; i < kMinuteImageSize; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}

bool operator==(const CDay& a, const CDay& b)
{
    // Comparing images leaves out struct padding and covers whatever WriteDay writes. Packed
    // numbers are compared as raw words, so mantissa 16 with exponent 0 differs from mantissa 1
    // with exponent 1, although both mean 16.
    uint8_t x[kDayImageSize], y[kDayImageSize];
    WriteDay(a, x);
    WriteDay(b, y);
    for (uint32_t i = 0; i < kDayImageSize; ++i)
        if (x[i] != y[i])
            return false;
    return true;
}
