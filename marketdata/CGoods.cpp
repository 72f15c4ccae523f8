/*
 * Holds the live state of one goods and answers questions about it. Decoded quotes arrive through
 * ApplyStatic, ApplyDynamic or ApplyQuotePush and end in plain fields plus optional parts (book,
 * queue matrix, fundamentals, block texts, charts) made when first needed. GetFieldRaw,
 * GetFieldValue and CompareField read that state back by numeric id, ToDay and FromDay turn it
 * into a daily bar and back, and WriteRecord and ReadRecord into a versioned file record. m_Lock
 * is taken again by nested calls, so it has to be re-entrant. Static data goes in before a
 * snapshot, which needs the previous close and level kind.
 */
#include "marketdata/CGoods.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>

#include "foundation/CBuffer.h"
#include "marketdata/CData.h"
#include "marketdata/CIndex.h"
#include "marketdata/GoodsId.h"
#include "marketdata/GoodsModel.h"
#include "marketdata/MarketDate.h"
#include "marketdata/SaturatingMath.h"

namespace {

// A part only some goods carry, made at its first use.
template <class Part>
Part& MadeOnce(std::unique_ptr<Part>& part)
{
    // The test and the making are two steps with no lock of their own, so a caller has to hold the
    // goods' lock. The reference stays good until the part is reset.
    if (!part)
        part = std::make_unique<Part>();
    return *part;
}

int64_t Value(const CPackedInt& p) { return PackedToInt64(p); }

}  // namespace

// Change from b to a in hundredths of a percent, rounded half away from zero. It works with one
// digit more and rounds that off: a = 7, b = 6 gives x = 16666, then 16671 / 10 = 1667, or 16.67%;
// a = 6, b = 7 gives -14285, then -1429. A price that is zero or less counts as missing and yields
// 0.
int64_t PercentOf(int64_t a, int64_t b)
{
    if (a <= 0 || b <= 0)
        return 0;
    int64_t x = 100000 * (a - b) / b;
    if (a > b)
        return (x + 5) / 10;
    if (a < b)
        return (x - 5) / 10;
    return 0;
}

// Owns the chart data objects handed out by GetDataObject, plus bars kept by type and period,
// which stay when the objects are released. The unique_ptr keeps an object's address fixed while
// the vector grows, so the raw pointers given to callers stay valid.
struct CGoods::CChartRegistry {
    std::vector<std::unique_ptr<CData>> m_DataObjects;
    std::map<std::pair<int16_t, int16_t>, std::vector<CDay>> m_KeptBars;
};

CGoods::CGoods(const CGoodsModel* model) : m_pModel(model) { }

// Defaulted here because CChartRegistry is complete only in this source, and a unique_ptr needs
// the full type to delete what it holds.
CGoods::~CGoods() = default;

// The release path of a data object is the registry's, so it lives beside
// it: the object only knows which goods holds it (and asks it for its id).
void CData::Release()
{
    // An object without a goods owns itself and must have come from new. Either way the caller
    // must not touch the object after this call, as it may be gone.
    if (m_pGoods)
        m_pGoods->ReleaseDataObject(this);
    else
        delete this;
}

uint32_t CData::GetGoodsID() const { return m_pGoods ? m_pGoods->GetGoodsID() : 0; }

uint32_t CGoods::GetGoodsID() const { return MakeGoodsID(m_cMarket, m_nCode); }
AnsiString CGoods::GetCodeText() const { return ::GetCodeText(GetGoodsID()); }
AnsiString CGoods::GetNameText() const { return ::GetNameText(GetGoodsID(), m_ShortName.data()); }
bool CGoods::IsIndex() const { return IsIndexID(GetGoodsID()); }
bool CGoods::IsWarrant() const { return IsWarrantID(GetGoodsID()); }
bool CGoods::IsThreeDecimalPrice() const { return IsThreeDecimalID(GetGoodsID()); }
bool CGoods::IsBond() const { return IsBondID(GetGoodsID()); }
bool CGoods::IsFutures() const { return m_cMarket == 4; }
uint16_t CGoods::GetPriceDivisor() const { return ::GetPriceDivisor(GetGoodsID()); }
uint16_t CGoods::GetAmountDivisor() const { return ::GetAmountDivisor(GetGoodsID()); }
uint32_t CGoods::GetWirePriceFactor() const { return static_cast<uint32_t>(::GetWirePriceFactor(GetGoodsID())); }

void CGoods::Classify()
{
    // The result depends on the id and the short name, so this has to run again whenever the name
    // changes, as ApplyStaticPush and ReadRecord do.
    TCriticalSectionHolder hold(m_Lock);
    ClassifyGoods(GetGoodsID(), m_ShortName.data(), m_cBoardKind, m_nClassFlags);
}

// Clears the day's quote state but keeps the identity, name, shares, fundamentals and the chart
// registry. The book and queue matrix are freed, not zeroed, and read as empty afterwards.
void CGoods::ResetDynamic()
{
    TCriticalSectionHolder hold(m_Lock);
    m_Prefix.fill(0);
    m_cStatus = 255;
    m_nPreClose = 0;
    m_nPreSettlement = 0;
    m_PreviousOpenInterest = CPackedInt();
    m_nLimitUp = m_nLimitDown = 0;
    m_nSettlement = 0;
    m_nCloseBeforeYesterday = m_n10DayClose = m_n5DayClose = 0;
    m_AverageVolume = m_PreviousVolume = m_PreviousNetBuying = CPackedInt();
    m_InflowDays.fill(0);
    m_cInflowStreak = 0;
    m_n20DayClose = m_nWeekClose = 0;
    ClearSnapshotFields(true);
    m_OpenInterest = CPackedInt();
    m_OpenInterestChange = CPackedInt();
    m_UpdateCounts.fill(0);
    if (m_pParts) {
        m_pParts->queues.reset();
        m_pParts->levels.reset();
        // The chart objects stay registered with their counts, since callers still hold pointers
        // to them; they are only prepared afresh.
        if (m_pParts->charts)
            for (const auto& obj : m_pParts->charts->m_DataObjects)
                obj->Prepare();
    }
}

// Picks the decoder by market. Negative means failure, and ApplyDynamic takes 0 as a snapshot that
// carries levels. previous is the base handed to the decoder. levelKind is written only by a
// futures snapshot that decoded, so the caller has to set it beforehand.
int DecodeSnapshotFor(CBitStream* stream, const CSnapshotKey& key, const CQuoteSnapshot& previous,
    CQuoteSnapshot* out, uint8_t* levelKind)
{
    if (key.market == 4) {
        uint8_t kind = key.levelKind;
        const int result = DecodeFuturesSnapshot(stream, key.preClose, out, &previous, &kind);
        if (result >= 0)
            *levelKind = kind;
        return result;
    }
    if (key.market == 3 || key.market == 5)
        return DecodeHKSnapshot(stream, key.preClose, out, &previous);
    return DecodeQuoteSnapshot(stream, key.market, key.preClose, out, &previous);
}

CSnapshotKey CGoods::GetSnapshotKey() const
{
    // Hands out a copy of what decoding depends on, so that DecodeSnapshotFor can work without
    // reading the goods itself.
    TCriticalSectionHolder hold(m_Lock);
    CSnapshotKey key;
    key.market = m_cMarket;
    key.levelKind = m_cLevelKind;
    key.preClose = m_nPreClose;
    return key;
}

// Decodes into a local snapshot first, so a failed decode changes neither the goods nor previous.
// With onlyNewer a snapshot older than m_nTime is dropped, while one of equal time is still
// applied.
int CGoods::ApplyDynamic(CBitStream* stream, CQuoteSnapshot& previous, bool onlyNewer)
{
    TCriticalSectionHolder hold(m_Lock);
    CQuoteSnapshot s{};
    uint8_t levelKind = m_cLevelKind;
    const int result = DecodeSnapshotFor(stream, GetSnapshotKey(), previous, &s, &levelKind);
    if (result < 0)
        return result;
    // Stored before ApplySnapshot, which reads it to choose between five and ten levels.
    m_cLevelKind = levelKind;
    if (!(onlyNewer && s.time < m_nTime))
        ApplySnapshot(s, result == 0);
    // Moves on even when the snapshot was too old to apply, because the next call decodes against
    // the last snapshot decoded, not the last one shown.
    previous = s;
    return result;
}

// Form 1 and form 2 are different layouts, each decoded against the present m_nPreClose, so that
// has to be right beforehand. The fields are touched only after a full decode; an unknown form
// returns -1 without reading the stream.
int CGoods::ApplyStatic(CBitStream* stream, int form)
{
    TCriticalSectionHolder hold(m_Lock);
    if (form == 1) {
        CStaticQuote q;
        const int result = DecodeStaticQuote(stream, m_nPreClose, &q);
        if (result >= 0)
            ApplyStaticQuote(q);
        return result;
    }
    if (form == 2) {
        CStaticQuote2 q;
        const int result = DecodeStaticQuote2(stream, m_nPreClose, &q);
        if (result >= 0)
            ApplyStaticQuote2(q);
        return result;
    }
    return -1;
}

void CGoods::ApplyStaticQuote(const CStaticQuote& q)
{
    TCriticalSectionHolder hold(m_Lock);
    m_cLevelKind = q.levelKind;
    m_CirculatingShares = q.circulatingShares;
    m_TotalShares = q.totalShares;
    m_nStaticDate = q.date;
    m_nCloseBeforeYesterday = q.closeBeforeYesterday;
    m_n10DayClose = q.close10Day;
    m_n5DayClose = q.close5Day;
    m_nLimitUp = q.limitUp;
    m_nLimitDown = q.limitDown;
    m_AverageVolume = q.averageVolume;
    m_PreviousVolume = q.previousVolume;
    m_PreviousNetBuying = q.previousNetBuying;
}

// Unlike the first form this carries no level kind, share counts or net buying, so those keep
// their earlier values. It brings the settlement prices and previous open interest instead.
void CGoods::ApplyStaticQuote2(const CStaticQuote2& q)
{
    TCriticalSectionHolder hold(m_Lock);
    m_nStaticDate = q.date;
    m_nCloseBeforeYesterday = q.closeBeforeYesterday;
    m_n10DayClose = q.close10Day;
    m_n5DayClose = q.close5Day;
    m_nLimitUp = q.limitUp;
    m_nLimitDown = q.limitDown;
    m_n20DayClose = q.close20Day;
    m_nWeekClose = q.weekClose;
    m_nPreSettlement = q.preSettlement;
    m_nSettlement = q.settlement;
    m_AverageVolume = q.averageVolume;
    m_PreviousVolume = q.previousVolume;
    m_PreviousOpenInterest = q.previousOpenInterest;
}

// The name is stored before Classify and MakePinyin because both derive their results from it.
// Futures take the second form of static data, other goods the first.
void CGoods::ApplyStaticPush(const CStaticPush& p)
{
    TCriticalSectionHolder hold(m_Lock);
    m_ShortName = p.shortName;
    m_strEnglishName = p.englishName;
    m_nPreClose = p.preClose;
    m_nAttribute = p.attribute;
    if (IsFutures())
        ApplyStaticQuote2(p.quote2);
    else
        ApplyStaticQuote(p.quote);
    Classify();
    MakePinyin();
    ++m_UpdateCounts[0];
    // Raised only from 0, so a different non-zero mark already there survives.
    if (m_nChanged == 0)
        m_nChanged = 1;
}

void CGoods::ApplyPrefixPush(uint32_t prefix, uint8_t status)
{
    TCriticalSectionHolder hold(m_Lock);
    // The lowest byte becomes the first character: 0x4E58 stores 'X' (0x58), then 'N' (0x4E), and
    // the zero bytes that follow end the text for GetPrefixText.
    for (std::size_t b = 0; b < m_Prefix.size(); ++b)
        m_Prefix[b] = static_cast<char>(prefix >> (8 * b));
    m_cStatus = status;
    ++m_UpdateCounts[2];
}

// Applies the snapshot whatever its time, since onlyNewer is false. A failed decode is neither
// counted nor marked as a change.
int CGoods::ApplyDynamicPush(CBitStream* stream, CQuoteSnapshot& previous)
{
    TCriticalSectionHolder hold(m_Lock);
    const int result = ApplyDynamic(stream, previous, false);
    if (result < 0)
        return result;
    ++m_UpdateCounts[1];
    if (m_nChanged == 0)
        m_nChanged = 1;
    return result;
}

// Applies a push whose parts are already decoded. The static part goes first because ApplySnapshot
// falls back on its previous close and sizes the book by its level kind.
void CGoods::ApplyQuotePush(const CQuotePush& push)
{
    TCriticalSectionHolder hold(m_Lock);
    if (push.hasStatic)
        ApplyStaticPush(push.staticPart);
    if (push.hasPrefix)
        ApplyPrefixPush(push.prefix, push.status);
    if (push.hasSnapshot) {
        // The static part for futures has no level kind, so the snapshot's own is taken here,
        // ahead of ApplySnapshot.
        if (m_cMarket == 4)
            m_cLevelKind = push.levelKind;
        ApplySnapshot(push.snapshot, push.snapshotLevels);
        ++m_UpdateCounts[1];
        if (m_nChanged == 0)
            m_nChanged = 1;
    }
}

// Also clears the time, which ClearSnapshotFields leaves alone. Pass false for levels to keep the
// present book when the new snapshot brings none.
void CGoods::ClearQuote(bool levels)
{
    m_nTime = 0;
    ClearSnapshotFields(levels);
}

void CGoods::ClearSnapshotFields(bool levels)
{
    m_nNominalPrice = 0;
    m_nOpen = m_nHigh = m_nLow = m_nLast = 0;
    m_Volume = m_Amount = CPackedInt();
    m_nTrades = 0;
    // The test keeps clearing from making a book for a goods that has none. An existing book is
    // overwritten in place rather than freed.
    if (levels && HasLevels())
        *m_pParts->levels = CGoodsLevels();
    m_nAvgBidPrice = m_nAvgAskPrice = 0;
    m_TotalBidVolume = m_TotalAskVolume = m_OuterVolume = m_CurrentVolume = CPackedInt();
    m_cPhase = 0;
    m_nRiseSpeedPrice = 0;
    m_nField13 = 0;
}

// Replaces the quote with s: everything is cleared first, so whatever a branch below skips reads
// as zero and not as a leftover. Prices are multiplied by the wire factor to reach the goods' own
// scale. Callers hold m_Lock.
void CGoods::ApplySnapshot(const CQuoteSnapshot& s, bool levels)
{
    const uint32_t f = GetWirePriceFactor();
    ClearQuote(levels);
    m_nTime = s.time;
    m_nOpen = f * s.open;
    m_nHigh = f * s.high;
    m_nLow = f * s.low;
    m_nLast = f * s.last;
    m_Volume = s.volume;
    m_Amount = s.amount;
    m_nTrades = s.trades;
    m_OpenInterest = s.openInterest;
    // Goods side: ask k at m_AskPrice[10 - k], bid k at m_BidPrice[k - 1],
    // volumes in the same order of the 20 prices. Snapshot side: bid k at
    // levelPrices[10 - k], ask k at levelPrices[9 + k]. The book is made by
    // the first level written, so a snapshot without levels leaves none.
    auto askPrice = [this](int k) -> uint32_t& { return Levels().m_AskPrice[10 - k]; };
    auto bidPrice = [this](int k) -> uint32_t& { return Levels().m_BidPrice[k - 1]; };
    auto askVolume = [this](int k) -> CPackedInt& { return Levels().m_LevelVolume[10 - k]; };
    auto bidVolume = [this](int k) -> CPackedInt& { return Levels().m_LevelVolume[10 + k - 1]; };
    // Market 2 and indexes get no book, even when the snapshot says it has levels.
    if (levels && m_cMarket != 2 && !IsIndex()) {
        // In an auction both sides show one price and one volume at level 1. Level 2 then carries
        // a volume without a price, on the ask side if levelVolumes[11] is positive and otherwise
        // on the bid side.
        if (s.auctionFlag) {
            bidPrice(1) = askPrice(1) = f * s.levelPrices[10];
            bidVolume(1) = askVolume(1) = s.levelVolumes[10];
            if (s.levelVolumes[11].Mantissa() <= 0)
                bidVolume(2) = s.levelVolumes[8];
            else
                askVolume(2) = s.levelVolumes[11];
        } else if (IsHK()) {
            // Only the best ask and bid prices are taken here, without volumes; the nominal price
            // is set in this branch alone.
            m_nNominalPrice = f * s.nominalPrice;
            askPrice(1) = f * s.levelPrices[10];
            bidPrice(1) = f * s.levelPrices[9];
        } else {
            // With k = 3, the bid comes from index 7 and goes to m_BidPrice[2] and
            // m_LevelVolume[12]; the ask comes from index 12 and goes to m_AskPrice[7] and
            // m_LevelVolume[7].
            const int n = (IsFutures() || m_cLevelKind == 1) ? 5 : 10;
            for (int k = 1; k <= n; ++k) {
                const uint32_t price = s.levelPrices[10 - k];
                const CPackedInt& volume = s.levelVolumes[10 - k];
                // The first level without a price or volume ends the side. Deeper ones stay zero
                // from the clearing above, so a side never has a gap in the middle.
                if (price == 0 || Value(volume) <= 0)
                    break;
                bidPrice(k) = f * price;
                bidVolume(k) = volume;
            }
            for (int k = 1; k <= n; ++k) {
                const uint32_t price = s.levelPrices[9 + k];
                const CPackedInt& volume = s.levelVolumes[9 + k];
                if (price == 0 || Value(volume) <= 0)
                    break;
                askPrice(k) = f * price;
                askVolume(k) = volume;
            }
        }
    }
    m_OuterVolume = s.outerVolume;
    m_CurrentVolume = s.currentVolume;
    m_cPhase = s.phase;
    m_OpenInterestChange = s.openInterestChange;
    // Without a reference price of its own the goods uses the previous close, so fields -121 and
    // -141 then measure the change since that close.
    m_nRiseSpeedPrice = s.riseSpeedPrice != 0 ? f * s.riseSpeedPrice : m_nPreClose;
    // For these goods the averages, the totals and m_nField13 stay at the zeros set by ClearQuote,
    // and the money flows are not touched.
    if (IsHK() || IsFutures())
        return;
    // Other goods leave the totals at zero. For level kind 1 in markets 0 and 1, LevelSums adds up
    // the book instead.
    if (m_cLevelKind == 2 || m_cMarket == 2 || IsIndex()) {
        m_nAvgBidPrice = s.averageBidPrice;
        m_TotalBidVolume = s.totalBidVolume;
        m_nAvgAskPrice = s.averageAskPrice;
        m_TotalAskVolume = s.totalAskVolume;
    }
    // Once a matrix exists it is written even with empty flows, or the old ones would stay
    // visible. The fields and the daily bar read m_MoneyFlow1, which takes flow1.
    m_nField13 = s.field13;
    // A goods without a matrix already reads as zero flows.
    if (HasQueues() || !IsEmptyMoneyFlow(s.flow1) || !IsEmptyMoneyFlow(s.flow0)) {
        CQueueMatrix& q = Queues();
        q.m_MoneyFlow1 = s.flow1;
        q.m_MoneyFlow2 = s.flow0;
    }
}

// Tests the raw bits of each volume, not its decoded value. ReadRecord uses this to decide whether
// a book is worth keeping.
bool CGoodsLevels::IsEmpty() const
{
    auto zero = [](uint32_t v) { return v == 0; };
    return std::all_of(m_AskPrice.begin(), m_AskPrice.end(), zero) &&
        std::all_of(m_BidPrice.begin(), m_BidPrice.end(), zero) &&
        std::all_of(m_LevelVolume.begin(), m_LevelVolume.end(), [](const CPackedInt& q) { return q.m_nRaw == 0; });
}

// Readers get a shared empty book when the goods has none, so reading never allocates. Do not keep
// the reference across ResetDynamic or ReadRecord, which can free the book.
const CGoodsLevels& CGoods::GetLevels() const
{
    static const CGoodsLevels kEmpty;
    return HasLevels() ? *m_pParts->levels : kEmpty;
}

// For writing only: the call makes the book, and the parts holder too if needed. Readers use
// GetLevels.
CGoodsLevels& CGoods::Levels()
{
    return MadeOnce(Parts().levels);
}

const CQueueMatrix& CGoods::GetQueues() const
{
    static const CQueueMatrix kEmpty;
    return HasQueues() ? *m_pParts->queues : kEmpty;
}

CQueueMatrix& CGoods::Queues()
{
    return MadeOnce(Parts().queues);
}

// Changes in futures are measured from the previous settlement; the previous close stands in until
// one is known.
uint32_t CGoods::GetPreClose() const { return (IsFutures() && m_nPreSettlement != 0) ? m_nPreSettlement : m_nPreClose; }

AnsiString CGoods::GetPrefixText() const
{
    // The array may be filled to its last byte with no terminator, so the length is bounded by its
    // size.
    const char* p = m_Prefix.data();
    return AnsiString(p, strnlen(p, m_Prefix.size()));
}

AnsiString CGoods::GetIndustryName() const
{
    if (m_nIndustry == 0 || !m_pModel)
        return AnsiString();
    // An industry's name is looked up as that of a goods: industry 7 has the id 2002007. Number 0
    // means no industry and gives an empty text.
    return m_pModel->GetShortNameText(2002000u + m_nIndustry);
}

// ---- fundamentals ----

namespace {

const CGoodsJBM kNoJBM{};
const CGoodsBlockTexts kNoBlockTexts{};

}  // namespace

const CGoodsJBM& CGoods::GetJBM() const { return HasJBM() ? *m_pParts->jbm : kNoJBM; }

CGoodsJBM& CGoods::JBM()
{
    return MadeOnce(Parts().jbm);
}

void CGoods::StoreJBM(const CGoodsJBM& rec)
{
    // A record once made is only ever overwritten, never freed before the
    // goods: a group's sort reads fields without the goods' lock.
    if (HasJBM())
        *m_pParts->jbm = rec;
    else if (!(rec == kNoJBM))
        Parts().jbm = std::make_unique<CGoodsJBM>(rec);
}

const CGoodsBlockTexts& CGoods::GetBlockTexts() const
{
    return HasBlockTexts() ? *m_pParts->blockTexts : kNoBlockTexts;
}

CGoodsBlockTexts& CGoods::BlockTexts()
{
    return MadeOnce(Parts().blockTexts);
}

// Looks up the fundamentals in the model and refreshes the share counts from them. It takes no
// lock itself; RefreshJBM and ReadRecord hold it around the call.
void CGoods::LinkJBM()
{
    if (m_pModel) {
        CGoodsJBM rec = GetJBM();
        const bool found = m_pModel->FindJBM(GetGoodsID(), rec);
        // Most goods of a large table have no record, and telling an empty
        // one from a real one costs as much as the look-up: only a goods
        // that has a record, or is given one, stores it.
        if (found || HasJBM())
            StoreJBM(rec);
    }
    if (m_cMarket == 0 || m_cMarket == 1)
        UpdateShares();
}

void CGoods::SetJBM(const CGoodsJBM& rec)
{
    TCriticalSectionHolder hold(m_Lock);
    StoreJBM(rec);
    if (m_cMarket == 0 || m_cMarket == 1)
        UpdateShares();
}

// Only markets 0 and 1 are looked up again. The market is tested before the lock, so other goods
// return at once.
void CGoods::RefreshJBM()
{
    if (m_cMarket != 0 && m_cMarket != 1)
        return;
    TCriticalSectionHolder hold(m_Lock);
    LinkJBM();
}

void CGoods::UpdateShares()
{
    // A goods restored from the goods file keeps its counts unless the
    // fundamentals know better.
    const CPackedInt total = GetJBMField(GetJBM(), 0);
    // Circulating shares are field 4 for board kinds 2 and 4 and field 3 for the others, so
    // Classify has to have set the board kind first. CirculatingForTurnover makes the same choice.
    const CPackedInt circulating = GetJBMField(GetJBM(), (m_cBoardKind == 2 || m_cBoardKind == 4) ? 4 : 3);
    if (Value(total) != 0)
        m_TotalShares = total;
    if (Value(circulating) != 0)
        m_CirculatingShares = circulating;
}

// ---- fields ----

void CGoods::LevelSums(int64_t& bid, int64_t& ask) const
{
    // Level kind 1 in markets 0 and 1 has no totals from ApplySnapshot, so the five levels are
    // added: bids at indexes 10 to 14, asks at 9 down to 5.
    bid = ask = 0;
    if ((m_cMarket == 0 || m_cMarket == 1) && m_cLevelKind == 1) {
        const CGoodsLevels& book = GetLevels();
        for (int k = 1; k <= 5; ++k) {
            bid += Value(book.m_LevelVolume[10 + k - 1]);
            ask += Value(book.m_LevelVolume[10 - k]);
        }
    } else {
        bid = Value(m_TotalBidVolume);
        ask = Value(m_TotalAskVolume);
    }
}

// Net amount of flow groups 2 and 3, side A less side B, in units of the amount divisor. A goods
// without a matrix gives 0.
int64_t CGoods::TodayMainNet() const
{
    const CMoneyFlow& f = GetQueues().m_MoneyFlow1;
    return (Value(f.amountA[3]) + Value(f.amountA[2]) - Value(f.amountB[3]) - Value(f.amountB[2])) / GetAmountDivisor();
}

int64_t CGoods::CirculatingForTurnover() const
{
    int64_t s = Value(m_CirculatingShares);
    // The fundamentals stand in only while the goods has no count of its own; the result can still
    // be 0, so callers test it before dividing.
    if (s == 0)
        s = Value(GetJBMField(GetJBM(), (m_cBoardKind == 2 || m_cBoardKind == 4) ? 4 : 3));
    return s;
}

// Returns a field as an integer in its stored scale; GetFieldValue turns it into a number for
// display. Ids from 1000 up index the fundamentals, so 1003 is their field 3. The book follows its
// arrays: 101 is ask 10, 110 is ask 1, 111 is bid 1, and 601 to 620 are the volumes in the same
// order. An unknown id gives 0.
int64_t CGoods::GetFieldRaw(int16_t id) const
{
    if (id >= 1000)
        return Value(GetJBMField(GetJBM(), static_cast<int16_t>(id - 1000)));
    if (id >= 101 && id <= 110)
        return GetLevels().m_AskPrice[id - 101];
    if (id >= 111 && id <= 120)
        return GetLevels().m_BidPrice[id - 111];
    if (id >= 601 && id <= 620)
        return Value(GetLevels().m_LevelVolume[id - 601]);
    const uint32_t goodsId = GetGoodsID();
    // Before the first trade the previous close stands in, so the fields built on shownPrice are
    // not zero.
    const uint32_t shownPrice = m_nLast != 0 ? m_nLast : m_nPreClose;
    switch (id) {
    case 0:
        return m_nPreClose;
    case 1:
        return m_nOpen;
    case 2:
        return m_nHigh;
    case 3:
        return m_nLow;
    case 4:
        return m_nLast;
    case 5:
        return m_nTrades;
    case 6:
        return m_nAvgBidPrice;
    case 7:
        return m_nAvgAskPrice;
    case 8:
        return m_nLimitUp;
    case 9:
        return m_nLimitDown;
    case 10:
        return m_nCloseBeforeYesterday;
    case 11:
        return m_n10DayClose;
    case 12:
        return m_n5DayClose;
    case 13:
        return m_nField13;
    case 14:
        return m_nRiseSpeedPrice;
    case 15:
        return m_nNominalPrice;
    case 16:
        return m_nSettlement;
    case 17:
        return m_nPreSettlement;
    case 500:
        return Value(m_Volume);
    case 501:
        // Brings amounts held under different divisors to one scale: a divisor of 100 multiplies
        // by 10, one of 1000 by 1. The quotient is taken in integers before the multiplication.
        return SaturatingMul(Value(m_Amount), 1000 / GetAmountDivisor());
    case 502:
        return Value(m_TotalBidVolume);
    case 503:
        return Value(m_TotalAskVolume);
    case 504:
        return Value(m_TotalShares);
    case 505:
        return CirculatingForTurnover();
    case 506:
        return Value(m_OuterVolume);
    case 507:
        return Value(m_CurrentVolume);
    case 508:
        return Value(m_PreviousVolume);
    case 509:
        return VolumeToHands(Value(m_AverageVolume), goodsId);
    case 510:
        return Value(m_PreviousNetBuying);
    case 511:
        return Value(m_OpenInterest);
    case 512:
        return Value(m_OpenInterestChange);
    case 513:
        return Value(m_OpenInterest) - Value(m_PreviousOpenInterest);
    case -2:
        return m_nCode;
    case -101: {
        const int64_t volume = Value(m_Volume);
        // Without volume there is no average price, and the divisions below would fail.
        if (volume <= 0)
            return 0;
        const int64_t amount = Value(m_Amount);
        if (IsFutures())
            return amount / volume / 30;
        if (m_cMarket == 0 && IsBond())
            return amount / volume / 10;
        return amount / volume;
    }
    case -102:
        return m_cPhase;
    case -120: {
        const uint32_t pre = GetPreClose();
        // Widened before subtracting because both prices are unsigned and a fall has to come out
        // negative.
        return (m_nLast != 0 && pre != 0) ? static_cast<int64_t>(m_nLast) - pre : 0;
    }
    case -121:
        return (m_nLast != 0 && m_nRiseSpeedPrice != 0) ? static_cast<int64_t>(m_nLast) - m_nRiseSpeedPrice : 0;
    case -122:
    case -151:
        // No goods is designated as the underlying index of a future.
        return 0;
    case -140:
        return PercentOf(m_nLast, GetPreClose());
    case -141:
        return PercentOf(m_nLast, m_nRiseSpeedPrice);
    case -142:
        return PercentOf(m_nLast, m_n5DayClose);
    case -143:
        return PercentOf(m_nLast, m_n10DayClose);
    case -144:
        return PercentOf(m_nPreClose, m_nCloseBeforeYesterday);
    case -146:
        return PercentOf(m_nLast, m_n20DayClose);
    case -147:
        return PercentOf(m_nLast, m_nWeekClose);
    case -145: {
        // The day's range against the previous close, in hundredths of a percent: high 1100, low
        // 1050 and close 1000 give x = 5000 and a result of 500, or 5.00%. A missing price or a
        // flat day gives 0.
        if (m_nPreClose == 0 || m_nHigh == 0 || m_nLow == 0 || m_nHigh == m_nLow)
            return 0;
        int64_t x = 100000 * (static_cast<int64_t>(m_nHigh) - m_nLow) / m_nPreClose;
        return (x + 5) / 10;
    }
    case -148:
        // The stored counts leave today out; today adds one as soon as its net flow is positive.
        return m_InflowDays[0] + (TodayMainNet() > 0 ? 1 : 0);
    case -149:
        return m_InflowDays[1] + (TodayMainNet() > 0 ? 1 : 0);
    case -150:
        return m_InflowDays[2] + (TodayMainNet() > 0 ? 1 : 0);
    case -152:
        // A streak has to reach today: with 3 stored days a positive net flow gives 4, anything
        // else 0.
        return TodayMainNet() > 0 ? m_cInflowStreak + 1 : 0;
    case -160: {
        const int64_t average = Value(m_AverageVolume);
        if (average <= 0)
            return 0;
        // Compares today's volume per minute with the average day's, times 100. With 240 minutes a
        // day, e = 59, volume 5000 and average 10000, it is 240 * 5000 / 60 / 10000 * 100 = 200,
        // shown as 2.00. The + 1 counts the current minute and keeps the divisor from being zero
        // at e = 0.
        const int e = MinuteIndexOfTime(NextTradingMinute(static_cast<int>(m_nTime), m_cMarket), m_cMarket);
        return SaturatingRound(
            static_cast<double>(GetMinutesPerDay(goodsId)) * Value(m_Volume) / (e + 1) / average * 100);
    }
    case -161: {
        int64_t e = Value(GetJBMField(GetJBM(), 29));
        // The month is cut out of the report date (one ending in 0930 gives 9) and field 29 is
        // stretched to twelve months: 300 over 9 months becomes 400. Month 0 means no date and
        // leaves the value as it is.
        const int month = static_cast<int>(GetJBM().reportDate % 10000 / 100);
        if (month != 0)
            e = e * 12 / month;
        if (e == 0)
            return 0;
        return static_cast<int64_t>(shownPrice) * 100000 / e;
    }
    case -162: {
        const int64_t s = CirculatingForTurnover();
        if (s <= 0)
            return 0;
        // Hundredths of a percent: a volume of 50000 on 1000000 shares gives 500, or 5.00%.
        // Working in double avoids an overflow of the product.
        return SaturatingRound(static_cast<double>(Value(m_Volume)) * 10000 / s);
    }
    case -163: {
        const int64_t s = CirculatingForTurnover();
        if (s <= 0)
            return 0;
        return SaturatingRound(static_cast<double>(Value(m_Volume) + Value(m_PreviousVolume)) * 10000 / s);
    }
    case -164: {
        const int64_t v = Value(GetJBMField(GetJBM(), 31));
        return v > 0 ? static_cast<int64_t>(m_nLast) * 100000 / v : 0;
    }
    case -165:
        return TodayMainNet();
    case -166:
        return Value(m_PreviousNetBuying) + TodayMainNet();
    case -180:
    case -502: {
        int64_t b, a;
        LevelSums(b, a);
        if (id == -502)
            return b - a;
        if (b + a <= 0)
            return 0;
        // Rounds the size of the difference and puts the sign on afterwards, so both directions
        // round alike. With b = 300 and a = 100 it is 10000 * 200 / 400 = 5000, shown as 50.00;
        // swapped, it is -5000.
        const int64_t r =
            SaturatingRound(10000.0 * static_cast<double>(b > a ? b - a : a - b) / static_cast<double>(b + a));
        return b > a ? r : b < a ? -r : 0;
    }
    case -201:
    case -202:
    case -203:
    case -204: {
        // A copy taken under the table's guard: the quote push replaces the
        // blocks while pages read them.
        if (!m_pModel)
            return 0;
        const CIndex stat = m_pModel->CopyIndexStat(goodsId);
        if (id == -201)
            return stat.m_nRising;
        if (id == -202)
            return stat.m_nFalling;
        if (id == -203)
            return stat.m_nUnchanged;
        // Two counts in one number, the falling one in the high part: 2 falling and 5 rising give
        // 131077. They can be told apart while the rising count stays below 65536.
        return static_cast<int64_t>(stat.m_nFalling) * 65536 + stat.m_nRising;
    }
    case -301:
        return Value(GetJBMField(GetJBM(), 29));
    case -302:
        return Value(GetJBMField(GetJBM(), 15));
    case -303:
        return Value(GetJBMField(GetJBM(), 31));
    case -500: {
        // The part of the volume that is not outer. It is held at 0 in case the outer volume is
        // ahead of the total.
        const int64_t inner = Value(m_Volume) - Value(m_OuterVolume);
        return inner > 0 ? inner : 0;
    }
    case -501:
        return m_nTrades != 0 ? Value(m_Volume) / m_nTrades : 0;
    case -601:
        // The product of price and shares can exceed 64 bits, so it saturates instead of wrapping
        // before the division.
        return SaturatingMul(shownPrice, Value(m_TotalShares)) / GetPriceDivisor();
    case -602:
        return SaturatingMul(shownPrice, Value(m_CirculatingShares)) / GetPriceDivisor();
    case -703:
        return m_cStatus;
    default:
        return 0;
    }
}

double CGoods::GetFieldValue(int16_t id) const
{
    // Fundamentals have their own scaling in GetJBMValue, so they bypass the raw integer.
    if (id >= 1000)
        return static_cast<double>(GetJBMValue(GetJBM(), static_cast<int16_t>(id - 1000)));
    const double raw = static_cast<double>(GetFieldRaw(id));
    switch (id) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 15:
    case -101:
    case -120:
    case -121:
        return raw / GetPriceDivisor();
    case -140:
    case -142:
    case -143:
    case -144:
    case -145:
    case -146:
    case -147:
    case -160:
    case -161:
    case -162:
    case -163:
    case -164:
    case -180:
        // These come as hundredths from GetFieldRaw: 1667 becomes 16.67.
        return raw * 0.01;
    default:
        if (id >= 106 && id <= 115)
            return raw / GetPriceDivisor();
        return raw;
    }
}

// Returns direction when this goods is the greater, its negative when it is the smaller and 0 on a
// tie, so 1 sorts upwards and -1 downwards. Direction 0 ignores the id and uses the natural order
// of id -1.
int8_t CGoods::CompareField(const CGoods& other, int16_t id, int8_t direction) const
{
    if (direction == 0)
        return CompareField(other, -1, 1);
    auto order = [direction](auto mine, auto theirs) -> int8_t {
        if (theirs < mine)
            return direction;
        if (mine < theirs)
            return static_cast<int8_t>(-direction);
        return 0;
    };
    if (id == -1) {
        // Orders by market, then board kind, then code: market 1, kind 2, code 519 make 12000519.
        // The parts do not run into each other while codes stay below 1000000 and kinds below 10.
        auto key = [](const CGoods& g) {
            return static_cast<int64_t>(g.m_cMarket) * 10000000 + static_cast<int64_t>(g.m_cBoardKind) * 1000000 +
                g.m_nCode;
        };
        return order(key(*this), key(other));
    }
    if (id == -701 || id == -702 || id == -704) {
        auto text = [id](const CGoods& g) {
            return id == -701 ? g.m_strEnglishName : id == -702 ? g.GetPrefixText() : g.GetIndustryName();
        };
        const AnsiString mine = text(*this), theirs = text(other);
        // Equal texts, common for industries, fall back on the natural order. That order is
        // ascending whatever the direction, so a group reads the same way in both sorts.
        if (mine == theirs)
            return CompareField(other, -1, 1);
        return order(mine.str(), theirs.str());
    }
    // Both sides lose the same precision, as the sorted lists always have.
    return order(Value(MakePacked(GetFieldRaw(id))), Value(MakePacked(other.GetFieldRaw(id))));
}

void CGoods::MakePinyin()
{
    static const CPinyinSources kNone;
    // The shared pointer keeps the sources alive through the conversion, even if the model moves
    // on to new ones meanwhile.
    const std::shared_ptr<const CPinyinSources> sources = m_pModel ? m_pModel->PinyinSources() : nullptr;
    const CPinyinSources& s = sources ? *sources : kNone;
    // Built before the lock is taken here, so only the final move needs it, unless the caller
    // already holds the lock.
    CPinyinList list(MakePinyinList(m_ShortName, s.hanzi, s.pinyinTable));
    TCriticalSectionHolder hold(m_Lock);
    m_Pinyin = std::move(list);
}

// ---- registry ----

CData* CGoods::GetDataObject(
    int16_t type, int16_t period, uint8_t adjustMode, int32_t requestable, CDayCacheRead* cache)
{
    // Hands out one shared object for each combination of type, period, adjust mode and
    // requestable, adding to its count when it exists. The registry keeps ownership; the caller
    // gives the object back through CData::Release. Null means a type outside 2 to 4, or no
    // factory, or nothing made by it.
    TCriticalSectionHolder hold(m_Lock);
    if (m_pParts && m_pParts->charts) {
        for (const auto& obj : m_pParts->charts->m_DataObjects) {
            if (obj->m_nType == type && obj->m_nPeriod == period && obj->m_cAdjustMode == adjustMode &&
                obj->m_nRequestable == static_cast<uint32_t>(requestable)) {
                ++obj->m_nRefCount;
                return obj.get();
            }
        }
    }
    if (type < 2 || type > 4)
        return nullptr;
    CDataFactory factory = GetDataObjectFactory();
    std::unique_ptr<CData> obj = factory ? factory(type) : nullptr;
    if (!obj)
        return nullptr;
    // The goods and the key are set before preparing, because until then GetGoodsID on the object
    // returns 0.
    obj->m_pGoods = this;
    obj->m_nType = type;
    obj->m_nPeriod = period;
    obj->m_cAdjustMode = adjustMode;
    obj->m_nRequestable = static_cast<uint32_t>(requestable);
    if (cache != nullptr)
        obj->PrepareWith(*cache);
    else
        obj->Prepare();
    obj->m_nRefCount = 1;
    // Registered only after preparing has succeeded. If that throws, the local pointer frees the
    // object and the registry never sees it.
    std::vector<std::unique_ptr<CData>>& objects = Charts().m_DataObjects;
    objects.push_back(std::move(obj));
    return objects.back().get();
}

// Tells whether GetDataObject would need bars read from the cache for this key: only for types 3
// and 4, and only if neither a matching object nor kept bars exist. The answer holds only for the
// moment, since the lock is released on return.
bool CGoods::NeedsCacheRead(int16_t type, int16_t period, uint8_t adjustMode, int32_t requestable) const
{
    if (type != 3 && type != 4)
        return false;
    TCriticalSectionHolder hold(m_Lock);
    if (!m_pParts || !m_pParts->charts)
        return true;
    for (const auto& obj : m_pParts->charts->m_DataObjects)
        if (obj->m_nType == type && obj->m_nPeriod == period && obj->m_cAdjustMode == adjustMode &&
            obj->m_nRequestable == static_cast<uint32_t>(requestable))
            return false;
    return m_pParts->charts->m_KeptBars.find({type, period}) == m_pParts->charts->m_KeptBars.end();
}

void CGoods::ReleaseDataObject(CData* obj)
{
    TCriticalSectionHolder hold(m_Lock);
    if (!m_pParts || !m_pParts->charts)
        return;
    std::vector<std::unique_ptr<CData>>& objects = m_pParts->charts->m_DataObjects;
    // The pointer is compared with the held ones before it is used, so one that is not registered
    // here is ignored without being dereferenced.
    auto it = std::find_if(
        objects.begin(), objects.end(), [obj](const std::unique_ptr<CData>& held) { return held.get() == obj; });
    if (it == objects.end())
        return;
    if (--obj->m_nRefCount > 0)
        return;
    // The last holder has gone: the object is cancelled and saved while it is still registered and
    // whole.
    obj->Cancel();
    obj->Save();
    // Moved out first so that the entry is erased before the object dies. As gone is declared
    // after hold, it is destroyed while the lock is still held.
    const std::unique_ptr<CData> gone = std::move(*it);
    objects.erase(it);
}

void CGoods::KeepBars(int16_t type, int16_t period, std::vector<CDay> bars)
{
    TCriticalSectionHolder hold(m_Lock);
    // Replaces bars already kept for this type and period, and makes the registry if the goods had
    // none.
    Charts().m_KeptBars[{type, period}] = std::move(bars);
}

bool CGoods::GetKeptBars(int16_t type, int16_t period, std::vector<CDay>& bars) const
{
    TCriticalSectionHolder hold(m_Lock);
    if (!m_pParts || !m_pParts->charts)
        return false;
    const auto& kept = m_pParts->charts->m_KeptBars;
    const auto it = kept.find({type, period});
    if (it == kept.end())
        return false;
    // Copied out, so the caller can work on them after the lock is released. When nothing is kept,
    // bars is left as it was.
    bars = it->second;
    return true;
}

int CGoods::GetDataObjectCount() const
{
    TCriticalSectionHolder hold(m_Lock);
    return m_pParts && m_pParts->charts ? static_cast<int>(m_pParts->charts->m_DataObjects.size()) : 0;
}

CGoods::CChartRegistry& CGoods::Charts()
{
    return MadeOnce(Parts().charts);
}

CGoods::CParts& CGoods::Parts() { return MadeOnce(m_pParts); }

// ---- today's bar ----

bool CGoods::ToDay(CDay& bar) const
{
    // The bar is reset even when there is no trade yet, so on false the caller holds an empty bar
    // and not an old one.
    bar = CDay();
    if (m_nLast == 0)
        return false;
    const uint32_t id = GetGoodsID();
    const int64_t divisor = GetAmountDivisor();
    bar.key = m_pModel ? m_pModel->GetTradeDate() : 0;
    bar.close = m_nLast;
    bar.open = m_nOpen != 0 ? m_nOpen : m_nLast;
    // A missing high or low is replaced by the last price, and both are widened to include the
    // close: with high 103 and last 105 the high becomes 105.
    bar.high = std::max(m_nHigh != 0 ? m_nHigh : m_nLast, bar.close);
    bar.low = std::min(m_nLow != 0 ? m_nLow : m_nLast, bar.close);
    // A futures bar keeps the packed bits of the open interest in the trades slot; FromDay reads
    // them back the same way.
    bar.trades = IsFutures() ? PackedBits(m_OpenInterest) : m_nTrades;
    bar.volume = MakePacked(VolumeToHands(Value(m_Volume), id));
    bar.amount = MakePacked(Value(m_Amount) / divisor);
    bar.outerVolume = MakePacked(VolumeToHands(Value(m_OuterVolume), id));
    const CMoneyFlow& f = GetQueues().m_MoneyFlow1;
    for (int k = 0; k < 4; ++k) {
        bar.flowTotal1 += f.countA[k];
        bar.flowTotal2 += f.countB[k];
    }
    // Only groups 1 to 3 are stored. Group 0 is left out because FromDay can work it out from the
    // day's total.
    for (int k = 1; k <= 3; ++k) {
        bar.group1[k - 1] = MakePacked(VolumeToHands(Value(f.volumeA[k]), id));
        bar.group2[k - 1] = MakePacked(VolumeToHands(Value(f.volumeB[k]), id));
        bar.group3[k - 1] = MakePacked(Value(f.amountA[k]) / divisor);
        bar.group4[k - 1] = MakePacked(Value(f.amountB[k]) / divisor);
    }
    return true;
}

void CGoods::FromDay(const CDay& bar)
{
    const uint32_t id = GetGoodsID();
    const int64_t volume = HandsToVolume(Value(bar.volume), id);
    // Volume only grows within a day, so a bar with no more of it than the goods has is no newer
    // and is ignored.
    if (volume <= Value(m_Volume))
        return;
    const int64_t divisor = GetAmountDivisor();
    m_nOpen = bar.open;
    m_nHigh = bar.high;
    m_nLow = bar.low;
    m_nLast = bar.close;
    if (IsFutures())
        SetPackedBits(m_OpenInterest, bar.trades);
    else
        m_nTrades = bar.trades;
    m_Volume = MakePacked(volume);
    const int64_t amount = SaturatingMul(Value(bar.amount), divisor);
    m_Amount = MakePacked(amount);
    m_OuterVolume = MakePacked(HandsToVolume(Value(bar.outerVolume), id));
    CMoneyFlow& f = Queues().m_MoneyFlow1;
    f = CMoneyFlow();
    // The bar has only the total count over the four groups, so all of it goes into group 0, and
    // ToDay adds up to the same total again.
    f.countA[0] = bar.flowTotal1;
    f.countB[0] = bar.flowTotal2;
    int64_t va = 0, vb = 0, aa = 0, ab = 0;
    for (int k = 1; k <= 3; ++k) {
        f.volumeA[k] = MakePacked(HandsToVolume(Value(bar.group1[k - 1]), id));
        f.volumeB[k] = MakePacked(HandsToVolume(Value(bar.group2[k - 1]), id));
        f.amountA[k] = MakePacked(SaturatingMul(Value(bar.group3[k - 1]), divisor));
        f.amountB[k] = MakePacked(SaturatingMul(Value(bar.group4[k - 1]), divisor));
        va += Value(f.volumeA[k]);
        vb += Value(f.volumeB[k]);
        aa += Value(f.amountA[k]);
        ab += Value(f.amountB[k]);
    }
    // Group 0 is what the other three leave of the total: volume 1000 with groups of 200, 300 and
    // 100 gives 400.
    f.volumeA[0] = MakePacked(volume - va);
    f.volumeB[0] = MakePacked(volume - vb);
    f.amountA[0] = MakePacked(amount - aa);
    f.amountB[0] = MakePacked(amount - ab);
    m_nChanged = 1;
}

int CGoods::BuildDayData(uint8_t type, const std::vector<CDay>& bars, int32_t noLoad)
{
    (void)noLoad;
    // Types 1, 2 and 3 map to request type 3 with periods 1, 5 and 30; any other type becomes
    // request type 4 with period 1.
    int16_t requestType = 3;
    int16_t period = 1;
    if (type == 2)
        period = 5;
    else if (type == 3)
        period = 30;
    else if (type != 1)
        requestType = 4;
    const CDataFactory factory = GetDataObjectFactory();
    std::unique_ptr<CData> temporary = factory ? factory(requestType) : nullptr;
    if (!temporary)
        return 0;
    temporary->m_nType = requestType;
    temporary->m_nPeriod = period;
    if (requestType == 4) {
        const uint32_t today = m_pModel ? m_pModel->GetTradeDate() : 0;
        TCriticalSectionHolder hold(m_Lock);
        for (const CDay& bar : bars) {
            // Only the bar of the current trade date may touch the live quote, and FromDay still
            // turns it down if it has no more volume. FromDay takes no lock, so it is held around
            // the loop.
            if (bar.key == today)
                FromDay(bar);
        }
    }
    temporary->Save();
    return 0;
}

// ---- goods file record ----

void CGoods::WriteRecord(CBuffer& b, uint16_t v) const
{
    // The order and the version limits have to match ReadRecord field for field, since nothing in
    // the record names its fields. A new field needs a higher version and the same place in both.
    TCriticalSectionHolder hold(m_Lock);
    b.WriteByte(m_cLevelKind);
    if (v >= 10)
        b.WriteDWord(m_nAttribute);
    b.Write(m_ShortName.data(), static_cast<int>(m_ShortName.size()));
    b.WriteDWord(m_nPreClose);
    b.WritePackedNumber(m_CirculatingShares);
    b.WritePackedNumber(m_TotalShares);
    b.WriteDWord(m_nLimitUp);
    b.WriteDWord(m_nLimitDown);
    b.WriteDWord(m_nStaticDate);
    b.WriteDWord(m_nCloseBeforeYesterday);
    b.WriteDWord(m_n10DayClose);
    b.WriteDWord(m_n5DayClose);
    b.WritePackedNumber(m_AverageVolume);
    b.WritePackedNumber(m_PreviousVolume);
    if (v >= 3)
        b.WritePackedNumber(m_PreviousNetBuying);
    if (v >= 10)
        b.WriteDWord(m_nNominalPrice);
    b.WriteDWord(m_nOpen);
    b.WriteDWord(m_nHigh);
    b.WriteDWord(m_nLow);
    b.WriteDWord(m_nLast);
    b.WritePackedNumber(m_Volume);
    b.WritePackedNumber(m_Amount);
    b.WriteDWord(m_nTrades);
    // A goods without a book writes the zeros of the shared empty one, so the layout does not
    // depend on which parts exist.
    const CGoodsLevels& book = GetLevels();
    for (uint32_t p : book.m_AskPrice)
        b.WriteDWord(p);
    for (uint32_t p : book.m_BidPrice)
        b.WriteDWord(p);
    for (const CPackedInt& q : book.m_LevelVolume)
        b.WritePackedNumber(q);
    b.WriteDWord(m_nAvgBidPrice);
    b.WriteDWord(m_nAvgAskPrice);
    b.WritePackedNumber(m_TotalBidVolume);
    b.WritePackedNumber(m_TotalAskVolume);
    b.WritePackedNumber(m_OuterVolume);
    b.WritePackedNumber(m_CurrentVolume);
    b.WriteByte(m_cPhase);
    b.WriteDWord(m_nRiseSpeedPrice);
    b.WriteDWord(static_cast<uint32_t>(m_nField13));
    if (v >= 2)
        GetQueues().Write(&b);
    if (v >= 11) {
        b.WriteString(m_strEnglishName);
        b.Write(m_Prefix.data(), static_cast<int>(m_Prefix.size()));
        b.WriteByte(m_cStatus);
    }
    if (v >= 16) {
        b.WriteWord(m_nIndustry);
        for (uint8_t d : m_InflowDays)
            b.WriteByte(d);
        b.WriteDWord(m_n20DayClose);
        b.WriteDWord(m_nWeekClose);
    }
    if (v >= 20) {
        b.WriteDWord(m_nPreSettlement);
        b.WritePackedNumber(m_PreviousOpenInterest);
        b.WritePackedNumber(m_OpenInterest);
        b.WritePackedNumber(m_OpenInterestChange);
    }
    if (v >= 21)
        b.WriteDWord(m_nSettlement);
    if (v >= 23)
        b.WriteByte(m_cInflowStreak);
}

// Fields that version v does not have keep their present values. If the buffer throws, what was
// read so far stays and the steps after the block, from Classify to LinkJBM, are skipped.
void CGoods::ReadRecord(CBuffer& b, uint16_t v)
{
    {
        TCriticalSectionHolder hold(m_Lock);
        auto packed = [&b] { return b.ReadPackedNumber<CPackedInt>(); };
        m_cLevelKind = b.ReadByte();
        if (v >= 10)
            m_nAttribute = b.ReadDWord();
        b.Read(m_ShortName.data(), static_cast<uint32_t>(m_ShortName.size()));
        m_nPreClose = b.ReadDWord();
        m_CirculatingShares = packed();
        m_TotalShares = packed();
        m_nLimitUp = b.ReadDWord();
        m_nLimitDown = b.ReadDWord();
        m_nStaticDate = b.ReadDWord();
        m_nCloseBeforeYesterday = b.ReadDWord();
        m_n10DayClose = b.ReadDWord();
        m_n5DayClose = b.ReadDWord();
        m_AverageVolume = packed();
        m_PreviousVolume = packed();
        if (v >= 3)
            m_PreviousNetBuying = packed();
        if (v >= 10)
            m_nNominalPrice = b.ReadDWord();
        m_nOpen = b.ReadDWord();
        m_nHigh = b.ReadDWord();
        m_nLow = b.ReadDWord();
        m_nLast = b.ReadDWord();
        m_Volume = packed();
        m_Amount = packed();
        m_nTrades = b.ReadDWord();
        // Most goods of a file have an empty book and an empty queue block:
        // those are left without them, and without a holder for parts. Each
        // is read into a copy of what the goods holds and stored back also
        // when it is cut short, so it keeps what was read, as every other
        // field does.
        const auto store = [this](auto member, const auto& part) {
            using Part = std::decay_t<decltype(part)>;
            // An empty part frees the one held, if any, and never makes a holder. A held part is
            // overwritten in place.
            if (!part.IsEmpty()) {
                std::unique_ptr<Part>& held = Parts().*member;
                if (held)
                    *held = part;
                else
                    held = std::make_unique<Part>(part);
            } else if (m_pParts) {
                (m_pParts.get()->*member).reset();
            }
        };
        CGoodsLevels book = GetLevels();
        try {
            for (uint32_t& p : book.m_AskPrice)
                p = b.ReadDWord();
            for (uint32_t& p : book.m_BidPrice)
                p = b.ReadDWord();
            for (CPackedInt& q : book.m_LevelVolume)
                q = packed();
        } catch (...) {
            store(&CParts::levels, book);
            throw;
        }
        store(&CParts::levels, book);
        m_nAvgBidPrice = b.ReadDWord();
        m_nAvgAskPrice = b.ReadDWord();
        m_TotalBidVolume = packed();
        m_TotalAskVolume = packed();
        m_OuterVolume = packed();
        m_CurrentVolume = packed();
        m_cPhase = b.ReadByte();
        m_nRiseSpeedPrice = b.ReadDWord();
        m_nField13 = static_cast<int32_t>(b.ReadDWord());
        if (v >= 2) {
            // Starts from the matrix the goods holds, so a read that is cut short leaves the old
            // values in the part it did not reach.
            CQueueMatrix queues = GetQueues();
            try {
                queues.Read(&b);
            } catch (...) {
                store(&CParts::queues, queues);
                throw;
            }
            store(&CParts::queues, queues);
        }
        if (v >= 11) {
            // Read into a local first, so the old name remains if the read throws.
            AnsiString english;
            b.ReadString(english);
            m_strEnglishName = english;
            b.Read(m_Prefix.data(), static_cast<uint32_t>(m_Prefix.size()));
            m_cStatus = b.ReadByte();
        }
        if (v >= 16) {
            m_nIndustry = b.ReadWord();
            for (uint8_t& d : m_InflowDays)
                d = b.ReadByte();
            m_n20DayClose = b.ReadDWord();
            m_nWeekClose = b.ReadDWord();
        }
        if (v >= 20) {
            m_nPreSettlement = b.ReadDWord();
            m_PreviousOpenInterest = packed();
            m_OpenInterest = packed();
            m_OpenInterestChange = packed();
        }
        if (v >= 21)
            m_nSettlement = b.ReadDWord();
        if (v >= 23)
            m_cInflowStreak = b.ReadByte();
    }
    // The lock was released with the block, so the pinyin is made without holding it here. Both
    // calls need the short name just read.
    Classify();
    MakePinyin();
    TCriticalSectionHolder hold(m_Lock);
    // Comes last because it may replace the share counts read from the record and picks the
    // circulating field by the board kind that Classify has just set.
    LinkJBM();
}
