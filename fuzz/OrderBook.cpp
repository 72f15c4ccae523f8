// Order-book parts of quote snapshots over untrusted bits, without the
// snapshot's trailing check in the way. Input: u8 choice (bits 0-1: market
// and level-2 case; bits 2-3: follow-up books, 0..3; bit 4: call-auction
// books), then the bits: a full book, then the follow-ups as changes to the
// book before. A book either reads or throws the stream's or the decoders'
// int codes, and a book read never claims more levels than it has.

#include <cstdint>
#include <cstdlib>

#include "foundation/CBuffer.h"
#include "marketdata/CBitStream.h"
#include "marketdata/OrderBookDecoder.h"
#include "marketdata/QuoteRecords.h"

namespace {

struct BookCase {
    uint8_t market;
    bool level2;
};

// Five and ten levels of ordinary goods, one and five of futures.
const BookCase kCases[] = {{0, false}, {0, true}, {4, false}, {4, true}};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const BookCase& c = kCases[data[0] & 3];
    const int followUps = (data[0] >> 2) & 3;
    const bool auction = (data[0] & 0x10) != 0;
    const int n = OrderBookLevels(c.market, c.level2);
    CBuffer buffer;
    buffer.readMode = 1;
    if (size > 1)
        buffer.Write(data + 1, static_cast<int>(size - 1));
    CBitStream stream(&buffer);
    quotebits::Reader reader(&stream);

    CQuoteSnapshot prev{};
    prev.last = 10000;
    try {
        for (int book = 0; book <= followUps; ++book) {
            CQuoteSnapshot s{};
            s.last = 10000 + static_cast<uint32_t>(book);
            if (auction && book == 0)
                quotebits::ReadAuction(reader, s);
            else if (auction)
                quotebits::ReadAuctionDelta(reader, s, prev);
            else if (book == 0)
                quotebits::ReadOrderBook(reader, s, c.market, c.level2);
            else
                quotebits::ReadOrderBookDelta(reader, s, prev, c.market, c.level2);
            if (!auction)
                Check(s.bidLevels <= n && s.askLevels <= n);
            prev = s;
        }
    } catch (int e) {
        Check(e == -1 || e == -2 || e == -3 || e == quotebits::kDamagedBook);
    }
    return 0;
}
