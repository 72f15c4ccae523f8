// The K-line chart cache as found on disk, whatever its bytes, read when a
// K-line object is prepared. Input: u8 choice (bit 0: intraday bars, else
// day-based; bits 1-3: the period; bit 4: an index instead of a stock;
// bit 5: forward adjustment), then the file. Whatever the file holds, the
// bars kept lie on or before the trading day, stay in key order and within
// the kept count, and every adjusted bar has a close above 0.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "fuzz/FuzzFiles.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/Dividends.h"
#include "marketdata/Globalvar.h"

namespace {

constexpr uint32_t kTradeDate = 20120314;
constexpr uint32_t kGoods[] = {600000, 1399001};
constexpr int16_t kDayPeriods[] = {-1, 1, 2, 3, 4, 5, 6, 1};
constexpr int16_t kMinutePeriods[] = {-1, 1, 5, 15, 30, 60, 0, 7};

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// One model for the process, in the scratch folder, with a trading date
// and an event per goods so that adjustment runs.
CGlobalVar& Model()
{
    static CGlobalVar* model = [] {
        CGlobalVarSetup s;
        s.programFolder = fuzzfiles::Scratch().Path();
        s.workingFolder = s.programFolder;
        auto* m = new CGlobalVar(s);
        m->TradeDate = kTradeDate;
        for (uint32_t id : kGoods) {
            CFHSP e;
            e.goodsId = id;
            e.date = 20120301;
            e.cash = 2000000;
            e.bonusShares = 5000000;
            m->GetFHSPAll().Add(e);
        }
        return m;
    }();
    return *model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    const int16_t type = (choice & 1) ? 3 : 4;
    const int16_t period = type == 3 ? kMinutePeriods[(choice >> 1) & 7] : kDayPeriods[(choice >> 1) & 7];
    const uint32_t id = kGoods[(choice >> 4) & 1];
    CGlobalVar& model = Model();

    const AnsiString folder = model.GetDataPath(type, period, true);
    const AnsiString path = CGlobalVar::GetPeriodFileName(folder, AnsiString::FromInt(id), period, type);
    {
        std::ofstream f(path.str(), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    CNewDayData d;
    d.m_pGoods = model.GetOrAddGoods(id);
    d.m_nType = type;
    d.m_nPeriod = period;
    d.m_cAdjustMode = (choice & 0x20) ? 2 : 1;
    d.Prepare();

    const uint32_t limit = type == 4 ? kTradeDate : kTradeDate % 1000000 * 10000 + 2400;
    const std::vector<CDay> bars = d.CopyBars();
    const int kept = CNewDayData::KeptCount(id, type, period);
    Check(kept == 0 || static_cast<int>(bars.size()) <= kept);
    for (size_t i = 0; i < bars.size(); ++i) {
        Check(bars[i].key <= limit);
        Check(i == 0 || bars[i - 1].key <= bars[i].key);
    }
    const std::vector<CFDay> adjusted = d.CopyAdjusted();
    for (size_t i = 0; i < adjusted.size(); ++i) {
        Check(adjusted[i].close > 0);
        Check(i == 0 || adjusted[i - 1].key <= adjusted[i].key);
    }
    Check(d.GetCount() <= static_cast<int>(adjusted.size()));
    return 0;
}
