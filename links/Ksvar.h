#pragma once
// The data-centre store: where the results of the data-centre link live
// between the worker that parses a reply and the page that shows it, plus a
// few process-wide values (edition, demo flag, advice flag, first date of the
// asset book).
//
// Threads: the link's worker replaces the result lists; the main thread
// writes the held codes and the flags; the main thread and the curve worker
// read. Each list has its own CWRGuard. A reply replaces a list under one
// write hold after building the new records, so a reader sees either the old
// list or the new one, never a half-filled one. Readers get copies: nothing
// handed out points into a list the worker may free.
//
// Lock order: m_PortfoliosGuard before m_NewsGuard, m_StockNewsGuard and
// m_CodesGuard; no operation here holds two guards at once.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/CWRGuard.h"
#include "links/KSRecords.h"
#include "platform/AnsiString.h"

class CGlobalVar;

class CKSVar {
public:
    // News classes with a class-version slot, in slot order.
    static constexpr int kNewsClassSlots = 14;
    static constexpr uint32_t kNewsClasses[kNewsClassSlots] = {
        500, 100, 101, 102, 103, 104, 105, 106, 601, 602, 603, 604, 605, 107};

    CKSVar();
    ~CKSVar();
    CKSVar(const CKSVar&) = delete;
    CKSVar& operator=(const CKSVar&) = delete;

    // -1 until the entry point sets 3, before any link starts; read without
    // a lock by both links.
    std::atomic<int32_t> m_nEdition{-1};
    std::atomic<uint32_t> m_nDemo{0};     // written by the login page
    std::atomic<char> m_cAdvice{'0'};     // '1' or '0'
    std::atomic<uint32_t> m_nMinDate{0};  // yyyymmdd

    // ---- held codes (main thread writes; any thread reads) ----
    bool HasCode(uint32_t goodsId) const;
    // Decimal texts in list order.
    std::vector<AnsiString> GetCodes() const;
    // Appends the id unless it is held.
    void AddCode(uint32_t goodsId);
    // Removes every entry equal to the id.
    void RemoveCode(uint32_t goodsId);
    void ClearCodes();
    int GetCodeCount() const;

    // ---- class versions (counts) of the news-title lists ----
    // Slot of a news class, or -1 for a class without one.
    static int NewsVersionSlot(uint32_t newsClass);
    // 0 for a class without a slot or before its first list. Any thread.
    uint32_t GetNewsVersion(uint32_t newsClass) const;
    // Ignored for a class without a slot. Worker.
    void SetNewsVersion(uint32_t newsClass, uint32_t version);

    // ---- news titles ----
    // Removes every title of newsClass and appends titles in their order,
    // under one write hold. Worker.
    void ReplaceNewsTitles(uint32_t newsClass, std::vector<CLSNewsTitlesData> titles);
    // The first title of (newsClass, id) receives flag, content, secondText,
    // date, number and hasArchive; returns its index, or -1 when there is
    // none (nothing changes). Worker.
    int UpdateNewsDetail(uint32_t newsClass, uint32_t id, const AnsiString& content, const AnsiString& secondText,
        const AnsiString& date, uint32_t number, int32_t flag, uint8_t hasArchive);
    // A copy of the first title of (newsClass, id), taken under the read
    // side; empty when there is none. Any thread.
    std::optional<CLSNewsTitlesData> FindNewsTitle(uint32_t newsClass, uint32_t id) const;
    // Copies of the titles of newsClass in list order; with firstOnly at
    // most one. Any thread.
    std::vector<CLSNewsTitlesData> GetNewsTitles(uint32_t newsClass, bool firstOnly) const;
    int GetNewsTitleCount() const;

    // ---- stock news ----
    // For each item in order: removes the held items of the same code and id
    // (stock-news match), then appends it; all under one write hold, in time
    // linear in the held and the new items. Worker.
    void MergeStockNews(std::vector<CLSStockNewsData> items);
    // Removes every item matching code and id. Worker.
    void RemoveStockNews(const AnsiString& code, uint32_t id);
    // The first item matching code and id receives content and date;
    // returns its index or -1. Worker.
    int UpdateStockNewsDetail(const AnsiString& code, uint32_t id, const AnsiString& content, const AnsiString& date);
    // The titles of the items matching code, joined in list order without a
    // separator; empty when none. Any thread.
    AnsiString GetStockNewsTitles(const AnsiString& code) const;
    // Copies of every item. Any thread.
    std::vector<CLSStockNewsData> GetStockNews() const;

    // ---- recommendations, portfolios, curves ----
    // Each Replace empties its list and fills it under one write hold; an
    // empty vector just empties it. Worker.
    void ReplaceDayRecommended(std::vector<CLSRecommendedData> records);
    void ReplaceStockRecommended(std::vector<CLSRecommendedData> records);
    void ReplacePortfolios(std::vector<CLSTzzhData> records);
    void ReplaceReturnCurve(std::vector<CLSSYChartData> records);
    void ReplaceHisPortfolios(std::vector<CLSTzzhData> records);
    void SetHisDates(std::vector<uint32_t> dates);

    std::vector<CLSRecommendedData> GetDayRecommended() const;
    std::vector<CLSRecommendedData> GetStockRecommended() const;
    std::vector<CLSTzzhData> GetPortfolios() const;
    std::vector<CLSSYChartData> GetReturnCurve() const;
    std::vector<CLSTzzhData> GetHisPortfolios() const;
    std::vector<uint32_t> GetHisDates() const;
    // The codes of the day recommendations, ascending by byte value, each
    // once. Any thread.
    std::vector<AnsiString> GetRecommendedCodes() const;
    // The same codes appended to codes (which is neither sorted nor
    // de-duplicated with them). Any thread.
    void GetRecommendedCodes(std::vector<AnsiString>& codes) const;

    // The guards, for a reader that walks a list under its read side.
    CWRGuard& NewsGuard() const { return m_NewsGuard; }
    CWRGuard& ReturnCurveGuard() const { return m_ReturnCurveGuard; }

    // Stock-news match: code with blanks and controls trimmed from both ends
    // equals given, ignoring the case of ASCII letters; given is not trimmed.
    static bool StockNewsCodeMatches(const AnsiString& code, const AnsiString& given);
    // Recommendation match: equal ignoring the case of ASCII letters.
    static bool CodeEqualsIgnoreCase(const AnsiString& a, const AnsiString& b);

    // ==== valuation, asset book and page texts ====
    // Defined in KsvarValuation.cpp and KSJson.cpp. Live prices and names come
    // from the model the store's owner gave SetModel; without a model every
    // goods counts as missing: its texts are "--" and the trading date is 0.

    // The market model read for prices, names and the trading date; null
    // for none. The owner sets it once the model is built and clears it
    // before the model is destroyed, while no page text is being built and
    // no valuation runs; the model must outlive every use in between. Any
    // thread may read it: the pointer is atomic, the model guards itself.
    void SetModel(const CGlobalVar* model) { m_pModel.store(model, std::memory_order_release); }
    const CGlobalVar* Model() const { return m_pModel.load(std::memory_order_acquire); }

    // Values every stored portfolio at live prices: fills costRatio,
    // positionReturn and totalReturn of each portfolio and
    // changeAgainstCost, costWeight, positionReturn and listedNumber of each
    // position. A price is the last price, or the previous close while the
    // last is not above 0, or 0 for a goods that is not in the table. A
    // member whose divisor would be 0 keeps its value (changeAgainstCost
    // becomes 0). Returns the sum over all portfolios of the cash and the
    // market value of the positions. The class-606 titles are copied first;
    // then the write side of the portfolio list is held alone to the end.
    // Main thread.
    double RevaluePortfolio();
    // The number that a class-606 title ("code,number") pairs with code
    // (compared without regard to ASCII case), 0 when none does. Any thread.
    int32_t GetListedNumber(const AnsiString& code) const;
    // The number of positions when exactly one portfolio is stored, else 0.
    int GetPositionCount() const;
    // The codes of all positions of all portfolios, duplicates kept.
    std::vector<AnsiString> GetPortfolioCodes() const;
    // The sum of totalReturn over the stored portfolios (0 when none), and
    // that times 100 as "%+.4f" and "%" ("+1.2345%"). Any thread.
    double GetTotalReturn() const;
    AnsiString GetTotalReturnText() const;
    // The trade advice of the first day recommendation whose code equals code
    // (ASCII case ignored): adviceCode "kind,price" ("0,12.340"), adviceText
    // "建议:price 以下买入|以上卖出 quantity股" for kinds 0 and 1, empty for
    // others; true. False with both outputs untouched when none matches.
    bool GetTradeAdvice(const AnsiString& code, AnsiString& adviceCode, AnsiString& adviceText) const;
    // The earliest date among all stored return-curve points; 0 when there
    // is none. Any thread, the curve worker included.
    uint32_t GetFirstChartDate() const;
    // Reads the personal asset book (program folder + "data/grzcglq.xml").
    // Missing file: returns no point and changes nothing. Otherwise
    // initMoney, totalAssets and m_nMinDate become the chart's
    // "m_dblInitMoney", "m_zzc" and the data set's "IMINDATE" (0 when
    // absent), and every "set" with exactly six attributes gives one point
    // {attribute 2, attribute 4, attribute 5} in document order; other rows
    // are skipped. Fields are taken by attribute position, so a comma inside
    // a value moves nothing. A book that cannot be read or parsed sets the
    // three numbers to 0 and gives no point; nothing is thrown for it. Takes
    // no lock; main thread or the curve worker (one at a time).
    std::vector<CLSSYChartData::ChartData> LoadAssetChart(double& initMoney, double& totalAssets);

    // The main window's index day points, as the return-curve text needs
    // them: the point of a date (yyyymmdd), all zeros when there is none.
    // The points belong to the main thread, which fills them from the
    // index's day bars and is the only caller of GetReturnCurveJson.
    class IIndexDayData {
    public:
        virtual ~IIndexDayData() = default;
        virtual CLSSYChartData::ChartData FindIndexDayData(uint32_t date) const = 0;
    };

    // Page texts: arrays of objects written by jsoncpp's StyledWriter, every
    // value a string, names converted from GBK to UTF-8 and written as unicode
    // escapes (so the texts are ASCII); "''" for an empty array. Each walks a
    // copy of its list taken under one read hold, so no store guard is held
    // while quotes are read or other lists are asked. Main thread.
    //
    // A link ("<a href='" command code "'>" name "</a>") is pasted into a page
    // as HTML: its name is HTML-escaped, and a code that is not decimal
    // digits (or empty) gives the escaped name alone, without a link.
    //
    // Day recommendations: {_C, _N link "$FUN_RECOMMENDED_STOCKINFO",
    // _JYMRJ, _JYCW, _F} in list order.
    void GetRecommendedJson(AnsiString& json) const;
    // Distinct day-recommendation codes ascending by bytes: {_C, _N}.
    void GetRecommendedNamesJson(AnsiString& json) const;
    // Stock recommendations whose code equals code (ASCII case ignored):
    // {_C, _N, _JYMRJ, _JYCW, _F, _D}.
    void GetStockRecommendedJson(const AnsiString& code, AnsiString& json) const;
    // One object per position of every portfolio. costRatioText ("%.4f%")
    // and sign ("1" / "-1" by positionReturn) are the last portfolio's and
    // stay untouched when none is stored; totalReturnText is always
    // GetTotalReturnText(). Does not revalue.
    void GetPositionsJson(
        AnsiString& costRatioText, AnsiString& totalReturnText, AnsiString& json, AnsiString& sign) const;
    // The holdings pie ({_N, _V} per position of the first portfolio, then
    // "剩余资金" with the cash) and the category pie (one {_N, _V} per
    // distinct label, ascending, with the summed cost values). Writes a
    // trace of the categories to the console.
    void GetAssetDistributionJson(AnsiString& holdings, AnsiString& categories) const;
    // {_C, _N link "$FUN_STOCKINFO", _CJ, _XS, _ZD, _ZDF, _CF} per position.
    void GetStockInfoJson(AnsiString& json) const;
    // One object per portfolio with its total return, then one for the index
    // 000001 with its return since the first curve date (or the trading
    // date) against index's point of that day; never "''". Main thread only,
    // the thread that owns index's points: the curve worker never builds
    // this text.
    void GetReturnCurveJson(AnsiString& json, const IIndexDayData& index) const;
    // ==== end of valuation, asset book and page texts ====

private:
    std::atomic<const CGlobalVar*> m_pModel{nullptr};

    mutable CWRGuard m_CodesGuard;
    std::vector<uint32_t> m_Codes;  // guarded by m_CodesGuard

    std::atomic<uint32_t> m_nNewsVersion[kNewsClassSlots] = {};  // read without a lock

    mutable CWRGuard m_NewsGuard;
    std::vector<std::unique_ptr<CLSNewsTitlesData>> m_NewsTitles;  // guarded by m_NewsGuard
    mutable CWRGuard m_StockNewsGuard;
    std::vector<std::unique_ptr<CLSStockNewsData>> m_StockNews;  // guarded by m_StockNewsGuard
    mutable CWRGuard m_DayRecommendedGuard;
    std::vector<std::unique_ptr<CLSRecommendedData>> m_DayRecommended;  // guarded by m_DayRecommendedGuard
    mutable CWRGuard m_StockRecommendedGuard;
    std::vector<std::unique_ptr<CLSRecommendedData>> m_StockRecommended;  // guarded by m_StockRecommendedGuard
    mutable CWRGuard m_PortfoliosGuard;
    std::vector<std::unique_ptr<CLSTzzhData>> m_Portfolios;  // guarded by m_PortfoliosGuard
    mutable CWRGuard m_ReturnCurveGuard;
    std::vector<std::unique_ptr<CLSSYChartData>> m_ReturnCurve;  // guarded by m_ReturnCurveGuard
    mutable CWRGuard m_HisPortfoliosGuard;
    std::vector<uint32_t> m_HisDates;                           // guarded by m_HisPortfoliosGuard
    std::vector<std::unique_ptr<CLSTzzhData>> m_HisPortfolios;  // guarded by m_HisPortfoliosGuard
};

// The one store of the process.
extern CKSVar KSVar;
