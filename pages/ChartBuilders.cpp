/*
 * Turns the model's chart requests into chart documents in two halves. A Take function copies the
 * request, the goods' head and the bars into a plain struct on the main thread, and a Write
 * function makes the file and the chart text from that struct alone. The Build functions run both
 * halves back to back. Both Write functions gather their rows in TChartRows and end in SaveChart,
 * whose empty result means that no file was saved. CStockDayList, which TakeDayChart fills for
 * held stocks, keeps the closes in one list with an index of dates and places for each goods.
 */
#include "pages/ChartBuilders.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <exception>

#include "foundation/CSmartLog.h"
#include "libs/stockxmlkit/stockXml.h"
#include "links/Ksvar.h"
#include "marketdata/CGoods.h"
#include "marketdata/CMinuteData.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/Globalvar.h"
#include "marketdata/GoodsId.h"
#include "pages/Zxginfo.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"

namespace {

// What the chart head and the captions need of a goods, read under its lock.
struct TGoodsHead {
    AnsiString caption;
    double open = 0, high = 0, low = 0;
    double reference = 0;
};

TGoodsHead ReadGoodsHead(CGoods& goods)
{
    TGoodsHead h;
    TCriticalSectionHolder hold(goods.m_Lock);
    h.caption = goods.GetCodeText() + " " + goods.GetNameText();
    h.open = goods.GetFieldValue(1);
    h.high = goods.GetFieldValue(2);
    h.low = goods.GetFieldValue(3);
    const double divisor = goods.GetPriceDivisor();
    // The stored close is scaled by the divisor: 1050 with a divisor of 100 gives 10.5. A divisor
    // of zero or less gives 0, which sends the reference on to the fallbacks below.
    h.reference = divisor > 0 ? goods.GetPreClose() / divisor : 0;
    // An index future before its first settlement, a new listing: whatever
    // price the goods has is better than a line at zero.
    if (!(h.reference > 0.001))
        h.reference = goods.GetFieldValue(4);
    // Negating the comparison makes it true for NaN as well, so a value that is not a number also
    // moves on to the next candidate.
    if (!(h.reference > 0.001))
        h.reference = goods.GetFieldValue(0);
    // The open is the last resort and is taken unchecked, so the reference can still be zero.
    if (!(h.reference > 0.001))
        h.reference = h.open;
    return h;
}

// The rows as the document takes them and as the chart text shows them.
struct TChartRows {
    // dates and values run side by side, entry by entry, because the document takes them as two
    // lists; rows go in through Add, which keeps the two and the text in step.
    std::vector<SNodeStr> dates;
    std::vector<SNodeStr> values;
    std::string text;

    void Add(const std::string& date, const std::string& value)
    {
        // Both strings go into the markup unescaped. The callers pass only digits, commas and what
        // ChartNumber writes, none of which needs escaping.
        dates.push_back({"date", date});
        values.push_back({"value", value});
        text += "<set date='" + date + "' value='" + value + "' />";
    }
};

// The order of the arguments is the order of the columns, so it must match the "LName" head of the
// document: 10.5, 11, 10, 10.8, 1200, 0 becomes "10.5,11,10,10.8,1200,0".
std::string JoinSix(double a, double b, double c, double d, double e, double f)
{
    return ChartNumber(a) + "," + ChartNumber(b) + "," + ChartNumber(c) + "," + ChartNumber(d) + "," +
        ChartNumber(e) + "," + ChartNumber(f);
}

// Puts the rows, saves the document to path and completes the chart text.
// "" when the file could not be written, so that no page is pointed at the
// file of an earlier build.
AnsiString SaveChart(CStockXml& doc, TChartRows& rows, const std::string& head, const AnsiString& path)
{
    if (path.IsEmpty()) {
        PostLogText("图表文件路径为空,交易日未定", 12, 0);
        return AnsiString();
    }
    // A chart without rows is still saved, and its text still holds the start and end tags, so an
    // empty return keeps meaning a failure.
    if (!rows.dates.empty())
        doc.PutDataSet(rows.dates, rows.values, "set", nullptr);
    // The model makes a cache folder once a run: one removed since is made
    // again here, before the write is called failed. A chart is written from
    // the model's bars each time a page asks for it: the page waits for it,
    // the disk need not be waited for.
    const std::string& file = path.str();
    // The order of the conditions does the work: the folder is made only after a first failed
    // save, and the second save is tried only if the folder could be made. The folder is the path
    // up to and including its last slash, "data/day/" for "data/day/day600000.xml".
    if (!doc.SaveXML(path.c_str(), true, TReplaceKind::Remade) &&
        (!CreateFolders(file.substr(0, file.rfind('/') + 1)) ||
            !doc.SaveXML(path.c_str(), true, TReplaceKind::Remade))) {
        PostLogText(AnsiString("图表文件保存失败:") + path, 12, 0);
        return AnsiString();
    }
    return AnsiString(head + rows.text + "</dataset></chart>");
}

}  // namespace

std::string ChartNumber(double value)
{
    // The comparison with zero also catches minus zero, which to_chars would write as "-0".
    if (!std::isfinite(value) || value == 0)
        return "0";
    char buf[64];
    // to_chars ignores the locale, so the decimal sign stays a point. Fifteen digits drop the
    // noise of binary fractions: 0.1 + 0.2 is written "0.3" and not "0.30000000000000004". No
    // terminator is written, hence the string made from the range.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc())
        return "0";
    return std::string(buf, end);
}

AnsiString ChartStockCode(uint32_t goodsId)
{
    AnsiString code = AnsiString::FromInt(goodsId);
    if (code.Length() < 6)
        code = AnsiString::Format("%06u", goodsId);
    return code;
}

void CStockDayList::PutStockDayClose(uint32_t goodsId, uint32_t date, double close)
{
    MAIN_THREAD_ONLY();
    TDays& days = m_Days[goodsId];
    auto at = days.end();
    // A date later than the last one skips the search and is appended. Otherwise the search finds
    // the date itself, whose point is overwritten in place, or the spot that keeps the dates
    // ascending: with the 2nd and the 4th present, the 3rd goes between them here, while its point
    // still goes to the end of m_Points.
    if (!days.empty() && days.back().first >= date) {
        at = std::lower_bound(days.begin(), days.end(), date,
            [](const std::pair<uint32_t, std::size_t>& day, uint32_t d) { return day.first < d; });
        if (at != days.end() && at->first == date) {
            m_Points[at->second].value = close;
            return;
        }
    }
    // The size before the push is the place the new point is about to take, so this insert must
    // come before the push. m_Hole grows along with m_Points, as both are read with the same
    // index.
    days.insert(at, {date, m_Points.size()});
    m_Points.push_back({goodsId, date, close});
    m_Hole.push_back(false);
}

std::vector<CLSSYChartData::ChartData> CStockDayList::Points() const
{
    MAIN_THREAD_ONLY();
    if (m_Holes == 0)
        return m_Points;
    std::vector<CLSSYChartData::ChartData> points;
    points.reserve(Size());
    for (std::size_t i = 0; i < m_Points.size(); ++i)
        if (!m_Hole[i])
            points.push_back(m_Points[i]);
    return points;
}

std::vector<CLSSYChartData::ChartData> CStockDayList::PointsOf(uint32_t goodsId) const
{
    MAIN_THREAD_ONLY();
    std::vector<CLSSYChartData::ChartData> points;
    const auto found = m_Days.find(goodsId);
    if (found == m_Days.end())
        return points;
    std::vector<std::size_t> places;
    places.reserve(found->second.size());
    for (const auto& day : found->second)
        places.push_back(day.second);
    // A date put after a later one sits later in the list than its order.
    std::sort(places.begin(), places.end());
    points.reserve(places.size());
    for (const std::size_t at : places)
        points.push_back(m_Points[at]);
    return points;
}

void CStockDayList::RemoveStockDayData(uint32_t goodsId)
{
    MAIN_THREAD_ONLY();
    const auto found = m_Days.find(goodsId);
    if (found == m_Days.end())
        return;
    // The points stay where they are, so the places noted for other goods remain valid. The holes
    // are counted before the erase, which destroys the list being counted.
    for (const auto& day : found->second)
        m_Hole[day.second] = true;
    m_Holes += found->second.size();
    m_Days.erase(found);
    // Closing up starts only when more than half of the list is holes: of 10 points, 5 holes are
    // left alone and 6 are closed up. The cost of a pass is thus spread over the removals that led
    // to it.
    if (m_Holes * 2 > m_Points.size())
        CloseHoles();
}

void CStockDayList::CloseHoles()
{
    // Maps each old place to its new one: with a hole at place 1 of four, 0 stays 0, 2 becomes 1
    // and 3 becomes 2. The entry of a hole is never read, because RemoveStockDayData erases the
    // goods' dates before it calls this.
    std::vector<std::size_t> moved(m_Points.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_Points.size(); ++i) {
        if (m_Hole[i])
            continue;
        moved[i] = kept;
        // kept never runs ahead of i, so no point is overwritten before it has been moved.
        m_Points[kept++] = m_Points[i];
    }
    m_Points.resize(kept);
    m_Hole.assign(kept, false);
    m_Holes = 0;
    for (auto& [goodsId, days] : m_Days)
        for (auto& day : days)
            day.second = moved[day.second];
}

AnsiString ChartFilePath(const CGlobalVar& model, int16_t type, int16_t period, const AnsiString& code, bool relative)
{
    const AnsiString folder = model.GetDataPath(type, period, !relative);
    // The empty path is carried along in the chart struct, and SaveChart turns it into a logged
    // failure.
    if (folder.IsEmpty())
        return AnsiString();
    return CGlobalVar::GetPeriodFileName(folder, code, period, type);
}

bool TakeMinuteChart(CGlobalVar& model, const CKSVar& store, TMinuteChart* out)
{
    MAIN_THREAD_ONLY();
    const MulitDayData& request = model.m_CurChart;
    // The cast gives null both for a missing data object and for one of another kind.
    auto* minutes = dynamic_cast<CMinuteData*>(request.m_pData);
    // The goods is looked up only once the data object and the type fit, so the single null test
    // below covers all the ways a request can be unusable.
    CGoods* goods = minutes != nullptr && request.m_nType == 2 ? model.FindGoods(request.m_nGoodsID) : nullptr;
    if (goods == nullptr) {
        PostLogText("分钟线,总共多少根:0", 10, 0);
        return false;
    }
    TMinuteChart chart;
    const uint32_t id = request.m_nGoodsID;
    const TGoodsHead head = ReadGoodsHead(*goods);
    chart.caption = head.caption;
    chart.code = ChartStockCode(id);
    chart.frequence = CGlobalVar::GetPeriodName(request.m_nType, request.m_nPeriod);
    chart.open = head.open;
    chart.high = head.high;
    chart.low = head.low;
    chart.reference = head.reference;
    chart.tradeDate = model.GetTradeDate();
    chart.count = std::max<int32_t>(minutes->GetCount(), 0);
    const std::vector<CMinute> records = minutes->CopyMinutes();
    // The count and the records come from two separate calls and may differ, so the smaller one
    // rules: a count of 100 with 90 records gives 90 minutes, a count of 90 with 100 records gives
    // the first 90.
    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(chart.count), records.size());
    chart.minutes.assign(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(used));
    chart.divisor = GetPriceDivisor(id);
    // Advice counts only when it is found and m_cAdvice is '1'. Otherwise both texts are cleared,
    // whatever the lookup left in them.
    if (!store.GetTradeAdvice(chart.code, chart.info, chart.tip) || store.m_cAdvice.load() != '1') {
        chart.info = AnsiString();
        chart.tip = AnsiString();
    }
    chart.path = ChartFilePath(model, request.m_nType, request.m_nPeriod, chart.code, false);
    *out = std::move(chart);
    return true;
}

AnsiString WriteMinuteChart(const TMinuteChart& chart)
{
    const AnsiString day = AnsiString::FromInt(chart.tradeDate);
    CStockXml doc;
    doc.PutChartHead("frequence", chart.frequence.c_str());
    doc.PutChartHead("caption", chart.caption.c_str());
    doc.PutChartHead("preClose", AnsiString::Format("%.2f", chart.reference).c_str());
    doc.PutChartHead("latestDate", day.c_str());
    doc.PutChartHead("market", "CN");
    doc.PutChartHead("priceChartType", "Line");
    doc.PutChartHead("stockCode", chart.code.c_str());
    doc.PutChartHead("horPLineExpandScale", "0");
    doc.PutChartHead("operateInfo", chart.info.c_str());
    doc.PutChartHead("operateTipInfo", chart.tip.c_str());
    doc.PutDataSetHead("LDATE", day.c_str());
    doc.PutDataSetHead("INUM", AnsiString::Format("%d", chart.count).c_str());
    doc.PutDataSetHead("LName", "开,高,低,价,量,均");
    // The start tags are printed once all heads are set, so that the chart text carries the same
    // heads as the file.
    const std::string tags = doc.GetChartHead(true, false) + doc.GetDataSetHead(true, false);

    TChartRows rows;
    for (std::size_t i = 0; i < chart.minutes.size(); ++i) {
        const CMinute& m = chart.minutes[i];
        // The time is padded to four digits, which keeps the dates equally long and in order as
        // text: 20240102 and 931 give "202401020931".
        const std::string date = AnsiString::Format("%08u%04u", chart.tradeDate, static_cast<unsigned>(m.time)).str();
        double price = m.price / chart.divisor;
        // A minute without a price is drawn at the reference price, so that the line does not drop
        // to zero. The average below has no such fallback.
        if (price < 0.001)
            price = chart.reference;
        const double volume = static_cast<double>(PackedToInt64(m.volume));
        const double average = m.averagePrice / chart.divisor;
        rows.Add(date, JoinSix(chart.open, chart.high, chart.low, price, volume, average));
        if (i + 1 == chart.minutes.size())
            PostLogText(AnsiString("最新时:") + date + ",价=" + ChartNumber(price) + ",量:" + ChartNumber(volume) +
                    ",均:" + ChartNumber(average),
                7, 0);
    }
    // With no minutes the loop above added nothing, so one row at 09:31 stands in, with the open
    // as its price and no volume or average.
    if (chart.count <= 0)
        rows.Add(AnsiString::Format("%08u0931", chart.tradeDate).str(),
            JoinSix(chart.open, chart.high, chart.low, chart.open, 0, 0));

    const AnsiString text = SaveChart(doc, rows, tags, chart.path);
    // Posted whether or not the save succeeded. The number is the model's count, not the number of
    // rows written.
    PostLogText(chart.caption + "分钟线,总共多少根:" + AnsiString::Format("%d", chart.count), 10, 0);
    return text;
}

AnsiString BuildMinuteChartXml(CGlobalVar& model, const CKSVar& store)
{
    MAIN_THREAD_ONLY();
    TMinuteChart chart;
    if (!TakeMinuteChart(model, store, &chart))
        return AnsiString();
    return WriteMinuteChart(chart);
}

bool TakeDayChart(CGlobalVar& model, const CKSVar& store, uint32_t goodsId, int16_t type, int16_t period,
    CStockDayList& held, zxginfo* trades, TDayChart* out)
{
    MAIN_THREAD_ONLY();
    if (type != 3 && type != 4)
        return false;
    const MulitDayData* request = model.FindMulitDayData(goodsId, type, period);
    auto* klines = request != nullptr ? dynamic_cast<CNewDayData*>(request->m_pData) : nullptr;
    // A missing request, a data object of another kind and an unknown goods all end in a null
    // goods, so one test is enough.
    CGoods* goods = klines != nullptr ? model.FindGoods(goodsId) : nullptr;
    if (goods == nullptr)
        return false;
    TDayChart chart;
    chart.goodsId = goodsId;
    chart.type = type;
    chart.period = period;
    chart.caption = ReadGoodsHead(*goods).caption;
    chart.code = ChartStockCode(goodsId);
    chart.count = std::max<int32_t>(klines->GetCount(), 0);
    chart.bars = klines->CopyChartBars(static_cast<std::size_t>(chart.count));
    chart.unpriced = klines->UnpricedKeys();

    // Only day bars qualify, as their key is a plain yyyymmdd date, which is what the list is
    // ordered by.
    if (type == 4 && period == 1 && store.HasCode(goodsId)) {
        // Dates already held get the new close, and held dates that these bars lack stay. A caller
        // that wants the old points gone must call RemoveStockDayData first.
        for (const CChartBar& bar : chart.bars)
            held.PutStockDayClose(goodsId, bar.key, bar.close);
        // The list is stored once, after all closes are in, rather than once for each bar.
        if (trades != nullptr) {
            try {
                trades->SaveDayClosePrices();
            } catch (const std::exception& e) {
                PostLogText(AnsiString("收盘价保存失败:") + e.what(), 12, 0);
            }
        }
    }
    chart.path = ChartFilePath(model, type, period, chart.code, false);
    *out = std::move(chart);
    return true;
}

AnsiString WriteDayChart(const TDayChart& chart)
{
    const int16_t type = chart.type;
    CStockXml doc;
    doc.PutChartHead("frequence", CGlobalVar::GetPeriodName(type, chart.period).c_str());
    doc.PutChartHead("caption", chart.caption.c_str());
    doc.PutChartHead("preClose", "0.00");
    doc.PutChartHead("latestDate", "0");
    doc.PutChartHead("market", "CN");
    doc.PutChartHead("priceChartType", "CandleStick");
    doc.PutChartHead("stockCode", chart.code.c_str());
    doc.PutChartHead("horPLineExpandScale", "0");
    doc.PutDataSetHead("LDATE", "0");
    doc.PutDataSetHead("INUM", AnsiString::Format("%d", chart.count).c_str());
    doc.PutDataSetHead("LName", "开,高,低,价,量,额");
    // Bars that came without a price have no row; the file still keeps them
    // for the next start, which must announce every bar received.
    if (!chart.unpriced.empty())
        doc.PutDataSetHead(kUnpricedKeys, chart.unpriced.c_str());
    const std::string tags = doc.GetChartHead(true, false) + doc.GetDataSetHead(true, false);

    // Volumes are held in lots and written multiplied: 120 with a lot size of 100 becomes 12000.
    const double lot = GetLotSize(chart.goodsId);
    TChartRows rows;
    for (const CChartBar& bar : chart.bars) {
        // A day key such as 20240102 gets "0000" as its time and becomes "202401020000". The other
        // type's key has no century, since twelve digits would not fit in 32 bits: 2401020935
        // becomes "202401020935".
        const std::string date = type == 4 ? AnsiString::Format("%08u0000", bar.key).str()
                                           : AnsiString::Format("20%010u", bar.key).str();
        rows.Add(date, JoinSix(bar.open, bar.high, bar.low, bar.close, bar.volume * lot, bar.amount));
    }
    return SaveChart(doc, rows, tags, chart.path);
}

AnsiString BuildDayChartXml(CGlobalVar& model, const CKSVar& store, uint32_t goodsId, int16_t type, int16_t period,
    CStockDayList& held, zxginfo* trades)
{
    MAIN_THREAD_ONLY();
    TDayChart chart;
    if (!TakeDayChart(model, store, goodsId, type, period, held, trades, &chart))
        return AnsiString();
    // The closes were put into held by the first half, so they stay there even when this write
    // fails.
    return WriteDayChart(chart);
}
