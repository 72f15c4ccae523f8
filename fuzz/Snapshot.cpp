// Quote snapshot and static-quote sections over untrusted streams. Input:
// u8 goods case, u8 n (follow-up sections, 0..3; bit 7: a static-quote
// section ends the input), then the sections, each from a word boundary as
// they follow one another in a reply: a full snapshot, n difference forms
// against the snapshot before, and the static part. A failed section must
// leave the output snapshot as it was.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CGoods.h"
#include "marketdata/QuoteRecords.h"
#include "marketdata/SnapshotDecoder.h"

namespace {

enum class Kind { Quote, HK, Futures };

struct GoodsCase {
    Kind kind;
    uint8_t market;
    uint32_t code;
    uint32_t preClose;
};

const GoodsCase kCases[] = {
    {Kind::Quote, 0, 600000, 105000}, {Kind::Quote, 1, 112000, 10500}, {Kind::Quote, 1, 399001, 10500},
    {Kind::HK, 3, 1, 10500},          {Kind::HK, 5, 700, 105000},      {Kind::Futures, 4, 1, 10500},
};

int DecodeSection(Kind kind, CBitStream& s, CGoods& g, CQuoteSnapshot& out, const CQuoteSnapshot* prev)
{
    switch (kind) {
    case Kind::Quote:
        return DecodeQuoteSnapshot(&s, &g, &out, prev);
    case Kind::HK:
        return DecodeHKSnapshot(&s, &g, &out, prev);
    default:
        return DecodeFuturesSnapshot(&s, &g, &out, prev);
    }
}

bool SameImage(const CQuoteSnapshot& a, const CQuoteSnapshot& b)
{
    uint8_t x[kQuoteSnapshotImageSize], y[kQuoteSnapshotImageSize];
    WriteQuoteSnapshot(a, x);
    WriteQuoteSnapshot(b, y);
    return std::memcmp(x, y, sizeof x) == 0;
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
    CGoods g;
    g.m_cMarket = c.market;
    g.m_nCode = c.code;
    g.m_nPreClose = c.preClose;
    CBuffer buffer;
    buffer.readMode = 1;
    if (size > 2)
        buffer.Write(data + 2, static_cast<int>(size - 2));

    CQuoteSnapshot prev{};
    for (int section = 0; section <= followUps; ++section) {
        CQuoteSnapshot out{};
        out.time = 0xDEAD;
        const CQuoteSnapshot before = out;
        CBitStream stream(&buffer);
        const int rc = DecodeSection(c.kind, stream, g, out, section == 0 ? nullptr : &prev);
        // -1: a difference form arrived with no snapshot before it.
        Check(rc == 0 || rc == 1 || rc == -2 || rc == -5 || (rc == -1 && section == 0));
        if (rc < 0) {
            Check(SameImage(out, before));
            return 0;
        }
        prev = out;
    }
    if (withStatic) {
        CBitStream stream(&buffer);
        const int rc = c.kind == Kind::Futures ? DecodeStaticQuote2(&stream, &g) : DecodeStaticQuote(&stream, &g);
        Check(rc == 0 || rc == -2 || rc == -5);
    }
    return 0;
}
