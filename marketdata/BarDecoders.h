#pragma once
// Decoders of minute replies and K-line bar replies from a quote-link bit
// stream, and the 8-bit record sums that close them.
//
// Each decoder reads a whole reply into scratch records first and touches
// its container only when the trailing 8-bit check matches: a damaged or cut
// reply leaves the container exactly as it was (also a minute reply's "clear"
// bit takes effect only then). Prices arrive in wire units and are stored
// times the goods' wire price factor (GetWirePriceFactor).
//
// Results: >= 0 the number of records decoded; -1 a null argument or an
// unknown bar step code; -2 the stream ended early or held no valid code;
// -5 the trailing check did not match. Other exceptions pass through.
//
// The decoders run on the quote-link worker inside a reply parser and take no
// lock; the caller owns the container and guards it.

#include <cstdint>
#include <vector>

#include "foundation/CSortVector.h"
#include "marketdata/CBitStream.h"
#include "marketdata/QuoteRecords.h"

// Date codes count days after 1980-01-01 (0 is 19800101, 11733 is 20120215).
uint32_t DateCodeToDate(uint32_t code);
// The date code of a yyyymmdd date (days before 1980 wrap in 32 bits).
uint32_t DateToDateCode(uint32_t yyyymmdd);

// Reads one absolute date code (BarCodes14) and returns its yyyymmdd date.
// Throws the stream's int exceptions.
uint32_t DecodeBarDate(CBitStream* stream);

// Reads one money-flow block of form 1 or 0 into block and completes class 0
// from the minute's volume, amount and trades, which must be decoded
// already. Throws the stream's int exceptions.
void ReadMoneyFlow(CBitStream* stream, CMoneyFlow& block, const CMinute& minute, int form);

// 8-bit sum over the fields of a money-flow block of that form that travel
// on the wire (never the derived class-0 values).
int MoneyFlowSum(const CMoneyFlow& block, int form);

// 8-bit sum over a minute's image as the minute check counts it, for a goods
// that is futures or not and for the reply's flags B and C.
int MinuteRecordSum(const CMinute& minute, bool futures, bool flagB, bool flagC);

// 8-bit sum over a bar's image as the K-line checks count it: key, close and
// volume; open, high, low, trades, amount and outer-disc volume when the
// volume is above 0; the money-flow totals and order-size groups when the
// totals are not 0; always the two extra values.
int DayRecordSum(const CDay& bar);

// Decodes a minute reply for goodsId and merges it into *minutes by time
// (AddOrReplace, after emptying *minutes when the reply's clear bit is set).
// Returns the number of minutes in the reply; the trailing 8 bits are read
// and checked also for an empty reply.
int DecodeMinutes(CBitStream* stream, uint32_t goodsId, CMinuteSortArray* minutes);
// The same in two steps, for a caller that decodes away from the container:
// the reply's minutes in wire order into *records and its clear bit into
// *clearFirst (both untouched unless the whole section checks out), then
// MergeMinutes, which DecodeMinutes runs on success.
int DecodeMinuteRecords(CBitStream* stream, uint32_t goodsId, std::vector<CMinute>* records, bool* clearFirst);
void MergeMinutes(const std::vector<CMinute>& records, bool clearFirst, CMinuteSortArray& minutes);

// Decodes a K-line reply for goodsId and merges its bars into *bars by key
// (AddOrReplace). stepCode: 1 day keys (yyyymmdd); 2, 3, 4 intraday keys
// (yymmddHHMM) with a default minute step of 1, 5 or 30. An empty reply is
// just its count (0 is returned at once, with no check).
int DecodeBars(CBitStream* stream, uint32_t goodsId, CSortVector<CDay>* bars, int16_t stepCode);
