#pragma once
// One goods of the goods table (stock, fund, bond, index, block, Hong Kong
// stock or index future): identity and names, static data, the live quote
// with its price levels, the level-2 queues, a copy of its fundamentals and
// the registry of chart request objects.
//
// A goods asks the model that holds it (CGoodsModel) for the trading date,
// index statistics, block names, pinyin sources and fundamentals; it never
// reaches for a global. The snapshot decoders know nothing of it: it hands
// them its market and previous close and applies the records they return.
//
// Locking: m_Lock (re-entrant) guards the quote part, the levels, the
// queues, the registry and the block texts. The quote-link worker applies
// snapshots and static parts under it; the main thread reads fields under it
// (CGlobalVar::GetFieldText takes it itself). Identity (market, code) is
// fixed when the goods enters the table and read without the lock.
// Prices are integers in 0.001 of the currency unit (futures 0.1), volumes
// in shares, amounts in 0.001 of the currency (futures in units).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "marketdata/CPackedInt.h"
#include "marketdata/CQueueMatrix.h"
#include "marketdata/Fundamentals.h"
#include "marketdata/PinyinInitials.h"
#include "marketdata/QuoteRecords.h"
#include "marketdata/SnapshotDecoder.h"
#include "platform/AnsiString.h"
#include "platform/TCriticalSection.h"

class CBitStream;
class CBuffer;
class CData;
struct CDayCacheRead;
class CGoodsModel;

// The static part of one goods in a quote push, decoded by the link before
// anything of the goods changes.
struct CStaticPush {
    std::array<char, 8> shortName{};  // GBK, not terminated when full
    AnsiString englishName;
    uint32_t preClose = 0;
    uint32_t attribute = 0;
    CStaticQuote quote{};    // the first form: every goods but index futures
    CStaticQuote2 quote2{};  // the second form: index futures
};

// What a snapshot section of a goods is decoded against: the goods' market,
// its level kind (futures only) and the previous close its prices travel
// against.
struct CSnapshotKey {
    uint8_t market = 255;
    uint8_t levelKind = 2;
    uint32_t preClose = 0;
};

// Decodes one snapshot section with the decoder of key's kind (futures,
// Hong Kong or ordinary), previous being the base of a difference form.
// Returns the decoder's result: 0 with the order book, 1 without (ordinary
// goods), or a negative code, in which case *out is not to be used. A
// futures snapshot that decodes puts the goods' new level kind into
// *levelKind, which otherwise stays. No lock; any thread.
int DecodeSnapshotFor(CBitStream* stream, const CSnapshotKey& key, const CQuoteSnapshot& previous,
    CQuoteSnapshot* out, uint8_t* levelKind);

// The fields a quote push carries for an index statistics block: the value
// list (ten at most are kept) and the counts.
struct CIndexStatPush {
    uint8_t valueCount = 0;
    std::array<uint32_t, 10> values{};
    uint16_t rising = 0;
    uint16_t unchanged = 0;
    uint16_t falling = 0;
    std::array<uint16_t, 3> counts{};
};

// One goods of a quote push as the link decoded it, every part complete:
// a part whose bytes were damaged or cut short is not present.
struct CQuotePush {
    bool hasStatic = false;
    CStaticPush staticPart;
    bool hasPrefix = false;
    uint32_t prefix = 0;  // four bytes, the first in the low byte
    uint8_t status = 0;   // trading status
    bool hasSnapshot = false;
    CQuoteSnapshot snapshot{};
    bool snapshotLevels = false;  // the snapshot carried its order book
    uint8_t levelKind = 2;        // futures: the level kind it decoded to
    bool hasIndexStat = false;
    CIndexStatPush indexStat;
};

// The texts the block reader gives a goods from the block files: its
// industry block's code ("BK" and the block number) and name, its region
// (twice, as the pages read it) and its concept block's number and name.
struct CGoodsBlockTexts {
    AnsiString m_strIndustryCode;
    AnsiString m_strIndustryName;
    AnsiString m_strRegion1;
    AnsiString m_strRegion2;
    AnsiString m_strConceptId;
    AnsiString m_strConceptName;
};

// The order book of a goods: ten prices a side and the volumes of all
// twenty, as the quote fields [101..120] and [601..620] read them.
struct CGoodsLevels {
    std::array<uint32_t, 10> m_AskPrice{};       // ask 10 .. ask 1 [101..110]
    std::array<uint32_t, 10> m_BidPrice{};       // bid 1 .. bid 10 [111..120]
    std::array<CPackedInt, 20> m_LevelVolume{};  // same order as the 20 prices [601..620]
    // Whether every price and volume is zero.
    bool IsEmpty() const;
};

class CGoods {
public:
    // model: the model that holds the goods (not owned; it outlives the
    // goods), or null for a goods of its own, which sees a trading date of 0,
    // no index statistics, no block names, no pinyin sources and no
    // fundamentals.
    explicit CGoods(const CGoodsModel* model = nullptr);
    // Deletes every registered data object; each withdraws its own pending
    // request as it goes, so no carrier keeps pointing at it. Not virtual:
    // nothing derives from a goods, and a large table holds one per code.
    ~CGoods();
    CGoods(const CGoods&) = delete;
    CGoods& operator=(const CGoods&) = delete;

    // ---- identity (fixed once the goods is in the table) ----
    uint32_t GetGoodsID() const;
    AnsiString GetCodeText() const;
    // The short name up to its first zero byte (at most 8 bytes); futures
    // show "股指" and the code.
    AnsiString GetNameText() const;
    bool IsIndex() const;
    bool IsWarrant() const;
    bool IsThreeDecimalPrice() const;
    bool IsBond() const;
    bool IsFutures() const;
    bool IsHK() const { return m_cMarket == 3 || m_cMarket == 5; }
    uint16_t GetPriceDivisor() const;
    uint16_t GetAmountDivisor() const;
    // 1 or 10: prices arrive on the quote link divided by it.
    uint32_t GetWirePriceFactor() const;
    // Sets board kind and class flags from market, code and name. Under the lock.
    void Classify();

    // ---- quote part; the caller holds m_Lock unless said otherwise ----
    // Takes m_Lock itself. Clears the quote part, empties the queues and
    // prepares every registered data object again.
    void ResetDynamic();
    // Takes m_Lock itself. Decodes one snapshot with the decoder of the
    // goods' kind (given the goods' market and previous close), with previous
    // as the base of a difference form, and applies it unless onlyNewer is
    // set and it is older than the goods' time; a futures snapshot also sets
    // the level kind. On success previous becomes the decoded snapshot.
    // Returns the decoder's result; a negative result changes neither the
    // goods nor previous.
    int ApplyDynamic(CBitStream* stream, CQuoteSnapshot& previous, bool onlyNewer);
    // Takes m_Lock itself. Decodes the static part in the first form (form 1)
    // or the second (form 2) against the goods' previous close and applies
    // it. Returns the decoder's result (-1 also for another form); a negative
    // result leaves the goods unchanged.
    int ApplyStatic(CBitStream* stream, int form);
    // Take m_Lock themselves. Copy a decoded static part into the goods'
    // fields (the second form leaves level kind, share counts and net buying).
    void ApplyStaticQuote(const CStaticQuote& q);
    void ApplyStaticQuote2(const CStaticQuote2& q);
    // Copies a decoded snapshot into the quote fields; levels: also the price
    // levels.
    void ApplySnapshot(const CQuoteSnapshot& s, bool levels);
    // Clears what a snapshot sets; levels: also the price levels.
    void ClearQuote(bool levels);

    // ---- quote pushes; each takes m_Lock itself, so a reader under the
    // lock sees a part whole or not at all ----
    // The static part: names, previous close and attribute, the static quote
    // of the goods' form; then classifies, makes the pinyin list, counts the
    // part (m_UpdateCounts[0]) and marks the goods changed.
    void ApplyStaticPush(const CStaticPush& p);
    // The prefix (four bytes, the first in the low byte) and the trading
    // status; counts the part (m_UpdateCounts[2]).
    void ApplyPrefixPush(uint32_t prefix, uint8_t status);
    // The snapshot section: ApplyDynamic(stream, previous, false); when it
    // decodes, counts the part (m_UpdateCounts[1]) and marks the goods
    // changed. Returns the decoder's result.
    int ApplyDynamicPush(CBitStream* stream, CQuoteSnapshot& previous);
    // What this goods' snapshot sections are decoded against now. Takes
    // m_Lock itself.
    CSnapshotKey GetSnapshotKey() const;
    // The parts of one push in one hold of m_Lock, so that a reader sees the
    // goods of one push whole: the static part (as ApplyStaticPush), the
    // prefix (as ApplyPrefixPush), then the snapshot (applied with its
    // levels when it carried them, the futures level kind set; counts the
    // part in m_UpdateCounts[1] and marks the goods changed). The index
    // statistics are the model's (CGlobalVar::ApplyQuotePush).
    void ApplyQuotePush(const CQuotePush& push);

    // Previous settlement for futures when set, else the previous close.
    uint32_t GetPreClose() const;
    // The prefix up to its first zero byte (at most 4 bytes).
    AnsiString GetPrefixText() const;
    // Name of the industry block 2002000 + industry number from the model's
    // table; "" when the number is 0 or the block is not there.
    AnsiString GetIndustryName() const;

    // ---- fundamentals; under the lock ----
    // Copies the goods' record from the model's fundamentals table (a cleared
    // record when it has none; unchanged when the table is empty or there is
    // no model), then UpdateShares for markets 0 and 1.
    void LinkJBM();
    // Takes m_Lock itself. Copies rec, then UpdateShares for markets 0 and 1.
    void SetJBM(const CGoodsJBM& rec);
    // The goods' copy of its fundamentals record; the all-zero record while
    // it has none. The caller holds m_Lock; the reference stays valid while
    // the goods lives (a record once made is overwritten, never freed).
    const CGoodsJBM& GetJBM() const;
    // The same for writing field by field: makes the copy, all zero, on its
    // first use. The caller holds m_Lock.
    CGoodsJBM& JBM();
    // Whether the goods carries a record of its own. The caller holds m_Lock.
    bool HasJBM() const { return m_pParts && m_pParts->jbm; }
    // LinkJBM under the lock for markets 0 and 1; nothing for others.
    void RefreshJBM();
    // Total and circulating shares from the fundamentals, each only where the
    // fundamentals value is not zero.
    void UpdateShares();

    // ---- field vocabulary; the caller holds the lock ----
    int64_t GetFieldRaw(int16_t id) const;
    double GetFieldValue(int16_t id) const;
    // +direction when other's key is smaller, -direction when larger, 0 when
    // equal; direction 0 compares as (-1, 1). Takes neither goods' lock.
    int8_t CompareField(const CGoods& other, int16_t id, int8_t direction) const;

    // Today's quote as a K-line bar keyed by the model's trading date: false
    // (and a zero bar) while there is no last price. Volumes in hands,
    // amounts in currency units, the money flow as order-size groups.
    bool ToDay(CDay& bar) const;
    // The inverse: takes a bar of today when it carries more volume than the
    // goods has, rebuilding the first money-flow block from its groups.
    void FromDay(const CDay& bar);

    // Merges a batch of received bars (the stat-day worker's step): type 1,
    // 2 and 3 are 1-, 5- and 30-minute bars, any other type day bars. A
    // temporary request object of that period is made through the installed
    // factory (none: nothing happens); nothing outlives it but this: each
    // day bar keyed with the model's trading date is applied with FromDay, in
    // list order. Always 0. Takes m_Lock itself. noLoad is kept for callers
    // that would have the object's cache left unread; the temporary object
    // is dropped either way.
    int BuildDayData(uint8_t type, const std::vector<CDay>& bars, int32_t noLoad);

    // One record of the goods file in the layout of version (fields of later
    // versions are absent from older files), the queue block from version 2
    // on. ReadRecord takes the lock, reads straight into the goods (a short
    // buffer throws int -1 and leaves what was read), then classifies, makes
    // the pinyin list and links the fundamentals.
    void ReadRecord(CBuffer& buf, uint16_t version);
    void WriteRecord(CBuffer& buf, uint16_t version) const;

    // The goods' level-2 queues and money flows; the empty matrix (no
    // queues, zero flows) while nothing has arrived for the goods. The caller
    // holds m_Lock; the reference stays valid while it does.
    const CQueueMatrix& GetQueues() const;
    // The same for writing: makes the matrix, empty, on its first use, so
    // that only goods that receive queue data carry one. The caller holds
    // m_Lock; the reference stays valid while it does.
    CQueueMatrix& Queues();
    // Whether the goods carries a matrix of its own. The caller holds m_Lock.
    bool HasQueues() const { return m_pParts && m_pParts->queues; }

    // The goods' order book; the empty book (every price and volume zero)
    // while no snapshot has brought levels. The caller holds m_Lock; the
    // reference stays valid while it does.
    const CGoodsLevels& GetLevels() const;
    // The same for writing: makes the book, empty, on its first use. The
    // caller holds m_Lock.
    CGoodsLevels& Levels();
    // Whether the goods carries a book of its own. The caller holds m_Lock.
    bool HasLevels() const { return m_pParts && m_pParts->levels; }

    // Candidate pinyin initials of the short name from the built-in range
    // table and the model's character list and pinyin table.
    void MakePinyin();

    // ---- data-object registry ----
    // The registered object with the same four values, with one more
    // reference, or a new one made by the installed factory (type 2, 3, 4;
    // other types and a missing factory give null), prepared, registered with
    // one reference. The caller holds the lock. The goods owns the object
    // (it lives until its last reference is given back or the goods dies);
    // callers give their reference back with CData::Release. A new object is
    // prepared from cache when one is given (CData::PrepareWith): the chart
    // cache file read before, away from the main thread, which the object
    // would otherwise read itself; cache need only live for the call, and
    // may give up what the object takes over of it.
    CData* GetDataObject(int16_t type, int16_t period, uint8_t adjustMode, int32_t requestable,
        CDayCacheRead* cache = nullptr);
    // Whether GetDataObject of these would read a chart cache file: a
    // K-line type (3, 4), no such object registered and no bars kept for the
    // type and period. Takes the lock.
    bool NeedsCacheRead(int16_t type, int16_t period, uint8_t adjustMode, int32_t requestable) const;
    // Takes the lock. Lowers a registered object's count; at 0 it is
    // cancelled, saved, removed and deleted. An object that is not in the
    // registry is left alone.
    void ReleaseDataObject(CData* obj);
    int GetDataObjectCount() const;
    // The bars a K-line object of (type, period) received, kept when its
    // last reference is given back, for the next object of that type and
    // period: the chart cache file holds only part of each bar, and the
    // cache summary a request sends covers all of it, so bars read back from
    // the file never match the server's and it sends them all again. Take
    // the lock themselves; GetKeptBars is false when none were kept.
    void KeepBars(int16_t type, int16_t period, std::vector<CDay> bars);
    bool GetKeptBars(int16_t type, int16_t period, std::vector<CDay>& bars) const;

    mutable TCriticalSection m_Lock;

    // The pages' stock list's initials.
    AnsiString m_strPinyin;
    // The block reader's texts of the goods (see CGoodsBlockTexts); all
    // empty while the goods is in no block. The caller holds m_Lock; the
    // reference stays valid while it does.
    const CGoodsBlockTexts& GetBlockTexts() const;
    // The same for writing: makes the texts, empty, on their first use. The
    // caller holds m_Lock.
    CGoodsBlockTexts& BlockTexts();
    // Whether the goods carries texts of its own. The caller holds m_Lock.
    bool HasBlockTexts() const { return m_pParts && m_pParts->blockTexts; }

    uint8_t m_cMarket = 255;
    // Three one-byte fields of the parts below, kept beside the market where
    // they fill what would be padding: a large table holds one goods per code.
    uint8_t m_cStatus = 255;     // [-703]
    uint8_t m_cPhase = 0;        // [-102]
    uint8_t m_cBoardKind = 0;
    uint32_t m_nCode = 0xFFFFFFFFu;
    uint32_t m_nAttribute = 0;
    uint32_t m_nDate = 0;
    uint32_t m_nTime = 0;
    uint8_t m_cLevelKind = 2;           // 1: five levels a side, 2: ten
    std::array<char, 8> m_ShortName{};  // GBK, not terminated when full
    AnsiString m_strEnglishName;        // [-701]
    std::array<char, 4> m_Prefix{};     // [-702]

    // Static part.
    uint32_t m_nPreClose = 0;           // [0]
    CPackedInt m_CirculatingShares;     // [505]
    CPackedInt m_TotalShares;           // [504]
    uint32_t m_nLimitUp = 0;            // [8]
    uint32_t m_nLimitDown = 0;          // [9]
    uint32_t m_nPreSettlement = 0;      // [17]
    CPackedInt m_PreviousOpenInterest;  // base of [513]
    uint32_t m_nSettlement = 0;         // [16]
    uint32_t m_nStaticDate = 0;
    uint32_t m_nCloseBeforeYesterday = 0;   // [10]
    uint32_t m_n10DayClose = 0;             // [11]
    uint32_t m_n5DayClose = 0;              // [12]
    CPackedInt m_AverageVolume;             // volume per day over five days
    CPackedInt m_PreviousVolume;            // [508]
    CPackedInt m_PreviousNetBuying;         // [510]
    uint16_t m_nIndustry = 0;               // industry block 2002000 + this
    std::array<uint8_t, 3> m_InflowDays{};  // 5, 10, 20 days
    uint8_t m_cInflowStreak = 0;
    uint32_t m_n20DayClose = 0;
    uint32_t m_nWeekClose = 0;
    uint32_t m_nNominalPrice = 0;  // [15]

    // Quote.
    uint32_t m_nOpen = 0, m_nHigh = 0, m_nLow = 0, m_nLast = 0;  // [1]..[4]
    CPackedInt m_Volume;                                         // [500]
    CPackedInt m_Amount;                                         // [501]
    uint32_t m_nTrades = 0;                                      // [5]
    CPackedInt m_OpenInterest;                                   // [511]
    uint32_t m_nAvgBidPrice = 0;                                 // [6]
    uint32_t m_nAvgAskPrice = 0;                                 // [7]
    CPackedInt m_TotalBidVolume;                                 // [502]
    CPackedInt m_TotalAskVolume;                                 // [503]
    CPackedInt m_OuterVolume;                                    // [506]
    CPackedInt m_CurrentVolume;                                  // [507]
    CPackedInt m_OpenInterestChange;                             // [512]
    uint32_t m_nRiseSpeedPrice = 0;                              // [14]
    int32_t m_nField13 = 0;                                      // [13]

    CPinyinList m_Pinyin;
    uint32_t m_nClassFlags = 0;
    int32_t m_nChanged = 0;
    int32_t m_nListed = 1;
    std::array<uint32_t, 3> m_UpdateCounts{};

private:
    // Copies rec into the goods' record, making it only when rec is not all
    // zero. The caller holds m_Lock.
    void StoreJBM(const CGoodsJBM& rec);
    // ClearQuote but for the time, which ResetDynamic leaves as it was.
    void ClearSnapshotFields(bool levels);
    // Bid and ask volumes the imbalance fields weigh: the five inner levels of
    // a level-1 Shanghai or Shenzhen goods, else the book totals.
    void LevelSums(int64_t& bid, int64_t& ask) const;
    // Today's main-force net buying from the first money-flow block.
    int64_t TodayMainNet() const;
    // Circulating shares, or the fundamentals' count when the goods has none.
    int64_t CirculatingForTurnover() const;

    // The registered data objects and the kept bars of the goods.
    struct CChartRegistry;

    // The parts only some goods carry, each null until its first use. Every
    // part is guarded by m_Lock.
    struct CParts {
        // Made by the first object registered or bars kept and kept from
        // then on: only the goods charted in a session have one. Declared
        // first, so that its objects still go after the parts below when
        // the goods dies.
        std::unique_ptr<CChartRegistry> charts;
        // Most goods of a large table never see level-2 data, and a matrix
        // is over a kilobyte, so it exists only once data arrives; null
        // reads as the empty matrix.
        std::unique_ptr<CQueueMatrix> queues;
        // Only the goods a user watches receive snapshots with their levels,
        // a small part of a large table, so the book exists only once levels
        // arrive; null reads as the empty book.
        std::unique_ptr<CGoodsLevels> levels;
        // A large table is mostly goods without fundamentals (funds, bonds,
        // indexes, warrants) and outside every block, so neither the record
        // nor the block texts are carried until there is something to hold;
        // null reads as all zero or all empty.
        std::unique_ptr<CGoodsJBM> jbm;
        std::unique_ptr<CGoodsBlockTexts> blockTexts;
    };
    // The holder, made with the first part and kept while the goods lives
    // (a record once made is read without the lock). The caller holds
    // m_Lock.
    CParts& Parts();
    // The registry, made on its first use. The caller holds m_Lock.
    CChartRegistry& Charts();

    const CGoodsModel* const m_pModel;  // not owned; may be null
    // Null while the goods carries no part: one pointer where five were, as
    // most goods of a large table never carry any.
    std::unique_ptr<CParts> m_pParts;
};

// Per cent × 100 of a against b, rounded half away from zero; 0 unless both
// are above 0.
int64_t PercentOf(int64_t a, int64_t b);
