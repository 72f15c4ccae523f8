#include "pages/ReturnCurve.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "foundation/CSmartLog.h"
#include "libs/stockxmlkit/stockXml.h"
#include "marketdata/Globalvar.h"
#include "pages/ChartBuilders.h"
#include "platform/Console.h"

namespace {

void Console(const std::string& line) { ConsoleWrite(line + "\n"); }

// The index change of a close against the curve's base close; "1.00" when
// there is no base to divide by.
std::string IndexChange(double close, double base)
{
    if (!(base > 0.0001))
        return "1.00";
    return CurvePercent((close - base) / base * 100);
}

// The chart head, in the order the page's script and the old files have it.
void PutHeads(CStockXml& doc, bool lightGold)
{
    const auto skin = [lightGold](const char* gold, const char* other) { return lightGold ? gold : other; };
    const std::pair<const char*, const char*> head[] = {
        {"caption", "资产曲线图"},
        {"showNames", "1"},
        {"baseFontSize", "12"},
        {"bgColor", skin("ffffff", "000000")},
        {"borderColor", skin("795310", "ffffff")},
        {"scaleColor", skin("291e02", "4d4d4d")},
        {"vValueBgColor", skin("ebb75d", "565656")},
        {"reticleColor", skin("7a2b00", "aaaaaa")},
        {"baseFontColor", skin("4e3e12", "ffffff")},
        {"borderThinkness", "2"},
        {"captionBarWidth", "8"},
        {"showCaption", "1"},
        {"showScaleNum", "0"},
        {"scaleNumFontSize", "11"},
        {"minKLineWidth", "2"},
        {"kLineBorderThinkness", "1"},
        {"scaleLength", "5"},
        {"scaleMultiVar", "16"},
        {"captionMargin", "4"},
        {"captionBold", "1"},
        {"maxKLineWidth", "40"},
    };
    for (const auto& [name, value] : head)
        doc.PutChartHead(name, value);
    doc.PutDataSetHead("LName", "上证指数,岚枢收益,自选股收益");
    doc.PutDataSetHead("LColor", skin("c29b00,790b00,A64DFF", "ffe400,ff3b3b,A64DFF"));
}

const CLSSYChartData::ChartData* FindPoint(const std::vector<CLSSYChartData::ChartData>& points, uint32_t date)
{
    for (const CLSSYChartData::ChartData& p : points)
        if (p.date == date)
            return &p;
    return nullptr;
}

// The earliest date of the curves; 0 when they hold no point.
uint32_t FirstDate(const std::vector<CLSSYChartData>& curves)
{
    bool any = false;
    uint32_t first = 0;
    for (const CLSSYChartData& c : curves)
        for (const CLSSYChartData::ChartData& d : c.points)
            if (!any || d.date < first) {
                first = d.date;
                any = true;
            }
    return first;
}

}  // namespace

// ---- index day list ----

std::size_t CIndexDayList::Refill(std::vector<CLSSYChartData::ChartData> points)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Points = std::move(points);
    return m_Points.size();
}

CLSSYChartData::ChartData CIndexDayList::FindIndexDayData(uint32_t date) const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    const CLSSYChartData::ChartData* p = FindPoint(m_Points, date);
    return p != nullptr ? *p : CLSSYChartData::ChartData{};
}

uint32_t CIndexDayList::GetPreviousIndexDate() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Points.size() >= 3 ? m_Points[m_Points.size() - 2].date : 0;
}

std::size_t CIndexDayList::Size() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Points.size();
}

std::vector<CLSSYChartData::ChartData> CIndexDayList::Copy() const
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Points;
}

// ---- the build ----

std::string CurvePercent(double value)
{
    if (!std::isfinite(value))
        return "0.000";
    return AnsiString::Format("%.3f", value).str();
}

namespace {

// What the own-stock return reads besides the trade store: the curves' first
// date and the asset book's capital and start.
struct TOwnStockBasis {
    uint32_t first = 0;
    double initMoney = 0;
    uint32_t bookStart = 0;
};

// firstChartDate: the earliest date of the curves (0: none).
TOwnStockBasis ReadOwnStockBasis(const CReturnCurveSources& sources, uint32_t firstChartDate)
{
    TOwnStockBasis basis;
    const uint32_t tradeDate = sources.model != nullptr ? sources.model->GetTradeDate() : 0;
    basis.first = firstChartDate;
    if (basis.first == 0)
        basis.first = tradeDate;
    double totalAssets = 0;
    sources.store->LoadAssetChart(basis.initMoney, totalAssets);
    basis.bookStart = sources.store->m_nMinDate.load();
    return basis;
}

AnsiString OwnStockReturn(
    const CReturnCurveSources& sources, const TOwnStockBasis& basis, uint32_t date, const std::vector<gplist>& trades)
{
    if (basis.first < basis.bookStart && date >= basis.first && date < basis.bookStart)
        return "0";
    if (sources.trades == nullptr)
        return "0.000";
    double total = 0;
    return sources.trades->GetPortfolioValue(trades, date, basis.initMoney, total, false);
}

}  // namespace

AnsiString GetOwnStockReturn(const CReturnCurveSources& sources, uint32_t date, const std::vector<gplist>& trades)
{
    return OwnStockReturn(sources, ReadOwnStockBasis(sources, sources.store->GetFirstChartDate()), date, trades);
}

AnsiString BuildBreakLineXml(const CReturnCurveSources& sources)
{
    CStockXml doc;
    PutHeads(doc, sources.lightGold);
    std::string text = doc.GetChartHead(true, false) + doc.GetDataSetHead(true, false);

    const std::vector<gplist> trades = sources.trades != nullptr ? sources.trades->GetTrades() : std::vector<gplist>{};
    // Copies, so that no guard is held while messages run or the trade store
    // is asked, and a refill of the index list leaves this build whole.
    const std::vector<CLSSYChartData> curves = sources.store->GetReturnCurve();
    const std::vector<CLSSYChartData::ChartData> index =
        sources.index != nullptr ? sources.index->Copy() : std::vector<CLSSYChartData::ChartData>{};
    const uint32_t tradeDate = sources.model != nullptr ? sources.model->GetTradeDate() : 0;
    Console("自选股数量zxgllSize=" + std::to_string(trades.size()) + ",nGoods=" + std::to_string(curves.size()));

    // Read at the first point that needs it, and then no more: the asset
    // book is a file of a row per holding, and a build reading it at every
    // point spent about half its time parsing it again. The curves it dates
    // against are the copy above.
    std::optional<TOwnStockBasis> basis;
    std::string rows;
    for (const CLSSYChartData& curve : curves) {
        if (sources.pump)
            sources.pump();
        if (curve.points.empty())
            continue;
        const uint32_t baseDate = curve.points.front().date;
        const double baseValue = curve.points.front().value;
        const CLSSYChartData::ChartData* basePoint = FindPoint(index, baseDate);
        const double baseIndex = basePoint != nullptr ? basePoint->value : 0;
        Console("dwDate[0]=" + std::to_string(baseDate) + ",shzs[0]=" + ChartNumber(baseIndex) +
            ",收益曲线iSize=" + std::to_string(curve.points.size()));
        for (const CLSSYChartData::ChartData& point : curve.points) {
            if (sources.pump)
                sources.pump();
            const CLSSYChartData::ChartData* day = FindPoint(index, point.date);
            if (day == nullptr)
                continue;
            std::string change = IndexChange(day->value, baseIndex);
            if (!basis)
                basis = ReadOwnStockBasis(sources, FirstDate(curves));
            const std::string own = OwnStockReturn(sources, *basis, point.date, trades).str();
            std::string product;
            if (point.date != tradeDate) {
                // A curve that starts at 0 has no base to grow from: no return.
                product = baseValue != 0 ? CurvePercent((point.value - baseValue) / baseValue * 100) : "0.000";
            } else {
                product = CurvePercent(sources.store->GetTotalReturn() * 100);
                AnsiString priceText =
                    sources.model != nullptr ? sources.model->GetFieldText("1", 4) : AnsiString("--");
                if (priceText == "--")
                    priceText = "0.00";
                double price = std::atof(priceText.c_str());
                if (!(price > 10))
                    price = day->value;
                change = IndexChange(price, baseIndex);
                Console(std::to_string(point.date) + ":::" + priceText.str() + "|" + change + "|" + product + "|" +
                    own);
            }
            rows += "<set date='" + std::to_string(point.date) + "' value='" + change + "," + product + "," + own +
                "' />";
        }
    }
    text += rows;
    text += "</dataset></chart>";
    // One put of all rows sorts and de-duplicates them as a put per row
    // would: one row per date, the last built surviving.
    if (!rows.empty())
        doc.PutDataSet(rows, "date", "set", nullptr);
    // Built anew at every login and rebuild: the page waits for it, the disk
    // need not be waited for.
    if (!doc.SaveXML(sources.path.c_str(), true, TReplaceKind::Remade))
        PostLogText(AnsiString("资产曲线文件保存失败:") + sources.path, 12, 0);
    return AnsiString(text);
}
