// The quote link end to end with the program's own request objects: login,
// code table, dividend and fundamentals files, the subscription under a few
// hundred pushes, minutes and K-lines asked for incrementally, the model
// files saved, a restart that loads them and is told the table is unchanged,
// and starts from a damaged goods file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "links/CDS_Downloads.h"
#include "links/CTMSocket.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "marketdata/CGoods.h"
#include "marketdata/CMinuteData.h"
#include "marketdata/CNewDayData.h"
#include "marketdata/DataObjects.h"
#include "marketdata/Globalvar.h"
#include "platform/tests/TestFolder.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kAccepted = " 登录并检查用户信息成功...";
constexpr int kTableGoods = 3000;
constexpr int kFileRecords = 300;
constexpr int kPushRounds = 60;
// Always in the subscription; the seeded table need not hold them, so the
// model gets them before the table arrives (they stay, unlisted).
const uint32_t kAlwaysSubscribed[] = {1, 300, 1399001};

int Count(const std::vector<uint16_t>& v, uint16_t x) { return static_cast<int>(std::count(v.begin(), v.end(), x)); }

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Days since 1970-01-01 of a yyyymmdd date.
int64_t DaysOf(uint32_t ymd)
{
    int y = static_cast<int>(ymd / 10000);
    const unsigned m = ymd / 100 % 100;
    const unsigned d = ymd % 100;
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t{era} * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Sunday-based week number of a yyyymmdd date (1970-01-01 was a Thursday).
int64_t WeekOf(uint32_t ymd) { return (DaysOf(ymd) + 4) / 7; }

// The records of the listed goods: what the table brought. Goods it left
// out stay in the model, unlisted, until the next start.
Bytes ListedTable(const CGlobalVar& model)
{
    std::vector<CodeTableRecord> out;
    for (const CodeTableRecord& r : CollectCodeTable(model))
        if (model.FindGoods(r.id)->m_nListed == 1)
            out.push_back(r);
    return WriteCodeTable(out);
}

int ReplyCount(const CData& d)
{
    TCriticalSectionHolder hold(d.m_Guard);
    return d.m_nReplyCount;
}

class QuoteLinkEndToEndTest : public ClockedTest {
protected:
    void SetUp() override
    {
        CodeTableReady = 0;
        SetDataObjectFactory(&MakeDataObject);
        QuoteServerOptions options;
        options.seed = 11;
        options.codeTableGoods = kTableGoods;
        options.fileRecords = kFileRecords;
        options.barsPerSeries = 100;
        options.barsGrowth = 5;
        m_Server = std::make_unique<CQuoteServer>(options);
        ASSERT_TRUE(m_Server->Start());
    }

    void TearDown() override
    {
        StopLink();
        m_Model.reset();
        if (m_Server)
            m_Server->Stop();
        m_Server.reset();
        SetDataObjectFactory(nullptr);
        CodeTableReady = 0;
    }

    // A model on the program folder (the link and the model before go first:
    // one model at a time), loading whatever files the folder holds.
    void NewModel()
    {
        StopLink();
        m_Model.reset();
        CGlobalVarSetup setup;
        setup.programFolder = m_Folder.Path();
        setup.workingFolder = m_Folder.Path();
        m_Model = std::make_unique<CGlobalVar>(setup);
    }

    // The shell clears readiness before it logs in.
    void StartLink()
    {
        StopLink();
        CodeTableReady = 0;
        m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
        m_Link = std::make_unique<CTMSocket>(*m_Model);
        m_Installed = std::make_unique<InstalledDataLink>(*m_Link);
        m_Link->SetPostHook(m_Posts->Hook());
        m_Link->SetUserInfo("demo", "secret", 3);
        m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
    }

    void StopLink()
    {
        m_Installed.reset();
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
    }

    // Waits for the table to be ready and acks acknowledgements to have come.
    bool WaitForTable(int acks)
    {
        return m_Posts->WaitFor([](const PostRecorder&) { return CodeTableReady.load() == 1; }) &&
            m_Server->WaitFor([&](const QuoteServerStats& s) { return Count(s.requestTypes, kMsgAck) >= acks; });
    }

    // Waits until both files are in the model and all three downloads
    // acknowledged; the link acknowledges one finished download per tick.
    bool WaitForFiles()
    {
        if (!m_Posts->WaitFor([&](const PostRecorder&) {
                return m_Model->GetFHSPAll().GetDate() != 0 && m_Model->GetJBMAll().GetDate() != 0;
            }))
            return false;
        for (int tick = 0; tick < 10 && Count(m_Server->Stats().requestTypes, kMsgAck) < 3; ++tick)
            m_Posts->AdvanceAndSettle(CClientSocket::kTickIntervalMs);
        m_Server->WaitFor([](const QuoteServerStats& st) { return Count(st.requestTypes, kMsgAck) >= 3; });
        return Count(m_Server->Stats().requestTypes, kMsgAck) == 3;
    }

    // The first goods of the table in [from, to).
    uint32_t FirstGoodsIn(uint32_t from, uint32_t to) const
    {
        uint32_t found = 0;
        m_Model->ForEachGoods([&](CGoods& g) {
            const uint32_t id = g.GetGoodsID();
            if (found == 0 && id >= from && id < to && g.m_nListed)
                found = id;
        });
        return found;
    }

    bool WaitForReplies(const CData& data, int replies)
    {
        return m_Posts->WaitFor([&](const PostRecorder&) { return ReplyCount(data) >= replies; });
    }

    std::string GoodsFile() const { return m_Folder.Path() + "L2Data/Goods5.dat"; }

    TestFolder m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
    std::unique_ptr<CQuoteServer> m_Server;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CTMSocket> m_Link;
    std::unique_ptr<InstalledDataLink> m_Installed;
};

// The adjusted day bars without adjustment: one per bar of the series with a
// price, the trading day's own bar (from the quote) left out.
void ExpectDays(const std::vector<CFDay>& adjusted, const std::vector<CDay>& series, std::size_t held, double divisor,
    uint32_t tradeDate)
{
    std::vector<CDay> priced;
    for (std::size_t i = 0; i < held; ++i)
        if (series[i].close > 0)
            priced.push_back(series[i]);
    std::vector<CFDay> before;
    for (const CFDay& f : adjusted)
        if (f.key < tradeDate)
            before.push_back(f);
    ASSERT_EQ(before.size(), priced.size());
    for (std::size_t i = 0; i < priced.size(); ++i) {
        ASSERT_EQ(before[i].key, priced[i].key) << i;
        EXPECT_DOUBLE_EQ(before[i].close, priced[i].close / divisor) << i;
        EXPECT_DOUBLE_EQ(before[i].high, priced[i].high / divisor) << i;
        EXPECT_DOUBLE_EQ(before[i].low, priced[i].low / divisor) << i;
    }
}

// Week bars built from the series by weeks from Sunday: the last day's key
// and close, the first day's open, the highest high and the lowest low.
void ExpectWeeks(const std::vector<CFDay>& adjusted, const std::vector<CDay>& series, std::size_t held, double divisor,
    uint32_t tradeDate)
{
    std::vector<CFDay> want;
    for (std::size_t i = 0; i < held; ++i) {
        const CDay& d = series[i];
        if (!(d.close > 0))
            continue;
        if (!want.empty() && WeekOf(want.back().key) == WeekOf(d.key)) {
            CFDay& w = want.back();
            w.key = d.key;
            w.close = d.close / divisor;
            w.high = std::max(w.high, d.high / divisor);
            w.low = std::min(w.low, d.low / divisor);
        } else {
            CFDay w;
            w.key = d.key;
            w.open = d.open / divisor;
            w.close = d.close / divisor;
            w.high = d.high / divisor;
            w.low = d.low / divisor;
            want.push_back(w);
        }
    }
    std::vector<CFDay> before;
    for (const CFDay& f : adjusted)
        if (f.key < tradeDate)
            before.push_back(f);
    ASSERT_EQ(before.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(before[i].key, want[i].key) << i;
        EXPECT_DOUBLE_EQ(before[i].open, want[i].open) << i;
        EXPECT_DOUBLE_EQ(before[i].close, want[i].close) << i;
        EXPECT_DOUBLE_EQ(before[i].high, want[i].high) << i;
        EXPECT_DOUBLE_EQ(before[i].low, want[i].low) << i;
    }
}

TEST_F(QuoteLinkEndToEndTest, TableFilesPushesBarsSavedThenUnchangedAfterRestart)
{
    NewModel();
    for (uint32_t id : kAlwaysSubscribed)
        ASSERT_NE(m_Model->GetOrAddGoods(id), nullptr);
    StartLink();
    ASSERT_TRUE(WaitForTable(1)) << m_Posts->Dump();
    ASSERT_TRUE(WaitForFiles()) << m_Posts->Dump();
    EXPECT_EQ(ListedTable(*m_Model), m_Server->CodeTableRecords());
    EXPECT_EQ(m_Model->GetFHSPAll().GetGoodsCount(), kFileRecords);
    EXPECT_EQ(m_Model->GetJBMAll().GetCount(), kFileRecords);
    ASSERT_EQ(m_Model->TradeDate.load(), 20240102u);
    ASSERT_EQ(GetDataLink(), m_Link.get());

    // Stocks of both exchanges and an index of the table, under pushes.
    const std::vector<uint32_t> goodsIds = {
        FirstGoodsIn(600000, 605000), FirstGoodsIn(1000001, 1004000), FirstGoodsIn(1399001, 1400000)};
    std::vector<AnsiString> codes;
    for (uint32_t id : goodsIds) {
        ASSERT_NE(id, 0u);
        codes.push_back(AnsiString::Format("%u", id));
    }
    m_Link->SubscribeQuotes(codes);
    ASSERT_TRUE(m_Posts->WaitForText(kMsgQuotes, "")) << m_Posts->Dump();
    // Pushes go on while the charts ask for their data below.
    m_Server->PushQuotes(kPushRounds);

    const uint32_t id = goodsIds[0];
    CGoods& goods = *m_Model->FindGoods(id);
    const double divisor = goods.GetPriceDivisor();
    CData* minutes = goods.GetDataObject(2, 0, 0, 1);
    ASSERT_NE(dynamic_cast<CMinuteData*>(minutes), nullptr);
    struct Chart {
        const char* what;
        int16_t type, period, stepCode;
        int seenBefore;  // requests of the same server series before this chart's first
    };
    // Day and week bars are built from the same day series.
    const Chart charts[] = {{"day", 4, 1, 1, 0}, {"week", 4, 2, 1, 2}, {"5 minutes", 3, 5, 3, 0}};
    std::vector<CNewDayData*> klines;
    for (const Chart& c : charts) {
        klines.push_back(dynamic_cast<CNewDayData*>(goods.GetDataObject(c.type, c.period, 0, 1)));
        ASSERT_NE(klines.back(), nullptr) << c.what;
    }
    // The same chart asked for twice shares one object.
    EXPECT_EQ(goods.GetDataObject(4, 1, 0, 1), klines[0]);
    goods.ReleaseDataObject(klines[0]);

    minutes->SetStart(0);
    ASSERT_TRUE(WaitForReplies(*minutes, 1)) << m_Posts->Dump();
    {
        const std::vector<CMinute> have = static_cast<CMinuteData*>(minutes)->CopyMinutes();
        const std::vector<CMinute> want = m_Server->Minutes(id);
        ASSERT_EQ(have.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(have[i].time, want[i].time) << i;
            EXPECT_EQ(have[i].price, want[i].price) << i;
        }
        EXPECT_EQ(static_cast<CMinuteData*>(minutes)->GetDate(), 20240102u);
    }

    // Each chart twice: the first request holds nothing and gets a reset with
    // the series so far; the second sends the summary of those bars and gets
    // only the bars the series grew by.
    for (std::size_t k = 0; k < std::size(charts); ++k) {
        const Chart& c = charts[k];
        CNewDayData& kline = *klines[k];
        const std::vector<CDay> series = m_Server->Series(id, c.stepCode);
        const int first = 100 + 5 * c.seenBefore;
        const struct {
            bool reset;
            uint32_t summaryCount;
            int sent;
            std::size_t held;
        } steps[] = {{true, 0, first, static_cast<std::size_t>(first)},
            {false, static_cast<uint32_t>(first), 5, static_cast<std::size_t>(first + 5)}};
        for (int s = 0; s < 2; ++s) {
            const QuoteServerStats before = m_Server->Stats();
            kline.SetStart(0);
            ASSERT_TRUE(WaitForReplies(kline, s + 1)) << c.what << "\n" << m_Posts->Dump();
            const QuoteServerStats after = m_Server->Stats();
            EXPECT_EQ(after.barRequests, before.barRequests + 1) << c.what;
            EXPECT_EQ(after.barResets, before.barResets + (steps[s].reset ? 1 : 0)) << c.what << s;
            EXPECT_EQ(after.lastBarsSent, steps[s].sent) << c.what << s;
            ASSERT_EQ(after.lastBarRequest.size(), 27u);
            const uint8_t* body = after.lastBarRequest.data();
            const uint32_t summary = body[14] | body[15] << 8 | body[16] << 16 | uint32_t{body[17]} << 24;
            EXPECT_EQ(summary, steps[s].summaryCount) << c.what << s;

            const std::vector<CDay> bars = kline.CopyBars();
            std::vector<CDay> past;
            for (const CDay& b : bars)
                if (b.key < (c.type == 3 ? 2401020000u : 20240102u))
                    past.push_back(b);
            ASSERT_EQ(past.size(), steps[s].held) << c.what << s;
            for (std::size_t i = 0; i < past.size(); ++i)
                ASSERT_EQ(past[i].key, series[i].key) << c.what << i;
            const std::vector<CFDay> adjusted = kline.CopyAdjusted();
            if (c.period == 1)
                ExpectDays(adjusted, series, steps[s].held, divisor, 20240102u);
            else if (c.period == 2)
                ExpectWeeks(adjusted, series, steps[s].held, divisor, 20240102u);
            else
                EXPECT_FALSE(adjusted.empty()) << c.what;
        }
    }

    ASSERT_TRUE(m_Server->WaitFor([](const QuoteServerStats& s) { return s.pushes >= kPushRounds; }));
    ASSERT_TRUE(m_Posts->WaitForText(kMsgQuotes, "", 1 + kPushRounds)) << m_Posts->Dump();
    // Every pushed snapshot reached its goods: the same bodies again give
    // the goods' final times.
    std::vector<uint32_t> subscribed = m_Server->Stats().lastSubscribedIds;
    CQuoteServer::QuoteState sent;
    m_Server->QuoteBody(subscribed, true, sent);
    for (int i = 0; i < kPushRounds; ++i)
        m_Server->QuoteBody(subscribed, false, sent);
    int applied = 0;
    std::vector<uint32_t> lastPrices;
    for (uint32_t g : subscribed) {
        CGoods& held = *m_Model->FindGoods(g);
        TCriticalSectionHolder hold(held.m_Lock);
        EXPECT_EQ(held.m_nTime, sent.prev.at(g).time) << g;
        EXPECT_EQ(held.m_UpdateCounts[1], 1u + kPushRounds) << g;
        applied += static_cast<int>(held.m_UpdateCounts[1]);
        lastPrices.push_back(held.m_nLast);
    }
    EXPECT_GE(applied, 300);

    // The charts let go (cancel under the goods' lock), then the exit saves.
    const int cancels = m_Server->Stats().cancels;
    goods.ReleaseDataObject(minutes);
    for (CNewDayData* k : klines)
        goods.ReleaseDataObject(k);
    EXPECT_EQ(goods.GetDataObjectCount(), 0);
    ASSERT_TRUE(m_Server->WaitFor([&](const QuoteServerStats& s) { return s.cancels == cancels + 4; }));
    StopLink();
    m_Model->SaveOnExit();
    const Bytes saved = ReadAll(GoodsFile());
    ASSERT_FALSE(saved.empty());
    ASSERT_FALSE(ReadAll(m_Folder.Path() + "L2Data/Index3.dat").empty());
    ASSERT_FALSE(ReadAll(m_Folder.Path() + "L2Data/Group2.dat").empty());

    // Restart: a fresh model loads the table and the last quotes, and the
    // fingerprint of what it loaded gets the "unchanged" reply.
    NewModel();
    EXPECT_EQ(WriteCodeTable(CollectCodeTable(*m_Model)), m_Server->CodeTableRecords());
    for (std::size_t i = 0; i < subscribed.size(); ++i) {
        const CGoods* g = m_Model->FindGoods(subscribed[i]);
        if (std::find(std::begin(kAlwaysSubscribed), std::end(kAlwaysSubscribed), subscribed[i]) !=
            std::end(kAlwaysSubscribed))
            continue;  // not in the table: not saved
        ASSERT_NE(g, nullptr) << subscribed[i];
        EXPECT_EQ(g->m_nLast, lastPrices[i]) << subscribed[i];
    }
    StartLink();
    ASSERT_TRUE(m_Posts->WaitFor([](const PostRecorder&) { return CodeTableReady.load() == 1; })) << m_Posts->Dump();
    ASSERT_TRUE(m_Server->WaitFor([](const QuoteServerStats& st) { return st.codeTablesUnchanged == 1; }));
    const QuoteServerStats s = m_Server->Stats();
    EXPECT_EQ(s.codeTables, 1);
    EXPECT_EQ(s.codeTablesUnchanged, 1);
    EXPECT_EQ(s.lastLocalSize, m_Server->PackedCodeTable().size());
    EXPECT_EQ(WriteCodeTable(CollectCodeTable(*m_Model)), m_Server->CodeTableRecords());
}

TEST_F(QuoteLinkEndToEndTest, DamagedGoodsFileLoadsWhatItCanAndTheTableComesAgain)
{
    NewModel();
    StartLink();
    ASSERT_TRUE(WaitForTable(1)) << m_Posts->Dump();
    StopLink();
    m_Model->SaveOnExit();
    m_Model.reset();
    const Bytes good = ReadAll(GoodsFile());
    ASSERT_GT(good.size(), 1000u);

    std::mt19937 rng(20240102);
    struct Case {
        const char* what;
        std::size_t keep;  // bytes kept from the start
        int randomBytes;   // bytes overwritten at random places after the header
        bool randomTail;   // the kept bytes followed by as many random ones
    };
    const Case cases[] = {
        {"empty", 0, 0, false},
        {"inside the header", 3, 0, false},
        {"cut in the first third", good.size() / 3 + 1, 0, false},
        {"cut one byte short", good.size() - 1, 0, false},
        {"random bytes overwritten", good.size(), 64, false},
        {"random tail", good.size() / 2, 0, true},
        {"all random", 0, 0, true},
    };
    int previousCut = -1;
    for (const Case& c : cases) {
        Bytes damaged(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.keep));
        for (int i = 0; i < c.randomBytes; ++i)
            damaged[16 + rng() % (damaged.size() - 16)] = static_cast<uint8_t>(rng());
        if (c.randomTail) {
            const std::size_t n = c.keep == 0 ? good.size() : good.size() - c.keep;
            for (std::size_t i = 0; i < n; ++i)
                damaged.push_back(static_cast<uint8_t>(rng()));
        }
        WriteAll(GoodsFile(), damaged);
        NewModel();
        const int loaded = m_Model->GetGoodsCount();
        EXPECT_LE(loaded, kTableGoods + 1000) << c.what;
        if (c.randomBytes == 0 && !c.randomTail) {
            // A cut keeps the records before it whole, in table order; the
            // record it runs through keeps its id and what was read of it.
            EXPECT_LE(loaded, kTableGoods) << c.what;
            EXPECT_GE(loaded, previousCut) << c.what;
            previousCut = loaded;
            const Bytes have = WriteCodeTable(CollectCodeTable(*m_Model));
            const Bytes want = m_Server->CodeTableRecords();
            ASSERT_LE(have.size(), want.size()) << c.what;
            const std::size_t whole = have.empty() ? 0 : have.size() - 12;
            EXPECT_TRUE(std::equal(have.begin(), have.begin() + static_cast<std::ptrdiff_t>(whole), want.begin()))
                << c.what;
            if (!have.empty()) {
                EXPECT_TRUE(std::equal(have.begin() + static_cast<std::ptrdiff_t>(whole),
                    have.begin() + static_cast<std::ptrdiff_t>(whole + 4),
                    want.begin() + static_cast<std::ptrdiff_t>(whole)))
                    << c.what;
            }
        }
        // Whatever was loaded, the link brings the whole table again.
        StartLink();
        ASSERT_TRUE(m_Posts->WaitFor([](const PostRecorder&) { return CodeTableReady.load() == 1; }))
            << c.what << "\n"
            << m_Posts->Dump();
        StopLink();
        EXPECT_EQ(ListedTable(*m_Model), m_Server->CodeTableRecords()) << c.what;
        m_Model.reset();
    }
    // The whole file cut one byte short lost only its last record.
    EXPECT_GE(previousCut, kTableGoods - 1);
}

}  // namespace
