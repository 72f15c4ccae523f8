/*
 * Collects the price bars of one goods and period from kept bars, a chart cache file, today's
 * quote and server replies, and turns them into the adjusted series that readers copy. The sources
 * all merge into m_Bars, from which CalcAll converts to real units, adjusts for the events and
 * folds single bars into period bars in m_Adjusted. A reply runs through BeginReply, Decode on a
 * private copy and CommitReply, with m_nVersion telling whether the copy may simply replace the
 * object's state. The goods' lock and the disk are used before m_Guard is taken, and m_Guard must
 * be re-entrant because several methods nest it.
 */
#include "marketdata/CNewDayData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "foundation/CBuffer.h"
#include "foundation/ReadStatus.h"
#include "foundation/TextFunctions.h"
#include "libs/stockxmlkit/stockXml.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CGoods.h"
#include "marketdata/CodeTables.h"
#include "marketdata/Globalvar.h"
#include "marketdata/GoodsId.h"
#include "marketdata/MarketDate.h"

namespace {

// A whole piece as an unsigned decimal number; the empty piece is 0.
bool ParseKey(const std::string& s, uint64_t& out)
{
    // from_chars leaves its target alone when it finds no digits, so the zero set here is what a
    // caller sees then.
    out = 0;
    if (s.empty())
        return true;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The end test refuses trailing text: "12a" parses as 12 but stops before the last character,
    // so the piece is rejected.
    return ec == std::errc() && end == s.data() + s.size();
}

// A whole piece as a decimal fraction, in the C locale whatever the desktop's.
bool ParseNumber(const std::string& s, double& out)
{
    if (s.empty())
        return false;
    const char* begin = s.data();
    // from_chars does not accept a leading plus sign, so it is stepped over by hand.
    if (*begin == '+')
        ++begin;
    auto [end, ec] = std::from_chars(begin, s.data() + s.size(), out, std::chars_format::general);
    // from_chars also reads "inf" and "nan" as numbers; the finite test keeps them out of prices
    // and volumes.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// A cache price in stored units, rounded to the nearest unit (a text such as
// 10.50 is 10499.999... times 1000 in binary); false when it does not fit.
bool StoredPriceOf(double x, double divisor, uint32_t wireFactor, uint32_t& out)
{
    const double scaled = std::round(x * divisor);
    // Written as a negated range so that NaN, which fails every comparison, is refused before the
    // cast, where it would be undefined.
    if (!(scaled >= 0.0 && scaled <= 4294967295.0))
        return false;
    uint64_t v = static_cast<uint64_t>(scaled);
    // Prices arrive on the link in tenths of the stored unit for such goods;
    // a cached price must be one the link could have sent.
    if (wireFactor == 10)
        v = (v + 5) / 10 * 10;
    // Rounding to tens can pass the 32-bit limit again: 4294967295 becomes 4294967300, which the
    // first range test could not catch.
    if (v > std::numeric_limits<uint32_t>::max())
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool StoredPrice(const std::string& s, double divisor, uint32_t wireFactor, uint32_t& out)
{
    double x;
    // StoredPriceOf runs only after a successful parse, so x is never read unset.
    return ParseNumber(s, x) && StoredPriceOf(x, divisor, wireFactor, out);
}

// The factor CNewDayData::Adjust gives a bar dated date: adjusted = raw ×
// scale + offset (volumes ÷ scale). Backward (1): the events up to and
// including its day, oldest first. Forward (2): the events after its day up
// to newest, newest first.
void AdjustFactor(const CSortArrayEx<CFHSP>& events, uint8_t mode, uint32_t date, uint32_t newest, double& scale,
    double& offset)
{
    // With no applicable event the pair stays 1 and 0, which leaves a price as it is.
    scale = 1.0;
    offset = 0.0;
    auto apply = [&](const CFHSP& e) {
        double a, b;
        if (CalcFHSPFactor(e, mode, a, b) != 0)
            return;
        // The offset must be updated before the scale, because it needs the scale of the events
        // taken so far. Taking a=0.5, b=-0.1 and then a=0.8, b=0 gives offset -0.1 and scale 0.4,
        // so the event taken last acts first on the raw price.
        offset = scale * b + offset;
        scale *= a;
    };
    const int n = events.GetSize();
    if (mode == 1) {
        // The loop stops at the first later event, which is correct only while the events are in
        // ascending date order.
        for (int i = 0; i < n && events[i].date <= date; ++i)
            apply(events[i]);
    } else if (mode == 2) {
        for (int i = n - 1; i >= 0; --i)
            if (events[i].date <= newest && events[i].date > date)
                apply(events[i]);
    }
}

// A non-negative count that fits a signed 64-bit integer, after scaling.
bool Count64(const std::string& s, double divisor, bool round, int64_t& out)
{
    double x;
    if (!ParseNumber(s, x))
        return false;
    x /= divisor;
    if (round)
        x = std::round(x);
    // The bound lies just under 2^63 (about 9.223e18), so the cast below cannot overflow; the
    // negated form also refuses NaN.
    if (!(x >= 0.0 && x < 9.2e18))
        return false;
    // Without round the fraction is cut off here, so 12.7 gives 12.
    out = static_cast<int64_t>(x);
    return true;
}

double PackedValue(const CPackedInt& p) { return static_cast<double>(PackedToInt64(p)); }

}  // namespace

CNewDayData::CNewDayData() : m_Events(0)
{
    m_nTypeWord = kKLineDataType;
    m_nStart = 0;
}

CNewDayData::~CNewDayData()
{
    Cancel();
    Clear();
}

// ---- request ----

int16_t CNewDayData::GetPeriodWord() const
{
    // Only type 3 replaces -1 with the default period. For other types -1 goes out as it is, and
    // GetMultiplier then supplies the number of bars in a group.
    if (m_nPeriod == -1 && m_nType == 3)
        return kDefaultIntradayPeriod < 1 ? int16_t(1) : kDefaultIntradayPeriod;
    return m_nPeriod;
}

uint16_t CNewDayData::GetMultiplier() const
{
    if (GetPeriodWord() != -1)
        return 1;
    // Reached only when the period word is still -1. With kMultiDayCount at 10 the multiplier is
    // 10; the sign and zero handling keeps it at least 1 should the constant change.
    const int n = kMultiDayCount < 0 ? -kMultiDayCount : kMultiDayCount;
    return static_cast<uint16_t>(n == 0 ? 1 : n);
}

CKLineCacheInfo CNewDayData::GetCacheInfo() const
{
    const CGlobalVar* model = GetGlobalVar();
    const uint32_t trade = model ? model->GetTradeDate() : 0;
    // Brings the trading date into the form of the bar keys: 20240315 stays as it is for day bars
    // and becomes 2403150000, the first minute of that day, for intraday ones. Without a model it
    // is 0, so the summary comes out empty.
    const uint32_t today = m_nType == 3 ? trade % 1000000 * 10000 : trade;

    TCriticalSectionHolder hold(m_Guard);
    CKLineCacheInfo info;
    // Bars of the trading day itself are still growing; the server sends
    // them again whatever the summary says.
    int count = m_Bars.GetCount();
    while (count > 0 && m_Bars[count - 1].key >= today)
        --count;
    if (count == 0)
        return info;
    info.count = static_cast<uint32_t>(count);
    info.firstKey = m_Bars[0].key;
    info.lastKey = m_Bars[count - 1].key;
    uint32_t sum = 0;
    // The 32-bit sum may wrap without harm, since only its lowest 8 bits are sent and those are
    // unaffected.
    for (int i = 0; i < count; ++i)
        sum += static_cast<uint32_t>(DayRecordSum(m_Bars[i]));
    info.check = static_cast<uint8_t>(sum & 0xFF);
    return info;
}

int CNewDayData::BuildRequest(uint8_t* out)
{
    // The caller's buffer must hold 27 bytes; nothing is written to it before these tests pass.
    if (!out || !m_nRequestable || !HasRequestableGoods())
        return 0;
    const int16_t word = GetPeriodWord();
    // The summary is taken in one locked pass, so its count, keys and check describe the same set
    // of bars.
    const CKLineCacheInfo info = GetCacheInfo();
    PutU32(out, GetGoodsID());
    PutU16(out + 4, static_cast<uint16_t>(m_nType));
    PutU16(out + 6, static_cast<uint16_t>(word));
    PutU16(out + 8, GetMultiplier());
    PutU32(out + 10, static_cast<uint32_t>(m_nStart));
    PutU32(out + 14, info.count);
    PutU32(out + 18, info.firstKey);
    PutU32(out + 22, info.lastKey);
    out[26] = info.check;
    if (m_nType == 3) {
        TCriticalSectionHolder hold(m_Guard);
        // The larger step is tested first because a multiple of 30 is also a multiple of 5: 60
        // gives 4, 15 gives 3, and 1 or 3 gives 2. BeginReply hands the code to the decoder, so it
        // has to be set when the request is built.
        m_nStepCode = (word != 0 && word % 30 == 0) ? 4 : (word != 0 && word % 5 == 0) ? 3 : 2;
    }
    return 27;
}

// ---- reply ----

// What a reply brought, once its whole bit stream checked out (n >= 0).
struct CNewDayData::CDecoded {
    // Negative means not decoded, so a scratch whose Decode did not finish is refused by
    // CommitReply.
    int n = -2;
    bool reset = false;
    uint32_t expected = 0, firstKey = 0, flag = 0, date = 0;
    CSortVector<CDay> incoming;
};

// A K-line reply taken apart away from its object, applied to a copy of the
// object's bars (the copy is never registered, requested or cancelled).
class CNewDayData::CReply final : public CDataReply {
public:
    void Decode(CBuffer* reply) override
    {
        if (!reply)
            return;
        // Lets CommitReply tell a reply without a body, which it passes over silently, from a
        // damaged one, which it logs.
        hasBody = true;
        CBitStream stream(reply);
        CDecoded& d = decoded;
        int n = -2;
        const CReadStatus read = ReadGuarded([&] {
            d.reset = stream.ReadBits(1) != 0;
            if (d.reset) {
                // The value is not used, but the bit has to be consumed or the fields after it
                // would be read one bit off.
                stream.ReadBits(1);
                stream.ReadDelta(d.expected, BarCodes13);
                d.firstKey = stream.ReadBits(32);
                d.flag = stream.ReadBits(1);
                d.date = DecodeBarDate(&stream);
            }
            n = DecodeBars(&stream, id, &d.incoming, stepCode);
        });
        // A read that did not end whole overrides whatever DecodeBars returned, so bars from a cut
        // stream are never applied.
        d.n = read.Whole() ? n : -2;
        // Nothing is applied unless the whole reply checked out: a reset
        // without its bars would leave a cache that no longer matches what
        // the server believes we hold.
        if (d.n >= 0)
            announce = copy->TakeIn(d);
    }

    uint32_t id = 0;
    int16_t stepCode = 1;
    uint64_t version = 0;  // the object's when the copy was made
    // Owned by the scratch alone, so Decode can rebuild its series without holding up readers of
    // the real object.
    std::unique_ptr<CNewDayData> copy;
    bool hasBody = false;
    CDecoded decoded;
    // TakeIn's answer for the copy; CommitReply reuses it when the copy's result is still current.
    bool announce = false;
};

std::unique_ptr<CDataReply> CNewDayData::BeginReply()
{
    if (!m_pGoods)
        return nullptr;
    auto reply = std::make_unique<CReply>();
    reply->id = GetGoodsID();
    // Goods, type, period and adjust mode are needed as well as the bars, because CalcAll on the
    // copy depends on all four.
    auto copy = std::make_unique<CNewDayData>();
    copy->m_pGoods = m_pGoods;
    copy->m_nType = m_nType;
    copy->m_nPeriod = m_nPeriod;
    copy->m_cAdjustMode = m_cAdjustMode;
    {
        // Version, bars, events and counts are copied under one hold of the lock. Were the version
        // read separately, a change in between could make an outdated copy look current at the
        // commit.
        TCriticalSectionHolder hold(m_Guard);
        reply->stepCode = m_nStepCode;
        reply->version = m_nVersion;
        // The adjusted series, the last raw bar and the running factors are not copied, as CalcAll
        // rebuilds them from the bars and events.
        copy->m_Events = m_Events;
        copy->m_Bars = m_Bars;
        copy->m_nExpected = m_nExpected;
        copy->m_nReplyFlag = m_nReplyFlag;
        copy->m_nReplyDate = m_nReplyDate;
        copy->m_nReady = m_nReady;
        copy->m_nHasData = m_nHasData;
        copy->m_nReplyCount = m_nReplyCount;
    }
    reply->copy = std::move(copy);
    return reply;
}

int CNewDayData::CommitReply(CDataReply& scratch)
{
    auto* reply = dynamic_cast<CReply*>(&scratch);
    if (!reply || !reply->hasBody)
        return 0;
    const int n = reply->decoded.n;
    if (n < 0) {
        // The parse failure is logged before m_Guard is taken, and the object keeps its bars and
        // version.
        LeaveLogText(scratch, AnsiString::Format("K线数据解析失败:%u,%d,%d,%d", reply->id, m_nType, m_nPeriod, n), 12);
        return 0;
    }
    bool announce;
    {
        TCriticalSectionHolder hold(m_Guard);
        // An equal version means that nothing has changed since the copy was made, so its finished
        // result can be adopted. When it is not to be announced there is nothing to adopt: the
        // reply had neither a reset nor bars.
        if (reply->version == m_nVersion) {
            announce = reply->announce;
            if (announce)
                TakeOver(*reply->copy);
        } else {
            // The object has moved on, so the decoded bars are merged into its present state and
            // the series is rebuilt here. TakeIn locks m_Guard again inside this hold.
            announce = TakeIn(reply->decoded);
        }
    }
    // The message is left only after m_Guard has been released.
    if (announce)
        LeaveReplyMessage(scratch);
    return 1;
}

bool CNewDayData::TakeIn(const CDecoded& d)
{
    TCriticalSectionHolder hold(m_Guard);
    ++m_nVersion;
    if (d.reset) {
        // Bars in front of the position of firstKey are dropped before the new ones are merged; a
        // firstKey of 0 drops none.
        if (d.firstKey != 0)
            m_Bars.RemoveFront(m_Bars.IndexOf(d.firstKey));
        // Clamped because a larger value would turn negative in the signed field, and GetCount,
        // which takes the smaller of two counts, would then return it.
        m_nExpected = static_cast<int32_t>(std::min<uint32_t>(d.expected, INT32_MAX));
        m_nReplyFlag = d.flag;
        m_nReplyDate = d.date;
        m_nReady = 1;
    }
    for (const CDay& bar : d.incoming)
        m_Bars.AddOrReplace(bar);
    // An empty reply without a reset leaves the bars as they were, so neither the rebuild nor an
    // announcement is needed. A reset with no bars still goes on, since it may have removed some.
    if (!d.reset && d.n == 0)
        return false;
    m_nHasData = 1;
    ++m_nReplyCount;
    try {
        CalcAll();
    } catch (const std::exception&) {
        // The series then holds what was built so far.
    }
    return true;
}

void CNewDayData::TakeOver(CNewDayData& other)
{
    ++m_nVersion;
    // Swapping leaves the old containers in other, to be released with the scratch. The events
    // stay as they are, since a reply does not alter them.
    std::swap(m_Bars, other.m_Bars);
    std::swap(m_Adjusted, other.m_Adjusted);
    m_LastRaw = other.m_LastRaw;
    m_dScale = other.m_dScale;
    m_dOffset = other.m_dOffset;
    m_nExpected = other.m_nExpected;
    m_nReplyFlag = other.m_nReplyFlag;
    m_nReplyDate = other.m_nReplyDate;
    m_nReady = other.m_nReady;
    m_nHasData = other.m_nHasData;
    m_nReplyCount = other.m_nReplyCount;
}

// ---- preparation ----

void CNewDayData::Clear()
{
    TCriticalSectionHolder hold(m_Guard);
    // Raising the version makes a reply begun before the clear fail the comparison in CommitReply,
    // so its copy cannot bring the old bars back.
    ++m_nVersion;
    m_Bars.Clear();
    m_Events.RemoveAll();
    m_Adjusted.Clear();
    m_nExpected = 0;
    m_nStart = 0;
    m_LastRaw = CFDay();
    m_dScale = 1.0;
    m_dOffset = 0.0;
}

void CNewDayData::Prepare() { PrepareFrom(nullptr); }

void CNewDayData::PrepareWith(CDayCacheRead& cache) { PrepareFrom(&cache); }

CDayCacheRead CNewDayData::ReadDayCache(
    const CGlobalVar& model, uint32_t id, int16_t type, int16_t period, uint8_t adjustMode)
{
    CDayCacheRead read;
    // These five values identify the read; PrepareFrom compares them with its own object and
    // ignores the read when one differs.
    read.goodsId = id;
    read.type = type;
    read.period = period;
    read.adjustMode = adjustMode;
    read.tradeDate = model.GetTradeDate();
    // The events come before the bars because ReadCacheBars needs them to undo the adjustment in
    // the file's rows.
    model.GetFHSPAll().GetGoodsFHSP(id, read.events);
    read.bars = ReadCacheBars(model, id, type, period, adjustMode, read.tradeDate, read.events);
    // The series is built here too, off the main thread, from the bars and
    // today's bar as the goods' quote has it now; the object made from the
    // read checks that today's bar has not moved since.
    CGoods* goods = model.FindGoods(id);
    if (goods == nullptr || (type != 3 && type != 4))
        return read;
    auto scratch = std::make_shared<CNewDayData>();
    scratch->m_pGoods = goods;
    scratch->m_nType = type;
    scratch->m_nPeriod = period;
    scratch->m_cAdjustMode = adjustMode;
    if (type == 4) {
        // Held just long enough to copy today's bar, and released before the scratch's own lock is
        // taken.
        TCriticalSectionHolder hold(goods->m_Lock);
        read.hasToday = goods->ToDay(read.today);
    }
    {
        TCriticalSectionHolder hold(scratch->m_Guard);
        scratch->m_Events = read.events;
        for (const CDay& bar : read.bars)
            scratch->m_Bars.Add(bar);
        // AddOrReplace lets today's quote win over a cached row with the same key.
        if (read.hasToday)
            scratch->m_Bars.AddOrReplace(read.today);
        scratch->CalcAll();
    }
    read.prepared = std::move(scratch);
    return read;
}

// Needs goods and a non-null cache.prepared, both of which PrepareFrom has checked.
bool CNewDayData::TakePrepared(CDayCacheRead& cache)
{
    CDay today;
    bool hasToday = false;
    if (m_nType == 4) {
        TCriticalSectionHolder hold(m_pGoods->m_Lock);
        hasToday = m_pGoods->ToDay(today);
    }
    // The prepared series contains today's bar, so it is stale once the quote has moved or a bar
    // has appeared or gone. For types other than 4 both flags are false and the test passes.
    if (hasToday != cache.hasToday || (hasToday && !(today == cache.today)))
        return false;
    // The scratch is this object's alone from here: the reading thread
    // handed it over with the read.
    const std::shared_ptr<CNewDayData> scratch = std::move(cache.prepared);
    TCriticalSectionHolder hold(m_Guard);
    ++m_nVersion;
    // The events are taken along with the bars, so that a later CalcAll adjusts with the same ones
    // as the prepared series.
    std::swap(m_Events, scratch->m_Events);
    std::swap(m_Bars, scratch->m_Bars);
    std::swap(m_Adjusted, scratch->m_Adjusted);
    m_LastRaw = scratch->m_LastRaw;
    m_dScale = scratch->m_dScale;
    m_dOffset = scratch->m_dOffset;
    m_nExpected = m_Adjusted.GetCount();
    return true;
}

void CNewDayData::PrepareFrom(CDayCacheRead* cache)
{
    Clear();
    if (!m_pGoods)
        return;
    // What needs another lock or the disk is gathered first, so that m_Guard
    // stays the innermost lock.
    const CGlobalVar* model = GetGlobalVar();
    // A read made before a new trading day, or for another object, is not
    // what this one would read now.
    if (cache != nullptr &&
        (model == nullptr || cache->goodsId != GetGoodsID() || cache->type != m_nType ||
            cache->period != m_nPeriod || cache->adjustMode != m_cAdjustMode ||
            cache->tradeDate != model->GetTradeDate()))
        cache = nullptr;
    CSortArrayEx<CFHSP> events(0);
    std::vector<CDay> cached;
    if (cache != nullptr) {
        // The rows were taken back to bars with these events: the series is
        // adjusted with the same ones, as if prepared when they were read.
        events = cache->events;
        // Bars left by an earlier object include what its replies brought, so they are preferred
        // to the file and to the prepared series, which was built from the file.
        if (!ReadKeptBars(cached)) {
            if (cache->prepared && TakePrepared(*cache))
                return;
            // Copied rather than moved, so the read still has its bars afterwards.
            cached = cache->bars;
        }
    } else {
        if (model != nullptr)
            model->GetFHSPAll().GetGoodsFHSP(GetGoodsID(), events);
        if (!ReadKeptBars(cached))
            cached = ReadCacheFile(events);
    }

    {
        TCriticalSectionHolder hold(m_Guard);
        ++m_nVersion;
        m_Events = events;
        for (const CDay& bar : cached)
            m_Bars.Add(bar);
    }
    // Must be called without m_Guard held: it takes the goods' lock first, and the reverse nesting
    // could deadlock against a thread that holds the goods' lock and wants m_Guard.
    MergeTodayBar();
    TCriticalSectionHolder hold(m_Guard);
    CalcAll();
    m_nExpected = m_Adjusted.GetCount();
    ++m_nVersion;
}

void CNewDayData::Save()
{
    if (m_pGoods == nullptr || (m_nType != 3 && m_nType != 4))
        return;
    // The object is about to be deleted: its bars move to the goods instead
    // of being copied (fifty held stocks release theirs at once when the
    // stock page opens). m_Guard stays the innermost lock, as in Prepare.
    std::vector<CDay> bars;
    {
        TCriticalSectionHolder hold(m_Guard);
        ++m_nVersion;
        bars = m_Bars.TakeAll();
    }
    // Only the bars are kept, not the adjusted series; the next object takes the events afresh and
    // adjusts again.
    m_pGoods->KeepBars(m_nType, m_nPeriod, std::move(bars));
}

bool CNewDayData::ReadKeptBars(std::vector<CDay>& bars) const
{
    const CGlobalVar* model = GetGlobalVar();
    if (!model || !m_pGoods || !m_pGoods->GetKeptBars(m_nType, m_nPeriod, bars))
        return false;
    const uint32_t tradeDate = model->GetTradeDate();
    // 2400 is beyond the last minute of a day, so for 20240315 the limit 2403152400 admits every
    // intraday key of that day and none of the next.
    const uint32_t limit = m_nType == 4 ? tradeDate : tradeDate % 1000000 * 10000 + 2400;
    bars.erase(std::remove_if(bars.begin(), bars.end(), [limit](const CDay& b) { return b.key > limit; }), bars.end());
    const int kept = KeptCount(GetGoodsID(), m_nType, m_nPeriod);
    // The bars are in ascending key order, so cutting from the front leaves the newest ones.
    if (kept != 0 && static_cast<std::size_t>(kept) < bars.size())
        bars.erase(bars.begin(), bars.end() - kept);
    return true;
}

int CNewDayData::KeptCount(uint32_t id, int16_t type, int16_t period)
{
    if (type != 3)
        return 0;
    const int m = GetMinutesPerDay(id);
    const int w = period;
    // With 240 minutes a day, periods 30 and 60 keep 240 / 30 * 299 = 2392 rows, 5 and 15 keep 240
    // / 5 * 24 = 1152, and 1, 3 or -1 keep 240 * 9 = 2160. Multiples of 30 come first since they
    // also divide by 5.
    if (w != 0 && w % 30 == 0)
        return m / 30 * 299;
    if (w == 0 || w % 5 != 0)
        return m * 9;
    return m / 5 * 24;
}

void CNewDayData::ParseCacheRows(const std::vector<std::string>& rows, uint32_t id, int16_t type, int16_t period,
    uint32_t tradeDate, std::vector<CDay>& bars, const CSortArrayEx<CFHSP>* events, uint8_t adjustMode)
{
    // For an intraday key the time is cut off and the century added: 2403150935 gives 240315 and
    // then 20240315, comparable with an event's date.
    const auto dateOfKey = [type](uint64_t key) {
        return static_cast<uint32_t>(type == 4 ? key : key / 10000 + 20000000);
    };
    const bool undo = events != nullptr && events->GetSize() > 0 && (adjustMode == 1 || adjustMode == 2);
    // The builder adjusted forward to its newest bar, the file's last row.
    uint32_t newest = 0;
    if (undo && !rows.empty()) {
        const std::vector<std::string> last = SplitString(rows.back(), ",");
        uint64_t key = 0;
        // 202403150935 loses its leading "20" to become an intraday key, while a day row loses its
        // last four digits. The min keeps the unsigned subtraction from wrapping. If the last row
        // has another form newest stays 0, and AdjustFactor in mode 2 then applies no event.
        if (last.size() == 7 && last[0].size() == 12 && ParseKey(last[0], key))
            newest = dateOfKey(type == 3 ? key - std::min<uint64_t>(key, 200000000000ull) : key / 10000);
    }
    const uint32_t limit = type == 4 ? tradeDate : tradeDate % 1000000 * 10000 + 2400;
    const int kept = KeptCount(id, type, period);
    const int total = static_cast<int>(rows.size());
    // The cut counts rows from the end of the file, before unusable ones are skipped, so fewer
    // bars than KeptCount may result.
    const int first = (kept != 0 && kept < total) ? total - kept : 0;
    const double divisor = GetPriceDivisor(id);
    const uint32_t wire = static_cast<uint32_t>(GetWirePriceFactor(id));
    const double lot = GetLotSize(id);

    for (int i = first; i < total; ++i) {
        const std::vector<std::string> pieces = SplitString(rows[static_cast<size_t>(i)], ",");
        uint64_t key = 0;
        // Filled locally and added only at the end of the loop body, so a row refused halfway
        // leaves no partial bar.
        CDay bar;
        if (pieces.size() == 6) {
            if (!ParseKey(pieces[0], key))
                continue;
        } else if (pieces.size() == 7) {
            // The day-chart builder's row: a 12-digit date (an intraday key
            // behind "20", or a day key followed by 0000), the six values
            // with the volume in shares, and the amount.
            const std::string& date = pieces[0];
            if (date.size() != 12 || !ParseKey(date, key))
                continue;
            if (type == 3) {
                // The prefix test also guarantees that the subtraction below cannot go under zero.
                if (date.compare(0, 2, "20") != 0)
                    continue;
                key -= 200000000000ull;
            } else {
                // A day row must carry the time 0000: 202403150000 becomes 20240315, while a row
                // with a minute in it is skipped.
                if (key % 10000 != 0)
                    continue;
                key /= 10000;
            }
            int64_t amount;
            if (!Count64(pieces[6], 1.0, true, amount))
                continue;
            bar.amount = MakePacked(amount);
        } else {
            continue;
        }
        // Apart from dropping later days, this makes the cast below lossless, since the limit is
        // itself a 32-bit value.
        if (key > limit)
            continue;
        bar.key = static_cast<uint32_t>(key);
        int64_t volume;
        if (pieces.size() == 7 && undo) {
            double price[4], shares;
            bool good = ParseNumber(pieces[5], shares);
            for (int k = 0; k < 4 && good; ++k)
                good = ParseNumber(pieces[static_cast<size_t>(k) + 1], price[k]);
            if (!good)
                continue;
            double scale, offset;
            AdjustFactor(*events, adjustMode, dateOfKey(key), newest, scale, offset);
            // A zero, negative or NaN scale is refused here because the prices are divided by it
            // next.
            if (!(scale > 0) || !std::isfinite(scale) || !std::isfinite(offset))
                continue;
            // Inverts AdjustBar: with scale 0.5 and offset -0.1, a shown price of 9.90 goes back
            // to (9.90 + 0.1) / 0.5 = 20.00.
            for (double& p : price)
                p = (p - offset) / scale;
            if (!StoredPriceOf(price[0], divisor, wire, bar.open) || !StoredPriceOf(price[1], divisor, wire, bar.high) ||
                !StoredPriceOf(price[2], divisor, wire, bar.low) || !StoredPriceOf(price[3], divisor, wire, bar.close))
                continue;
            // AdjustBar divides volume by the scale, so it is multiplied back here. With a lot of
            // 100 and scale 0.5, 200000 shares give 2000 adjusted and 1000 raw lots.
            const double raw = std::round(shares / lot * scale);
            if (!(raw >= 0.0 && raw < 9.2e18))
                continue;
            volume = static_cast<int64_t>(raw);
        } else {
            if (!StoredPrice(pieces[1], divisor, wire, bar.open) || !StoredPrice(pieces[2], divisor, wire, bar.high) ||
                !StoredPrice(pieces[3], divisor, wire, bar.low) || !StoredPrice(pieces[4], divisor, wire, bar.close))
                continue;
            // Six-piece rows hold the volume in stored units, with any fraction cut off;
            // seven-piece rows hold shares, which are divided by the lot size and rounded.
            if (pieces.size() == 6 ? !Count64(pieces[5], 1.0, false, volume) : !Count64(pieces[5], lot, true, volume))
                continue;
        }
        bar.volume = MakePacked(volume);
        bars.push_back(bar);
    }
}

std::string CNewDayData::UnpricedKeys() const
{
    TCriticalSectionHolder hold(m_Guard);
    std::string keys;
    for (const CDay& b : m_Bars)
        if (b.close == 0) {
            if (!keys.empty())
                keys += ',';
            keys += std::to_string(b.key);
        }
    return keys;
}

void CNewDayData::ParseUnpricedKeys(
    const std::string& text, int16_t type, uint32_t tradeDate, std::vector<CDay>& bars)
{
    if (text.empty())
        return;
    const uint32_t limit = type == 4 ? tradeDate : tradeDate % 1000000 * 10000 + 2400;
    for (const std::string& piece : SplitString(text, ",")) {
        uint64_t key = 0;
        // The empty test is needed because ParseKey accepts an empty piece as key 0.
        if (piece.empty() || !ParseKey(piece, key) || key > limit)
            continue;
        const auto k = static_cast<uint32_t>(key);
        // The search covers bars added by this loop too, so a key repeated within the text is
        // taken once.
        if (std::any_of(bars.begin(), bars.end(), [k](const CDay& b) { return b.key == k; }))
            continue;
        CDay bar;
        bar.key = k;
        bars.push_back(bar);
    }
}

std::vector<CDay> CNewDayData::ReadCacheFile(const CSortArrayEx<CFHSP>& events) const
{
    const CGlobalVar* model = GetGlobalVar();
    if (!model || !m_pGoods)
        return {};
    return ReadCacheBars(*model, GetGoodsID(), m_nType, m_nPeriod, m_cAdjustMode, model->GetTradeDate(), events);
}

std::vector<CDay> CNewDayData::ReadCacheBars(const CGlobalVar& model, uint32_t id, int16_t type, int16_t period,
    uint8_t adjustMode, uint32_t tradeDate, const CSortArrayEx<CFHSP>& events)
{
    std::vector<CDay> bars;
    AnsiString code = AnsiString::FromInt(id);
    // Short ids are padded with zeros to six digits for the file name: 1 becomes 000001.
    if (code.Length() < 6)
        code = AnsiString::Format("%06u", id);
    const AnsiString folder = model.GetDataPath(type, period, true);
    if (folder.IsEmpty())
        return bars;
    const AnsiString path = CGlobalVar::GetPeriodFileName(folder, code, period, type);
    std::vector<std::string> rows;
    std::string unpriced;
    try {
        CStockXml doc;
        if (!doc.LoadXML(path.c_str()))
            return bars;
        rows = doc.GetDataSet("", true, "set");
        // Read inside the same try as the rows, so a failure here discards those as well and the
        // cache counts as unreadable.
        unpriced = doc.GetDataSetAttribute(kUnpricedKeys);
    } catch (const std::exception&) {
        // A damaged cache is no cache.
        return bars;
    }
    ParseCacheRows(rows, id, type, period, tradeDate, bars, &events, adjustMode);
    // Runs after the rows, so that a row with prices wins over an unpriced entry for the same key.
    ParseUnpricedKeys(unpriced, type, tradeDate, bars);
    // The unpriced bars were appended behind the rows, so sorting is what puts them in their place
    // by key.
    std::sort(bars.begin(), bars.end(), [](const CDay& a, const CDay& b) { return a.key < b.key; });
    return bars;
}

void CNewDayData::LoadXML()
{
    CSortArrayEx<CFHSP> events(0);
    {
        TCriticalSectionHolder hold(m_Guard);
        // The events are copied so that the file can be read without m_Guard held.
        events = m_Events;
    }
    const std::vector<CDay> cached = ReadCacheFile(events);
    TCriticalSectionHolder hold(m_Guard);
    ++m_nVersion;
    for (const CDay& bar : cached)
        m_Bars.Add(bar);
}

void CNewDayData::MergeTodayBar()
{
    if (m_nType != 4 || !m_pGoods)
        return;
    CDay today;
    bool ok;
    {
        // The goods' lock is released at the end of this block, before m_Guard is taken, so the
        // two are not held together here.
        TCriticalSectionHolder goods(m_pGoods->m_Lock);
        ok = m_pGoods->ToDay(today);
    }
    if (!ok)
        return;
    TCriticalSectionHolder hold(m_Guard);
    ++m_nVersion;
    m_Bars.AddOrReplace(today);
}

// ---- adjustment and aggregation ----

uint32_t CNewDayData::DateOfKey(uint32_t key) const { return m_nType == 4 ? key : key / 10000 + 20000000; }

void CNewDayData::AdjustBar(CFDay& bar, double scale, double offset) const
{
    bar.open = bar.open * scale + offset;
    bar.high = bar.high * scale + offset;
    bar.low = bar.low * scale + offset;
    bar.close = bar.close * scale + offset;
    // Volumes move opposite to prices: at scale 0.5 a volume of 100 becomes 200. The amount, the
    // trades, the flow totals, group3 and group4 are not adjusted.
    bar.volume /= scale;
    for (int k = 0; k < 3; ++k) {
        bar.group1[k] /= scale;
        bar.group2[k] /= scale;
    }
    bar.outerVolume /= scale;
}

void CNewDayData::Adjust(std::vector<CFDay>& bars)
{
    // Expects bars in ascending key order, and m_dScale and m_dOffset at 1 and 0, as CalcAll sets
    // them; the factors carry over from bar to bar.
    const uint8_t mode = m_cAdjustMode;
    const int events = m_Events.GetSize();
    if ((mode != 1 && mode != 2) || events == 0 || bars.empty())
        return;
    auto apply = [&](const CFHSP& e) {
        double a, b;
        if (CalcFHSPFactor(e, mode, a, b) != 0)
            return;
        // The same composition as in AdjustFactor. The two have to stay in step, or ParseCacheRows
        // would undo a different adjustment from the one applied here.
        m_dOffset = m_dScale * b + m_dOffset;
        m_dScale *= a;
    };
    if (mode == 1) {
        // Backward: a bar takes every event up to and including its own day
        // (the day the event took effect), oldest first.
        int next = 0;
        for (CFDay& bar : bars) {
            const uint32_t d = DateOfKey(bar.key);
            while (next < events && m_Events[next].date <= d)
                apply(m_Events[next++]);
            AdjustBar(bar, m_dScale, m_dOffset);
        }
        return;
    }
    // Forward: a bar dated D takes exactly the events after D up to the
    // newest bar's day, newest first, which composes them in the order they
    // happened. Events in a trading gap reach the bars before the gap; events
    // after the newest bar are not known to the series yet.
    const uint32_t newest = DateOfKey(bars.back().key);
    int next = events - 1;
    while (next >= 0 && m_Events[next].date > newest)
        --next;
    // With events on days 10 and 20 and bars on days 5, 15 and 25, bar 25 stays raw, bar 15 takes
    // the event of day 20, and bar 5 takes both. Walking backwards lets each event be applied just
    // once.
    for (auto it = bars.rbegin(); it != bars.rend(); ++it) {
        const uint32_t d = DateOfKey(it->key);
        while (next >= 0 && m_Events[next].date > d)
            apply(m_Events[next--]);
        AdjustBar(*it, m_dScale, m_dOffset);
    }
}

void CNewDayData::CalcAll()
{
    TCriticalSectionHolder hold(m_Guard);
    ++m_nVersion;
    // The whole series is rebuilt, because a new event or a replaced old bar can change adjusted
    // prices and grouping far from the bar itself.
    m_Adjusted.Clear();
    m_LastRaw = CFDay();
    m_dScale = 1.0;
    m_dOffset = 0.0;
    if (!m_pGoods)
        return;
    const double d = m_pGoods->GetPriceDivisor();
    const bool futures = m_pGoods->IsFutures();

    std::vector<CFDay> singles;
    singles.reserve(static_cast<size_t>(m_Bars.GetCount()));
    for (const CDay& b : m_Bars) {
        CFDay f;
        f.key = b.key;
        f.open = b.open / d;
        f.high = b.high / d;
        f.low = b.low / d;
        f.close = b.close / d;
        // For futures the trades field carries a packed open interest instead of a number of
        // trades, so it is unpacked rather than copied.
        if (futures)
            f.openInterest = PackedValue(CPackedInt::FromRawData(b.trades));
        else
            f.trades = b.trades;
        f.amount = PackedValue(b.amount);
        f.volume = PackedValue(b.volume);
        f.outerVolume = PackedValue(b.outerVolume);
        f.flowTotal1 = b.flowTotal1;
        f.flowTotal2 = b.flowTotal2;
        for (int k = 0; k < 3; ++k) {
            f.group1[k] = PackedValue(b.group1[k]);
            f.group2[k] = PackedValue(b.group2[k]);
            f.group3[k] = PackedValue(b.group3[k]);
            f.group4[k] = PackedValue(b.group4[k]);
        }
        singles.push_back(f);
    }
    // The single bars are adjusted before they are grouped, since an event may fall inside a
    // period and then concerns only the bars on one side of it.
    Adjust(singles);
    for (const CFDay& c : singles)
        AddAdjustedBar(c);
    // Never lowers the count, so a larger number announced by a reset reply survives the rebuild.
    m_nExpected = std::max(m_nExpected, static_cast<int32_t>(m_Adjusted.GetCount()));
}

void CNewDayData::AddAdjustedBar(const CFDay& c)
{
    // A bar whose adjusted close is zero, negative or NaN does not enter the series; it remains in
    // m_Bars.
    if (!(c.close > 0) || !m_pGoods)
        return;
    TCriticalSectionHolder hold(m_Guard);
    ++m_nVersion;
    if (m_Adjusted.IsEmpty()) {
        m_Adjusted.Add(c);
        m_LastRaw = c;
        return;
    }
    const bool futures = m_pGoods->IsFutures();
    CFDay& last = m_Adjusted[m_Adjusted.GetCount() - 1];
    if (c.key == m_LastRaw.key) {
        // The same single bar again (a cache row and a reply for one key):
        // only what it added since is new.
        if (m_nPeriod != 0 && m_nPeriod != 1) {
            const CFDay& was = m_LastRaw;
            last.close = c.close;
            if (last.high < c.high)
                last.high = c.high;
            if (last.low > c.low)
                last.low = c.low;
            // Only the difference from the previous version of this single bar is added: if it
            // grew from 100 to 130 inside a period bar of 500, the result is 530. Adding the full
            // value would count the first 100 twice.
            last.amount += c.amount - was.amount;
            last.volume += c.volume - was.volume;
            last.flowTotal1 += c.flowTotal1 - was.flowTotal1;
            last.flowTotal2 += c.flowTotal2 - was.flowTotal2;
            for (int k = 0; k < 3; ++k) {
                last.group1[k] += c.group1[k] - was.group1[k];
                last.group2[k] += c.group2[k] - was.group2[k];
                last.group3[k] += c.group3[k] - was.group3[k];
                last.group4[k] += c.group4[k] - was.group4[k];
            }
            last.outerVolume += c.outerVolume - was.outerVolume;
            if (futures)
                last.openInterest = c.openInterest;
            else
                last.trades += c.trades - was.trades;
        } else {
            m_Adjusted.Add(c);
        }
        m_LastRaw = c;
        return;
    }

    const uint8_t market = m_pGoods->m_cMarket;
    bool same;
    // Groups are counted by position in m_Bars: positions 0 to 9 form one bar, 10 to 19 the next.
    // Unpriced bars occupy positions too, and removing bars at the front shifts the groups. The
    // lookup works because last.key is the key of the newest single bar merged.
    if (m_nPeriod == -1 && m_nType == 4)
        same = m_Bars.IndexOf(last.key) / kMultiDayCount == m_Bars.IndexOf(c.key) / kMultiDayCount;
    else if (m_nPeriod == -1 && m_nType == 3)
        same = IsSameKLinePeriod(last.key, c.key, 3, kDefaultIntradayPeriod, market) != 0;
    else
        same = IsSameKLinePeriod(last.key, c.key, m_nType, m_nPeriod, market) != 0;

    if (same) {
        // A period bar carries the key of its newest single bar, while its open stays that of the
        // first.
        last.key = c.key;
        last.close = c.close;
        last.high = std::max(last.high, c.high);
        last.low = std::min(last.low, c.low);
        last.amount += c.amount;
        last.volume += c.volume;
        last.flowTotal1 += c.flowTotal1;
        last.flowTotal2 += c.flowTotal2;
        for (int k = 0; k < 3; ++k) {
            last.group1[k] += c.group1[k];
            last.group2[k] += c.group2[k];
            last.group3[k] += c.group3[k];
            last.group4[k] += c.group4[k];
        }
        last.outerVolume += c.outerVolume;
        // Open interest is a level, not a flow, so the newest value replaces the old one while
        // trades are summed.
        if (futures)
            last.openInterest = c.openInterest;
        else
            last.trades += c.trades;
    } else {
        m_Adjusted.Add(c);
    }
    // Kept apart from the period bar, because a repeat of this key needs the single bar's own
    // values to work out what was added.
    m_LastRaw = c;
}

// ---- readers ----

int32_t CNewDayData::GetCount() const
{
    TCriticalSectionHolder hold(m_Guard);
    // The expected count may exceed what has been built, so the smaller one keeps a reader's index
    // inside m_Adjusted.
    return std::min(m_nExpected, static_cast<int32_t>(m_Adjusted.GetCount()));
}

std::vector<CFDay> CNewDayData::CopyAdjusted() const
{
    TCriticalSectionHolder hold(m_Guard);
    return {m_Adjusted.begin(), m_Adjusted.end()};
}

std::vector<CChartBar> CNewDayData::CopyChartBars(std::size_t limit) const
{
    TCriticalSectionHolder hold(m_Guard);
    // The bars are taken from the oldest on; a limit beyond the end of the series simply yields
    // all of it.
    const std::size_t n = std::min(limit, static_cast<std::size_t>(m_Adjusted.GetCount()));
    std::vector<CChartBar> bars;
    bars.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CFDay& f = m_Adjusted[static_cast<int>(i)];
        bars.push_back({f.key, f.open, f.high, f.low, f.close, f.volume, f.amount});
    }
    return bars;
}

std::vector<CDay> CNewDayData::CopyBars() const
{
    TCriticalSectionHolder hold(m_Guard);
    return {m_Bars.begin(), m_Bars.end()};
}
