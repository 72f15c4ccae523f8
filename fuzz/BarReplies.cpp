// Minute and K-line bar replies over untrusted streams. Input: u8 choice
// (bit 0: minutes or bars; bits 1-4: the goods; bits 5-7: the bar step
// code, 0 and 5..7 being invalid), then the stream. A failed decode must
// leave the records already held exactly as they were; a successful one
// keeps them in strictly ascending key order.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "foundation/CBuffer.h"
#include "foundation/CSortVector.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CBitStream.h"
#include "marketdata/QuoteRecords.h"

namespace {

// A stock, a Shenzhen stock, a three-decimal fund, a warrant, an index, a
// block, both Hong Kong markets, a futures and a bond.
const uint32_t kGoods[] = {600000, 1000001, 1150001, 580001, 1399001, 2001001, 3000001, 5000001, 4000001, 10001};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The minute array counts with GetSize, the bar vector with GetCount.
template <class Records> int Count(const Records& r)
{
    if constexpr (requires { r.GetCount(); })
        return r.GetCount();
    else
        return r.GetSize();
}

template <class Records> bool SameBytes(const Records& a, const Records& b)
{
    if (Count(a) != Count(b))
        return false;
    for (int i = 0; i < Count(a); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(a[i])) != 0)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    const uint32_t id = kGoods[((choice >> 1) & 15) % std::size(kGoods)];
    CBuffer buffer;
    buffer.readMode = 1;
    if (size > 1)
        buffer.Write(data + 1, static_cast<int>(size - 1));
    CBitStream stream(&buffer);

    if ((choice & 1) == 0) {
        CMinuteSortArray minutes;
        CMinute held;
        held.time = 931;
        held.price = 10000;
        minutes.AddOrReplace(held);
        held.time = 1500;
        minutes.AddOrReplace(held);
        CMinuteSortArray before = minutes;
        const int rc = DecodeMinutes(&stream, id, &minutes);
        Check(rc >= 0 || rc == -2 || rc == -5);
        if (rc < 0)
            Check(SameBytes(minutes, before));
        for (int i = 1; i < Count(minutes); ++i)
            Check(minutes[i - 1].time < minutes[i].time);
    } else {
        CSortVector<CDay> bars;
        CDay held;
        held.key = 20120215;
        held.close = 10000;
        bars.AddOrReplace(held);
        CSortVector<CDay> before = bars;
        const int16_t step = static_cast<int16_t>(choice >> 5);
        const int rc = DecodeBars(&stream, id, &bars, step);
        Check(rc >= 0 || rc == -1 || rc == -2 || rc == -5);
        if (step < 1 || step > 4)
            Check(rc == -1);
        if (rc < 0)
            Check(SameBytes(bars, before));
        for (int i = 1; i < Count(bars); ++i)
            Check(bars[i - 1].key < bars[i].key);
    }
    return 0;
}
