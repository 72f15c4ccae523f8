/*
 * Builds the request bodies of six strategy and portfolio messages and turns their replies into
 * store records. Body writes the edition and any parameters, ReadFields fills the object's own
 * members, Apply moves those into the store and posts, and Refused posts the failure. The store is
 * filled before the post, so a page reacting to the text finds the new records.
 */
#include "links/KSStrategy.h"

#include "links/Ksvar.h"

namespace {

// n positions, each led by its listed number when withNumber is set. False
// when the frame ends first.
bool ReadPositions(KSReplyReader& r, uint32_t n, bool withNumber, std::vector<CLSTzzhData::ZH>* out)
{
    // The loop stops at the first failed read, so a count larger than the frame really holds costs
    // at most one wasted entry.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        CLSTzzhData::ZH zh;
        if (withNumber)
            zh.listedNumber = static_cast<int32_t>(r.U32());
        zh.code = r.Text(2);
        zh.secondText = r.Text(2);
        zh.quantity = r.F64();
        zh.costPrice = r.F64();
        zh.value3 = r.F64();
        zh.value4 = r.F64();
        if (r.ok())
            out->push_back(std::move(zh));
    }
    return r.ok();
}

// n recommendations {u16 kind, (u32 date | s code), f64 quantity, f32 price}.
bool ReadRecommendations(
    KSReplyReader& r, uint32_t n, bool stockForm, const AnsiString& code, std::vector<CLSRecommendedData>* out)
{
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        CLSRecommendedData rec;
        // The u16 becomes signed: 65535 turns into -1, the value a fresh record has as its kind.
        rec.kind = static_cast<int16_t>(r.U16());
        // The stock form carries a date but no code, so each record takes the code that was asked
        // for; the day form carries a code and leaves date at 0.
        if (stockForm) {
            rec.date = r.U32();
            rec.code = code;
        } else {
            rec.code = r.Text(2);
            // The data centre names the whole market 999999; the pages want
            // no code for it.
            if (CKSVar::CodeEqualsIgnoreCase(rec.code, "999999"))
                rec.code = "";
        }
        rec.quantity = r.F64();
        rec.price = r.F32();
        if (r.ok())
            out->push_back(std::move(rec));
    }
    return r.ok();
}

}  // namespace

// ---- 3105 ----

std::vector<uint8_t> CKS_CPCLDayRecommendedData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U32(date);
    return w.Take();
}

bool CKS_CPCLDayRecommendedData::ReadFields(KSReplyReader& r)
{
    // Apply moves m_Records away and a dropped reply can leave part of a list behind, so each
    // parse starts from an empty one.
    m_Records.clear();
    const uint32_t n = ReadCount(r);
    return ReadRecommendations(r, n, false, {}, &m_Records);
}

void CKS_CPCLDayRecommendedData::Apply(const AnsiString&)
{
    const auto n = static_cast<long long>(m_Records.size());
    socket->Store().ReplaceDayRecommended(std::move(m_Records));
    socket->PostReply(kMsgDayRecommended, AnsiString::FromInt(n));
}

void CKS_CPCLDayRecommendedData::Refused(uint8_t result, const AnsiString& message)
{
    // A failed reply empties the list as well: yesterday's advice must not
    // pass for today's.
    socket->Store().ReplaceDayRecommended({});
    // NoReply comes through here with result 0 and no message: for date 20240105 the text is then
    // "0操盘策略-20240105返回:0".
    socket->PostReply(kMsgDayRecommended,
        AnsiString::Format("0操盘策略-%ld返回:%d%s", static_cast<long>(date), int{result}, message.c_str()));
}

// ---- 3106 ----

std::vector<uint8_t> CKS_ChartLSSYData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U8(1);
    return w.Take();
}

bool CKS_ChartLSSYData::ReadFields(KSReplyReader& r)
{
    m_Curve.points.clear();
    const uint32_t n = ReadCount(r);
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        CLSSYChartData::ChartData point;
        point.date = r.U32();
        point.value = r.F64();
        if (r.ok())
            m_Curve.points.push_back(point);
    }
    return r.ok();
}

void CKS_ChartLSSYData::Apply(const AnsiString&)
{
    const auto n = static_cast<long long>(m_Curve.points.size());
    // The store takes a list, so the whole curve goes in as one record; a count of 0 still
    // replaces the held curve, with one that has no points.
    std::vector<CLSSYChartData> records;
    records.push_back(std::move(m_Curve));
    socket->Store().ReplaceReturnCurve(std::move(records));
    socket->PostReply(kMsgChartLSSY, AnsiString::FromInt(n));
}

void CKS_ChartLSSYData::Refused(uint8_t result, const AnsiString& message)
{
    socket->PostReply(kMsgChartLSSY, AnsiString::Format("ks中心端-资产曲线之收益-返回:%d,%s", int{result}, message.c_str()));
}

// ---- 3107 ----

std::vector<uint8_t> CKS_TzzhInfoData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U8(1);
    return w.Take();
}

bool CKS_TzzhInfoData::ReadFields(KSReplyReader& r)
{
    // A fresh record keeps positions of an earlier reply from remaining; the ratio and return
    // fields are not read from the frame and stay 0 here.
    m_Portfolio = CLSTzzhData();
    m_Portfolio.initialCapital = r.F64();
    m_Portfolio.cash = r.F64();
    const uint32_t n = ReadCount(r);
    return ReadPositions(r, n, false, &m_Portfolio.positions);
}

void CKS_TzzhInfoData::Apply(const AnsiString& message)
{
    const int n = static_cast<int>(m_Portfolio.positions.size());
    std::vector<CLSTzzhData> records;
    records.push_back(std::move(m_Portfolio));
    socket->Store().ReplacePortfolios(std::move(records));
    // An empty portfolio is a success, yet its text opens with 0 as a failed one does. Only the
    // comma after the number tells it from the colon that Refused writes.
    socket->PostReply(kMsgTzzhInfo,
        AnsiString::Format(n == 0 ? "0-投资组合持仓-返回:%d,%s" : "1-投资组合持仓-返回:%d,%s", n, message.c_str()));
}

void CKS_TzzhInfoData::Refused(uint8_t result, const AnsiString& message)
{
    socket->PostReply(kMsgTzzhInfo, AnsiString::Format("0-投资组合持仓-返回:%d:%s", int{result}, message.c_str()));
}

// ---- 3108 ----

std::vector<uint8_t> CKS_StockRecommendedData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.Text(code);
    return w.Take();
}

bool CKS_StockRecommendedData::ReadFields(KSReplyReader& r)
{
    m_Records.clear();
    const uint32_t n = ReadCount(r);
    return ReadRecommendations(r, n, true, code, &m_Records);
}

void CKS_StockRecommendedData::Apply(const AnsiString&)
{
    const auto n = static_cast<long long>(m_Records.size());
    socket->Store().ReplaceStockRecommended(std::move(m_Records));
    socket->PostReply(kMsgStockRecommended, AnsiString::FromInt(n));
}

// Result and message are not passed on, so a page sees the same "0" as for a successful reply
// without records.
void CKS_StockRecommendedData::Refused(uint8_t, const AnsiString&)
{
    socket->Store().ReplaceStockRecommended({});
    socket->PostReply(kMsgStockRecommended, AnsiString::FromInt(0));
}

// ---- 3110 ----

std::vector<uint8_t> CKS_TzzhHisDateInfoData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    return w.Take();
}

bool CKS_TzzhHisDateInfoData::ReadFields(KSReplyReader& r)
{
    m_Dates.clear();
    const uint32_t n = ReadCount(r);
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        const uint32_t d = r.U32();
        if (r.ok())
            m_Dates.push_back(d);
    }
    return r.ok();
}

void CKS_TzzhHisDateInfoData::Apply(const AnsiString&)
{
    const int n = static_cast<int>(m_Dates.size());
    // Without this test a reply with no dates would wipe the held ones; the text still opens with
    // 1 and gives 0 as the number.
    if (n > 0)
        socket->Store().SetHisDates(std::move(m_Dates));
    socket->PostReply(kMsgTzzhHisDateInfo, AnsiString::Format("1-历史投资组合RQ-返回数量:%d", n));
}

void CKS_TzzhHisDateInfoData::Refused(uint8_t result, const AnsiString& message)
{
    socket->PostReply(
        kMsgTzzhHisDateInfo, AnsiString::Format("0-历史投资组合RQ-返回:%d%s", int{result}, message.c_str()));
}

// ---- 3111 ----

std::vector<uint8_t> CKS_TzzhHisInfoData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U8(1);
    w.U32(date);
    return w.Take();
}

bool CKS_TzzhHisInfoData::ReadFields(KSReplyReader& r)
{
    m_Portfolio = CLSTzzhData();
    m_Portfolio.initialCapital = r.F64();
    m_Portfolio.cash = r.F64();
    const uint32_t n = ReadCount(r);
    // Each position here opens with a u32 that 3107 does not send. Passing false would read that
    // number as part of the code and shift every field after it.
    return ReadPositions(r, n, true, &m_Portfolio.positions);
}

void CKS_TzzhHisInfoData::Apply(const AnsiString&)
{
    const int n = static_cast<int>(m_Portfolio.positions.size());
    std::vector<CLSTzzhData> records;
    records.push_back(std::move(m_Portfolio));
    socket->Store().ReplaceHisPortfolios(std::move(records));
    socket->PostReply(kMsgTzzhHisInfo, AnsiString::Format("1-历史投资组合持仓-返回数量:%d", n));
}

void CKS_TzzhHisInfoData::Refused(uint8_t result, const AnsiString& message)
{
    socket->PostReply(
        kMsgTzzhHisInfo, AnsiString::Format("0-历史投资组合持仓-返回:(%d:%s)", int{result}, message.c_str()));
}
