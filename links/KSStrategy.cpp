#include "links/KSStrategy.h"

#include "links/Ksvar.h"

namespace {

// A portfolio reply's fields after the opening: two totals, then n
// positions, each led by its listed number when withNumber is set. False
// when the frame ends first.
bool ReadPortfolio(KSReplyReader& r, bool withNumber, CLSTzzhData* out, uint32_t* n)
{
    out->initialCapital = r.F64();
    out->cash = r.F64();
    *n = r.U32();
    for (uint32_t i = 0; i < *n && r.ok(); ++i) {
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
            out->positions.push_back(std::move(zh));
    }
    return r.ok();
}

// n recommendations {u16 kind, (u32 date | s code), f64 quantity, f32 price}.
bool ReadRecommendations(
    KSReplyReader& r, bool stockForm, const AnsiString& code, std::vector<CLSRecommendedData>* out, uint32_t* n)
{
    *n = r.U32();
    for (uint32_t i = 0; i < *n && r.ok(); ++i) {
        CLSRecommendedData rec;
        rec.kind = static_cast<int16_t>(r.U16());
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

int CKS_CPCLDayRecommendedData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    std::vector<CLSRecommendedData> records;
    uint32_t n = 0;
    if (result == 1 && !ReadRecommendations(r, false, {}, &records, &n))
        return DropShort(size);
    // A failed reply empties the list as well: yesterday's advice must not
    // pass for today's.
    socket->Store().ReplaceDayRecommended(std::move(records));
    if (result == 1)
        socket->PostReply(kMsgDayRecommended, AnsiString::FromInt(n));
    else
        socket->PostReply(kMsgDayRecommended,
            AnsiString::Format("0操盘策略-%ld返回:%d%s", static_cast<long>(date), int{result}, message.c_str()));
    return Finish(size, r);
}

// ---- 3106 ----

std::vector<uint8_t> CKS_ChartLSSYData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U8(1);
    return w.Take();
}

int CKS_ChartLSSYData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->PostReply(
            kMsgChartLSSY, AnsiString::Format("ks中心端-资产曲线之收益-返回:%d,%s", int{result}, message.c_str()));
        return Finish(size, r);
    }
    CLSSYChartData curve;
    const uint32_t n = r.U32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        CLSSYChartData::ChartData point;
        point.date = r.U32();
        point.value = r.F64();
        if (r.ok())
            curve.points.push_back(point);
    }
    if (!r.ok())
        return DropShort(size);
    std::vector<CLSSYChartData> records;
    records.push_back(std::move(curve));
    socket->Store().ReplaceReturnCurve(std::move(records));
    socket->PostReply(kMsgChartLSSY, AnsiString::FromInt(n));
    return Finish(size, r);
}

// ---- 3107 ----

std::vector<uint8_t> CKS_TzzhInfoData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.U8(1);
    return w.Take();
}

int CKS_TzzhInfoData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->PostReply(kMsgTzzhInfo, AnsiString::Format("0-投资组合持仓-返回:%d:%s", int{result}, message.c_str()));
        return Finish(size, r);
    }
    CLSTzzhData portfolio;
    uint32_t n = 0;
    if (!ReadPortfolio(r, false, &portfolio, &n))
        return DropShort(size);
    std::vector<CLSTzzhData> records;
    records.push_back(std::move(portfolio));
    socket->Store().ReplacePortfolios(std::move(records));
    socket->PostReply(kMsgTzzhInfo,
        AnsiString::Format(
            n == 0 ? "0-投资组合持仓-返回:%d,%s" : "1-投资组合持仓-返回:%d,%s", static_cast<int>(n), message.c_str()));
    return Finish(size, r);
}

// ---- 3108 ----

std::vector<uint8_t> CKS_StockRecommendedData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    w.Text(code);
    return w.Take();
}

int CKS_StockRecommendedData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    std::vector<CLSRecommendedData> records;
    uint32_t n = 0;
    if (result == 1 && !ReadRecommendations(r, true, code, &records, &n))
        return DropShort(size);
    socket->Store().ReplaceStockRecommended(std::move(records));
    socket->PostReply(kMsgStockRecommended, AnsiString::FromInt(n));
    return Finish(size, r);
}

// ---- 3110 ----

std::vector<uint8_t> CKS_TzzhHisDateInfoData::Body() const
{
    KSBodyWriter w;
    w.U32(Edition());
    return w.Take();
}

int CKS_TzzhHisDateInfoData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->PostReply(
            kMsgTzzhHisDateInfo, AnsiString::Format("0-历史投资组合RQ-返回:%d%s", int{result}, message.c_str()));
        return Finish(size, r);
    }
    const uint32_t n = r.U32();
    std::vector<uint32_t> dates;
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        const uint32_t d = r.U32();
        if (r.ok())
            dates.push_back(d);
    }
    if (!r.ok())
        return DropShort(size);
    if (n > 0)
        socket->Store().SetHisDates(std::move(dates));
    socket->PostReply(kMsgTzzhHisDateInfo, AnsiString::Format("1-历史投资组合RQ-返回数量:%d", static_cast<int>(n)));
    return Finish(size, r);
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

int CKS_TzzhHisInfoData::ParseReply(const uint8_t* frame, std::size_t size)
{
    KSReplyReader r(frame, size, kKSHeaderSize);
    uint8_t result = 0;
    AnsiString message;
    if (!ReadOpening(frame, size, r, &result, &message))
        return DropShort(size);
    if (result != 1) {
        socket->PostReply(
            kMsgTzzhHisInfo, AnsiString::Format("0-历史投资组合持仓-返回:(%d:%s)", int{result}, message.c_str()));
        return Finish(size, r);
    }
    CLSTzzhData portfolio;
    uint32_t n = 0;
    if (!ReadPortfolio(r, true, &portfolio, &n))
        return DropShort(size);
    std::vector<CLSTzzhData> records;
    records.push_back(std::move(portfolio));
    socket->Store().ReplaceHisPortfolios(std::move(records));
    socket->PostReply(kMsgTzzhHisInfo, AnsiString::Format("1-历史投资组合持仓-返回数量:%d", static_cast<int>(n)));
    return Finish(size, r);
}
