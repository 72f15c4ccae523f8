/*
 * Converts dividend events to and from two byte layouts, keeps them in a sorted table, and turns
 * one event into price-adjustment factors. Each addition ends in AddLocked, which updates both the
 * per-goods list and the list of all events, so m_Guard must be held there. Save writes the full
 * list, and Load rebuilds both lists from it. CFHSPFileCache loads a table of its own and reuses
 * it until the file's stamp or the edition passed in changes.
 */
#include "marketdata/Dividends.h"

#include "marketdata/CPackedInt.h"
#include "marketdata/Fundamentals.h"
#include "marketdata/QuoteRecords.h"

void WriteFHSPBlock(const CFHSP& e, uint8_t* out)
{
    PutU32(out, e.goodsId);
    PutU32(out + 4, e.date);
    PutU64(out + 8, static_cast<uint64_t>(e.cash));
    PutU64(out + 16, static_cast<uint64_t>(e.bonusShares));
    PutU64(out + 24, static_cast<uint64_t>(e.transferShares));
    PutU64(out + 32, static_cast<uint64_t>(e.rightsRatio));
    PutU32(out + 40, e.rightsPrice);
    PutU32(out + 44, e.extra1);
    PutU32(out + 48, e.extra2);
    PutU32(out + 52, 0);
}

void ReadFHSPBlock(CFHSP& e, const uint8_t* in)
{
    e.goodsId = GetU32(in);
    e.date = GetU32(in + 4);
    e.cash = static_cast<int64_t>(GetU64(in + 8));
    e.bonusShares = static_cast<int64_t>(GetU64(in + 16));
    e.transferShares = static_cast<int64_t>(GetU64(in + 24));
    e.rightsRatio = static_cast<int64_t>(GetU64(in + 32));
    e.rightsPrice = GetU32(in + 40);
    e.extra1 = GetU32(in + 44);
    e.extra2 = GetU32(in + 48);
}

void WriteFHSPFileRecord(const CFHSP& e, uint8_t* out)
{
    PutU32(out, e.goodsId);
    PutU32(out + 4, e.date);
    // The four 64-bit amounts shrink to 32-bit words here, which saves 16 bytes; without the
    // padding word as well, the 56-byte image becomes 36 bytes.
    PutU32(out + 8, MakePacked(e.cash).GetRawData());
    PutU32(out + 12, MakePacked(e.bonusShares).GetRawData());
    PutU32(out + 16, MakePacked(e.transferShares).GetRawData());
    PutU32(out + 20, MakePacked(e.rightsRatio).GetRawData());
    PutU32(out + 24, e.rightsPrice);
    PutU32(out + 28, e.extra1);
    PutU32(out + 32, e.extra2);
}

void ReadFHSPFileRecord(CFHSP& e, const uint8_t* in)
{
    e.goodsId = GetU32(in);
    e.date = GetU32(in + 4);
    e.cash = PackedToInt64(CPackedInt::FromRawData(GetU32(in + 8)));
    e.bonusShares = PackedToInt64(CPackedInt::FromRawData(GetU32(in + 12)));
    e.transferShares = PackedToInt64(CPackedInt::FromRawData(GetU32(in + 16)));
    e.rightsRatio = PackedToInt64(CPackedInt::FromRawData(GetU32(in + 20)));
    e.rightsPrice = GetU32(in + 24);
    e.extra1 = GetU32(in + 28);
    e.extra2 = GetU32(in + 32);
}

// Compares the amounts exactly, so an event read back from the file can differ from its source
// where packing dropped low digits.
bool operator==(const CFHSP& a, const CFHSP& b)
{
    return a.goodsId == b.goodsId && a.date == b.date && a.cash == b.cash && a.bonusShares == b.bonusShares &&
        a.transferShares == b.transferShares && a.rightsRatio == b.rightsRatio && a.rightsPrice == b.rightsPrice &&
        a.extra1 == b.extra1 && a.extra2 == b.extra2;
}

void CFHSPAll::AddLocked(const CFHSP& e)
{
    CGoodsFHSP* goods = m_Goods.Get(e.goodsId);
    if (!goods) {
        CGoodsFHSP fresh;
        fresh.goodsId = e.goodsId;
        // The pointer is taken from the array after the insertion, so the event lands in the
        // stored entry and not in the local copy.
        goods = &m_Goods[m_Goods.Add(fresh)];
    }
    goods->events.AddOrReplace(e);
    m_All.AddOrReplace(e);
    ++m_nEdition;
}

void CFHSPAll::Add(const CFHSP& e)
{
    std::lock_guard<std::mutex> lock(m_Guard);
    AddLocked(e);
}

bool CFHSPAll::GetGoodsFHSP(uint32_t goodsId, CSortArrayEx<CFHSP>& out) const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    const CGoodsFHSP* goods = m_Goods.Get(goodsId);
    if (!goods || goods->events.IsEmpty())
        return false;
    out = goods->events;
    return true;
}

int CFHSPAll::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_All.GetSize();
}

int CFHSPAll::GetGoodsCount() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_Goods.GetSize();
}

void CFHSPAll::Load(const std::string& folder)
{
    LoadTable(JoinDataPath(folder, kFileName), [this](const uint8_t* image) {
        CFHSP e;
        ReadFHSPFileRecord(e, image);
        AddLocked(e);
    });
}

void CFHSPAll::Reload(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_All.RemoveAll();
        m_Goods.RemoveAll();
        // Counted here because Load changes the edition only through the events it adds; with a
        // missing file the table would otherwise be emptied under an unchanged edition.
        ++m_nEdition;
    }
    // Load needs m_Guard itself, and a std::mutex cannot be taken twice by one thread, so the
    // block above releases it first.
    Load(folder);
}

bool CFHSPAll::Save(const std::string& folder) const
{
    const bool saved = SaveTable(JoinDataPath(folder, kFileName), m_All, WriteFHSPFileRecord);
    // After the write: a reader that saw the old edition reads the file again.
    std::lock_guard<std::mutex> lock(m_Guard);
    ++m_nEdition;
    return saved;
}

uint64_t CFHSPAll::GetEdition() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_nEdition;
}

bool CFHSPFileCache::GetGoodsFHSP(uint32_t goodsId, uint64_t tableEdition, CSortArrayEx<CFHSP>& out) const
{
    // The stamp is taken before the read, so a file replaced meanwhile is
    // kept under the older stamp and read again at the next look-up.
    const std::optional<TFileStamp> stamp = GetFileStamp(JoinDataPath(m_Folder, CFHSPAll::kFileName));
    std::shared_ptr<const CFHSPAll> table;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Two empty stamps compare equal, so a table loaded while no stamp could be had is also
        // reused and not read again at each look-up.
        if (m_Table && m_Stamp == stamp && m_nEdition == tableEdition)
            table = m_Table;
    }
    if (!table) {
        auto fresh = std::make_shared<CFHSPAll>();
        fresh->Load(m_Folder);
        table = fresh;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Table = std::move(fresh);
        m_Stamp = stamp;
        m_nEdition = tableEdition;
        ++m_nReads;
    }
    // The local shared_ptr keeps this table alive even if another thread replaces m_Table during
    // the look-up.
    return table->GetGoodsFHSP(goodsId, out);
}

int CFHSPFileCache::GetReadCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nReads;
}

namespace {

struct Parts {
    double c, f, l, h;
};

// Scales the stored integers to amounts per share: cash 5000000 becomes 0.5 and a rights price of
// 8000 becomes 8. Cash or a rights ratio that is not positive counts as 0, and the rights price is
// then left at 0 too.
Parts EventParts(const CFHSP& e)
{
    Parts p{};
    p.c = e.cash > 0 ? static_cast<double>(e.cash) * 1e-7 : 0;
    p.f = (e.bonusShares > 0 || e.transferShares > 0)
        ? (static_cast<double>(e.bonusShares) + static_cast<double>(e.transferShares)) * 1e-7
        : 0;
    if (e.rightsRatio > 0) {
        p.l = static_cast<double>(e.rightsRatio) * 1e-7;
        p.h = e.rightsPrice * 0.001;
    }
    return p;
}

bool Factors(const CFHSP& e, uint8_t type, double& a, double& b)
{
    if (type != 1 && type != 2)
        return false;
    Parts p = EventParts(e);
    // Shares held after the event for each one before. With cash 0.5, free shares 0.5 and rights
    // 0.5 at 8, m is 2; type 2 gives a = 0.5 and b = (4 - 0.5) / 2 = 1.75, so 10 becomes 6.75.
    // Type 1 is the inverse: 2 * 6.75 - 3.5 = 10.
    double m = 1 + p.f + p.l;
    if (type == 2) {
        a = 1 / m;
        b = (p.l * p.h - p.c) / m;
    } else {
        a = m;
        b = p.c - p.l * p.h;
    }
    return true;
}

}  // namespace

int CalcFHSPFactor(const CFHSP& e, uint8_t type, double& a, double& b) { return Factors(e, type, a, b) ? 0 : type; }

int CalcFHSPHoldingFactor(const CFHSP& e, uint8_t type, double& a, double& b)
{
    if (Factors(e, type, a, b))
        return type == 1 ? 0 : 2;
    // Rights are left out here: cash 0.5 and free shares 0.5 give a = 1.5 and b = 0.5 whatever the
    // rights terms. The subtraction below is done in int, so type 0 returns -1 and does not wrap
    // to 255.
    Parts p = EventParts(e);
    a = 1 + p.f;
    b = p.c;
    return type - 1;
}
