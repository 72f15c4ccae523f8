#pragma once
// The sending side of the minute and K-line bar replies: writes the bit
// stream that DecodeMinutes / DecodeBars read, with the trailing 8-bit check
// computed here from the records' byte images (built field by field at their
// offsets, independently of the product's serialisers), plus seeded sample
// data for tests, benchmarks and the loopback quote server.
//
// Records must be representable: stored prices divisible by the goods' wire
// price factor, minute times ascending within one day, bar keys ascending,
// and the derived money-flow class-0 values as the reader computes them
// (the sample generators take care of that). An unrepresentable record
// throws std::invalid_argument. Single-threaded; no shared state.

#include <cstdint>
#include <vector>

#include "marketdata/QuoteRecords.h"
#include "tools/encoders/CBitWriter.h"

struct CMinuteReplyOptions {
    bool clear = false;  // the reader empties its minutes first
    bool flagA = false;  // amounts absolute instead of against the estimate
    bool flagB = false;  // extra count and extra values follow each minute
    bool flagC = false;  // money-flow blocks and extra volumes follow each minute
    int checkDelta = 0;  // added to the trailing check (to build a damaged reply)
};

struct CBarReplyOptions {
    int16_t stepCode = 1;    // 1 day keys; 2, 3, 4 intraday with default step 1, 5, 30
    bool amountBit = false;  // amounts absolute and extra values follow each bar
    int checkDelta = 0;
};

// Appends a minute reply section for goodsId and pads it to a whole word.
void EncodeMinutes(
    CBitWriter& w, uint32_t goodsId, const std::vector<CMinute>& minutes, const CMinuteReplyOptions& options);
// Appends a bar reply section for goodsId and pads it to a whole word. A bar
// whose money-flow totals and order-size groups are all zero travels without
// its money-flow block.
void EncodeBars(CBitWriter& w, uint32_t goodsId, const std::vector<CDay>& bars, const CBarReplyOptions& options);

// The 8-bit sums as the sender computes them over the byte images.
uint8_t SenderMinuteSum(const CMinute& m, bool futures, bool flagB, bool flagC);
uint8_t SenderDaySum(const CDay& d);

// Seeded sample records for goodsId that the decoder gives back unchanged.
std::vector<CMinute> MakeSampleMinutes(uint32_t seed, uint32_t goodsId, int count, const CMinuteReplyOptions& options);
std::vector<CDay> MakeSampleBars(
    uint32_t seed, uint32_t goodsId, int count, const CBarReplyOptions& options, bool withMoneyFlow);
