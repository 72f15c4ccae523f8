#pragma once
// The return curve ("资产曲线图", data/breakline.xml): for every date of the
// product's return curves that the index day list knows, the change of the
// Shanghai composite index since the curve's first date, the product's
// return and the return of the user's own stocks, each in percent ("%.3f").
// The strategy page and the asset manager draw the file.
//
// Threads: a build runs on the curve service's worker (CurveService.h), one
// at a time, the service holding the model's named mutex. It reads copies: the
// curves are copied under the store's read side, which is let go before
// anything else runs; the index points are copied once, so a refill on the
// main thread meanwhile changes nothing of a build under way.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "pages/Zxginfo.h"
#include "platform/AnsiString.h"

class CGlobalVar;

// The index's daily closes {0, yyyymmdd, close} in bar order. The main
// thread refills it; a curve build on the worker reads it meanwhile.
// Any thread; each call takes m_Lock alone.
class CIndexDayList : public CKSVar::IIndexDayData {
public:
    // Replaces the points; returns their number.
    std::size_t Refill(std::vector<CLSSYChartData::ChartData> points);
    // The first point of date; all zeros when there is none.
    CLSSYChartData::ChartData FindIndexDayData(uint32_t date) const override;
    // The date of the second-to-last point; 0 with fewer than three points.
    uint32_t GetPreviousIndexDate() const;
    std::size_t Size() const;
    std::vector<CLSSYChartData::ChartData> Copy() const;

private:
    mutable std::mutex m_Lock;
    std::vector<CLSSYChartData::ChartData> m_Points;  // guarded by m_Lock
};

// A percent as the curve writes it: "%.3f"; "0.000" for a value that is not
// finite, so that no "nan" or "inf" reaches a page. Any thread.
std::string CurvePercent(double value);

// What one build reads besides the curves.
struct CReturnCurveSources {
    // The data-centre store: curves, first date, total return, asset book.
    CKSVar* store = nullptr;
    // The market model (trading date, the index's last price); may be null.
    const CGlobalVar* model = nullptr;
    // The trade-record store; null: every own-stock return is "0.000".
    zxginfo* trades = nullptr;
    // The index closes.
    const CIndexDayList* index = nullptr;
    // Whether the skin is "lightgold" (any case).
    bool lightGold = false;
    // The file written (GBK path).
    std::string path;
    // Run between curves and between points (the service's check for a
    // stop, which throws to end the build); may be empty.
    std::function<void()> pump;
};

// The own-stock return of date: "0" while date lies from the first curve
// date up to the day before the asset book's start, else the trade store's
// portfolio result at date over trades against the book's initial capital
// ("%.3f"; 0 for a capital of 0). Reads the asset book each call. Any thread
// that may read the book (the curve builder's).
AnsiString GetOwnStockReturn(const CReturnCurveSources& sources, uint32_t date, const std::vector<gplist>& trades);

// Builds the curve document and saves it to sources.path (UTF-16LE with a
// byte-order mark); returns the chart text (start tags, the rows in build
// order, "</dataset></chart>"). A failed save is logged; the text is
// returned all the same. The trade store's errors propagate. The asset book
// is read once a build, at the first point that needs it, and the curves'
// first date taken from the build's copy of them.
AnsiString BuildBreakLineXml(const CReturnCurveSources& sources);
