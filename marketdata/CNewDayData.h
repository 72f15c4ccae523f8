#pragma once
// The K-line bars of one goods and period (request types 3 and 4): the bars
// received and cached (CDay), and the object's output, the bars of the
// requested period adjusted for dividend and rights events (CFDay).
//
// Requests are incremental: the 27-byte body carries a summary of the bars
// already held (count, first and last key, an 8-bit check over them) and the
// server answers with what is missing, or with a reset when the summary does
// not match. Bars come from the local chart cache when the object is
// prepared, from today's quote (day-based bars) and from replies; after each
// change the adjusted series is rebuilt from all bars (CalcAll).
//
// Threads and locks as CData: every field below is guarded by m_Guard.
// Readers take a copy with CopyAdjusted (or hold m_Guard while they read
// m_Adjusted.GetData()).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CArray.h"
#include "foundation/CSortVector.h"
#include "marketdata/CData.h"
#include "marketdata/Dividends.h"
#include "marketdata/QuoteRecords.h"

// The default intraday period a type-3 request of period -1 asks for, and
// the number of day bars a type-4 period -1 bar groups.
constexpr int16_t kDefaultIntradayPeriod = 3;
constexpr int16_t kMultiDayCount = 10;

// What a request tells the server about the bars held.
struct CKLineCacheInfo {
    uint32_t count = 0;     // bars before the trading day
    uint32_t firstKey = 0;  // key of the oldest bar
    uint32_t lastKey = 0;   // key of the newest bar before the trading day
    uint8_t check = 0;      // 8-bit sum of the record sums of those bars
};

// The chart file's dataset attribute that lists the bars received without a
// price (see CNewDayData::UnpricedKeys); absent when there are none.
inline constexpr const char* kUnpricedKeys = "LNOPRICE";

class CGlobalVar;
class CNewDayData;

// The chart cache file of one goods, K-line type, period and adjust mode as
// read away from the main thread (CNewDayData::ReadDayCache), for a new
// object to take instead of reading the file itself (CData::PrepareWith).
struct CDayCacheRead {
    uint32_t goodsId = 0;
    int16_t type = 0;
    int16_t period = 0;
    uint8_t adjustMode = 0;
    uint32_t tradeDate = 0;            // the model's trading date at the read
    CSortArrayEx<CFHSP> events{0};     // the goods' events the rows were read with
    std::vector<CDay> bars;            // as the object's own read would give them
    // An object of the goods prepared from the read on the reading thread:
    // the bars with today's bar of the goods' quote as it was then (hasToday,
    // today) and the adjusted series; null when the model has no such goods.
    // The object made from the read takes it over when no bars were kept
    // since and today's bar is still the same (the cache is then left
    // without it), and otherwise builds its series from bars itself.
    std::shared_ptr<CNewDayData> prepared;
    bool hasToday = false;
    CDay today;
};

class CNewDayData : public CData {
public:
    CNewDayData();
    // Cancels (see CData::Cancel) and drops the containers.
    ~CNewDayData() override;

    // The 27-byte body (host byte order): u32 goods id, u16 type, u16 period
    // word, u16 multiplier, i32 start, u32 cached count, u32 first key,
    // u32 last key, u8 check. For type 3 the bar step code follows the
    // period word. 0 and nothing written when not requestable, without goods
    // or for an id with id / 1000 = 2004.
    int BuildRequest(uint8_t* out) override;
    // Reply (ParseReply): a bit stream of an optional reset header (expected count, first
    // key, flag, date) and a bar section. The reply is taken whole or not at
    // all: a damaged one (cut, bad code, check mismatch) is logged and
    // returns 0 with the object as it was. A good one applies the reset
    // (older bars removed, expected count, flag, date, ready), merges the
    // bars by key and, when it reset or brought bars, raises has data and
    // the reply count, rebuilds the adjusted series and posts WM_DS_MESSAGE;
    // returns 1.
    // The steps of ParseReply (see CData). The scratch holds a copy of the
    // bars, the events and the counts; its decode applies the reply to that
    // copy and rebuilds the adjusted series there. The commit takes the
    // copy's result over in one swap when the object has not changed since
    // the scratch was made, and otherwise applies the reply to the object as
    // it is now, as ParseReply would have at that moment.
    std::unique_ptr<CDataReply> BeginReply() override;
    int CommitReply(CDataReply& reply) override;
    // Empties bars, events and adjusted bars; expected count and start 0;
    // last raw zero, scale 1, offset 0.
    void Clear() override;
    // Clear; with a goods: the goods' events from the model's dividend
    // table, the bars kept by the last object of this type and period or
    // else the chart cache (LoadXML), today's bar (MergeTodayBar), the
    // adjusted series (CalcAll); expected count := the adjusted bars. Main
    // thread, with the goods' lock held or not.
    void Prepare() override;
    // Prepare with the bars and events of cache when it was read for this
    // object's goods, type, period and adjust mode on the model's present
    // trading date; otherwise as Prepare. Kept bars still come first.
    void PrepareWith(CDayCacheRead& cache) override;
    // What Prepare would read of the chart cache file of the goods of id
    // (with the goods' events of the model's dividend table) for an object
    // of type, period and adjustMode; no bars when the model has no trading
    // date or there is no readable file. Reads the disk, and makes the cache
    // folder when it is missing; takes no lock of a goods or an object, only
    // the dividend table's. Any thread; model outlives the call.
    static CDayCacheRead ReadDayCache(
        const CGlobalVar& model, uint32_t id, int16_t type, int16_t period, uint8_t adjustMode);
    // At the last release: the received bars are kept with the goods
    // (CGoods::KeepBars), and the next object of this type and period
    // starts from them instead of the cache file. The bars are handed over,
    // not copied: the object holds none afterwards, so it runs once, just
    // before the object goes.
    void Save() override;
    // min(expected count, number of adjusted bars).
    int32_t GetCount() const override;

    // The summary of the bars held before the trading day.
    CKLineCacheInfo GetCacheInfo() const;
    // The period word and multiplier the request sends.
    int16_t GetPeriodWord() const;
    uint16_t GetMultiplier() const;

    // Adds the bars of the chart cache file of this goods and period. A
    // missing or unreadable file adds nothing. Rows (the values of a "set"
    // element's attributes joined with ","):
    //   key,open,high,low,close,volume            (6 pieces)
    //   yyyymmddHHMM,open,high,low,close,volume×lot,amount
    //                                             (7 pieces, as the day-chart
    //                                              builder writes them)
    // Rows whose key lies after the trading day, that hold no number where
    // one belongs, or whose prices do not fit the stored range are skipped.
    // Intraday periods keep only the newest rows (see KeptCount).
    void LoadXML();
    // Type 4 only: today's bar from the goods' quote (CGoods::ToDay) merged
    // by key. Takes the goods' lock.
    void MergeTodayBar();
    // Rebuilds the adjusted bars of the requested period from all bars.
    void CalcAll();
    // Feeds one adjusted single bar into the period series.
    void AddAdjustedBar(const CFDay& c);

    // A copy of the adjusted bars, taken under m_Guard.
    std::vector<CFDay> CopyAdjusted() const;
    // The first limit adjusted bars as a chart draws them, taken under
    // m_Guard: a quarter of the bytes of CopyAdjusted, for the main thread's
    // hand-over of many stocks' bars at once.
    std::vector<CChartBar> CopyChartBars(std::size_t limit) const;
    std::vector<CDay> CopyBars() const;

    // Rows of a cache text into bars for a goods of id, request type and
    // period, with the trading date tradeDate. The day-chart builder's rows
    // (7 pieces) show the bars adjusted by events in adjustMode (as CalcAll
    // adjusts them, the file's last row being the newest bar); with events
    // the adjustment is undone, so the bars are the ones received and a
    // series built from them is adjusted once. Exposed for the tests and the
    // fuzz harness; no file, no lock.
    static void ParseCacheRows(const std::vector<std::string>& rows, uint32_t id, int16_t type, int16_t period,
        uint32_t tradeDate, std::vector<CDay>& bars, const CSortArrayEx<CFHSP>* events = nullptr,
        uint8_t adjustMode = 0);
    // The number of newest intraday rows kept for a goods of id and a
    // period (0: all).
    static int KeptCount(uint32_t id, int16_t type, int16_t period);
    // The keys of the bars held that came without a price (close 0: a day
    // without trades as some servers send it), joined with ",". They never
    // reach the adjusted series, so the chart file has no row for them; the
    // builder lists them in the dataset attribute kUnpricedKeys, so that the
    // next start holds, and announces, every bar received.
    std::string UnpricedKeys() const;
    // Bars of such keys (every price and count 0), from an attribute's text:
    // pieces that are no whole number, lie after the trading day (as
    // ParseCacheRows limits them) or repeat a key of bars are skipped.
    static void ParseUnpricedKeys(
        const std::string& text, int16_t type, uint32_t tradeDate, std::vector<CDay>& bars);

    CSortArrayEx<CFHSP> m_Events;   // the goods' events, ascending date
    CSortVector<CDay> m_Bars;       // received and cached bars, ascending key
    CSortVector<CFDay> m_Adjusted;  // the output
    CFDay m_LastRaw;                // previous single bar fed to the series
    double m_dScale = 1.0;          // running adjustment factor
    double m_dOffset = 0.0;         // running adjustment addend
    int16_t m_nStepCode = 1;        // how reply keys are formed
    uint32_t m_nReplyFlag = 1;      // flag of the last reset reply
    uint32_t m_nReplyDate = 1;      // date of the last reset reply

private:
    class CReply;
    struct CDecoded;
    // Applies a decoded reply (the reset, the bars, the counts, the adjusted
    // series); true when it is to be announced. Takes m_Guard.
    bool TakeIn(const CDecoded& decoded);
    // Takes over the bars, the series and the counts of other, which was
    // copied from this object when the object had this version. Caller
    // holds m_Guard.
    void TakeOver(CNewDayData& other);

    // Raised by every change of what TakeIn reads or writes; guarded by
    // m_Guard.
    uint64_t m_nVersion = 0;

    // The bars of the cache file (nothing when there is no model, no
    // trading date or no file); the builder's rows are taken back to the
    // bars they were built from with events (see ParseCacheRows).
    std::vector<CDay> ReadCacheFile(const CSortArrayEx<CFHSP>& events) const;
    static std::vector<CDay> ReadCacheBars(const CGlobalVar& model, uint32_t id, int16_t type, int16_t period,
        uint8_t adjustMode, uint32_t tradeDate, const CSortArrayEx<CFHSP>& events);
    // Prepare from cache (null: from the kept bars or the file).
    void PrepareFrom(CDayCacheRead* cache);
    // Takes over the series cache->prepared holds when today's bar of the
    // goods is still the one it was built with; false, nothing changed,
    // otherwise. Takes the goods' lock, then m_Guard.
    bool TakePrepared(CDayCacheRead& cache);
    // The bars kept with the goods, as the cache file's would be taken: none
    // after the trading day, intraday only the newest (KeptCount). False
    // when none were kept.
    bool ReadKeptBars(std::vector<CDay>& bars) const;
    // The date of a bar key: the key for day-based bars, else the day of
    // the intraday key.
    uint32_t DateOfKey(uint32_t key) const;
    // Adjusts the single bars in place by the events and the adjust mode.
    void Adjust(std::vector<CFDay>& bars);
    void AdjustBar(CFDay& bar, double scale, double offset) const;
};
