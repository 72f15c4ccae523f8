#pragma once
// The one seeded universe of goods that both loopback servers speak of: the
// quote server lists it in its code table and prices its quotes, minutes
// and K-lines from it; the data centre takes every code it sends
// (recommendations, portfolios, company news) from its core. Both build it
// from their seed alone, so they agree without talking to each other.
//
// A universe of n goods holds the first n goods of the core (indexes, well
// known shares of every industry, one goods of each other market kind and
// the industry blocks) and, beyond the core, seeded goods of every kind.
// The core does not depend on the seed; the prices of its goods do, a
// little.
//
// Prices are stored units (thousandths of a yuan or point; futures tenths),
// always multiples of 10, so that every wire price factor divides them.
//
// The trading day: the day's own moves follow a minute path of 240 minutes
// from the previous close, and 400 earlier trading days (Monday to Friday)
// lead up to it; every figure is a pure function of the seed, the goods and
// the day, so a minute reply, a K-line reply and a quote push agree.
//
// Immutable after construction; any thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct CSeedGoods {
    uint32_t id = 0;
    std::string name;      // GBK, at most 8 bytes
    std::string industry;  // GBK industry name of a share; empty for other goods
    // The Latin short name the quote server sends beside the GBK one: the
    // initials of the name's syllables, its Latin letters and digits kept
    // (浦发银行 PFYH, 沪深300 HS300).
    std::string latin;
    uint32_t preClose = 0;  // stored units: the close of the day before the trading date
};

// One day of a goods, stored units; volume in shares (futures: contracts),
// amount in thousandths of the currency (futures: units), as the quote
// snapshots and minutes carry them.
struct CSeedBar {
    uint32_t date = 0;  // yyyymmdd
    uint32_t open = 0, high = 0, low = 0, close = 0;
    int64_t volume = 0;
    // Of volume, what traded in minutes that ended above the minute before
    // (the first: above the open), with half of the minutes that ended level:
    // the buyers' side, 外盘; the rest is the sellers', 内盘.
    int64_t outerVolume = 0;
    int64_t amount = 0;
};

// The 240 minutes of a day: minute k ends at MinuteTime(k).
inline constexpr int kSeedDayMinutes = 240;
struct CSeedMinute {
    uint32_t close = 0;  // stored units
    int64_t volume = 0;  // traded in the minute
};
using CSeedMinutePath = std::array<CSeedMinute, kSeedDayMinutes>;

// HHMM at the end of minute k of the day (0: 931, 119: 1130, 120: 1301,
// 239: 1500).
uint32_t SeedMinuteTime(int k);

// A small integer hash of four numbers (the finaliser of a well-known 32-bit
// hash): every seeded figure of the loopback servers is drawn from it, so a
// seed gives the same market on every run.
uint32_t SeedHash(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

class CSeedUniverse {
public:
    CSeedUniverse(uint32_t seed, int count);

    // Every goods, ascending by id, no id twice.
    const std::vector<CSeedGoods>& Goods() const { return m_Goods; }
    // The goods of id, or null.
    const CSeedGoods* Find(uint32_t id) const;

    // The shares of the core (Shanghai and Shenzhen), in core order: the
    // goods the data centre recommends and holds. They open the core, after
    // the Shanghai composite: every universe of at least kCoreSharesWithin
    // goods lists them all.
    static const std::vector<CSeedGoods>& CoreShares(uint32_t seed);
    static constexpr int kCoreSharesWithin = 21;
    static constexpr int kCoreSize = 43;
    // The share of the core by goods id, or null.
    static const CSeedGoods* FindCoreShare(uint32_t seed, uint32_t id);

    // The industry names, in the order of their block ids 2002001, 2002002, ...
    static const std::vector<std::string>& Industries();

private:
    std::vector<CSeedGoods> m_Goods;
};

// Trading days (Monday to Friday) counted back from a yyyymmdd date: 0 is the
// date itself, or the Friday before when it falls on a weekend.
uint32_t KSTradingDayBefore(uint32_t date, int back);

// The trading date of a live server: the clock's date, or the Friday before
// on a weekend (yyyymmdd).
uint32_t SeedTodaysTradingDate();
// Seconds of trading (0 to 14400) passed at the clock's time of day; -1
// before the open or after the close.
int SeedSessionSecondsNow();

// What volume traded at the stored price comes to, in the units of
// CSeedBar::amount.
int64_t SeedAmount(uint32_t id, int64_t volume, uint32_t stored);

// The stored price unit the wire prices of id are multiplied by on arrival.
uint32_t SeedWireFactor(uint32_t id);

// Of volume traded while the price went from before to after, the buyers'
// side: all of it on a rise, none on a fall, half when level.
int64_t SeedOuterVolume(int64_t volume, uint32_t before, uint32_t after);

// The days of one goods up to the trading date, whose previous close is the
// goods' preClose: back 0 is the trading date, 1 the trading day before, ...
class CSeedDayModel {
public:
    CSeedDayModel(uint32_t seed, const CSeedGoods& goods, uint32_t tradeDate);

    // back trading days before the trading date (0: the trading date).
    CSeedBar Day(int back) const;
    CSeedMinutePath Path(int back) const;
    // The trading date's bar over its first minutes (1 to 240); open only
    // when 0.
    CSeedBar DaySoFar(int minutes) const;
    // Bars of the last count days, oldest first, the trading date last (as
    // far as minutes of it have passed).
    std::vector<CSeedBar> Days(int count, int minutesToday) const;

    uint32_t TradeDate() const { return m_TradeDate; }
    // What a whole day trades, typically (shares; futures contracts).
    int64_t TypicalDayVolume() const { return m_Volume * kSeedDayMinutes; }
    uint32_t PreClose() const { return m_Goods.preClose; }

    static constexpr int kDays = 400;

private:
    // The close back trading days before the trading date (0: the trading
    // date's own, where its path ends).
    uint32_t Close(int back) const;
    uint32_t Open(int back) const;
    double Noise(uint32_t a, uint32_t b, uint32_t c) const;
    uint32_t Round(double stored) const;

    uint32_t m_Seed;
    CSeedGoods m_Goods;
    uint32_t m_TradeDate;
    double m_DayMove;   // typical move of a day, as a fraction
    int64_t m_Volume;   // typical volume of a minute
    // m_Closes[b]: the close b + 1 trading days before the trading date
    // (m_Closes[0] is the previous close), b up to kDays.
    std::vector<uint32_t> m_Closes;
    uint32_t m_TodayClose = 0;
};
