#pragma once
// The sending side of the quote snapshot and static-quote sections: writes
// the bit streams that DecodeQuoteSnapshot, DecodeHKSnapshot,
// DecodeFuturesSnapshot, DecodeStaticQuote and DecodeStaticQuote2 read. It is
// written from the sender's view of the format and shares no code with the
// decoders: a book difference is the smallest edit between two ladders, the
// volumes the receiver keeps are looked up by price and side, and the
// trailing 8-bit checks are summed over the snapshot's byte image at its
// documented offsets. The hand-made fixtures of SnapshotGoldenTest check
// both sides against the format itself.
//
// Snapshots hold wire prices. A difference form is written against prev,
// which must be what the receiver holds; fields a difference form cannot
// change are taken from prev by the receiver, so the encoder writes a group
// of fields only when one of them differs. A snapshot the chosen form cannot
// carry (a book that the plan's ladder changes do not produce, a time before
// the previous one, a stored price that the scale does not divide) throws
// std::invalid_argument. Single-threaded; no shared state.

#include <cstdint>
#include <vector>

#include "marketdata/QuoteRecords.h"
#include "tools/encoders/CBitWriter.h"

// One change of a price ladder: a deletion at a previous position or an
// insertion at a new position (the new price is taken from the target).
struct CLadderChange {
    int pos = 0;
    bool del = false;
};

// How the book of a difference form travels.
struct CBookDeltaPlan {
    // -1: the encoder chooses (0 for an unchanged book, 1 for unchanged prices
    // and counts, else 2 with the smallest list of changes when seven or
    // fewer do, else 3); 0, 1, 2, 3 force that form.
    int e = -1;
    // Form 2 only: 0..5 one shift, 6 or 7 no shift, 8 a prefix of the previous
    // ladder, 9..15 the changes below (g - 8 of them; when the list is empty
    // the encoder finds the smallest one, which must have g - 8 changes).
    int g = 8;
    std::vector<CLadderChange> changes;
    // Counts travel explicitly even when they equal the book size.
    bool explicitCounts = false;
};

struct CSnapshotPlan {
    // Ordinary and Hong Kong goods: the money-flow bit (ten levels and money
    // flow); futures: the level-2 bit (five levels instead of one).
    bool level2 = false;
    // Full forms: prices relative to the previous close in tenths.
    bool scale10 = false;
    // Ordinary goods: the form without a book section (volumes absolute in
    // the full form, against the previous ones in the difference form).
    bool plain = false;
    // Ordinary and futures: a book section follows (ignored when plain).
    bool book = true;
    // The book is a call-auction book (ordinary and Hong Kong).
    bool auction = false;
    // Ordinary full form: average prices and totals travel.
    bool averages = true;
    // Full ladders: counts travel explicitly even when they are the book size.
    bool explicitCounts = false;
    CBookDeltaPlan bookDelta;
    // Added to the trailing check, to build a damaged section.
    int checkDelta = 0;
};

// Appends one section for a goods of market (its previous close preClose,
// stored units) and pads it to a whole word. prev null: the full form.
void EncodeQuoteSnapshot(CBitWriter& w, uint8_t market, uint32_t preClose, const CQuoteSnapshot& s,
    const CQuoteSnapshot* prev, const CSnapshotPlan& plan);
void EncodeHKSnapshot(
    CBitWriter& w, uint32_t preClose, const CQuoteSnapshot& s, const CQuoteSnapshot* prev, const CSnapshotPlan& plan);
void EncodeFuturesSnapshot(
    CBitWriter& w, uint32_t preClose, const CQuoteSnapshot& s, const CQuoteSnapshot* prev, const CSnapshotPlan& plan);

// The static part of a goods; prices in stored units (multiples of the scale).
struct CStaticQuoteData {
    uint8_t levelKind = 1;   // first form only
    CPackedInt circulating;  // first form only
    CPackedInt total;        // first form only
    uint32_t date = 0;       // yyyymmdd, 1980 or later
    // First form: close before yesterday, 10-day close, 5-day close, limit up,
    // limit down. Second form adds 20-day close, week close, previous
    // settlement, settlement.
    uint32_t prices[9] = {};
    CPackedInt averageVolume;
    CPackedInt previousVolume;
    CPackedInt third;  // first form: previous net buying; second: previous open interest
};
void EncodeStaticQuote(CBitWriter& w, uint32_t preClose, const CStaticQuoteData& d, bool scale10, int checkDelta = 0);
void EncodeStaticQuote2(CBitWriter& w, uint32_t preClose, const CStaticQuoteData& d, bool scale10, int checkDelta = 0);

// The checks as the sender computes them over the snapshot's image.
uint8_t SenderSnapshotSum(const CQuoteSnapshot& s, bool book);
uint8_t SenderHKSnapshotSum(const CQuoteSnapshot& s);
uint8_t SenderFuturesSnapshotSum(const CQuoteSnapshot& s);

// Seeded sample snapshots that the decoders give back unchanged: a full
// snapshot with a book of n levels a side (n = 5 or 10; futures 1 or 5) and
// money flow when level2, and a follow-up that moves prices, volumes and the
// book by small steps. preClose is the goods' stored previous close.
CQuoteSnapshot MakeSampleSnapshot(uint32_t seed, uint8_t market, uint32_t preClose, bool level2);
CQuoteSnapshot MakeSampleFollowUp(uint32_t seed, uint8_t market, const CQuoteSnapshot& prev, bool level2);

// The figures of a goods at a moment of a running day, wire units.
struct CDayFigures {
    uint32_t time = 0;  // HHMMSS
    uint32_t open = 0, high = 0, low = 0, last = 0;
    int64_t volume = 0;  // since the open
    int64_t outerVolume = 0;  // of volume, the buyers' side (外盘)
    int64_t amount = 0;
};
// A snapshot showing f: the first of the day when prev is null, else one
// that follows prev (what the receiver holds), with the book made anew
// around the last price and the money flow grown. Seeded like the samples.
CQuoteSnapshot MakeDaySnapshot(
    uint32_t seed, uint8_t market, const CDayFigures& f, const CQuoteSnapshot* prev, bool level2);
