#include "marketdata/BarDecoders.h"

#include <vector>

#include "marketdata/GoodsId.h"
#include "marketdata/MarketDate.h"
#include "marketdata/QuoteBitReader.h"

namespace bt = quotebits::bt;

namespace {

const int64_t kDateCodeEpoch = DaysFromCivil(1980, 1, 1);

template <int N> uint32_t SumOf(const CPackedInt (&a)[N])
{
    uint32_t s = 0;
    for (CPackedInt v : a)
        s += ByteSumOf(v);
    return s;
}

// volume * price * factor in 64 bits, wrapping rather than overflowing on
// nonsense input, packed as the reference of an amount.
CPackedInt AmountEstimate(const CPackedInt& volume, uint64_t price, uint64_t factor)
{
    uint64_t v = static_cast<uint64_t>(PackedToInt64(volume));
    return MakePacked(static_cast<int64_t>(v * price * factor));
}

}  // namespace

uint32_t DateCodeToDate(uint32_t code) { return CivilFromDays(kDateCodeEpoch + code); }

uint32_t DateToDateCode(uint32_t d)
{
    int64_t days = DaysFromCivil(d / 10000, static_cast<int>(d / 100 % 100), static_cast<int>(d % 100));
    return static_cast<uint32_t>(days - kDateCodeEpoch);
}

uint32_t DecodeBarDate(CBitStream* stream)
{
    uint32_t code = 0;
    stream->ReadDelta(code, bt::BarCodes14);
    return DateCodeToDate(code);
}

void ReadMoneyFlow(CBitStream* s, CMoneyFlow& f, const CMinute& minute, int form)
{
    int64_t sa = 0, sb = 0, aa = 0, ab = 0;
    uint64_t c = 0;
    for (int k = 0; k < 4; ++k) {
        s->ReadDelta(f.countA[k], bt::BarCodes09);
        if (k > 0 || form == 1)
            s->ReadDelta(f.countB[k], bt::BarCodes09);
        if (form == 0) {
            c += f.countA[k];
            if (k > 0)
                c += f.countB[k];
        }
        if (k > 0 || form == 0) {
            s->ReadPackedDelta(f.volumeA[k], bt::BarCodes06);
            s->ReadPackedDelta(f.amountA[k], bt::BarCodes08);
            sa += PackedToInt64(f.volumeA[k]);
            aa += PackedToInt64(f.amountA[k]);
        }
        if (k > 0) {
            s->ReadPackedDelta(f.volumeB[k], bt::BarCodes06);
            s->ReadPackedDelta(f.amountB[k], bt::BarCodes08);
            sb += PackedToInt64(f.volumeB[k]);
            ab += PackedToInt64(f.amountB[k]);
        }
    }
    // Class 0 is whatever the minute's totals leave over.
    int64_t volume = PackedToInt64(minute.volume);
    int64_t amount = PackedToInt64(minute.amount);
    if (form == 1) {
        Int64ToPacked(f.volumeA[0], volume - sa);
        Int64ToPacked(f.volumeB[0], volume - sb);
        Int64ToPacked(f.amountA[0], amount - aa);
        Int64ToPacked(f.amountB[0], amount - ab);
    } else {
        if (minute.trades >= c)
            f.countB[0] = static_cast<uint32_t>(minute.trades - c);
        Int64ToPacked(f.volumeB[0], volume - (sa + sb));
        Int64ToPacked(f.amountB[0], amount - (aa + ab));
    }
}

int MoneyFlowSum(const CMoneyFlow& f, int form)
{
    uint32_t s = 0;
    for (int k = 0; k < 4; ++k) {
        s += ByteSumOf(f.countA[k]);
        if (k > 0 || form == 1)
            s += ByteSumOf(f.countB[k]);
        if (k > 0 || form == 0)
            s += ByteSumOf(f.volumeA[k]) + ByteSumOf(f.amountA[k]);
        if (k > 0)
            s += ByteSumOf(f.volumeB[k]) + ByteSumOf(f.amountB[k]);
    }
    return static_cast<int>(s & 0xFF);
}

int MinuteRecordSum(const CMinute& m, bool futures, bool flagB, bool flagC)
{
    uint32_t s = ByteSumOf(m.time);
    s += ByteSumOf(m.price) + ByteSumOf(m.volume) + ByteSumOf(m.amount) + ByteSumOf(m.trades) +
        ByteSumOf(m.averagePrice);
    if (!futures) {
        s += ByteSumOf(m.price2) + ByteSumOf(m.price3) + ByteSumOf(m.volume2) + ByteSumOf(m.volume3);
        if (flagB)
            s += ByteSumOf(m.extraCount) + ByteSumOf(m.extraValue1) + ByteSumOf(m.extraValue2);
        if (flagC) {
            s += static_cast<uint32_t>(MoneyFlowSum(m.flow1, 1) + MoneyFlowSum(m.flow0, 0));
            s += SumOf(m.extraVolumes1) + SumOf(m.extraVolumes2);
        }
    }
    return static_cast<int>(s & 0xFF);
}

int DayRecordSum(const CDay& d)
{
    uint32_t s = ByteSumOf(d.key) + ByteSumOf(d.close) + ByteSumOf(d.volume);
    if (PackedToInt64(d.volume) > 0)
        s += ByteSumOf(d.open) + ByteSumOf(d.high) + ByteSumOf(d.low) + ByteSumOf(d.trades) + ByteSumOf(d.amount) +
            ByteSumOf(d.outerVolume);
    if (d.flowTotal1 + d.flowTotal2 != 0)
        s += ByteSumOf(d.flowTotal1) + ByteSumOf(d.flowTotal2) + SumOf(d.group1) + SumOf(d.group2) + SumOf(d.group3) +
            SumOf(d.group4);
    s += ByteSumOf(d.extraValue1) + ByteSumOf(d.extraValue2);
    return static_cast<int>(s & 0xFF);
}

int DecodeMinutes(CBitStream* s, uint32_t goodsId, CMinuteSortArray* minutes)
{
    if (!s || !minutes)
        return -1;
    const bool futures = IsFuturesID(goodsId);
    const uint32_t factor = static_cast<uint32_t>(GetWirePriceFactor(goodsId));
    std::vector<CMinute> scratch;
    bool clear = false;
    uint32_t n = 0;
    try {
        clear = s->ReadBits(1) != 0;
        uint8_t bits = 0;
        s->ReadCode(n, bits, bt::BarCodes01);
        bool flagA = false, flagB = false, flagC = false;
        if (!futures) {
            flagA = s->ReadBits(1) != 0;
            flagB = s->ReadBits(1) != 0;
            flagC = s->ReadBits(1) != 0;
        }
        uint32_t check = 0;
        uint16_t prevTime = 0;
        uint32_t prevPrice = 0;
        uint32_t prevExtra = 0;
        CMinute prev;
        for (uint32_t i = 0; i < n; ++i) {
            CMinute m;
            uint32_t step = 0;
            s->ReadDelta(step, bt::BarCodes02);
            m.time = TimeAddMinutes(prevTime, static_cast<uint16_t>(step));
            prevTime = m.time;

            uint32_t p = 0;
            if (i == 0)
                s->ReadDelta(p, bt::BarCodes03);
            else
                s->ReadDelta(p, bt::BarCodes04, &prevPrice);
            prevPrice = p;
            m.price = p * factor;
            s->ReadDelta(m.averagePrice, bt::BarCodes04, &m.price);
            s->ReadPackedDelta(m.volume, bt::BarCodes06);
            if (futures || flagA) {
                s->ReadPackedDelta(m.amount, bt::BarCodes08);
            } else {
                CPackedInt ref = AmountEstimate(m.volume, m.averagePrice, factor);
                s->ReadPackedDelta(m.amount, bt::BarCodes08, &ref);
            }

            if (futures) {
                CPackedInt oi;
                if (i == 0) {
                    s->ReadPackedDelta(oi, bt::BarCodes07);
                } else {
                    CPackedInt prevOi = CPackedInt::FromRawData(prev.trades);
                    s->ReadPackedDelta(oi, bt::BarCodes07, &prevOi);
                }
                m.trades = oi.GetRawData();
            } else {
                s->ReadDelta(m.trades, bt::BarCodes09);
                if (i == 0) {
                    s->ReadDelta(m.price2, bt::BarCodes04, &m.price);
                    s->ReadDelta(m.price3, bt::BarCodes04, &m.price);
                } else {
                    s->ReadDelta(m.price2, bt::BarCodes04, &prev.price2);
                    s->ReadDelta(m.price3, bt::BarCodes04, &prev.price3);
                }
                s->ReadPackedDelta(m.volume2, bt::BarCodes17);
                s->ReadPackedDelta(m.volume3, bt::BarCodes17);
                if (flagB) {
                    uint32_t x = 0;
                    if (i == 0)
                        s->ReadDelta(x, bt::BarCodes10);
                    else
                        s->ReadDelta(x, bt::BarCodes11, &prevExtra);
                    prevExtra = x;
                    m.extraCount = x;
                    uint32_t v = 0;
                    s->ReadCode(v, bits, bt::BarCodes12);
                    m.extraValue1 = static_cast<uint16_t>(v);
                    s->ReadCode(v, bits, bt::BarCodes12);
                    m.extraValue2 = static_cast<uint16_t>(v);
                }
                if (flagC) {
                    ReadMoneyFlow(s, m.flow1, m, 1);
                    ReadMoneyFlow(s, m.flow0, m, 0);
                    for (int j = 0; j < 2; ++j) {
                        s->ReadPackedDelta(m.extraVolumes1[j], bt::BarCodes06);
                        s->ReadPackedDelta(m.extraVolumes2[j], bt::BarCodes06);
                    }
                }
            }
            check += static_cast<uint32_t>(MinuteRecordSum(m, futures, flagB, flagC));
            scratch.push_back(m);
            prev = m;
        }
        if (s->ReadBits(8) != (check & 0xFF))
            return -5;
    } catch (int) {
        return -2;
    }
    if (clear)
        minutes->RemoveAll();
    for (const CMinute& m : scratch)
        minutes->AddOrReplace(m);
    return static_cast<int>(n);
}

int DecodeBars(CBitStream* s, uint32_t goodsId, CSortVector<CDay>* bars, int16_t stepCode)
{
    if (!s || !bars || stepCode < 1 || stepCode > 4)
        return -1;
    const uint32_t factor = static_cast<uint32_t>(GetWirePriceFactor(goodsId));
    const uint16_t defaultStep = stepCode == 3 ? 5 : stepCode == 4 ? 30 : 1;
    std::vector<CDay> scratch;
    uint32_t n = 0;
    try {
        s->ReadDelta(n, bt::BarCodes13);
        if (n == 0)
            return 0;
        const bool amountBit = s->ReadBits(1) != 0;
        uint32_t check = 0;
        uint32_t prevCode = 0;
        uint16_t time = 0;
        uint32_t prevClose = 0;
        for (uint32_t i = 0; i < n; ++i) {
            CDay d;
            uint32_t code = 0;
            if (stepCode == 1) {
                s->ReadDelta(code, bt::BarCodes14, &prevCode);
                d.key = DateCodeToDate(code);
                prevCode = code;
            } else {
                s->ReadDelta(code, bt::BarCodes15, &prevCode);
                uint32_t date = DateCodeToDate(code);
                if (code != prevCode) {
                    prevCode = code;
                    time = 0;
                }
                uint32_t step = defaultStep;
                if (s->ReadBits(1))
                    s->ReadDelta(step, bt::BarCodes16);
                time = TimeAddMinutes(time, static_cast<uint16_t>(step));
                d.key = (date - 20000000u) * 10000u + time;
            }

            uint32_t c = 0;
            if (i == 0)
                s->ReadDelta(c, bt::BarCodes03);
            else
                s->ReadDelta(c, bt::BarCodes04, &prevClose);
            prevClose = c;
            d.close = c * factor;
            s->ReadPackedDelta(d.volume, bt::BarCodes17);
            if (PackedToInt64(d.volume) > 0) {
                uint32_t h = 0, l = 0, o = 0;
                s->ReadDelta(h, bt::BarCodes05, &c);
                s->ReadDelta(l, bt::BarCodes05, &c, true);
                s->ReadDelta(o, bt::BarCodes05, &l);
                d.high = h * factor;
                d.low = l * factor;
                d.open = o * factor;
                if (amountBit) {
                    s->ReadPackedDelta(d.amount, bt::BarCodes08);
                } else {
                    uint64_t mid = (static_cast<uint64_t>(d.high) + d.low) / 2;
                    CPackedInt ref = AmountEstimate(d.volume, mid, factor);
                    s->ReadPackedDelta(d.amount, bt::BarCodes08, &ref);
                }
                s->ReadDelta(d.trades, bt::BarCodes18);
                s->ReadPackedDelta(d.outerVolume, bt::BarCodes17);
            } else {
                d.open = d.high = d.low = d.close;
            }
            if (s->ReadBits(1)) {
                s->ReadDelta(d.flowTotal1, bt::BarCodes18);
                s->ReadDelta(d.flowTotal2, bt::BarCodes18);
                for (int k = 0; k < 3; ++k) {
                    s->ReadPackedDelta(d.group1[k], bt::BarCodes17);
                    s->ReadPackedDelta(d.group2[k], bt::BarCodes17);
                    s->ReadPackedDelta(d.group3[k], bt::BarCodes08);
                    s->ReadPackedDelta(d.group4[k], bt::BarCodes08);
                }
            }
            if (amountBit) {
                uint32_t v = 0;
                s->ReadDelta(v, bt::BarCodes12);
                d.extraValue1 = static_cast<uint16_t>(v);
                s->ReadDelta(v, bt::BarCodes12);
                d.extraValue2 = static_cast<uint16_t>(v);
            }
            check += static_cast<uint32_t>(DayRecordSum(d));
            scratch.push_back(d);
        }
        if (s->ReadBits(8) != (check & 0xFF))
            return -5;
    } catch (int) {
        return -2;
    }
    for (const CDay& d : scratch)
        bars->AddOrReplace(d);
    return static_cast<int>(n);
}
