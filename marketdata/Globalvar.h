#pragma once
// The global market-data model: the goods table (sorted by goods id), the
// statistics blocks of eight indexes, the sector-block table, the trading
// date and time, the character list and pinyin table for pinyin initials,
// the pending multi-day chart requests and the chart request in use. It owns
// the goods, the groups and the program's dividend and fundamentals tables;
// each goods asks it (as its CGoodsModel) for what it needs of the model.
//
// The program's instance lives from the start-up call (StartGlobalVar, at the
// top of main, after the data-centre store and the main-window statics) to
// the end of the program. The links are handed the model they fill; the
// chart request objects still find it through GetGlobalVar(). A test may
// build more than one model side by side, each in its own folders.
//
// Locks:
//  - m_GoodsGuard guards the goods table (read side for look-ups, walks and
//    copies, write side for insertions and clearing).
//  - m_IndexLock guards the index statistics alone.
//  - m_GroupGuard guards the group table, m_MulitDayGuard the multi-day list.
//  - m_PinyinLock guards the character list and the pinyin table.
//  - Each goods has its own lock (CGoods::m_Lock).
//  - The named mutex serialises the goods and index files with the shell's
//    chart building and with a second process of the same edition; every
//    holder takes it through CNamedMutexHolder, so no path leaves it held.
//  - CFHSPAll, CJBMAll and the reader of the dividend file (CFHSPFileCache)
//    take their own locks.
//
// Lock order. A thread that holds one of these takes only those below it:
//   1. the named mutex
//   2. m_GroupGuard (either side)
//   3. m_GoodsGuard, read side
//   4. one goods' m_Lock (a walk takes them one at a time, in table order)
//   5. the quote link's lock (CQuoteLinkOwner::RequestLock)
//   6. leaves, which call out to nothing: m_IndexLock, m_PinyinLock,
//      m_MulitDayGuard, the locks of CFHSPAll, CJBMAll and CFHSPFileCache.
// The write side of m_GoodsGuard waits until no reader is inside, and every
// walk holds the read side while it waits for goods' locks; so the write
// side is asked for only by a thread that holds none of 3 to 6 (the index
// statistics have their own lock for this reason: a quote push stores them
// while it applies its goods). The one step against the order, the read side
// asked for under a goods' lock (a goods asking its model for a block's
// name), is safe because the guard lets readers in ahead of a waiting writer
// and no writer holds the guard while it waits for anything.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/CWRGuard.h"
#include "marketdata/CGoods.h"
#include "marketdata/CGroup.h"
#include "marketdata/CIndex.h"
#include "marketdata/Dividends.h"
#include "marketdata/Fundamentals.h"
#include "marketdata/GoodsModel.h"
#include "platform/AnsiString.h"
#include "platform/TNamedMutex.h"

class CData;
class CMyThreadStatDay;

// A pending chart request: its data object (owned reference, null until
// requested) and its key.
struct MulitDayData {
    MulitDayData() = default;
    MulitDayData(uint32_t goodsId, int16_t type, int16_t period) : m_nType(type), m_nPeriod(period), m_nGoodsID(goodsId)
    {
    }
    // Releases the data object.
    ~MulitDayData();
    MulitDayData(const MulitDayData&) = delete;
    MulitDayData& operator=(const MulitDayData&) = delete;

    // Releases the object (CData::Release) and forgets it.
    void ReleaseData();

    CData* m_pData = nullptr;
    int16_t m_nType = 2;
    int16_t m_nPeriod = 0;
    uint32_t m_nGoodsID = 0;
};

// Start-up failure of the model (a working folder that cannot be made);
// what() is the GBK message shown to the user.
class CModelStartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CGlobalVarSetup {
    // Folder of the program (conf.dat, HZNew.txt, data/, L2Data/), with a
    // trailing "/".
    std::string programFolder;
    // Folder below which the working folders are made, with a trailing "/".
    std::string workingFolder;
    // Edition number held by the data-centre store when the model is built;
    // the named mutex is "ls" followed by it.
    int edition = -1;
    // Run by SaveOnExit to end the helper programs the shell started (the
    // updater, then the survey program); may be empty.
    std::function<void()> stopHelpers;
};

// Holds a named mutex for one scope and gives it back on destruction, on
// every path out of the scope. A null mutex (one that could not be made) is
// not waited for and counts as held.
class CNamedMutexHolder {
public:
    // Waits for the mutex without a time limit.
    explicit CNamedMutexHolder(TNamedMutex* mutex) : m_pMutex(mutex)
    {
        if (m_pMutex)
            m_pMutex->Wait();
    }
    // Waits at most ms (of the clock in force; 0: only takes a free mutex);
    // Held() tells whether it was had.
    CNamedMutexHolder(TNamedMutex* mutex, uint32_t ms) : m_pMutex(mutex)
    {
        if (m_pMutex && !m_pMutex->Wait(ms)) {
            m_pMutex = nullptr;
            m_bHeld = false;
        }
    }
    ~CNamedMutexHolder()
    {
        if (m_pMutex)
            m_pMutex->Release();
    }
    CNamedMutexHolder(const CNamedMutexHolder&) = delete;
    CNamedMutexHolder& operator=(const CNamedMutexHolder&) = delete;

    bool Held() const { return m_bHeld; }

private:
    TNamedMutex* m_pMutex;
    bool m_bHeld = true;
};

class CGlobalVar : public CGoodsModel {
public:
    // Builds the model in this order: the named mutex; the working folders
    // (throws CModelStartupError with the folder name followed by
    // "目录创建失败." when one cannot be made); the character list; the
    // pinyin table; the dividend and fundamentals tables; the goods, index
    // and group files. Main thread, once.
    explicit CGlobalVar(CGlobalVarSetup setup);
    // Drops the multi-day list and the chart request, saves once more
    // (SaveOnExit), deletes the goods and closes the mutex.
    ~CGlobalVar() override;
    CGlobalVar(const CGlobalVar&) = delete;
    CGlobalVar& operator=(const CGlobalVar&) = delete;

    // ---- goods table; any thread ----
    // Binary search under the read side; null when absent. The goods lives
    // until the model is destroyed.
    CGoods* FindGoods(uint32_t id) const;
    CGoods* FindShenzhenGoods(uint32_t code) const { return FindGoods(code + 1000000u); }
    // The goods of id, created (quote part reset, fundamentals linked) and
    // inserted when missing; the table owns it and it lives until the model
    // is destroyed. Null for an id whose market does not fit a byte
    // (256000000 and above).
    CGoods* GetOrAddGoods(uint32_t id);
    // The same for many ids at once, in any order, repeats allowed: the
    // goods of ids[i] (or null) at [i]. The missing goods go into the table
    // in one merge, so a whole code table costs the same in any order; one
    // at a time, a table that does not come in id order would move the
    // table's tail for every goods.
    std::vector<CGoods*> GetOrAddGoods(const std::vector<uint32_t>& ids);
    int GetGoodsCount() const;
    // Calls f for each goods in id order under the read side. f must not ask
    // for the goods guard's write side.
    void ForEachGoods(const std::function<void(CGoods&)>& f) const;

    // Goods id text for a code text: the goods whose id is the code, unless
    // it is missing or an index, in which case the Shenzhen goods with the
    // same digits; "" when neither exists.
    AnsiString GetGoodsIDText(const AnsiString& code) const;
    // Display code text of the goods GetGoodsIDText finds; "" when none.
    AnsiString GetCodeText(const AnsiString& code) const;
    // Copy of, or replacement of, one statistics block under m_IndexLock; an
    // id that is not one of the eight gives an empty block / does nothing.
    // Safe under a goods' lock.
    CIndex CopyIndexStat(uint32_t id) const override;
    void SetIndexStat(uint32_t id, const CIndex& stat);
    // Applies one goods of a quote push: its parts under one hold of the
    // goods' lock (CGoods::ApplyQuotePush), then, with that lock released,
    // its index statistics into the goods' block under m_IndexLock (the
    // value count and the first values, the counts; the rest of the block
    // stays). Statistics of a goods that is not one of the eight indexes are
    // dropped. The caller holds none of the model's locks; the link's worker.
    void ApplyQuotePush(CGoods& goods, const CQuotePush& push);

    // Display text of one field of the goods whose id is the text; "--" when
    // the goods is not in the table. Takes the goods' lock.
    AnsiString GetFieldText(const AnsiString& goodsIdText, int16_t id) const;
    // The stock-detail row: the texts of a fixed list of fields, joined with ",".
    AnsiString GetQuoteRow(const AnsiString& goodsIdText) const;
    // "red", "green" or "blue" for a last price above, below or at the
    // previous close; "black" for a goods that is not in the table.
    AnsiString GetPriceColor(const AnsiString& goodsIdText) const;
    // 1 red, -1 green, 0 otherwise.
    int GetPriceTrend(const AnsiString& goodsIdText) const;

    // ---- groups; any thread ----
    // Appends under the write side; the table owns the group, which lives
    // until the model is destroyed.
    void AddGroup(std::unique_ptr<CGroup> group);
    // The group of that id or null; valid until the model is destroyed.
    CGroup* FindGroup(int32_t id) const;
    CGroup* GetOrAddGroup(uint32_t id);
    int GetGroupCount() const;
    // Calls f for each group in table order under the read side.
    void ForEachGroup(const std::function<void(const CGroup&)>& f) const;
    // Calls f for each group in table order under the write side, so f may
    // change the groups (the block reader's members). f may take the goods
    // table's guard (group guard first, then goods guard), never the group's.
    void ForEachGroupForUpdate(const std::function<void(CGroup&)>& f);

    // ---- trading day ----
    // Starts a new trading day: date, time 92500, every goods reset and
    // relinked, the index statistics cleared, the goods files saved.
    void SetTradeDate(uint32_t date);

    // ---- files and folders ----
    void CreateFolders();
    void LoadHanziList();
    // Reads [PY] of conf.dat; when the number of texts changed, every goods
    // makes its pinyin list again.
    void LoadPinyinTable();
    // Copies of the character list and the pinyin table. Any thread.
    void GetPinyinSources(std::vector<AnsiString>& hanzi, std::vector<AnsiString>& pinyinTable) const override;
    // The snapshot of both, shared. Any thread.
    std::shared_ptr<const CPinyinSources> PinyinSources() const override;
    // Reads the index and goods files under the named mutex. Another holder
    // is waited for a few seconds of the clock at most; then the files are
    // read regardless (they are only ever replaced whole).
    void LoadGoodsFiles();
    // Writes the index and goods files under the named mutex, waiting for
    // another holder as LoadGoodsFiles does, then writing regardless. Takes
    // the goods table's read side and each goods' lock.
    void SaveGoodsFiles();
    // The same when the named mutex is free now; false, writing nothing, when
    // another thread or process holds it. For threads that must not wait on
    // another program (the quote link's worker).
    bool TrySaveGoodsFiles();
    void LoadGroups();
    void SaveGroups();
    // How long the goods files wait for another holder of the named mutex
    // (of the clock in force) before they go on without it.
    static constexpr uint32_t kGoodsFilesWaitMs = 3000;
    // Makes the exit's save of the goods files wait no more, so that the
    // wait for another holder can run while the main thread's loop still
    // does (the start-up object tries this from a timer once the loop has
    // ended, before the windows go). Tries the named mutex once, without
    // waiting, and returns true once SaveOnExit will not wait: the mutex is
    // held for the save (this thread keeps it until the model goes), or
    // giveUp is true (the save then writes without it, as after a wait that
    // ran out). The console hears of the first failed try and of giving up,
    // in the words of a save that waits itself. Main thread, the thread that
    // destroys the model.
    bool ClaimGoodsFilesForExit(bool giveUp);
    // The exit sequence: ends the helper programs, saves the goods files (at
    // once after ClaimGoodsFilesForExit answered true, else waiting as
    // SaveGoodsFiles does) and the groups. Main thread.
    void SaveOnExit();

    static AnsiString GetPeriodName(int16_t type, int16_t period);
    static AnsiString GetPeriodFileName(const AnsiString& folder, const AnsiString& code, int16_t period, int16_t type);
    // Cache folder of a type and period below the program's data folder
    // (intraday ones per trading date); "" for other types.
    AnsiString MakeDataPath(int16_t type, int16_t period) const;
    // "" while the trading date is 0; else the cache folder (the data folder
    // itself for a type or period below 1), absolute or relative to the
    // pages' folder L2Data/html/ ("../../data/day/"). The folder is created
    // at the first call that names it (again after a failure), not at every
    // one: a writer that finds it gone since makes it again. Any thread.
    AnsiString GetDataPath(int16_t type, int16_t period, bool absolute) const;
    int ReadConfInt(const AnsiString& section, const AnsiString& key, int def) const;
    void WriteConfInt(const AnsiString& section, const AnsiString& key, int value) const;

    // Carries a holding bought after start at price P and quantity Q through
    // the goods' dividend events up to the trading date. newPrice and
    // newQuantity receive the carried values (the inputs when there is no
    // event); returns |newPrice - p| × newQuantity, p being the sequential
    // price. Events whose price factor is not above 0 are skipped.
    double AdjustHoldingByFHSP(uint32_t start, const AnsiString& code, double price, double quantity, double& newPrice,
        double& newQuantity, bool sequential, bool rights) const;
    // The events a holding of the goods is carried through, in date order:
    // those of the program's table, or, when it has none for the goods,
    // those of the dividend file in the working folder (read once per
    // version of the file, see CFHSPFileCache). Returns false, leaving out
    // unchanged, when neither has any. Any thread.
    bool GetHoldingFHSP(uint32_t goodsId, CSortArrayEx<CFHSP>& out) const;
    // How many times GetHoldingFHSP has read the dividend file.
    int GetHoldingFHSPFileReads() const { return m_FHSPFile.GetReadCount(); }

    // ---- multi-day list; any thread ----
    void AddMulitDayData(uint32_t goodsId, int16_t type, int16_t period);
    void RemoveMulitDayData(uint32_t goodsId, int16_t type, int16_t period);
    void ClearMulitDayData();
    // The first entry of that key or null; valid until it is removed.
    MulitDayData* FindMulitDayData(uint32_t goodsId, int16_t type, int16_t period) const;
    // The entries in list order, gathered under the read side; each is valid
    // until it is removed. Their data objects are the main thread's to ask
    // for and to release, outside the guard (a release takes the goods' lock).
    std::vector<MulitDayData*> GetMulitDayRecords() const;
    int GetMulitDayCount() const;

    // The program's dividend and fundamentals tables (loaded by the
    // constructor from the working folder; the quote link replaces their
    // contents after a download). Any thread; each takes its own lock.
    CFHSPAll& GetFHSPAll() { return m_FHSPAll; }
    const CFHSPAll& GetFHSPAll() const { return m_FHSPAll; }
    CJBMAll& GetJBMAll() { return m_JBMAll; }
    const CJBMAll& GetJBMAll() const { return m_JBMAll; }
    // The stat-day worker; not started by the model. The model stops it and
    // drops its queue before the goods go. Any thread.
    CMyThreadStatDay& GetStatDay() { return *m_pStatDay; }

    // ---- what the goods ask of the model (CGoodsModel); any thread ----
    uint32_t GetTradeDate() const override { return TradeDate.load(); }
    // Short name text of the goods of id; "" when absent.
    AnsiString GetShortNameText(uint32_t id) const override;
    bool FindJBM(uint32_t goodsId, CGoodsJBM& out) const override { return m_JBMAll.Find(goodsId, out); }

    // The named mutex; null when it could not be made (callers then go on
    // without waiting). Take it with CNamedMutexHolder.
    TNamedMutex* GetMutex() const { return m_pMutex.get(); }
    const std::string& GetProgramFolder() const { return m_Setup.programFolder; }
    // The folder the dividend and fundamentals tables are loaded from and saved to.
    const std::string& GetWorkingFolder() const { return m_Setup.workingFolder; }

    // Written by the quote-link worker on login and clock replies, read by
    // any thread without a lock.
    std::atomic<uint32_t> TradeDate{0};
    std::atomic<uint32_t> TradeTime{0};
    // The negative start of the index's day-bar request (its absolute value
    // is the number of bars awaited); 0 until the main window's handling of
    // the first return-curve reply sets it. Written on the main thread, read
    // by the chart requests and the status timer without a lock.
    std::atomic<int32_t> IndexDayCount{0};

    // The chart request in use; main thread only (the shell sets and drops it).
    MulitDayData m_CurChart;

private:
    int FindIndexSlot(uint32_t id) const;
    // The index and goods files; the caller holds the named mutex.
    void WriteGoodsFiles();
    int LowerBound(uint32_t id) const;  // caller holds the goods guard
    // Under the write side: inserts goods before the first one with a greater
    // id and returns its pointer; the table then owns it. When the id is
    // already there, goods is discarded and the table's goods returned.
    CGoods* InsertGoods(std::unique_ptr<CGoods> goods);
    // Under the write side: deletes every goods. Only when no pointer to a
    // goods can be in use any more (construction failure, destruction).
    void ClearGoods();

    CGlobalVarSetup m_Setup;
    std::unique_ptr<TNamedMutex> m_pMutex;  // lock order 1 (see the top of this file)
    // Where the exit's claim on the named mutex stands; main thread only.
    enum class TExitClaim { kNone, kWaiting, kHeld, kGivenUp };
    TExitClaim m_ExitClaim = TExitClaim::kNone;
    CFHSPAll m_FHSPAll;
    CFHSPFileCache m_FHSPFile{m_Setup.workingFolder};
    CJBMAll m_JBMAll;
    std::unique_ptr<CMyThreadStatDay> m_pStatDay;

    mutable CWRGuard m_MulitDayGuard;                       // lock order 6: a leaf
    std::vector<std::unique_ptr<MulitDayData>> m_MulitDay;  // guarded by m_MulitDayGuard

    mutable CWRGuard m_GoodsGuard;                 // lock order 3; its write side only with 3 to 6 free
    std::vector<std::unique_ptr<CGoods>> m_Goods;  // guarded by m_GoodsGuard
    std::vector<uint32_t> m_GoodsIds;              // id of m_Goods[i]; guarded by m_GoodsGuard

    mutable std::mutex m_IndexLock;      // lock order 6: a leaf, so pushes may store under a goods' lock
    std::array<CIndex, 8> m_IndexStats;  // guarded by m_IndexLock

    mutable CWRGuard m_GroupGuard;                  // lock order 2
    std::vector<std::unique_ptr<CGroup>> m_Groups;  // guarded by m_GroupGuard

    mutable std::mutex m_FoldersLock;                  // lock order 6: a leaf
    mutable std::vector<std::string> m_FoldersMade;  // guarded by m_FoldersLock

    mutable std::mutex m_PinyinLock;  // lock order 6: a leaf
    // Replaced whole, never changed in place; guarded by m_PinyinLock.
    std::shared_ptr<const CPinyinSources> m_Pinyin = std::make_shared<const CPinyinSources>();
};

// The program's model: the first CGlobalVar built while none is installed,
// from the start of its construction to the end of its destruction; null
// otherwise. Any thread.
CGlobalVar* GetGlobalVar();
// Builds the program's model (start-up, main thread). Throws what the
// constructor throws, leaving no model installed.
CGlobalVar* StartGlobalVar(CGlobalVarSetup setup);
// Destroys the program's model (end of the program, main thread, after the
// threads that use it have stopped).
void StopGlobalVar();
