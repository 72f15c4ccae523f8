/*
 * Derives everything from the number of a goods id: its market and code decide the display text,
 * price scale, lot size, trading hours and class. The time functions convert between HHMM clock
 * times and a gapless minute index that skips the midday break, and PeriodSlotEnd goes to the
 * index and back to find the end of a slot. ClassifyGoods joins a board kind and flag bits from
 * the code with flags from the short name. No state is kept between calls.
 */
#include "marketdata/GoodsId.h"

#include <cstring>

AnsiString ShortNameText(const char* shortName)
{
    if (!shortName)
        return AnsiString();
    return AnsiString(shortName, strnlen(shortName, kGoodsShortNameSize));
}

AnsiString GetCodeText(uint32_t id)
{
    int code = static_cast<int>(GoodsCode(id));
    switch (GoodsMarket(id)) {
    case 2:
        return AnsiString::Format("BK%04d", code);
    case 3:
    case 5:
        return AnsiString::Format("HK%04d", code);
    case 4:
        return AnsiString::Format("IF%04d", code);
    default:
        return AnsiString::Format("%06d", code);
    }
}

AnsiString GetNameText(uint32_t id, const char* shortName)
{
    if (GoodsMarket(id) == 4)
        return AnsiString::Format("股指%04d", static_cast<int>(GoodsCode(id)));
    return ShortNameText(shortName);
}

bool IsIndexID(uint32_t id)
{
    // The quotient holds market and leading code digits together: 0 is Shanghai 000000 to 000999,
    // 1399 is Shenzhen 399xxx and 5500 is market 5 with code 500xxx.
    uint32_t k = id / 1000;
    return k == 0 || k == 1399 || k == 5500;
}

bool IsWarrantID(uint32_t id)
{
    uint32_t k = id / 10000;
    return k == 58 || k == 103;
}

bool IsThreeDecimalID(uint32_t id)
{
    // Market 0 adds nothing to the id, so 2, 5 and 9 are leading digits of Shanghai codes, while
    // 11 is Shenzhen 1xxxxx and 103 is Shenzhen 03xxxx.
    uint32_t k = id / 100000;
    return k == 2 || k == 5 || k == 9 || k == 11 || id / 10000 == 103 || id / 1000000 == 5;
}

bool IsBondID(uint32_t id)
{
    // Indexes must go first: Shanghai 000001 would otherwise pass the test for a leading digit
    // below 3.
    if (IsIndexID(id))
        return false;
    if (id < 1000000)
        return id / 100000 < 3;
    uint32_t k = id / 10000;
    return k >= 110 && k <= 113;
}

bool IsFuturesID(uint32_t id) { return id / 1000000 == 4; }

bool IsHKMarket(uint8_t market) { return market == 3 || market == 5; }

uint16_t GetPriceDivisor(uint32_t id) { return IsFuturesID(id) ? 10 : 1000; }
uint16_t GetAmountDivisor(uint32_t id) { return IsFuturesID(id) ? 1 : 1000; }

uint16_t GetLotSize(uint32_t id) { return (IsFuturesID(id) || IsIndexID(id) || IsBondID(id)) ? 1 : 100; }

int GetMinutesPerDay(uint32_t id) { return IsFuturesID(id) ? 270 : 240; }

int GetWirePriceFactor(uint32_t id)
{
    uint8_t market = GoodsMarket(id);
    if (IsThreeDecimalID(id) || IsIndexID(id) || market == 2 || market == 4)
        return 1;
    return 10;
}

int64_t VolumeToHands(int64_t volume, uint32_t id)
{
    if (GetLotSize(id) == 1)
        return volume;
    // 149 gives 1 hand and 150 gives 2.
    return (volume + 50) / 100;
}

// Does not undo the rounding of VolumeToHands: a volume of 150 becomes 2 hands, which come back as
// 200.
int64_t HandsToVolume(int64_t hands, uint32_t id) { return hands * GetLotSize(id); }

namespace {

// Clock times need this before subtraction, since HHMM jumps from 1059 to 1100; 1130 becomes 690
// minutes.
int ToMinutes(int hhmm) { return hhmm / 100 * 60 + hhmm % 100; }
int FromMinutes(int m) { return m / 60 * 100 + m % 60; }

}  // namespace

int MinuteIndexOfTime(int t, uint8_t market)
{
    int m = ToMinutes(t);
    // The two offsets close the break: 12:30 is 750 - 601 = 149 and 14:31 is 871 - 721 = 150.
    // Times within the break stay on index 149.
    if (market == 3) {
        if (t <= 1000)
            return 0;
        if (t <= 1230)
            return m - 601;
        if (t <= 1430)
            return 149;
        if (t > 1600)
            return 239;
        return m - 721;
    }
    // Here 11:30 is 690 - 556 = 134 and 13:01 is 781 - 646 = 135, so the last index is 269.
    if (market == 4) {
        if (t <= 916)
            return 0;
        if (t <= 1130)
            return m - 556;
        if (t <= 1300)
            return 134;
        if (t > 1515)
            return 269;
        return m - 646;
    }
    // For the remaining markets 11:30 is index 119 and 13:01 is index 120; 15:00 is 239.
    if (t <= 930)
        return 0;
    if (t <= 1130)
        return m - 571;
    if (t <= 1300)
        return 119;
    if (t > 1500)
        return 239;
    return m - 661;
}

int TimeOfMinuteIndex(int k, uint8_t market)
{
    if (market == 3) {
        if (k < 0)
            return 1001;
        if (k >= 240)
            return 1600;
        // Index 149 ends the morning at 12:30, and index 150 gives 870 + 1 minutes, which is
        // 14:31. These constants must change together with those in MinuteIndexOfTime.
        if (k < 150)
            return FromMinutes(600 + k + 1);
        return FromMinutes(870 + k - 149);
    }
    if (market == 4) {
        if (k <= 134)
            return FromMinutes(540 + k + 16);
        if (k >= 270)
            return 1515;
        return FromMinutes(780 + k - 134);
    }
    if (k < 0)
        return 931;
    if (k < 120)
        return FromMinutes(540 + k + 31);
    if (k >= 240)
        return 1500;
    return FromMinutes(780 + k - 119);
}

int NextTradingMinute(int hhmmss, uint8_t market)
{
    int hh = hhmmss / 10000;
    int mm = hhmmss / 100 % 100;
    // Seconds are dropped and the minute's end is returned: 93015 gives 931. Minute 59 carries
    // into the hour, so 95930 gives 1000, not 960.
    int t = mm == 59 ? (hh + 1) * 100 : hh * 100 + mm + 1;
    if (market == 3) {
        if (t <= 1000)
            return 1000;
        if (t <= 1230)
            return t;
        if (t <= 1430)
            return 1430;
        if (t > 1600)
            return 1600;
        return t;
    }
    if (market == 4) {
        if (t <= 915)
            return 915;
        if (t <= 1130)
            return t;
        if (t <= 1300)
            return 1130;
        if (t > 1515)
            return 1515;
        return t;
    }
    if (t <= 930)
        return 930;
    if (t <= 1130)
        return t;
    // Break times fall back to the morning close: 113000 steps to 1131 and returns 1130, while
    // 130000 steps to 1301 and is kept.
    if (t <= 1300)
        return 1130;
    if (t > 1500)
        return 1500;
    return t;
}

uint32_t PeriodSlotEnd(uint32_t t, int kind, uint8_t market)
{
    int c = kind == 1 ? 15 : kind == 2 ? 30 : kind == 3 ? 60 : 5;
    uint32_t hhmm = t % 10000;
    int d = MinuteIndexOfTime(static_cast<int>(hhmm), market);
    // The slot holding minute index d ends at its last index; a K-line of c
    // minutes groups the indexes d / c, so the two always agree.
    int last = (d / c) * c + c - 1;
    // Removing the old HHMM first leaves the date digits untouched.
    return t - hhmm + static_cast<uint32_t>(TimeOfMinuteIndex(last, market));
}

namespace {

uint8_t BoardKind(uint32_t id, uint8_t current)
{
    uint8_t market = GoodsMarket(id);
    uint32_t code = GoodsCode(id);
    // Index codes would otherwise match the ranges below, for instance Shenzhen 399001 would end
    // in the fallback 8.
    if (IsIndexID(id))
        return 0;
    switch (market) {
    case 0: {
        uint32_t k = code / 100000;
        if (k == 3 || k == 6 || k == 8)
            return 1;
        // Codes 58xxxx are split from the other 5xxxxx codes and share kind 12 with Shenzhen
        // 03xxxx, the same ids that IsWarrantID accepts.
        if (k == 5)
            return code / 10000 == 58 ? 12 : 5;
        if (k == 9)
            return 2;
        return 7;
    }
    case 1: {
        uint32_t k = code / 10000;
        if (k == 0)
            return (code >= 2001 && code <= 2999) ? 9 : 3;
        if (k == 3)
            return 12;
        if (k >= 15 && k <= 18)
            return 6;
        if (k == 20)
            return 4;
        if (k == 30)
            return 14;
        return 8;
    }
    case 2: {
        uint32_t k = code / 1000;
        if (k >= 1 && k <= 4)
            return static_cast<uint8_t>(40 + k);
        return current;
    }
    case 3:
    case 5:
        return 13;
    case 4:
        return 15;
    default:
        return current;
    }
}

uint32_t CodeFlags(uint32_t id)
{
    uint8_t market = GoodsMarket(id);
    uint32_t code = GoodsCode(id);
    auto bit = [](int n) { return 1u << n; };
    switch (market) {
    case 0: {
        uint32_t f;
        // The order of tests matters: indexes come before the ranges, and 580000 to 589999 must be
        // tested before the wider 500000 range that contains it.
        if (IsIndexID(id))
            f = bit(0);
        else if (code >= 600000 && code <= 699999)
            f = bit(1);
        else if (code >= 900000)
            f = bit(2);
        else if (code >= 580000 && code <= 589999)
            f = bit(26);
        else if (code >= 500000 && code <= 599999)
            f = bit(3);
        else if ((code >= 30 && code <= 99999) || (code >= 120000 && code <= 129999))
            f = bit(4);
        else if (code >= 100000 && code <= 119999)
            f = bit(5);
        else if (code >= 201000 && code <= 202999)
            f = bit(6);
        else
            f = bit(10);
        // Code 300 is an index, so it carries bits 0 and 30 together.
        if (code == 300)
            f |= bit(30);
        return f;
    }
    case 1: {
        if (IsIndexID(id))
            return bit(12);
        uint32_t k = code / 10000;
        if (k == 0)
            return (code >= 2001 && code <= 2999) ? bit(25) : bit(13);
        if (k == 3)
            return bit(26);
        if (k == 10 || k == 13)
            return bit(16);
        if (k == 11 || k == 12)
            return bit(17);
        if (k >= 15 && k <= 18)
            return bit(15);
        if (k == 20)
            return bit(14);
        if (k == 30)
            return bit(28);
        return bit(29);
    }
    case 2: {
        uint32_t k = code / 1000;
        // Families 1 to 4 take bits 21 to 24, so code 3005 sets bit 23; other codes set none.
        return (k >= 1 && k <= 4) ? bit(static_cast<int>(20 + k)) : 0;
    }
    case 3:
    case 5:
        return bit(27);
    case 4:
        return bit(30);
    default:
        return 0;
    }
}

uint32_t NameFlags(uint32_t id, const char* shortName)
{
    uint8_t market = GoodsMarket(id);
    if (market > 1)
        return 0;
    AnsiString name = ShortNameText(shortName);
    // Names of two bytes or fewer set no flag, which also keeps the read of s[0] away from an
    // empty name.
    if (name.Length() <= 2)
        return 0;
    const std::string& s = name.str();
    bool isNew = s[0] == 'N';
    bool isST = s.compare(0, 2, "ST") == 0 || s.compare(0, 3, "*ST") == 0;
    // A leading N takes precedence over ST. Each market has its own pair of bits, none of which
    // CodeFlags uses, so the two results can be combined without overlap.
    if (market == 0)
        return isNew ? (1u << 9) : isST ? (1u << 7) : 0;
    return isNew ? (1u << 20) : isST ? (1u << 18) : 0;
}

}  // namespace

void ClassifyGoods(uint32_t id, const char* shortName, uint8_t& boardKind, uint32_t& classFlags)
{
    boardKind = BoardKind(id, boardKind);
    // The flags are replaced as a whole, so bits the caller held before are lost; call this again
    // when the short name changes.
    classFlags = CodeFlags(id) | NameFlags(id, shortName);
}
