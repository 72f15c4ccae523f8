// The day-bar cache read away from the main thread: an object made from a
// read takes its bars from it and not from the disk, unless the read is not
// what the object would read now (another trading day, another adjust mode)
// or the goods kept bars of its own; and the reader's batches come back on
// the main thread, in order, never inside the call that asked, and none
// after a stop.

#include "marketdata/DayCacheReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "marketdata/CData.h"
#include "marketdata/CGoods.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/DataObjects.h"
#include "marketdata/Globalvar.h"
#include "marketdata/tests/DataTestKit.h"
#include "platform/EventLoop.h"
#include "tools/encoders/BarEncoders.h"

namespace {

constexpr uint32_t kStock = 600000;
constexpr uint32_t kTradeDate = 20240102;

// The chart cache file of a stock's day bars as the day-chart builder writes
// it; returns its path.
std::string WriteDayCache(CGlobalVar& model, uint32_t id, int bars)
{
    const std::vector<CDay> series = MakeSampleBars(31, id, bars, CBarReplyOptions{}, true);
    const std::string path =
        CGlobalVar::GetPeriodFileName(model.GetDataPath(4, 1, true), AnsiString::FromInt(id), 1, 4).str();
    std::ofstream out(path, std::ios::binary);
    out << "<chart>\r\n\t<dataset>\r\n";
    for (const CDay& d : series)
        out << "\t\t<set date='" << d.key << "0000' value='" << d.open / 1000.0 << "," << d.high / 1000.0 << ","
            << d.low / 1000.0 << "," << d.close / 1000.0 << "," << PackedToInt64(d.volume) * 100 << ","
            << PackedToInt64(d.amount) << "'/>\r\n";
    out << "\t</dataset>\r\n</chart>\r\n";
    return path;
}

class FactoryInstalled {
public:
    FactoryInstalled() { SetDataObjectFactory(&MakeDataObject); }
    ~FactoryInstalled() { SetDataObjectFactory(nullptr); }
};

// (key, close) of each adjusted bar.
std::vector<std::pair<uint32_t, double>> Series(const CNewDayData& d)
{
    std::vector<std::pair<uint32_t, double>> out;
    for (const CFDay& f : d.CopyAdjusted())
        out.emplace_back(f.key, f.close);
    return out;
}

TEST(DayCacheRead, AnObjectTakesItsBarsFromAReadMadeForItAndNotFromTheDisk)
{
    struct Case {
        const char* name;
        uint8_t readMode;   // the adjust mode the file was read for
        uint32_t readDate;  // the model's trading date at the read
        bool keptBars;      // an earlier object of the chart gave its bars to the goods
        bool quoteMoves;    // the goods' quote changes between the read and the object
        uint32_t expected;  // bars the new object holds before the trading day
    };
    // The file holds 60 bars and is gone by the time the object is made;
    // the kept bars are 20.
    const Case cases[] = {
        {"read for it", 0, kTradeDate, false, false, 60},
        {"read for it, today's bar moved since", 0, kTradeDate, false, true, 60},
        {"read for another adjust mode", 2, kTradeDate, false, false, 0},
        {"read on the day before", 0, kTradeDate - 1, false, false, 0},
        {"kept bars come first", 0, kTradeDate, true, false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelWithDate model(c.readDate);
        FactoryInstalled factory;
        CGoods* g = model.Model().GetOrAddGoods(kStock);
        auto quote = [g](uint32_t last) {
            TCriticalSectionHolder hold(g->m_Lock);
            g->m_nLast = last;
            g->m_nOpen = g->m_nHigh = g->m_nLow = last;
        };
        quote(10150);
        ASSERT_TRUE(g->NeedsCacheRead(4, 1, 0, 1));
        if (c.keptBars) {
            g->KeepBars(4, 1, MakeSampleBars(31, kStock, 20, CBarReplyOptions{}, true));
            EXPECT_FALSE(g->NeedsCacheRead(4, 1, 0, 1)) << "the kept bars are read instead";
        }
        const std::string path = WriteDayCache(model.Model(), kStock, 60);
        CDayCacheRead read = CNewDayData::ReadDayCache(model.Model(), kStock, 4, 1, c.readMode);
        ASSERT_EQ(read.bars.size(), 60u);
        model.Model().TradeDate = kTradeDate;
        if (c.quoteMoves)
            quote(10480);
        // What the object would hold had it read the file itself now.
        CNewDayData own;
        own.m_pGoods = g;
        own.m_nType = 4;
        own.m_nPeriod = 1;
        own.Prepare();
        ASSERT_EQ(std::remove(path.c_str()), 0);

        CData* obj = nullptr;
        {
            TCriticalSectionHolder hold(g->m_Lock);
            obj = g->GetDataObject(4, 1, 0, 1, &read);
        }
        ASSERT_NE(obj, nullptr);
        const auto& bars = static_cast<CNewDayData&>(*obj);
        EXPECT_EQ(bars.GetCacheInfo().count, c.expected);
        if (c.expected == 60) {
            EXPECT_EQ(Series(bars), Series(own));
            EXPECT_EQ(bars.GetExpected(), own.GetExpected());
            EXPECT_EQ(bars.GetCacheInfo().check, own.GetCacheInfo().check);
        }
        ASSERT_FALSE(Series(bars).empty());
        EXPECT_DOUBLE_EQ(Series(bars).back().second, c.quoteMoves ? 10.48 : 10.15) << "today's bar as it is now";
        EXPECT_FALSE(g->NeedsCacheRead(4, 1, 0, 1)) << "the object is registered";
        obj->Release();
    }
}

TEST(DayCacheReader, BatchesAreReadOnItsWorkerAndComeBackInOrderOnTheMainThread)
{
    InitEventLoop();
    ModelWithDate model(kTradeDate);
    WriteDayCache(model.Model(), kStock, 30);
    WriteDayCache(model.Model(), kStock + 1, 40);
    CDayCacheReader reader;
    std::vector<std::string> done;
    auto record = [&done](const char* batch) {
        return [&done, batch](std::vector<CDayCacheRead> reads) {
            std::string line = batch;
            for (const CDayCacheRead& r : reads)
                line += " " + std::to_string(r.goodsId) + ":" + std::to_string(r.bars.size());
            line += IsMainThread() ? "" : " off the main thread";
            done.push_back(line);
            if (done.size() == 3)
                QuitMessageLoop();
        };
    };
    reader.Read(&model.Model(), {{kStock + 1, 4, 1, 0}, {kStock, 4, 1, 0}, {kStock + 2, 4, 1, 0}}, record("a"));
    reader.Read(&model.Model(), {}, record("b"));
    reader.Read(nullptr, {}, record("c"));
    EXPECT_TRUE(done.empty()) << "never inside the call that asked";
    RunMessageLoop();
    EXPECT_EQ(done, (std::vector<std::string>{"a 600001:40 600000:30 600002:0", "b", "c"}));
    EXPECT_EQ(reader.BatchesRead(), 3);

    // A batch asked for just before the stop runs nothing, read or not.
    reader.Read(&model.Model(), {{kStock, 4, 1, 0}}, record("d"));
    reader.Stop();
    reader.Read(&model.Model(), {{kStock, 4, 1, 0}}, record("e"));
    ProcessMessages();
    EXPECT_EQ(done.size(), 3u);
}

}  // namespace
