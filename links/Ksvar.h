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
    // (stock-news match), then appends it; all under one write hold. Worker.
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

private:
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
