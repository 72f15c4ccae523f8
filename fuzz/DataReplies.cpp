// Minute and K-line replies as the request objects take them, header and
// bar section together. Input: u8 choice (bit 0: K-lines, else minutes;
// bits 1-2: the goods; bits 3-4: bar step code - 1; bits 5-7: the period),
// then the reply body. A reply is taken whole or not at all: when the object
// refuses it (0), its bars, adjusted bars, minutes and header fields are
// exactly as before; when it takes it, keys stay strictly ascending. A
// K-line reply decoded away from its object, whose bars change before the
// result is taken on, leaves it as the same change followed by the whole
// reply does.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/CBuffer.h"
#include "marketdata/CGoods.h"
#include "marketdata/CMinuteData.h"
#include "marketdata/CNewDayData.h"

namespace {

// A stock, an index, a futures and a Hong Kong stock: (market, code).
constexpr struct {
    uint8_t market;
    uint32_t code;
} kGoods[] = {{0, 600000}, {1, 399001}, {4, 1}, {3, 1}};
constexpr int16_t kPeriods[] = {-1, 1, 2, 3, 5, 15, 30, 60};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

template <class T> bool SameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Adjusted bars compared by their fields (the record has padding).
bool SameSeries(const std::vector<CFDay>& a, const std::vector<CFDay>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].open != b[i].open || a[i].high != b[i].high || a[i].low != b[i].low ||
            a[i].close != b[i].close || a[i].volume != b[i].volume)
            return false;
    return true;
}

// Bars compared by their fields.
bool SameBars(const std::vector<CDay>& a, const std::vector<CDay>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].open != b[i].open || a[i].high != b[i].high || a[i].low != b[i].low ||
            a[i].close != b[i].close || PackedToInt64(a[i].volume) != PackedToInt64(b[i].volume))
            return false;
    return true;
}

CDay HeldBar(uint32_t key, uint32_t close)
{
    CDay d;
    d.key = key;
    d.open = d.high = d.low = d.close = close;
    d.volume = MakePacked(100);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    CGoods goods;
    goods.m_cMarket = kGoods[(choice >> 1) & 3].market;
    goods.m_nCode = kGoods[(choice >> 1) & 3].code;
    CBuffer reply;
    reply.readMode = 1;
    if (size > 1)
        reply.Write(data + 1, static_cast<int>(size - 1));

    if ((choice & 1) == 0) {
        CMinuteData d;
        d.m_pGoods = &goods;
        d.m_nType = 2;
        CMinute held;
        held.time = 931;
        held.price = 10000;
        d.m_Minutes.AddOrReplace(held);
        const std::vector<CMinute> before = d.CopyMinutes();
        const uint32_t dateBefore = d.GetDate();
        const int rc = d.ParseReply(&reply);
        Check(rc == 0 || rc == 1);
        const std::vector<CMinute> after = d.CopyMinutes();
        if (rc == 0) {
            Check(SameBytes(after, before));
            Check(d.GetDate() == dateBefore);
        }
        for (size_t i = 1; i < after.size(); ++i)
            Check(after[i - 1].time < after[i].time);
        d.m_pGoods = nullptr;
        return 0;
    }

    const int16_t stepCode = static_cast<int16_t>(((choice >> 3) & 3) + 1);
    const bool intraday = stepCode != 1;
    auto made = [&](CNewDayData& o) {
        o.m_pGoods = &goods;
        o.m_nStepCode = stepCode;
        o.m_nType = intraday ? 3 : 4;
        o.m_nPeriod = kPeriods[(choice >> 5) & 7];
        for (uint32_t i = 0; i < 5; ++i)
            o.m_Bars.Add(HeldBar(intraday ? 1203010931 + i : 20120301 + i, 10000 + 10 * i));
        o.CalcAll();
    };
    auto change = [&](CNewDayData& o) {
        o.m_Bars.AddOrReplace(HeldBar(intraday ? 1203010933 : 20120303, 12345));
        o.CalcAll();
    };
    {
        CNewDayData stepped, whole;
        made(stepped);
        made(whole);
        CBuffer again, third;
        for (CBuffer* b : {&again, &third}) {
            b->readMode = 1;
            if (size > 1)
                b->Write(data + 1, static_cast<int>(size - 1));
        }
        std::unique_ptr<CDataReply> scratch = stepped.BeginReply();
        Check(scratch != nullptr);
        scratch->Decode(&again);
        change(stepped);
        const int steppedRc = stepped.CommitReply(*scratch);
        change(whole);
        Check(whole.ParseReply(&third) == steppedRc);
        Check(SameBars(stepped.CopyBars(), whole.CopyBars()));
        Check(SameSeries(stepped.CopyAdjusted(), whole.CopyAdjusted()));
        Check(stepped.GetExpected() == whole.GetExpected() && stepped.m_nReady == whole.m_nReady &&
            stepped.m_nHasData == whole.m_nHasData && stepped.m_nReplyCount == whole.m_nReplyCount);
        Check(stepped.m_nReplyFlag == whole.m_nReplyFlag && stepped.m_nReplyDate == whole.m_nReplyDate);
        stepped.m_pGoods = whole.m_pGoods = nullptr;
    }

    CNewDayData d;
    made(d);
    const std::vector<CDay> bars = d.CopyBars();
    const std::vector<CFDay> adjusted = d.CopyAdjusted();
    const int32_t expected = d.GetExpected();
    const int rc = d.ParseReply(&reply);
    Check(rc == 0 || rc == 1);
    const std::vector<CDay> barsAfter = d.CopyBars();
    if (rc == 0) {
        Check(SameBytes(barsAfter, bars));
        Check(SameSeries(d.CopyAdjusted(), adjusted));
        Check(d.GetExpected() == expected && d.m_nReady == 0 && d.m_nHasData == 0);
        Check(d.m_nReplyFlag == 1 && d.m_nReplyDate == 1);
    }
    for (size_t i = 1; i < barsAfter.size(); ++i)
        Check(barsAfter[i - 1].key < barsAfter[i].key);
    for (const CFDay& f : d.CopyAdjusted())
        Check(f.close > 0);
    d.m_pGoods = nullptr;
    return 0;
}
