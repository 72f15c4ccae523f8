#pragma once
// Decoders of the per-goods sections of quote replies and pushes: the
// dynamic snapshot with its order book (full form or as a difference from
// the previous snapshot of the same goods) for ordinary, Hong Kong and
// futures goods, and the two forms of the static part.
//
// Every decoder checks the trailing 8-bit sum before it hands anything out:
// the output snapshot and the goods are written only when the result is not
// negative. Results:
//   >= 0  success (see each function),
//   -1    no goods or no output, or a difference form without a previous
//         snapshot (nothing is written),
//   -2    the stream ended early or carried an impossible book (a level
//         count above the book size, a change index outside the book, an
//         insert or delete position past the ladder),
//   -5    the trailing sum does not match.
// The stream's position after a failure is wherever reading stopped.
//
// Threads: the quote-link worker, under the goods' lock (CGoods::ApplyDynamic
// and the quote reply parser take it). The decoders keep no state.

#include <cstdint>

#include "marketdata/QuoteRecords.h"

class CBitStream;
class CGoods;

// Ordinary goods (neither futures nor Hong Kong). previous may be null for
// a full snapshot. Returns 0 for a snapshot that carried an order-book
// section, 1 for one without, or a negative code above.
int DecodeQuoteSnapshot(CBitStream* stream, CGoods* goods, CQuoteSnapshot* out,
                        const CQuoteSnapshot* previous);
// Hong Kong goods (markets 3 and 5). Returns 0 or a negative code.
int DecodeHKSnapshot(CBitStream* stream, CGoods* goods, CQuoteSnapshot* out,
                     const CQuoteSnapshot* previous);
// Futures (market 4). On success also sets the goods' level kind (2 when
// the snapshot says level-2, else 1). Returns 0 or a negative code.
int DecodeFuturesSnapshot(CBitStream* stream, CGoods* goods, CQuoteSnapshot* out,
                          const CQuoteSnapshot* previous);

// Static part (reference prices, limits, share counts) into the goods; the
// goods' previous close must already be set, prices are relative to it.
// Returns 0, or -1 / -2 / -5 with the goods unchanged.
int DecodeStaticQuote(CBitStream* stream, CGoods* goods);
// The second form, used for futures. Same results.
int DecodeStaticQuote2(CBitStream* stream, CGoods* goods);
