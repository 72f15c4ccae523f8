#pragma once
// Company fundamentals: one CGoodsJBM record of 38 packed figures per goods,
// the program's table of them (CJBMAll) and its file "L2Data/jbmL2.dat".
//
// File (little-endian): u16 version (1), u32 table date, u32 table time,
// u32 count, then count records of 168 bytes: u32 goods id, u32 report date,
// 38 raw packed words, u32 extra1, u32 extra2. The table date and time are
// the version of the last download from the quote server.
//
// The program's table is owned by the model (CGlobalVar::GetJBMAll).
// CJBMAll is safe to call from any thread: every operation takes the table's
// own lock (m_Guard) for its whole duration.

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/CSortVector.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/VersionedTableFile.h"

constexpr int kJBMFieldCount = 38;
constexpr uint32_t kGoodsJBMImageSize = 168;

struct CGoodsJBM {
    uint32_t goodsId = 0;
    uint32_t reportDate = 0;                 // yyyymmdd
    CPackedInt values[kJBMFieldCount] = {};  // field 0 first
    uint32_t extra1 = 0;                     // carried and stored only
    uint32_t extra2 = 0;
};

// The 168-byte image of a record (file and download block alike).
void WriteGoodsJBM(const CGoodsJBM& r, uint8_t* out);
void ReadGoodsJBM(CGoodsJBM& r, const uint8_t* in);
bool operator==(const CGoodsJBM& a, const CGoodsJBM& b);

// Names shown to the user, units ("" for field 36) and the factor from the
// decoded packed value to a value in that unit, for fields 0..37 (GBK).
extern const char* const JBMFieldNames[kJBMFieldCount];
extern const char* const JBMFieldUnits[kJBMFieldCount];
extern const double JBMFieldFactors[kJBMFieldCount];

// Field n (0..37) of rec; n = 103 gives the report date and any other n the
// goods id, each as a packed number with exponent 0.
CPackedInt GetJBMField(const CGoodsJBM& rec, int16_t n);
// Decoded field n times its factor; 0 for n outside 0..37.
long double GetJBMValue(const CGoodsJBM& rec, int16_t n);

class CJBMAll : public CVersionedTable {
public:
    CJBMAll() : CVersionedTable(kGoodsJBMImageSize) { }

    // Relative to the folder passed to Load and Save ("" is the current folder).
    static constexpr const char* kFileName = "L2Data/jbmL2.dat";

    // Overwrites the record with rec's goods id, or inserts rec in order.
    void Add(const CGoodsJBM& rec);
    // Copies the record of goodsId into out and returns true. When there is
    // none, out is cleared to all zero (returns false); on an empty table out
    // is left unchanged (returns false).
    bool Find(uint32_t goodsId, CGoodsJBM& out) const;
    int GetCount() const;
    void Clear();

    // Adds the records of the file under folder to the table (not emptied
    // first) and takes the file's date and time. A missing, empty or short
    // file keeps whatever was read before the end; nothing is reported.
    void Load(const std::string& folder = "");
    // Writes the whole table to the file under folder (the folder L2Data must
    // exist). Returns false when the file could not be written; the old file
    // is then left as it was.
    bool Save(const std::string& folder = "") const;

private:
    CSortVector<CGoodsJBM, CCompJBMData> m_Records;  // guarded by m_Guard
};

// folder joined with a relative file name ("" keeps the name as it is).
std::string JoinDataPath(const std::string& folder, const char* name);
