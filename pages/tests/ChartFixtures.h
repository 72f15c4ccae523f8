#pragma once
// A market model in a folder of its own with the chart requests a test
// needs, and the chart files the builders make from them. The stock page's
// tests point their page at the files WriteChartFixtures leaves behind:
//   data/minute/<trading date>/minute600000.xml  (a minute chart)
//   data/day/day600000.xml                        (a day K-line)
// Main thread only; one model per test (the first made is the program's).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "links/Ksvar.h"
#include "marketdata/CData.h"
#include "marketdata/CGoods.h"
#include "marketdata/CMinuteData.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/CPackedInt.h"
#include "marketdata/DataObjects.h"
#include "marketdata/Globalvar.h"
#include "pages/ChartBuilders.h"
#include "platform/TCriticalSection.h"
#include "platform/testing/ChildTest.h"

class CChartModel {
public:
    // The model of programFolder (with a trailing "/") on tradeDate; the
    // data-object factory is the program's while it lives. The named mutex
    // is "ls" + edition, by default one of this test process alone.
    explicit CChartModel(const std::string& programFolder, uint32_t tradeDate = 20240105,
        int edition = 800000 + CurrentTestProcessId() % 100000)
        : m_savedFactory(GetDataObjectFactory())
    {
        SetDataObjectFactory(&MakeDataObject);
        CGlobalVarSetup setup;
        setup.programFolder = programFolder;
        setup.workingFolder = programFolder;
        setup.edition = edition;
        m_edition = edition;
        m_model = std::make_unique<CGlobalVar>(setup);
        m_model->TradeDate = tradeDate;
    }
    ~CChartModel()
    {
        m_model->m_CurChart.ReleaseData();
        m_model->ClearMulitDayData();
        m_model.reset();
        SetDataObjectFactory(m_savedFactory);
    }
    CChartModel(const CChartModel&) = delete;
    CChartModel& operator=(const CChartModel&) = delete;

    CGlobalVar& Model() { return *m_model; }
    // The edition the model's named mutex is named after ("ls" + edition).
    int Edition() const { return m_edition; }

    // A goods with its name (GBK) and prices in thousandths.
    CGoods* AddGoods(uint32_t id, const char* name, uint32_t preClose, uint32_t open, uint32_t high, uint32_t low,
        uint32_t last)
    {
        CGoods* g = m_model->GetOrAddGoods(id);
        TCriticalSectionHolder hold(g->m_Lock);
        std::memcpy(g->m_ShortName.data(), name, std::min<std::size_t>(8, std::strlen(name)));
        g->m_nPreClose = preClose;
        g->m_nOpen = open;
        g->m_nHigh = high;
        g->m_nLow = low;
        g->m_nLast = last;
        return g;
    }

    // The chart request in use becomes the minute request of id holding
    // minutes (the object's expected count stays the day's minutes).
    CMinuteData* SetMinuteRequest(uint32_t id, const std::vector<CMinute>& minutes, int16_t period = 1)
    {
        MulitDayData& chart = m_model->m_CurChart;
        chart.ReleaseData();
        chart.m_nGoodsID = id;
        chart.m_nType = 2;
        chart.m_nPeriod = period;
        CGoods* g = m_model->FindGoods(id);
        {
            TCriticalSectionHolder hold(g->m_Lock);
            chart.m_pData = g->GetDataObject(2, period, 2, 1);
        }
        auto* data = dynamic_cast<CMinuteData*>(chart.m_pData);
        TCriticalSectionHolder hold(data->m_Guard);
        for (const CMinute& m : minutes)
            data->m_Minutes.Add(m);
        return data;
    }

    // A data object of (id, type, period) holding bars (prices in
    // thousandths), adjusted in mode, its series built. With pending, a
    // pending multi-day request of that key holds it; else the chart
    // request in use does.
    CNewDayData* SetKLineRequest(
        uint32_t id, int16_t type, int16_t period, const std::vector<CDay>& bars, bool pending, uint8_t mode = 2)
    {
        CGoods* g = m_model->FindGoods(id);
        CData* data;
        {
            TCriticalSectionHolder hold(g->m_Lock);
            data = g->GetDataObject(type, period, mode, 1);
        }
        auto* klines = dynamic_cast<CNewDayData*>(data);
        {
            // Exactly these bars: not today's quote, not an older file.
            TCriticalSectionHolder hold(klines->m_Guard);
            klines->m_Bars.Clear();
            for (const CDay& b : bars)
                klines->m_Bars.AddOrReplace(b);
            klines->CalcAll();
            klines->m_nExpected = klines->m_Adjusted.GetCount();
        }
        if (pending) {
            m_model->AddMulitDayData(id, type, period);
            MulitDayData* record = m_model->FindMulitDayData(id, type, period);
            record->ReleaseData();
            record->m_pData = klines;
        } else {
            MulitDayData& chart = m_model->m_CurChart;
            chart.ReleaseData();
            chart.m_nGoodsID = id;
            chart.m_nType = type;
            chart.m_nPeriod = period;
            chart.m_pData = klines;
        }
        return klines;
    }

private:
    int m_edition = 0;
    CDataFactory m_savedFactory;
    std::unique_ptr<CGlobalVar> m_model;
};

// One minute: time HHMM, price and average in thousandths, volume.
inline CMinute ChartMinute(uint16_t time, uint32_t price, int64_t volume, uint32_t average)
{
    CMinute m;
    m.time = time;
    m.price = price;
    m.volume = MakePacked(volume);
    m.averagePrice = average;
    return m;
}

// One bar: key, prices in thousandths, volume in lots, amount.
inline CDay ChartBar(uint32_t key, uint32_t open, uint32_t high, uint32_t low, uint32_t close, int64_t volume,
    int64_t amount)
{
    CDay d;
    d.key = key;
    d.open = open;
    d.high = high;
    d.low = low;
    d.close = close;
    d.volume = MakePacked(volume);
    d.amount = MakePacked(amount);
    return d;
}

struct TChartFixtureFiles {
    std::string minute;  // absolute paths
    std::string day;
};

// Builds the two chart files of goods 600000 ("浦发银行") on 20240105 into
// the model of programFolder: a minute chart of 240 minutes around 10.00
// and a day K-line of 60 bars from 2023-10-09. Returns their paths ("" for
// a file the builders refused).
inline TChartFixtureFiles WriteChartFixtures(CChartModel& charts)
{
    CGlobalVar& model = charts.Model();
    charts.AddGoods(600000, "浦发银行", 10000, 10020, 10350, 9870, 10180);
    std::vector<CMinute> minutes;
    for (int i = 0; i < 240; ++i) {
        // The minute's end: 09:31 .. 11:30, then 13:01 .. 15:00.
        const int end = (i < 120 ? 9 * 60 + 30 + i : 13 * 60 + i - 120) + 1;
        const auto hhmm = static_cast<uint16_t>(end / 60 * 100 + end % 60);
        const auto price = static_cast<uint32_t>(10000 + (i * 37 % 300) - 120);
        minutes.push_back(ChartMinute(hhmm, price, 1000 + i * 13, 10000 + i % 50));
    }
    charts.SetMinuteRequest(600000, minutes);
    TChartFixtureFiles files;
    if (!BuildMinuteChartXml(model, KSVar).IsEmpty())
        files.minute = ChartFilePath(model, 2, 1, "600000", false).str();

    std::vector<CDay> bars;
    uint32_t day = 20231009;
    for (int i = 0; i < 60; ++i) {
        const uint32_t base = static_cast<uint32_t>(9500 + (i * 53 % 900));
        bars.push_back(ChartBar(day, base, base + 180, base - 150, base + (i % 3 == 0 ? -60 : 90), 50000 + i * 700,
            static_cast<int64_t>(base) * 50000));
        day += (day % 100 >= 28) ? 100 - day % 100 + 1 : 1;
        if (day % 10000 / 100 == 13)
            day = (day / 10000 + 1) * 10000 + 101;
    }
    charts.SetKLineRequest(600000, 4, 1, bars, true);
    CStockDayList held;
    if (!BuildDayChartXml(model, KSVar, 600000, 4, 1, held, nullptr).IsEmpty())
        files.day = ChartFilePath(model, 4, 1, "600000", false).str();
    return files;
}
