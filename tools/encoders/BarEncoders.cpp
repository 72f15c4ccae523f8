/*
 * Turns minute and bar records into the bit stream of a reply, and draws seeded random records
 * that fit that stream. Each record takes two paths: its fields are written as codes or as deltas
 * against values already sent, and its byte image is summed into a running check whose low 8 bits
 * close the section. The deltas lean on state carried from record to record, such as the last
 * price, date and time, so field order and record order are part of the format. The sample
 * generators and the encoders must be given the same options, because the options decide which
 * optional fields are filled and sent.
 */
#include "tools/encoders/BarEncoders.h"

#include <random>
#include <stdexcept>

#include "marketdata/CodeTables.h"
#include "marketdata/GoodsId.h"
#include "marketdata/MarketDate.h"
#include "tools/encoders/ImageSums.h"

namespace {

// ---- byte images at their documented offsets ----

void Put(uint8_t* img, int off, uint32_t v, int width)
{
    // Writes the low byte first whatever the host's byte order: 0x0203 at width 2 becomes 03 02.
    // Bits above the width are dropped, and the caller keeps off + width inside the image.
    for (int i = 0; i < width; ++i)
        img[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills 96 bytes: six arrays of four words, one whole array after the other. The last word starts
// at off + 92, which is why the minute image can place its two blocks at 38 and 134 and go on at
// 230.
void PutFlow(uint8_t* img, int off, const CMoneyFlow& f)
{
    for (int k = 0; k < 4; ++k) {
        Put(img, off + 4 * k, f.countA[k], 4);
        Put(img, off + 16 + 4 * k, f.countB[k], 4);
        Put(img, off + 32 + 4 * k, f.volumeA[k].m_nRaw, 4);
        Put(img, off + 48 + 4 * k, f.volumeB[k].m_nRaw, 4);
        Put(img, off + 64 + 4 * k, f.amountA[k].m_nRaw, 4);
        Put(img, off + 80 + 4 * k, f.amountB[k].m_nRaw, 4);
    }
}

// Times are hhmm numbers, so they must become minutes before they are subtracted: 1000 - 959 is
// 41, but 600 - 599 is the true step of 1.
int ToMinutes(int hhmm) { return hhmm / 100 * 60 + hhmm % 100; }
int FromMinutes(int m) { return m / 60 * 100 + m % 60; }

// The stream carries only the quotient, so a remainder would be lost without notice. With factor
// 10, 12340 goes out as 1234 and 12345 throws.
uint32_t Wire(uint32_t stored, uint32_t factor)
{
    if (stored % factor != 0)
        throw std::invalid_argument("stored price not a multiple of the wire factor");
    return stored / factor;
}

// Reference for an amount that is sent as a difference, built only from values written before it.
// Volume 100, price 12340 and factor 10 give 12340000. The product is taken unsigned so that a
// large or negative volume wraps instead of being undefined.
CPackedInt Estimate(const CPackedInt& volume, uint64_t price, uint64_t factor)
{
    uint64_t v = static_cast<uint64_t>(PackedToInt64(volume));
    return MakePacked(static_cast<int64_t>(v * price * factor));
}

// Counts days from 1 January 1980, which is day 0; 19800201 gives 31. Dates in a row therefore
// differ by small numbers, also across the end of a month.
uint32_t DateCode(uint32_t yyyymmdd)
{
    int64_t days =
        DaysFromCivil(yyyymmdd / 10000, static_cast<int>(yyyymmdd / 100 % 100), static_cast<int>(yyyymmdd % 100)) -
        DaysFromCivil(1980, 1, 1);
    return static_cast<uint32_t>(days);
}

// Leaves out the class 0 values that follow from the record's totals. Form 1 omits both volumes
// and both amounts of class 0; form 0 omits countB, volumeB and amountB of class 0. MakeFlow fills
// exactly these, and a different value placed there would not reach the reader.
void EncodeFlow(CBitWriter& w, const CMoneyFlow& f, int form)
{
    for (int k = 0; k < 4; ++k) {
        w.WriteCode(f.countA[k], BarCodes09);
        if (k > 0 || form == 1)
            w.WriteCode(f.countB[k], BarCodes09);
        if (k > 0 || form == 0) {
            w.WritePackedDelta(f.volumeA[k], BarCodes06);
            w.WritePackedDelta(f.amountA[k], BarCodes08);
        }
        if (k > 0) {
            w.WritePackedDelta(f.volumeB[k], BarCodes06);
            w.WritePackedDelta(f.amountB[k], BarCodes08);
        }
    }
}

// Looks at the raw words, not the decoded values, so a word with any bit set makes the block
// travel. Groups count even when both totals are zero.
bool HasFlow(const CDay& d)
{
    if (d.flowTotal1 || d.flowTotal2)
        return true;
    for (int k = 0; k < 3; ++k)
        if (d.group1[k].m_nRaw || d.group2[k].m_nRaw || d.group3[k].m_nRaw || d.group4[k].m_nRaw)
            return true;
    return false;
}

}  // namespace

// Lays the whole record out first and then sums only the ranges that the reply carries. The bounds
// given to ImageSum include both ends: 2 to 21 runs from price through averagePrice.
uint8_t SenderMinuteSum(const CMinute& m, bool futures, bool flagB, bool flagC)
{
    uint8_t img[254] = {};
    Put(img, 0, m.time, 2);
    Put(img, 2, m.price, 4);
    Put(img, 6, m.volume.m_nRaw, 4);
    Put(img, 10, m.amount.m_nRaw, 4);
    Put(img, 14, m.trades, 4);
    Put(img, 18, m.averagePrice, 4);
    Put(img, 22, m.price2, 4);
    Put(img, 26, m.price3, 4);
    Put(img, 30, m.volume2.m_nRaw, 4);
    Put(img, 34, m.volume3.m_nRaw, 4);
    PutFlow(img, 38, m.flow1);
    PutFlow(img, 134, m.flow0);
    for (int j = 0; j < 2; ++j) {
        Put(img, 230 + 4 * j, m.extraVolumes1[j].m_nRaw, 4);
        Put(img, 238 + 4 * j, m.extraVolumes2[j].m_nRaw, 4);
    }
    Put(img, 246, m.extraCount, 4);
    Put(img, 250, m.extraValue1, 2);
    Put(img, 252, m.extraValue2, 2);

    uint32_t s = ImageSum(img, 0, 1);
    // Futures stop at byte 21 because EncodeMinutes sends them nothing that lies behind
    // averagePrice.
    if (futures)
        return static_cast<uint8_t>(s + ImageSum(img, 2, 21));
    s += ImageSum(img, 2, 37);
    // An optional range counts only when its fields are sent; otherwise a value left in the record
    // would alter a check that the reader has to reproduce without it.
    if (flagB)
        s += ImageSum(img, 246, 249) + ImageSum(img, 250, 251) + ImageSum(img, 252, 253);
    if (flagC)
        s += FlowImageSum(img, 38, 1) + FlowImageSum(img, 134, 0) + ImageSum(img, 230, 245);
    return static_cast<uint8_t>(s);
}

uint8_t SenderDaySum(const CDay& d)
{
    uint8_t img[100] = {};
    Put(img, 0, d.key, 4);
    Put(img, 4, d.open, 4);
    Put(img, 8, d.high, 4);
    Put(img, 12, d.low, 4);
    Put(img, 16, d.close, 4);
    Put(img, 20, d.trades, 4);
    Put(img, 24, d.volume.m_nRaw, 4);
    Put(img, 28, d.amount.m_nRaw, 4);
    Put(img, 32, d.outerVolume.m_nRaw, 4);
    Put(img, 36, d.flowTotal1, 4);
    Put(img, 40, d.flowTotal2, 4);
    for (int k = 0; k < 3; ++k) {
        Put(img, 44 + 4 * k, d.group1[k].m_nRaw, 4);
        Put(img, 56 + 4 * k, d.group2[k].m_nRaw, 4);
        Put(img, 68 + 4 * k, d.group3[k].m_nRaw, 4);
        Put(img, 80 + 4 * k, d.group4[k].m_nRaw, 4);
    }
    Put(img, 92, d.extraValue1, 2);
    Put(img, 94, d.extraValue2, 2);
    // Completes the 100-byte image, but none of the ranges summed below reaches bytes 96 to 99.
    Put(img, 96, d.reserved, 4);

    uint32_t s = ImageSum(img, 0, 3) + ImageSum(img, 16, 19) + ImageSum(img, 24, 27);
    // Without volume EncodeBars sends just key, close and volume of these fields, so prices,
    // trades, amount and outerVolume join the sum only here.
    if (PackedToInt64(d.volume) > 0)
        s += ImageSum(img, 4, 15) + ImageSum(img, 20, 23) + ImageSum(img, 28, 31) + ImageSum(img, 32, 35);
    // This test is narrower than HasFlow: a bar with groups but zero totals still sends its block,
    // yet the block stays out of the check.
    if (d.flowTotal1 + d.flowTotal2 != 0)
        s += ImageSum(img, 36, 91);
    s += ImageSum(img, 92, 93) + ImageSum(img, 94, 95);
    return static_cast<uint8_t>(s);
}

// Section layout: clear bit, count, three flag bits unless the goods are futures, the minutes, the
// 8-bit check, padding. An empty list still gets its check. If a minute throws, the bits written
// before it remain in w.
void EncodeMinutes(CBitWriter& w, uint32_t goodsId, const std::vector<CMinute>& minutes, const CMinuteReplyOptions& o)
{
    const bool futures = IsFuturesID(goodsId);
    const uint32_t factor = static_cast<uint32_t>(GetWirePriceFactor(goodsId));
    // Futures replies have no flag bits, so the options are masked here once; the fields written
    // and the ranges summed below then agree.
    const bool flagA = !futures && o.flagA, flagB = !futures && o.flagB, flagC = !futures && o.flagC;
    w.WriteBits(o.clear ? 1 : 0, 1);
    w.WriteCode(static_cast<uint32_t>(minutes.size()), BarCodes01);
    if (!futures) {
        w.WriteBits(flagA, 1);
        w.WriteBits(flagB, 1);
        w.WriteBits(flagC, 1);
    }
    uint32_t check = 0;
    int prevTime = 0;
    uint32_t prevPrice = 0;
    uint32_t prevExtra = 0;
    const CMinute* prev = nullptr;
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        const CMinute& m = minutes[i];
        // The first step counts from midnight, so 931 is sent as 571 and a following 932 as 1.
        // Equal times pass as step 0. A minute part of 60 or more is refused because 960 would
        // give the same 600 as 1000.
        int step = ToMinutes(m.time) - ToMinutes(prevTime);
        if (step < 0 || m.time % 100 >= 60)
            throw std::invalid_argument("minute times must ascend");
        w.WriteCode(static_cast<uint32_t>(step), BarCodes02);
        prevTime = m.time;

        // Prices travel in wire units: the first one whole, the later ones as the change from the
        // minute before.
        uint32_t p = Wire(m.price, factor);
        if (i == 0)
            w.WriteCode(p, BarCodes03);
        else
            w.WriteDelta(p, BarCodes04, &prevPrice);
        prevPrice = p;
        // Coded against this minute's stored price, not the wire price, so an average need not be
        // a multiple of the factor.
        w.WriteDelta(m.averagePrice, BarCodes04, &m.price);
        w.WritePackedDelta(m.volume, BarCodes06);
        if (futures || flagA) {
            w.WritePackedDelta(m.amount, BarCodes08);
        } else {
            // Volume and averagePrice are already in the stream at this point, so the reader can
            // form the same estimate before it reads the amount.
            CPackedInt ref = Estimate(m.volume, m.averagePrice, factor);
            w.WritePackedDelta(m.amount, BarCodes08, &ref);
        }
        if (futures) {
            // For futures the trades field holds the raw bits of a packed value, so it is coded as
            // a packed number and not as a plain count.
            CPackedInt oi = CPackedInt::FromRawData(m.trades);
            if (i == 0) {
                w.WritePackedDelta(oi, BarCodes07);
            } else {
                CPackedInt prevOi = CPackedInt::FromRawData(prev->trades);
                w.WritePackedDelta(oi, BarCodes07, &prevOi);
            }
        } else {
            w.WriteCode(m.trades, BarCodes09);
            // The first minute has no predecessor, so both prices lean on its own price; later
            // ones lean on the same field one minute back.
            if (i == 0) {
                w.WriteDelta(m.price2, BarCodes04, &m.price);
                w.WriteDelta(m.price3, BarCodes04, &m.price);
            } else {
                w.WriteDelta(m.price2, BarCodes04, &prev->price2);
                w.WriteDelta(m.price3, BarCodes04, &prev->price3);
            }
            w.WritePackedDelta(m.volume2, BarCodes17);
            w.WritePackedDelta(m.volume3, BarCodes17);
            if (flagB) {
                if (i == 0)
                    w.WriteCode(m.extraCount, BarCodes10);
                else
                    w.WriteDelta(m.extraCount, BarCodes11, &prevExtra);
                prevExtra = m.extraCount;
                w.WriteCode(m.extraValue1, BarCodes12);
                w.WriteCode(m.extraValue2, BarCodes12);
            }
            if (flagC) {
                EncodeFlow(w, m.flow1, 1);
                EncodeFlow(w, m.flow0, 0);
                // The stream alternates between the two arrays, while the byte image holds them
                // one after the other.
                for (int j = 0; j < 2; ++j) {
                    w.WritePackedDelta(m.extraVolumes1[j], BarCodes06);
                    w.WritePackedDelta(m.extraVolumes2[j], BarCodes06);
                }
            }
        }
        check += SenderMinuteSum(m, futures, flagB, flagC);
        prev = &m;
    }
    // The unsigned cast lets a negative checkDelta work modulo 256: a sum of 0x1FF with -1 gives
    // 0xFE.
    w.WriteBits(static_cast<uint32_t>(check + static_cast<uint32_t>(o.checkDelta)) & 0xFF, 8);
    w.Finish();
}

// Neither stepCode nor goodsId is written, so the reader must know both beforehand. In each bar
// close and volume come first, because the volume decides which other fields follow.
void EncodeBars(CBitWriter& w, uint32_t goodsId, const std::vector<CDay>& bars, const CBarReplyOptions& o)
{
    const uint32_t factor = static_cast<uint32_t>(GetWirePriceFactor(goodsId));
    const int defaultStep = o.stepCode == 3 ? 5 : o.stepCode == 4 ? 30 : 1;
    w.WriteCode(static_cast<uint32_t>(bars.size()), BarCodes13);
    // An empty reply ends after its count, with no amount bit and no check, unlike an empty minute
    // reply.
    if (bars.empty()) {
        w.Finish();
        return;
    }
    w.WriteBits(o.amountBit ? 1 : 0, 1);
    uint32_t check = 0;
    uint32_t prevCode = 0;
    int time = 0;
    uint32_t prevClose = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const CDay& d = bars[i];
        if (o.stepCode == 1) {
            uint32_t code = DateCode(d.key);
            w.WriteDelta(code, BarCodes14, &prevCode);
            prevCode = code;
        } else {
            // Intraday keys read yymmddhhmm: 1101040935 splits into 20110104 and 935.
            uint32_t code = DateCode(d.key / 10000 + 20000000);
            int hhmm = static_cast<int>(d.key % 10000);
            w.WriteDelta(code, BarCodes15, &prevCode);
            // Must follow the date delta, which still needs the old code. On a new date the step
            // starts again from midnight, so 935 is sent as 575.
            if (code != prevCode) {
                prevCode = code;
                time = 0;
            }
            int step = ToMinutes(hhmm) - ToMinutes(time);
            if (step < 0 || hhmm % 100 >= 60)
                throw std::invalid_argument("bar times must ascend within a day");
            // A regular step costs one bit: with step code 3, 935 to 940 is 5 and sends a single
            // 0. Any other step sends a 1 and then its length.
            if (step == defaultStep) {
                w.WriteBits(0, 1);
            } else {
                w.WriteBits(1, 1);
                w.WriteCode(static_cast<uint32_t>(step), BarCodes16);
            }
            time = hhmm;
        }
        uint32_t c = Wire(d.close, factor);
        if (i == 0)
            w.WriteCode(c, BarCodes03);
        else
            w.WriteDelta(c, BarCodes04, &prevClose);
        prevClose = c;
        w.WritePackedDelta(d.volume, BarCodes17);
        if (PackedToInt64(d.volume) > 0) {
            uint32_t h = Wire(d.high, factor), l = Wire(d.low, factor), op = Wire(d.open, factor);
            // High and low lean on the close, open leans on the low, so the low has to go out
            // before the open. Close 1000, high 1010, low 990 and open 995 leave distances of 10,
            // 10 and 5.
            w.WriteDelta(h, BarCodes05, &c);
            w.WriteDelta(l, BarCodes05, &c, true);
            w.WriteDelta(op, BarCodes05, &l);
            if (o.amountBit) {
                w.WritePackedDelta(d.amount, BarCodes08);
            } else {
                // Bars have no average price, so the midpoint of high and low stands in, rounded
                // down. The sum is widened to 64 bits first so that it cannot wrap.
                CPackedInt ref = Estimate(d.volume, (static_cast<uint64_t>(d.high) + d.low) / 2, factor);
                w.WritePackedDelta(d.amount, BarCodes08, &ref);
            }
            w.WriteCode(d.trades, BarCodes18);
            w.WritePackedDelta(d.outerVolume, BarCodes17);
        } else if (d.open != d.close || d.high != d.close || d.low != d.close || d.amount.m_nRaw || d.trades ||
            d.outerVolume.m_nRaw) {
            // None of these fields is sent for a bar without volume, so a differing value would be
            // lost; it is refused instead.
            throw std::invalid_argument("a bar without volume carries only its close");
        }
        bool flow = HasFlow(d);
        w.WriteBits(flow ? 1 : 0, 1);
        if (flow) {
            w.WriteCode(d.flowTotal1, BarCodes18);
            w.WriteCode(d.flowTotal2, BarCodes18);
            for (int k = 0; k < 3; ++k) {
                w.WritePackedDelta(d.group1[k], BarCodes17);
                w.WritePackedDelta(d.group2[k], BarCodes17);
                w.WritePackedDelta(d.group3[k], BarCodes08);
                w.WritePackedDelta(d.group4[k], BarCodes08);
            }
        }
        if (o.amountBit) {
            w.WriteCode(d.extraValue1, BarCodes12);
            w.WriteCode(d.extraValue2, BarCodes12);
        } else if (d.extraValue1 || d.extraValue2) {
            // Without the amount bit the stream has no place for these two values, so nonzero ones
            // are refused rather than dropped.
            throw std::invalid_argument("extra values travel only with the amount bit");
        }
        check += SenderDaySum(d);
    }
    w.WriteBits(static_cast<uint32_t>(check + static_cast<uint32_t>(o.checkDelta)) & 0xFF, 8);
    w.Finish();
}

// ---- sample data ----

namespace {

// Each draw moves the one engine on, so adding, removing or reordering a draw changes all sample
// data that follows for the same seed.
class Dice {
public:
    explicit Dice(uint32_t seed) : m_engine(seed) { }
    // 0 .. n-1 from the raw engine, so every platform draws the same numbers.
    uint32_t Below(uint32_t n) { return n ? static_cast<uint32_t>(m_engine() % n) : 0; }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    // A packed value: mostly small, sometimes large, now and then a word
    // that only the escape code carries.
    CPackedInt Packed(int64_t typical)
    {
        switch (Below(8)) {
        case 0:
            return CPackedInt{};
        case 1:
            // The 1 + keeps the multiplier from being zero, and the product stays below 2.2e14,
            // well within 64 bits.
            return MakePacked(static_cast<int64_t>(Below(0x7FFFFFFF)) * (1 + Below(100000)));
        case 2:
            return CPackedInt::FromRawData((1u << 29) | Below(16));  // not canonical
        default:
            // Gives 0 to typical - 1; typical must fit 32 bits, as the largest one used,
            // 2000000000, does.
            return MakePacked(static_cast<int64_t>(Below(static_cast<uint32_t>(typical))));
        }
    }

private:
    std::mt19937 m_engine;
};

int64_t Value(CPackedInt p) { return PackedToInt64(p); }

// Draws the values that EncodeFlow sends and derives the class 0 values it omits. Volume, amount
// and trades of m must be set before the call.
void MakeFlow(Dice& dice, CMoneyFlow& f, const CMinute& m, int form)
{
    int64_t sa = 0, sb = 0, aa = 0, ab = 0;
    uint64_t c = 0;
    for (int k = 0; k < 4; ++k) {
        f.countA[k] = dice.Below(300);
        if (k > 0 || form == 1)
            f.countB[k] = dice.Below(300);
        if (form == 0)
            c += f.countA[k] + (k > 0 ? f.countB[k] : 0);
        if (k > 0 || form == 0) {
            f.volumeA[k] = dice.Packed(50000);
            f.amountA[k] = dice.Packed(5000000);
            sa += Value(f.volumeA[k]);
            aa += Value(f.amountA[k]);
        }
        if (k > 0) {
            f.volumeB[k] = dice.Packed(50000);
            f.amountB[k] = dice.Packed(5000000);
            sb += Value(f.volumeB[k]);
            ab += Value(f.amountB[k]);
        }
    }
    int64_t volume = Value(m.volume), amount = Value(m.amount);
    // In form 1 the A side and the B side each add up to the whole minute. With volume 1000 and
    // 700 in classes 1 to 3 of A, volumeA[0] becomes 300; random draws may also make it negative.
    if (form == 1) {
        f.volumeA[0] = MakePacked(volume - sa);
        f.volumeB[0] = MakePacked(volume - sb);
        f.amountA[0] = MakePacked(amount - aa);
        f.amountB[0] = MakePacked(amount - ab);
    } else {
        // In form 0 both sides share one total, and class 0 of B takes what is left. 500 trades
        // with 420 counted leave 80; if more were counted than traded, the count is 0 instead of
        // wrapping.
        f.countB[0] = m.trades >= c ? static_cast<uint32_t>(m.trades - c) : 0;
        f.volumeB[0] = MakePacked(volume - (sa + sb));
        f.amountB[0] = MakePacked(amount - (aa + ab));
    }
}

}  // namespace

std::vector<CMinute> MakeSampleMinutes(uint32_t seed, uint32_t goodsId, int count, const CMinuteReplyOptions& o)
{
    Dice dice(seed);
    const bool futures = IsFuturesID(goodsId);
    const uint32_t factor = static_cast<uint32_t>(GetWirePriceFactor(goodsId));
    std::vector<CMinute> out;
    int minute = 9 * 60 + 31;
    // The walk runs in wire units and is multiplied by the factor at the end, so the division in
    // Wire leaves no remainder.
    uint32_t wire = 1000 + dice.Below(50000);
    // Stops at midnight because times must ascend within one day, so a large count may yield fewer
    // minutes than asked for.
    for (int i = 0; i < count && minute < 24 * 60; ++i) {
        CMinute m;
        m.time = static_cast<uint16_t>(FromMinutes(minute));
        minute += dice.OneIn(10) ? 2 + static_cast<int>(dice.Below(90)) : 1;
        // Mostly small moves, sometimes a jump that needs a long code.
        int move =
            dice.OneIn(20) ? static_cast<int>(dice.Below(200000)) - 100000 : static_cast<int>(dice.Below(41)) - 20;
        // A move that would take the price to zero or below is skipped, and the price stays as it
        // was.
        if (static_cast<int64_t>(wire) + move > 0)
            wire = static_cast<uint32_t>(static_cast<int64_t>(wire) + move);
        m.price = wire * factor;
        m.averagePrice = m.price + dice.Below(2000) - 1000;
        m.volume = dice.Packed(400000);
        m.amount = dice.Packed(2000000000);
        if (futures) {
            m.trades = dice.Packed(300000).GetRawData();
        } else {
            m.trades = dice.OneIn(30) ? dice.Below(0xFFFFFFFFu) : dice.Below(5000);
            m.price2 = m.price + dice.Below(200) - 100;
            m.price3 = m.price + dice.Below(200) - 100;
            m.volume2 = dice.Packed(100000);
            m.volume3 = dice.Packed(100000);
            // Filled only when the flag sends them; otherwise the decoded minute would differ from
            // the sample.
            if (o.flagB) {
                m.extraCount = dice.OneIn(10) ? dice.Below(0xFFFFFFFFu) : 100 + dice.Below(1000);
                m.extraValue1 = static_cast<uint16_t>(dice.Below(65536));
                m.extraValue2 = static_cast<uint16_t>(dice.Below(2000));
            }
            if (o.flagC) {
                // Comes after trades, volume and amount, from which MakeFlow derives the class 0
                // values.
                MakeFlow(dice, m.flow1, m, 1);
                MakeFlow(dice, m.flow0, m, 0);
                for (int j = 0; j < 2; ++j) {
                    m.extraVolumes1[j] = dice.Packed(100000);
                    m.extraVolumes2[j] = dice.Packed(100000);
                }
            }
        }
        out.push_back(m);
    }
    return out;
}

std::vector<CDay> MakeSampleBars(
    uint32_t seed, uint32_t goodsId, int count, const CBarReplyOptions& o, bool withMoneyFlow)
{
    Dice dice(seed);
    const uint32_t factor = static_cast<uint32_t>(GetWirePriceFactor(goodsId));
    const int defaultStep = o.stepCode == 3 ? 5 : o.stepCode == 4 ? 30 : 1;
    std::vector<CDay> out;
    int64_t day = DaysFromCivil(2011, 1, 4);
    int minute = 9 * 60 + 30;
    uint32_t wire = 1000 + dice.Below(50000);
    for (int i = 0; i < count; ++i) {
        CDay d;
        if (o.stepCode == 1) {
            day += dice.OneIn(15) ? 4 + dice.Below(300) : 1 + dice.Below(3);
            d.key = CivilFromDays(day);
        } else {
            int step = dice.OneIn(6) ? 1 + static_cast<int>(dice.Below(40)) : defaultStep;
            // A bar that would end after 1500 moves to a later day and starts again from 930. From
            // 1458 with step 5, 903 minutes is past the limit, so the bar becomes 935 of a new
            // day. The first bar takes this way too.
            if (minute + step >= 15 * 60 + 1 || i == 0) {
                day += 1 + dice.Below(3);
                minute = 9 * 60 + 30;
            }
            minute += step;
            // 20110105 and 935 give 1101050935. The form fits 32 bits for dates through 2042.
            d.key = (CivilFromDays(day) - 20000000u) * 10000u + static_cast<uint32_t>(FromMinutes(minute));
        }
        int move =
            dice.OneIn(20) ? static_cast<int>(dice.Below(200000)) - 100000 : static_cast<int>(dice.Below(401)) - 200;
        if (static_cast<int64_t>(wire) + move > 0)
            wire = static_cast<uint32_t>(static_cast<int64_t>(wire) + move);
        d.close = wire * factor;
        if (!dice.OneIn(8)) {
            // At least 1, so that the bar takes the branch in EncodeBars that sends its prices.
            d.volume = MakePacked(1 + dice.Below(dice.OneIn(5) ? 0x7FFFFFFF : 5000000));
            uint32_t high = wire + dice.Below(dice.OneIn(10) ? 100000 : 300);
            // Takes off at most 499 and only above 500, so the low stays positive. As high is
            // never below wire, high - low + 1 is at least 1 and open falls within low to high.
            uint32_t low = wire > 500 ? wire - dice.Below(500) : wire;
            uint32_t open = low + dice.Below(high - low + 1);
            if (dice.OneIn(25))
                open = high + 5;  // outside the range: needs the escape
            d.high = high * factor;
            d.low = low * factor;
            d.open = open * factor;
            d.amount = dice.Packed(2000000000);
            d.trades = dice.Below(100000);
            d.outerVolume = dice.Packed(1000000);
        } else {
            // A bar without volume must repeat its close in all prices, or EncodeBars throws.
            d.open = d.high = d.low = d.close;
        }
        if (withMoneyFlow && !dice.OneIn(4)) {
            // Now and then groups without totals: the check then leaves the
            // whole block out.
            if (!dice.OneIn(5)) {
                d.flowTotal1 = dice.Below(100000);
                d.flowTotal2 = dice.Below(100000);
            }
            for (int k = 0; k < 3; ++k) {
                d.group1[k] = dice.Packed(1000000);
                d.group2[k] = dice.Packed(1000000);
                d.group3[k] = dice.Packed(2000000000);
                d.group4[k] = dice.Packed(2000000000);
            }
        }
        // Left at zero without the amount bit, since EncodeBars refuses extra values then.
        if (o.amountBit) {
            d.extraValue1 = static_cast<uint16_t>(dice.Below(65536));
            d.extraValue2 = static_cast<uint16_t>(dice.Below(3000));
        }
        out.push_back(d);
    }
    return out;
}
