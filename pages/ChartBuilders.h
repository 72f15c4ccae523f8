#pragma once
// The chart files the stock page's chart script draws, built from the
// model's chart requests: the minute chart of the chart request in use and
// the K-line chart of one pending multi-day request. Each build writes one
// chart document (UTF-16LE with a byte-order mark, CR LF, one "set" per
// date, sorted) into the cache folder of its period and returns the chart
// text: the printed start tags of "chart" and "dataset", the rows in bar
// order, then "</dataset></chart>". Callers only test the text for
// emptiness; the page reads the file.
//
// A K-line file is also the bar cache the model reads back when the same
// chart is asked for again (CNewDayData::LoadXML), so its rows keep the
// form "yyyymmddHHMM" / "open,high,low,close,volume×lot,amount", adjusted
// for dividends as the chart shows them.
//
// Threads: main thread only (the builders read the chart request in use and
// pump nothing). The goods' lock is held while its fields are read; the
// model's named mutex is the caller's to take.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "links/KSRecords.h"
#include "marketdata/QuoteRecords.h"
#include "platform/AnsiString.h"

class CGlobalVar;
class CKSVar;
class zxginfo;

// A number as the chart rows and the log write it: the general format with
// up to 15 significant digits, no trailing zeros, a point ("10.5", "12",
// "0", "1e+16"). Not finite, or minus zero: "0". Any thread.
std::string ChartNumber(double value);

// "stockCode" of a goods id: its decimal text, "%06u" when shorter than six
// digits ("000001"; a seven-digit Shenzhen id unchanged). Any thread.
AnsiString ChartStockCode(uint32_t goodsId);

// The held stocks' day closes: at most one point per (goods id, date), in
// the order first put. Main thread only.
//
// A held stock's day chart replaces all its points at once (removed, then
// put again), a few hundred among every held stock's: a removal leaves its
// points as holes, found through the stock's own dates, and the list closes
// up its holes only once they outnumber the points, so that a reply costs
// its own bars, not every held stock's.
class CStockDayList {
public:
    // Replaces the close of (goodsId, date), or appends the point.
    void PutStockDayClose(uint32_t goodsId, uint32_t date, double close);
    // Erases every point of goodsId, keeping the order of the others.
    void RemoveStockDayData(uint32_t goodsId);
    // A copy of the points, in list order.
    std::vector<CLSSYChartData::ChartData> Points() const;
    // The points of goodsId alone, in list order.
    std::vector<CLSSYChartData::ChartData> PointsOf(uint32_t goodsId) const;
    std::size_t Size() const { return m_Points.size() - m_Holes; }

private:
    // One stock's dates, ascending, each with its point's place in
    // m_Points: a chart puts its bars in date order, so a put appends.
    using TDays = std::vector<std::pair<uint32_t, std::size_t>>;

    // Drops the holes; the places of the points after them move up.
    void CloseHoles();

    std::vector<CLSSYChartData::ChartData> m_Points;  // first: the goods id
    std::vector<bool> m_Hole;                         // beside m_Points
    std::size_t m_Holes = 0;
    std::unordered_map<uint32_t, TDays> m_Days;  // by goods id; only stocks with points
};

// Builds the minute chart of model's chart request in use (m_CurChart: type
// 2 with a data object) into data/minute/<trading date>/minute<code>.xml,
// reading the trade advice from store. Returns the chart text; "" (and no
// file) when the request is not a minute request with a data object, when
// its goods is not in the model, when the model has no trading date yet or
// when the file cannot be saved (logged). Posts the log notices "最新时:..."
// (last minute) and caption + "分钟线,总共多少根:" + count. Main thread only.
AnsiString BuildMinuteChartXml(CGlobalVar& model, const CKSVar& store);

// What a minute chart file is written from, taken from the chart request in
// use when the reply came, so that the file can be written later and
// elsewhere.
struct TMinuteChart {
    AnsiString caption;
    AnsiString code;
    AnsiString frequence;
    double open = 0, high = 0, low = 0, reference = 0;
    uint32_t tradeDate = 0;
    int32_t count = 0;
    std::vector<CMinute> minutes;  // at most count
    double divisor = 1;
    AnsiString info, tip;  // the trade advice; "" when none
    AnsiString path;       // "" while the model has no trading date
};

// The first half of BuildMinuteChartXml: everything but the file and its
// log notices. Returns false (out untouched) where BuildMinuteChartXml
// returns "" before writing, after the same notice. Main thread only.
bool TakeMinuteChart(CGlobalVar& model, const CKSVar& store, TMinuteChart* out);

// The second half: writes chart's file, posts the notices of
// BuildMinuteChartXml and returns the chart text; "" (and no file) with no
// path or a failed save (logged). Reads nothing of the model. Any thread.
AnsiString WriteMinuteChart(const TMinuteChart& chart);

// What a K-line chart file is written from: the bars and the head as they
// were when the chart was taken, so that the file can be written later, when
// the model's request may have moved on.
struct TDayChart {
    uint32_t goodsId = 0;
    int16_t type = 0;
    int16_t period = 0;
    AnsiString caption;
    AnsiString code;
    int32_t count = 0;
    std::vector<CChartBar> bars;  // adjusted, at most count
    std::string unpriced;     // the request's bars that came without a price
    AnsiString path;          // "" while the model has no trading date
};

// The first half of BuildDayChartXml: everything but the file. Fills *out
// and, for a held stock's day chart, puts its closes into held and has
// trades store them, as BuildDayChartXml does. Returns false (out and held
// untouched) where BuildDayChartXml returns "" before writing: no such
// request, no data object, another type, no goods. Main thread only.
bool TakeDayChart(CGlobalVar& model, const CKSVar& store, uint32_t goodsId, int16_t type, int16_t period,
    CStockDayList& held, zxginfo* trades, TDayChart* out);

// The second half: writes chart's file and returns the chart text; "" (and
// no file) with no path or a failed save (logged). Reads nothing of the
// model. Any thread.
AnsiString WriteDayChart(const TDayChart& chart);

// Builds the K-line chart of the pending multi-day request (goodsId, type,
// period) of model (types 3 and 4) into its cache folder. For a day chart
// (type 4, period 1) of a held stock (store.HasCode) every bar's close goes
// into held, and then trades->SaveDayClosePrices stores the list (trades may
// be null; its failure is logged, the chart is still written). Returns the
// chart text; "" (and no file) when there is no such request, no data
// object, another type, no goods, no trading date or a failed save (logged).
// Main thread only.
AnsiString BuildDayChartXml(CGlobalVar& model, const CKSVar& store, uint32_t goodsId, int16_t type, int16_t period,
    CStockDayList& held, zxginfo* trades);

// The absolute path of the chart file of (type, period) for the code text
// code ("" while the model has no trading date); the folder is made when
// the model has not made it yet (the writers above make it again when it has
// gone since). With relative, the path as the pages folder L2Data/html/ sees it
// ("../../data/day/day600000.xml").
AnsiString ChartFilePath(const CGlobalVar& model, int16_t type, int16_t period, const AnsiString& code, bool relative);
