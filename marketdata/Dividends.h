#pragma once
// Dividend, bonus-share, transfer-share and rights-issue events, the
// program's table of them (CFHSPAll) with its file "L2Data/fhspL2.dat", and
// the price-adjustment factors of one event.
//
// File (little-endian): u16 version (1), u32 table date, u32 table time,
// u32 count, then count records of 36 bytes: u32 goods id, u32 date, cash,
// bonus shares, transfer shares and rights ratio as raw packed words (so
// large values lose their low digits), u32 rights price, u32 extra1,
// u32 extra2. The table date and time are the version of the last download.
//
// The program's table is owned by the model (CGlobalVar::GetFHSPAll).
// CFHSPAll is safe to call from any thread: every operation takes the
// table's own lock (CVersionedTable::m_Guard) for its whole duration.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/CArray.h"
#include "marketdata/VersionedTableFile.h"
#include "platform/Files.h"

struct CFHSP {
    uint32_t goodsId = 0;
    uint32_t date = 0;           // yyyymmdd
    int64_t cash = 0;            // cash dividend per share * 10^7
    int64_t bonusShares = 0;     // per share * 10^7
    int64_t transferShares = 0;  // per share * 10^7
    int64_t rightsRatio = 0;     // rights shares offered per share * 10^7
    uint32_t rightsPrice = 0;    // * 1000
    uint32_t extra1 = 0;         // carried and stored only
    uint32_t extra2 = 0;
};

// The 56-byte image of an event in a download block (the last 4 bytes are
// alignment, written as zero and ignored).
constexpr uint32_t kFHSPBlockImageSize = 56;
// The 36-byte record of the file.
constexpr uint32_t kFHSPFileRecordSize = 36;
void WriteFHSPBlock(const CFHSP& e, uint8_t* out);
void ReadFHSPBlock(CFHSP& e, const uint8_t* in);
void WriteFHSPFileRecord(const CFHSP& e, uint8_t* out);
void ReadFHSPFileRecord(CFHSP& e, const uint8_t* in);
bool operator==(const CFHSP& a, const CFHSP& b);

// Events are keyed by (goods id, date).
template <> struct CSortKeyOf<CFHSP> {
    static uint64_t Get(const CFHSP& e) { return (static_cast<uint64_t>(e.goodsId) << 32) | e.date; }
};

struct CGoodsFHSP {
    uint32_t goodsId = 0;
    CSortArrayEx<CFHSP> events;  // in date order
};

template <> struct CSortKeyOf<CGoodsFHSP> {
    static uint32_t Get(const CGoodsFHSP& g) { return g.goodsId; }
};

class CFHSPAll : public CVersionedTable {
public:
    CFHSPAll() : CVersionedTable(kFHSPFileRecordSize) { }

    // Relative to the folder passed to Load and Save ("" is the current folder).
    static constexpr const char* kFileName = "L2Data/fhspL2.dat";

    // Replaces the event with the same goods id and date, or inserts it in
    // order, in the goods' own list and in the list of all events.
    void Add(const CFHSP& e);
    // Sets out to a copy of the goods' events in date order and returns true;
    // leaves out unchanged and returns false when the goods has none.
    bool GetGoodsFHSP(uint32_t goodsId, CSortArrayEx<CFHSP>& out) const;
    // Number of events, and of goods with events.
    int GetCount() const;
    int GetGoodsCount() const;

    // Adds the events of the file under folder (the table is not emptied)
    // and takes the file's date and time. A missing, empty or short file
    // keeps whatever was read before the end; nothing is reported.
    void Load(const std::string& folder = "");
    // Empties the table, then Load.
    void Reload(const std::string& folder = "");
    // Writes the whole table to the file under folder (the folder L2Data must
    // exist). Returns false when the file could not be written; the old file
    // is then left as it was.
    bool Save(const std::string& folder = "") const;
    // A number that changes whenever an event is added, the table is
    // emptied, or a Save has written (or tried to write) its file; a reader
    // of the file keeps what it read only while this stays the same, so it
    // never misses the program's own saves.
    uint64_t GetEdition() const;

private:
    void AddLocked(const CFHSP& e);

    mutable uint64_t m_nEdition = 0;  // guarded by m_Guard

    CSortArrayEx<CFHSP> m_All;         // guarded by m_Guard
    CSortArrayEx<CGoodsFHSP> m_Goods;  // guarded by m_Guard
};

// The dividend file under one folder as it was at its last read, for the
// look-ups that go to the file itself (a goods with no events in the
// program's table): the file is read and parsed once per version of it, not
// once per look-up. A version is the file's stamp (GetFileStamp: a
// replacement by rename or a write in place that changes size or time) and
// the edition of the program's table passed in; a file rewritten in place by
// another program within one tick of the file system's clock and at the same
// size can go unseen until its next change.
//
// Any thread. Its lock is a leaf held only to look at or swap what was read;
// the file is read outside it (two threads that find it stale at once may
// both read it).
class CFHSPFileCache {
public:
    explicit CFHSPFileCache(std::string folder) : m_Folder(std::move(folder)) { }
    CFHSPFileCache(const CFHSPFileCache&) = delete;
    CFHSPFileCache& operator=(const CFHSPFileCache&) = delete;

    // Sets out to a copy of the goods' events in the file in date order and
    // returns true; leaves out unchanged and returns false when the file
    // holds none for the goods (also when it is missing or short: what a
    // fresh CFHSPAll::Load of it would hold). Reads the file first when its
    // stamp or tableEdition differs from the last read's.
    bool GetGoodsFHSP(uint32_t goodsId, uint64_t tableEdition, CSortArrayEx<CFHSP>& out) const;
    // How many times the file has been read.
    int GetReadCount() const;

private:
    const std::string m_Folder;
    mutable std::mutex m_Lock;                       // a leaf
    mutable std::shared_ptr<const CFHSPAll> m_Table;  // guarded by m_Lock; null until the first read
    mutable std::optional<TFileStamp> m_Stamp;      // guarded by m_Lock; of the file m_Table read
    mutable uint64_t m_nEdition = 0;                // guarded by m_Lock
    mutable int m_nReads = 0;                       // guarded by m_Lock
};

// Adjustment factors of one event: an adjusted price is a * price + b.
// type 2 brings a price before the event to the level after it, type 1 a
// price after the event to the level before it; both return 0. Any other
// type returns the type and leaves a and b untouched.
int CalcFHSPFactor(const CFHSP& e, uint8_t type, double& a, double& b);
// The same for a personal holding: types 1 and 2 as above (returning 0 and
// 2); any other type sets a = 1 + shares per share and b = cash per share and
// returns type - 1.
int CalcFHSPHoldingFactor(const CFHSP& e, uint8_t type, double& a, double& b);
