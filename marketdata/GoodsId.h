#pragma once
// Goods ids, markets, display texts, scaling and classification.
//
// A goods id is market * 1000000 + a six-digit code. Markets: 0 Shanghai,
// 1 Shenzhen, 2 sector blocks, 3 Hong Kong, 4 stock-index futures, 5 Hong
// Kong (second market number). Everything here is a pure function of the id,
// the market, the code and the 8-byte short name, callable from any thread;
// the goods record holds the results and calls these for its own id.

#include <cstdint>

#include "platform/AnsiString.h"

constexpr uint32_t kGoodsShortNameSize = 8;

inline uint32_t MakeGoodsID(uint8_t market, uint32_t code) { return market * 1000000u + code; }
inline uint8_t GoodsMarket(uint32_t id) { return static_cast<uint8_t>(id / 1000000u); }
inline uint32_t GoodsCode(uint32_t id) { return id % 1000000u; }

// Code display: "%06d", "BK%04d" (market 2), "HK%04d" (3, 5), "IF%04d" (4).
AnsiString GetCodeText(uint32_t id);
// Name display: the short name up to its first zero byte, never past its 8
// bytes (a name that fills them has no terminator); "股指%04d" with the code
// for futures. shortName may be null (an empty name).
AnsiString GetNameText(uint32_t id, const char* shortName);
// The short name's display text alone (at most 8 bytes).
AnsiString ShortNameText(const char* shortName);

bool IsIndexID(uint32_t id);
bool IsWarrantID(uint32_t id);
bool IsThreeDecimalID(uint32_t id);
bool IsBondID(uint32_t id);
bool IsFuturesID(uint32_t id);
bool IsHKMarket(uint8_t market);

// Stored prices are integers in 1 / divisor of the currency unit.
uint16_t GetPriceDivisor(uint32_t id);   // 10 futures, else 1000
uint16_t GetAmountDivisor(uint32_t id);  // 1 futures, else 1000
uint16_t GetLotSize(uint32_t id);        // 1 futures, indexes, bonds; else 100
int GetMinutesPerDay(uint32_t id);       // 270 futures, else 240
// Factor from wire prices to stored prices: 1 for three-decimal goods,
// indexes and markets 2 and 4, else 10.
int GetWirePriceFactor(uint32_t id);

// Volume in hands, rounded half up (unchanged when the trading unit is 1).
int64_t VolumeToHands(int64_t volume, uint32_t id);
int64_t HandsToVolume(int64_t hands, uint32_t id);

// Minute index of the trading day for an HHMM time (0 is the minute ending
// at the open + 1 minute); times outside trading hours are clamped.
int MinuteIndexOfTime(int hhmm, uint8_t market);
// HHMM at which the minute with index k ends; clamped to the trading day.
int TimeOfMinuteIndex(int k, uint8_t market);
// HHMM of the minute that contains an HHMMSS time, clamped to trading hours.
int NextTradingMinute(int hhmmss, uint8_t market);
// For a date-time whose last four decimal digits are HHMM: the same date-time
// with HHMM replaced by the last minute of its slot (kind 1: 15 minutes,
// 2: 30, 3: 60, else 5), e.g. 09:31..09:35 end at 09:35, 13:01..13:05 at
// 13:05; the slots are the same minute groups as the K-line periods.
uint32_t PeriodSlotEnd(uint32_t t, int kind, uint8_t market);

// Board kind and class flags of a goods, from its id and short name. The
// board kind is left as passed in for market-2 codes outside the four block
// families.
void ClassifyGoods(uint32_t id, const char* shortName, uint8_t& boardKind, uint32_t& classFlags);
