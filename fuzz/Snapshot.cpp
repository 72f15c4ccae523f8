// Quote snapshot and static-quote sections over untrusted streams. Input:
// u8 goods case, u8 n (follow-up sections, 0..3; bit 7: a static-quote
// section ends the input), then the sections, each from a word boundary as
// they follow one another in a reply: a full snapshot, n difference forms
// against the snapshot before, and the static part. A failed section must
// leave its output record exactly as it was.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/QuoteRecords.h"
#include "marketdata/SnapshotDecoder.h"

namespace {

enum class Kind { Quote, HK, Futures };

struct GoodsCase {
    Kind kind;
    uint8_t market;
    uint32_t preClose;
};

// Shanghai and Shenzhen goods with prices in tenths and without, both Hong
// Kong markets and the futures.
const GoodsCase kCases[] = {
    {Kind::Quote, 0, 105000},
    {Kind::Quote, 1, 10500},
    {Kind::Quote, 1, 10500},
    {Kind::HK, 3, 10500},
    {Kind::HK, 5, 105000},
    {Kind::Futures, 4, 10500},
};

int DecodeSection(
    const GoodsCase& c, CBitStream& s, CQuoteSnapshot& out, const CQuoteSnapshot* prev, uint8_t& levelKind)
{
    switch (c.kind) {
    case Kind::Quote:
        return DecodeQuoteSnapshot(&s, c.market, c.preClose, &out, prev);
    case Kind::HK:
        return DecodeHKSnapshot(&s, c.preClose, &out, prev);
    default:
        return DecodeFuturesSnapshot(&s, c.preClose, &out, prev, &levelKind);
    }
}

// A record that must come back exactly as it was: every byte set, padding
// too, so that a byte comparison sees any write.
template <class Record> Record Marked()
{
    Record r;
    std::memset(static_cast<void*>(&r), 0xA5, sizeof r);
    return r;
}

template <class Record> bool SameBytes(const Record& a, const Record& b)
{
    return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof a) == 0;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const GoodsCase& c = kCases[data[0] % std::size(kCases)];
    const int followUps = data[1] & 3;
    const bool withStatic = (data[1] & 0x80) != 0;
    CBuffer buffer;
    buffer.readMode = 1;
    if (size > 2)
        buffer.Write(data + 2, static_cast<int>(size - 2));

    CQuoteSnapshot prev{};
    for (int section = 0; section <= followUps; ++section) {
        CQuoteSnapshot out = Marked<CQuoteSnapshot>();
        const CQuoteSnapshot before = out;
        uint8_t levelKind = 0xA5;
        CBitStream stream(&buffer);
        const int rc = DecodeSection(c, stream, out, section == 0 ? nullptr : &prev, levelKind);
        // -1: a difference form arrived with no snapshot before it.
        Check(rc == 0 || rc == 1 || rc == -2 || rc == -5 || (rc == -1 && section == 0));
        if (rc < 0) {
            Check(SameBytes(out, before) && levelKind == 0xA5);
            return 0;
        }
        if (c.kind == Kind::Futures)
            Check(levelKind == 1 || levelKind == 2);
        prev = out;
    }
    if (withStatic) {
        CBitStream stream(&buffer);
        CStaticQuote first = Marked<CStaticQuote>();
        CStaticQuote2 second = Marked<CStaticQuote2>();
        const CStaticQuote firstBefore = first;
        const CStaticQuote2 secondBefore = second;
        const int rc = c.kind == Kind::Futures ? DecodeStaticQuote2(&stream, c.preClose, &second)
                                               : DecodeStaticQuote(&stream, c.preClose, &first);
        Check(rc == 0 || rc == -2 || rc == -5);
        if (rc < 0)
            Check(SameBytes(first, firstBefore) && SameBytes(second, secondBefore));
    }
    return 0;
}
