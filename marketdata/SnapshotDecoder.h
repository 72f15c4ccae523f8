#pragma once
// Decoders of the per-goods sections of quote replies and pushes: the
// dynamic snapshot with its order book (full form or as a difference from
// the previous snapshot of the same goods) for ordinary, Hong Kong and
// futures goods, and the two forms of the static part.
//
// A decoder knows nothing of the goods table: it takes what it needs of the
// goods as values (market, previous close in stored units) and returns what
// it decodes in a record that the caller applies (CGoods::ApplyDynamic,
// CGoods::ApplyStaticQuote take the goods' lock for that).
//
// Every decoder reads the whole section into a scratch record and checks the
// trailing 8-bit sum before it hands anything out: *out (and *levelKind) are
// written only when the result is not negative and are left exactly as they
// were otherwise. Results:
//   >= 0  success (see each function),
//   -1    a null stream or output, or a difference form without a previous
//         snapshot (nothing is written),
//   -2    the stream ended early, carried a code that no table knows, or
//         carried an impossible book (a level count above the book size, a
//         change index outside the book, an insert or delete position past
//         the ladder),
//   -5    the trailing sum does not match.
// The stream's position after a failure is wherever reading stopped; after
// a success it stands at the next 4-byte word after the section. The
// stream's integer exceptions end as -2; the decoders throw nothing of their
// own. Sizes are bounded by the format (a book has
// at most 20 levels), so no input makes a decoder allocate or loop longer.
//
// Threads: any; the decoders keep no state. The quote-link worker calls them
// through CGoods, under the goods' lock.

#include <cstdint>

#include "marketdata/CPackedInt.h"
#include "marketdata/QuoteRecords.h"

class CBitStream;

// Ordinary goods (neither futures nor Hong Kong) of market; previous may be
// null for a full snapshot. preClose is the goods' previous close in stored
// units (the full form's prices are relative to it). Returns 0 for a
// snapshot that carried an order-book section, 1 for one without, or a
// negative code above.
int DecodeQuoteSnapshot(
    CBitStream* stream, uint8_t market, uint32_t preClose, CQuoteSnapshot* out, const CQuoteSnapshot* previous);
// Hong Kong goods (markets 3 and 5). Returns 0 or a negative code.
int DecodeHKSnapshot(CBitStream* stream, uint32_t preClose, CQuoteSnapshot* out, const CQuoteSnapshot* previous);
// Futures (market 4). On success *levelKind (when not null) receives the
// goods' new level kind: 2 when the snapshot says level-2, else 1. Returns
// 0 or a negative code.
int DecodeFuturesSnapshot(
    CBitStream* stream, uint32_t preClose, CQuoteSnapshot* out, const CQuoteSnapshot* previous, uint8_t* levelKind);

// The static part of a goods, first form: reference prices, limits and share
// counts. Prices are in stored units (the wire value times the section's
// scale).
struct CStaticQuote {
    uint8_t levelKind = 1;              // 2 when the goods has level-2 quotes
    CPackedInt circulatingShares;       // [505]
    CPackedInt totalShares;             // [504]
    uint32_t date = 0;                  // yyyymmdd
    uint32_t closeBeforeYesterday = 0;  // [10]
    uint32_t close10Day = 0;            // [11]
    uint32_t close5Day = 0;             // [12]
    uint32_t limitUp = 0;               // [8]
    uint32_t limitDown = 0;             // [9]
    CPackedInt averageVolume;           // volume per day over five days
    CPackedInt previousVolume;          // [508]
    CPackedInt previousNetBuying;       // [510]
};

// The second form, used for futures.
struct CStaticQuote2 {
    uint32_t date = 0;
    uint32_t closeBeforeYesterday = 0;
    uint32_t close10Day = 0;
    uint32_t close5Day = 0;
    uint32_t limitUp = 0;
    uint32_t limitDown = 0;
    uint32_t close20Day = 0;     // base of [-146]
    uint32_t weekClose = 0;      // base of [-147]
    uint32_t preSettlement = 0;  // [17]
    uint32_t settlement = 0;     // [16]
    CPackedInt averageVolume;
    CPackedInt previousVolume;
    CPackedInt previousOpenInterest;  // base of [513]
};

// Static parts; preClose as above (the goods' previous close must already be
// known, prices travel relative to it). Return 0 or a negative code above.
int DecodeStaticQuote(CBitStream* stream, uint32_t preClose, CStaticQuote* out);
int DecodeStaticQuote2(CBitStream* stream, uint32_t preClose, CStaticQuote2* out);
