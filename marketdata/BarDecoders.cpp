/*
 * Turns the bit-packed minute and K-line replies of the quote link into CMinute and CDay records.
 * Many fields are sent as changes against the previous record or an earlier field, so the order of
 * reads is part of the format and one misplaced read spoils what follows. Each finished record is
 * summed, and the low byte of the total must equal the byte that closes the reply. Only then do
 * the records leave the scratch vector. The sum functions must use the same conditions as the
 * readers, or good replies are refused.
 */
#include "marketdata/BarDecoders.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/ReadStatus.h"
#include "marketdata/GoodsId.h"
#include "marketdata/MarketDate.h"
#include "marketdata/QuoteBitReader.h"

namespace bt = quotebits::bt;

namespace {

const int64_t kDateCodeEpoch = DaysFromCivil(1980, 1, 1);

// Scratch room taken up front; a count from the wire beyond it grows the
// scratch only as records actually decode.
constexpr uint32_t kReserveAtMost = 4096;

// The length comes from the array's type, so arrays of different sizes in the records are summed
// whole.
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
    // Splits the decimal date: 20120215 gives 2012, 2 and 15, and the day count less the epoch's
    // is 11733.
    int64_t days = DaysFromCivil(d / 10000, static_cast<int>(d / 100 % 100), static_cast<int>(d % 100));
    return static_cast<uint32_t>(days - kDateCodeEpoch);
}

uint32_t DecodeBarDate(CBitStream* stream)
{
    // The delta is read against 0, so it yields the code itself, as for the first bar in
    // DecodeBars.
    uint32_t code = 0;
    stream->ReadDelta(code, bt::BarCodes14);
    return DateCodeToDate(code);
}

namespace {

// Classes 1 to 3 carry counts, volumes and amounts for both A and B. Class 0 depends on the form:
// form 1 sends its two counts only, form 0 sends its A count, volume and amount. The rest of class
// 0 is worked out after the loop.
void ReadMoneyFlowFrom(quotebits::Reader& r, CMoneyFlow& f, const CMinute& minute, int form)
{
    int64_t sa = 0, sb = 0, aa = 0, ab = 0;
    uint64_t c = 0;
    for (int k = 0; k < 4; ++k) {
        f.countA[k] = r.Absolute(bt::BarCodes09);
        if (k > 0 || form == 1)
            f.countB[k] = r.Absolute(bt::BarCodes09);
        if (form == 0) {
            // Seven 32-bit counts are added in form 0, so the total is kept in 64 bits and cannot
            // wrap before it is compared with the trades.
            c += f.countA[k];
            if (k > 0)
                c += f.countB[k];
        }
        if (k > 0 || form == 0) {
            f.volumeA[k] = r.PackedAbsolute(bt::BarCodes06);
            f.amountA[k] = r.PackedAbsolute(bt::BarCodes08);
            sa += quotebits::Value(f.volumeA[k]);
            aa += quotebits::Value(f.amountA[k]);
        }
        if (k > 0) {
            f.volumeB[k] = r.PackedAbsolute(bt::BarCodes06);
            f.amountB[k] = r.PackedAbsolute(bt::BarCodes08);
            sb += quotebits::Value(f.volumeB[k]);
            ab += quotebits::Value(f.amountB[k]);
        }
    }
    // Class 0 is whatever the minute's totals leave over.
    const int64_t volume = quotebits::Value(minute.volume);
    const int64_t amount = quotebits::Value(minute.amount);
    // In form 1, A and B each make up the minute's whole volume: with 1000 in total and 600 and
    // 700 in classes 1 to 3, class 0 gets 400 and 300. In form 0 they share one total: with 600
    // for A, class 0 included, and 300 for B, volumeB[0] gets 100.
    if (form == 1) {
        f.volumeA[0] = quotebits::Packed(volume - sa);
        f.volumeB[0] = quotebits::Packed(volume - sb);
        f.amountA[0] = quotebits::Packed(amount - aa);
        f.amountB[0] = quotebits::Packed(amount - ab);
    } else {
        // Counts adding up to more than the minute's trades would wrap the subtraction, so
        // countB[0] then keeps the value it had.
        if (minute.trades >= c)
            f.countB[0] = static_cast<uint32_t>(minute.trades - c);
        f.volumeB[0] = quotebits::Packed(volume - (sa + sb));
        f.amountB[0] = quotebits::Packed(amount - (aa + ab));
    }
}

}  // namespace

void ReadMoneyFlow(CBitStream* s, CMoneyFlow& f, const CMinute& minute, int form)
{
    // For callers that hold only the stream; the minute loop passes its own Reader straight to
    // ReadMoneyFlowFrom.
    quotebits::Reader r(s);
    ReadMoneyFlowFrom(r, f, minute, form);
}

int MoneyFlowSum(const CMoneyFlow& f, int form)
{
    uint32_t s = 0;
    // The conditions repeat those of ReadMoneyFlowFrom; a field added to one must be added to the
    // other.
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
    // Prices are summed as stored, after the wire price factor, so a wrong factor for the goods
    // also makes the check fail.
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
    // Without volume these fields are not on the wire: DecodeBars copies the close into open, high
    // and low, and those copies must stay out of the sum.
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
    std::vector<CMinute> records;
    bool clear = false;
    const int n = DecodeMinuteRecords(s, goodsId, &records, &clear);
    // An empty reply (n of 0) is merged too, because its clear bit may still have to empty the
    // container.
    if (n >= 0)
        MergeMinutes(records, clear, *minutes);
    return n;
}

void MergeMinutes(const std::vector<CMinute>& records, bool clear, CMinuteSortArray& minutes)
{
    // Emptying has to come before the loop, or it would remove the new minutes. Of two records
    // with the same time, the later one stays.
    if (clear)
        minutes.RemoveAll();
    for (const CMinute& m : records)
        minutes.AddOrReplace(m);
}

int DecodeMinuteRecords(CBitStream* s, uint32_t goodsId, std::vector<CMinute>* records, bool* clearFirst)
{
    if (!s || !records || !clearFirst)
        return -1;
    const bool futures = IsFuturesID(goodsId);
    const uint32_t factor = static_cast<uint32_t>(GetWirePriceFactor(goodsId));
    std::vector<CMinute> scratch;
    bool clear = false;
    uint32_t n = 0;
    // ReadOr turns a failed stream read into -2, while the -5 returned by the lambda comes through
    // as it is. The values needed afterwards are therefore declared outside the lambda.
    const int decoded = ReadOr(-2, [&]() -> int {
        quotebits::Reader r(s);
        clear = r.Bit();
        n = r.Code(bt::BarCodes01);
        scratch.reserve(std::min<uint32_t>(n, kReserveAtMost));
        bool flagA = false, flagB = false, flagC = false;
        // A futures reply has no flag bits; reading them there would shift every later field.
        if (!futures) {
            flagA = r.Bit();
            flagB = r.Bit();
            flagC = r.Bit();
        }
        uint32_t check = 0;
        uint16_t prevTime = 0;
        uint32_t prevPrice = 0;
        uint32_t prevExtra = 0;
        CMinute prev;
        for (uint32_t i = 0; i < n; ++i) {
            CMinute m;
            const uint32_t step = r.Absolute(bt::BarCodes02);
            // Times build up from 0 by steps in minutes, so a first step of 575 gives 935 and a
            // next step of 1 gives 936.
            m.time = TimeAddMinutes(prevTime, static_cast<uint16_t>(step));
            prevTime = m.time;

            // The price chain runs in wire units, so prevPrice keeps the value before scaling.
            const uint32_t p = i == 0 ? r.Absolute(bt::BarCodes03) : r.Delta(bt::BarCodes04, prevPrice);
            prevPrice = p;
            m.price = p * factor;
            // The average is a change against the already scaled price and is not multiplied
            // again: with a factor of 10, a wire price of 1234 is stored as 12340, and a change of
            // -5 gives 12335.
            m.averagePrice = r.Delta(bt::BarCodes04, m.price);
            m.volume = r.PackedAbsolute(bt::BarCodes06);
            // Without flag A the amount is a change against volume * average price * factor, so
            // volume and average must be decoded before it.
            if (futures || flagA)
                m.amount = r.PackedAbsolute(bt::BarCodes08);
            else
                m.amount = r.PackedDelta(bt::BarCodes08, AmountEstimate(m.volume, m.averagePrice, factor));

            if (futures) {
                // For futures, trades holds the raw bits of a packed number rather than a plain
                // count. They are unpacked again to serve as the base of the next minute's delta.
                const CPackedInt oi = i == 0 ? r.PackedAbsolute(bt::BarCodes07)
                                             : r.PackedDelta(bt::BarCodes07, CPackedInt::FromRawData(prev.trades));
                m.trades = oi.GetRawData();
            } else {
                m.trades = r.Absolute(bt::BarCodes09);
                // The first minute has no predecessor, so its own price is the base for price2 and
                // price3.
                m.price2 = r.Delta(bt::BarCodes04, i == 0 ? m.price : prev.price2);
                m.price3 = r.Delta(bt::BarCodes04, i == 0 ? m.price : prev.price3);
                m.volume2 = r.PackedAbsolute(bt::BarCodes17);
                m.volume3 = r.PackedAbsolute(bt::BarCodes17);
                if (flagB) {
                    const uint32_t x = i == 0 ? r.Absolute(bt::BarCodes10) : r.Delta(bt::BarCodes11, prevExtra);
                    prevExtra = x;
                    m.extraCount = x;
                    m.extraValue1 = static_cast<uint16_t>(r.Code(bt::BarCodes12));
                    m.extraValue2 = static_cast<uint16_t>(r.Code(bt::BarCodes12));
                }
                if (flagC) {
                    // Both blocks derive class 0 from m, so they can be read only after its
                    // volume, amount and trades are set.
                    ReadMoneyFlowFrom(r, m.flow1, m, 1);
                    ReadMoneyFlowFrom(r, m.flow0, m, 0);
                    for (int j = 0; j < 2; ++j) {
                        m.extraVolumes1[j] = r.PackedAbsolute(bt::BarCodes06);
                        m.extraVolumes2[j] = r.PackedAbsolute(bt::BarCodes06);
                    }
                }
            }
            check += static_cast<uint32_t>(MinuteRecordSum(m, futures, flagB, flagC));
            scratch.push_back(m);
            prev = m;
        }
        // Only the low byte counts: record sums of 200 and 100 make 300, which must arrive as 44.
        if (r.Bits(8) != (check & 0xFF))
            return -5;
        return 0;
    });
    if (decoded < 0)
        return decoded;
    *records = std::move(scratch);
    *clearFirst = clear;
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
    const int decoded = ReadOr(-2, [&]() -> int {
        quotebits::Reader r(s);
        n = r.Absolute(bt::BarCodes13);
        // Returns before the amount bit, as an empty reply ends with its count; reading on would
        // run past its end.
        if (n == 0)
            return 0;
        scratch.reserve(std::min<uint32_t>(n, kReserveAtMost));
        const bool amountBit = r.Bit();
        uint32_t check = 0;
        uint32_t prevCode = 0;
        uint16_t time = 0;
        uint32_t prevClose = 0;
        for (uint32_t i = 0; i < n; ++i) {
            CDay d;
            if (stepCode == 1) {
                const uint32_t code = r.Delta(bt::BarCodes14, prevCode);
                d.key = DateCodeToDate(code);
                prevCode = code;
            } else {
                const uint32_t code = r.Delta(bt::BarCodes15, prevCode);
                const uint32_t date = DateCodeToDate(code);
                // A new date restarts the clock at 0, so the first step of a day counts from
                // midnight. Bars of the same day carry on from the previous time.
                if (code != prevCode) {
                    prevCode = code;
                    time = 0;
                }
                const uint32_t step = r.Bit() ? r.Absolute(bt::BarCodes16) : defaultStep;
                time = TimeAddMinutes(time, static_cast<uint16_t>(step));
                // Packs date and time into ten digits: 20240315 and 935 give 240315 * 10000 + 935
                // = 2403150935, which fits in 32 bits.
                d.key = (date - 20000000u) * 10000u + time;
            }

            const uint32_t c = i == 0 ? r.Absolute(bt::BarCodes03) : r.Delta(bt::BarCodes04, prevClose);
            prevClose = c;
            d.close = c * factor;
            d.volume = r.PackedAbsolute(bt::BarCodes17);
            // High and low are changes against the close, and open is a change against the low, so
            // they must be read in this order and in wire units; the factor is applied afterwards.
            if (quotebits::Value(d.volume) > 0) {
                const uint32_t h = r.Delta(bt::BarCodes05, c);
                const uint32_t l = r.Delta(bt::BarCodes05, c, true);
                const uint32_t o = r.Delta(bt::BarCodes05, l);
                d.high = h * factor;
                d.low = l * factor;
                d.open = o * factor;
                if (amountBit) {
                    d.amount = r.PackedAbsolute(bt::BarCodes08);
                } else {
                    // The amount is estimated from the middle of the scaled high and low, such as
                    // 12300 for 12400 and 12200. The sum is formed in 64 bits so that it cannot
                    // overflow.
                    const uint64_t mid = (static_cast<uint64_t>(d.high) + d.low) / 2;
                    d.amount = r.PackedDelta(bt::BarCodes08, AmountEstimate(d.volume, mid, factor));
                }
                d.trades = r.Absolute(bt::BarCodes18);
                d.outerVolume = r.PackedAbsolute(bt::BarCodes17);
            } else {
                d.open = d.high = d.low = d.close;
            }
            // This bit is sent per bar, unlike the amount bit, which is read once and holds for
            // the whole reply.
            if (r.Bit()) {
                d.flowTotal1 = r.Absolute(bt::BarCodes18);
                d.flowTotal2 = r.Absolute(bt::BarCodes18);
                for (int k = 0; k < 3; ++k) {
                    d.group1[k] = r.PackedAbsolute(bt::BarCodes17);
                    d.group2[k] = r.PackedAbsolute(bt::BarCodes17);
                    d.group3[k] = r.PackedAbsolute(bt::BarCodes08);
                    d.group4[k] = r.PackedAbsolute(bt::BarCodes08);
                }
            }
            // The amount bit has a second role: when set, two extra values follow in each bar,
            // also in one without volume.
            if (amountBit) {
                d.extraValue1 = static_cast<uint16_t>(r.Absolute(bt::BarCodes12));
                d.extraValue2 = static_cast<uint16_t>(r.Absolute(bt::BarCodes12));
            }
            check += static_cast<uint32_t>(DayRecordSum(d));
            scratch.push_back(d);
        }
        if (r.Bits(8) != (check & 0xFF))
            return -5;
        return 0;
    });
    if (decoded < 0)
        return decoded;
    // There is no clear bit here, so bars already held under other keys stay.
    for (const CDay& d : scratch)
        bars->AddOrReplace(d);
    // Counts the bars in the reply, not the growth of the container, since some may have replaced
    // existing ones.
    return static_cast<int>(n);
}
