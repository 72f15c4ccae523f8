#pragma once
// The plain records that quote, minute and bar decoders produce and the model
// holds: CMoneyFlow, CMinute, CDay, CFDay, CQuoteSnapshot, CGoodsDynamic.
//
// Records whose 8-bit checks run over their bytes have a fixed little-endian
// byte image; the Write*/Read* functions below build and parse it field by
// field (the in-memory structs have their own padding and are never copied
// as bytes). Prices are integers in 1 / GetPriceDivisor of the currency unit
// unless a field says otherwise. All records are all zero when new.
//
// Plain values, no locking: whoever holds a record guards it.

#include <cstdint>

#include "foundation/CArray.h"
#include "marketdata/CPackedInt.h"

// Money flow of one period by four order-size classes (0..3) and two sides.
struct CMoneyFlow {
    uint32_t countA[4] = {};
    uint32_t countB[4] = {};
    CPackedInt volumeA[4] = {};
    CPackedInt volumeB[4] = {};
    CPackedInt amountA[4] = {};
    CPackedInt amountB[4] = {};
};
constexpr uint32_t kMoneyFlowImageSize = 96;

// One minute of intraday data.
struct CMinute {
    uint16_t time = 0;  // HHMM at the end of the minute (931: 09:30-09:31)
    uint32_t price = 0;
    CPackedInt volume;
    CPackedInt amount;
    uint32_t trades = 0;  // futures: the open interest as raw packed bits
    uint32_t averagePrice = 0;
    uint32_t price2 = 0;  // second price
    uint32_t price3 = 0;  // third price
    CPackedInt volume2;   // second volume
    CPackedInt volume3;   // third volume
    CMoneyFlow flow1;     // form 1: each side's classes add up to the totals
    CMoneyFlow flow0;     // form 0: both sides together add up to the totals
    CPackedInt extraVolumes1[2] = {};
    CPackedInt extraVolumes2[2] = {};
    uint32_t extraCount = 0;
    uint16_t extraValue1 = 0;
    uint16_t extraValue2 = 0;
};
constexpr uint32_t kMinuteImageSize = 254;

// One received K-line bar; its image is the unit of the K-line checks.
struct CDay {
    uint32_t key = 0;  // yyyymmdd, or yymmddHHMM for intraday bars
    uint32_t open = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    uint32_t close = 0;
    uint32_t trades = 0;  // futures: the open interest as raw packed bits
    CPackedInt volume;
    CPackedInt amount;
    CPackedInt outerVolume;   // outer-disc volume
    uint32_t flowTotal1 = 0;  // money-flow totals
    uint32_t flowTotal2 = 0;
    CPackedInt group1[3] = {};  // order-size volumes
    CPackedInt group2[3] = {};
    CPackedInt group3[3] = {};  // order-size amounts
    CPackedInt group4[3] = {};
    uint16_t extraValue1 = 0;
    uint16_t extraValue2 = 0;
    uint32_t reserved = 0;
};
constexpr uint32_t kDayImageSize = 100;

// One adjusted bar, prices in currency units.
// A bar as a K-line chart draws it: CFDay's prices, volume and amount.
struct CChartBar {
    uint32_t key = 0;
    double open = 0, high = 0, low = 0, close = 0;
    double volume = 0;
    double amount = 0;
};

struct CFDay {
    uint32_t key = 0;
    uint32_t trades = 0;  // not futures
    double open = 0, high = 0, low = 0, close = 0;
    double amount = 0;
    double volume = 0;
    double openInterest = 0;  // futures
    uint32_t flowTotal1 = 0;
    uint32_t flowTotal2 = 0;
    double group1[3] = {};
    double group2[3] = {};
    double group3[3] = {};
    double group4[3] = {};
    double outerVolume = 0;
    uint32_t spare = 0;
};

// The decoded quote of one moment. The order-book ladder is one array of 20
// levels: index 0..9 are bid 10 .. bid 1 (deepest first), 10..19 ask 1 ..
// ask 10, so a book of n levels a side is levels 10 - n .. 9 + n.
struct CQuoteSnapshot {
    uint32_t reserved = 0;
    uint32_t time = 0;                               // HHMMSS
    uint32_t open = 0, high = 0, low = 0, last = 0;  // wire prices
    CPackedInt volume;
    CPackedInt amount;
    uint32_t trades = 0;
    CPackedInt openInterest;  // futures
    uint8_t bidLevels = 0;    // levels present
    uint8_t askLevels = 0;
    uint32_t levelPrices[20] = {};
    CPackedInt levelVolumes[20] = {};
    uint32_t averageBidPrice = 0;  // stored price units
    CPackedInt totalBidVolume;
    uint32_t averageAskPrice = 0;  // stored price units
    CPackedInt totalAskVolume;
    CPackedInt outerVolume;
    CPackedInt currentVolume;
    uint8_t phase = 0;
    CPackedInt openInterestChange;  // futures
    uint32_t riseSpeedPrice = 0;    // wire price; 0: none
    int32_t field13 = 0;
    CMoneyFlow flow1;
    CMoneyFlow flow0;
    uint32_t nominalPrice = 0;  // Hong Kong
    uint8_t auctionFlag = 0;    // 1: a call-auction book
};
constexpr uint32_t kQuoteSnapshotImageSize = 436;

// Offsets in the snapshot image that the checks name.
constexpr uint32_t kSnapshotBidPricesOffset = 42;
constexpr uint32_t kSnapshotAskPricesOffset = 82;
constexpr uint32_t kSnapshotBidVolumesOffset = 122;
constexpr uint32_t kSnapshotAskVolumesOffset = 162;

// The last snapshot of one subscribed goods.
struct CGoodsDynamic {
    uint32_t goodsId = 0;
    CQuoteSnapshot snapshot;
};
constexpr uint32_t kGoodsDynamicImageSize = 4 + kQuoteSnapshotImageSize;

// Byte images. Each Write* fills exactly its image size at out; each Read*
// reads exactly that many bytes at in. Pointers must cover the image.
void WriteMoneyFlow(const CMoneyFlow& r, uint8_t* out);
void ReadMoneyFlow(CMoneyFlow& r, const uint8_t* in);
void WriteMinute(const CMinute& r, uint8_t* out);
void ReadMinute(CMinute& r, const uint8_t* in);
void WriteDay(const CDay& r, uint8_t* out);
void ReadDay(CDay& r, const uint8_t* in);
void WriteQuoteSnapshot(const CQuoteSnapshot& r, uint8_t* out);
void ReadQuoteSnapshot(CQuoteSnapshot& r, const uint8_t* in);
void WriteGoodsDynamic(const CGoodsDynamic& r, uint8_t* out);
void ReadGoodsDynamic(CGoodsDynamic& r, const uint8_t* in);

// Little-endian field helpers shared by the image writers and readers.
void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);
void PutU64(uint8_t* p, uint64_t v);
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);

// Byte sum of a value's little-endian bytes, before the final modulo 256.
inline uint32_t ByteSumOf(uint32_t v) { return (v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF) + (v >> 24); }
inline uint32_t ByteSumOf(uint16_t v) { return (v & 0xFF) + (v >> 8); }
inline uint32_t ByteSumOf(CPackedInt v) { return ByteSumOf(v.m_nRaw); }

bool operator==(const CMoneyFlow& a, const CMoneyFlow& b);
bool operator==(const CMinute& a, const CMinute& b);
bool operator==(const CDay& a, const CDay& b);

// Minutes keyed by time, goods snapshots keyed by goods id.
template <> struct CSortKeyOf<CMinute> {
    static uint16_t Get(const CMinute& m) { return m.time; }
};
template <> struct CSortKeyOf<CGoodsDynamic> {
    static uint32_t Get(const CGoodsDynamic& g) { return g.goodsId; }
};

using CMinuteSortArray = CSortArrayEx<CMinute>;
