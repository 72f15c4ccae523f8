#pragma once
// The order-book parts of a quote snapshot: the price ladder, the full book,
// the book as changes to the previous one, and the call-auction forms.
//
// A book of n levels a side (5 or 10; futures 1 or 5) is a ladder of 2n
// prices: index 0 is bid n, n - 1 bid 1, n ask 1, 2n - 1 ask n. The readers
// fill the snapshot in place and throw the stream's int exceptions; a book
// that cannot exist (a level count above n, a change index outside the
// book, an insert or delete position past the ladder) throws kDamagedBook.
// The snapshot decoders catch both. No state; any thread.

#include <cstdint>

#include "marketdata/QuoteBitReader.h"
#include "marketdata/QuoteRecords.h"

// Level count of a book and the bit width of its counts and indexes, for
// the goods' market and the snapshot's level-2 bit: 5 (width 4) or 10
// (width 5); futures 1 (width 2) or 5 (width 4).
int OrderBookLevels(uint8_t market, bool level2);
int OrderBookIndexWidth(int levels);

// Price ladder entries of a book of n levels a side; 0 <= index < 2n.
uint32_t& LadderPrice(CQuoteSnapshot& s, int n, int index);
const uint32_t& LadderPrice(const CQuoteSnapshot& s, int n, int index);
CPackedInt& LadderVolume(CQuoteSnapshot& s, int n, int index);
const CPackedInt& LadderVolume(const CQuoteSnapshot& s, int n, int index);

namespace quotebits {

// Call-auction book, full and as a change: one price on both best levels
// and the unmatched volume on bid 2 or ask 2.
// Each reader has a burst twin (see Burst), with the same results.
void ReadAuction(Reader& r, CQuoteSnapshot& s);
void ReadAuction(Burst& r, CQuoteSnapshot& s);
void ReadAuctionDelta(Reader& r, CQuoteSnapshot& s, const CQuoteSnapshot& p);
void ReadAuctionDelta(Burst& r, CQuoteSnapshot& s, const CQuoteSnapshot& p);
// Prices of nb bid and na ask levels of an n-level ladder around last.
// Returns 0, or -1 for impossible counts (nothing read).
int ReadPriceLadder(Reader& r, int n, int nb, int na, CQuoteSnapshot& s, uint32_t last);
int ReadPriceLadder(Burst& r, int n, int nb, int na, CQuoteSnapshot& s, uint32_t last);
// The full book (counts, ladder, volumes).
void ReadOrderBook(Reader& r, CQuoteSnapshot& s, uint8_t market, bool level2);
void ReadOrderBook(Burst& r, CQuoteSnapshot& s, uint8_t market, bool level2);
// The book as changes to the previous snapshot p's book.
void ReadOrderBookDelta(Reader& r, CQuoteSnapshot& s, const CQuoteSnapshot& p, uint8_t market, bool level2);
void ReadOrderBookDelta(Burst& r, CQuoteSnapshot& s, const CQuoteSnapshot& p, uint8_t market, bool level2);

}  // namespace quotebits
