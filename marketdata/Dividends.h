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
#include <mutex>
#include <string>

#include "foundation/CArray.h"
#include "marketdata/VersionedTableFile.h"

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

private:
    void AddLocked(const CFHSP& e);

    CSortArrayEx<CFHSP> m_All;         // guarded by m_Guard
    CSortArrayEx<CGoodsFHSP> m_Goods;  // guarded by m_Guard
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
