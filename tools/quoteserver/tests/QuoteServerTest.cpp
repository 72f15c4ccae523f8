// The loopback quote server on the shared base, over real sockets: pushes
// timed by the replaceable clock, and what it does with requests that are
// damaged. Waits are on sockets and the server's counters, without limit.
// Then the seeded data as a user meets it: every code the data centre of
// the same seed sends is a goods of the code table with a name and prices,
// and the running day moves on the replaceable clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "links/DownloadChunks.h"
#include "marketdata/CGroup.h"
#include "marketdata/ModelFiles.h"
#include "links/QuoteFrame.h"
#include "marketdata/GoodsId.h"
#include "marketdata/CPackedInt.h"
#include "platform/Clock.h"
#include "tools/encoders/KSContentGen.h"
#include "tools/encoders/SeedBlocks.h"
#include "tools/encoders/SeedUniverse.h"
#include "tools/quoteserver/QuoteServer.h"
#include "tools/quoteserver/ServerControl.h"
#include "tools/webserver/tests/LoopbackClient.h"

namespace {

// A plain request frame (codec 0) with its check word.
std::string Frame(uint16_t type, uint32_t seq, const std::vector<uint8_t>& body, uint16_t magic = kFrameMagic)
{
    uint32_t sum = 0;
    for (uint8_t v : body)
        sum += v;
    FrameHeader h;
    h.magic = magic;
    h.type = type;
    h.seq = seq;
    h.length = static_cast<uint32_t>(body.size());
    h.check = static_cast<uint16_t>((sum & 0xFFF) << 4);
    uint8_t head[kFrameHeaderSize];
    WriteFrameHeader(head, h);
    return std::string(reinterpret_cast<char*>(head), kFrameHeaderSize) + std::string(body.begin(), body.end());
}

std::string Post(const std::string& frame)
{
    return HttpWrap("127.0.0.1", 1, reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
}

// Reads the server's responses one frame header at a time.
class CFrameReader {
public:
    explicit CFrameReader(CLoopbackClient& client) : m_client(client) { }
    // The header of the next frame; magic 0 when the server closed first.
    FrameHeader Next()
    {
        for (;;) {
            const HttpUnwrapResult r = HttpUnwrap(reinterpret_cast<const uint8_t*>(m_in.data()), m_in.size());
            if (r.status > 0 && r.frameLength >= kFrameHeaderSize) {
                const auto* frame = reinterpret_cast<const uint8_t*>(m_in.data()) + r.frameOffset;
                const FrameHeader h = ReadFrameHeader(frame);
                m_body.assign(frame + kFrameHeaderSize, frame + r.frameLength);
                m_in.erase(0, r.skip + static_cast<std::size_t>(r.status));
                return h;
            }
            EXPECT_GE(r.status, 0) << "the server answers sound HTTP";
            const std::string more = m_client.ReadSome();
            if (more.empty() || r.status < 0)
                return FrameHeader{0, 0, 0, 0, 0, 0};
            m_in += more;
        }
    }

    // The body of the frame Next returned last, as sent (plain for codec 0).
    const std::vector<uint8_t>& Body() const { return m_body; }

private:
    CLoopbackClient& m_client;
    std::string m_in;
    std::vector<uint8_t> m_body;
};

// The quote request of one goods.
const std::vector<uint8_t> kQuoteRequest{1, 0, 0xC0, 0x27, 0x09, 0x00};  // n 1, id 600000

TEST(QuoteServer, PushesComeOnTheReplaceableClock)
{
    TTestClock clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0});
    SetClock(&clock);
    {
        QuoteServerOptions options;
        options.pushIntervalMs = 3000;
        CQuoteServer server(options);
        ASSERT_TRUE(server.Start());
        CLoopbackClient client(server.Port());
        CFrameReader reader(client);
        client.Send(Post(Frame(kMsgQuotes, 41, kQuoteRequest)));
        FrameHeader h = reader.Next();
        EXPECT_EQ(h.type, kMsgQuotes);
        EXPECT_EQ(h.seq, 41u);
        // The interval counts from the first subscription.
        clock.Advance(2999);
        server.KickAll(0);  // a barrier: it runs on the server thread with the clock at 2999
        h = reader.Next();
        EXPECT_EQ(h.type, kMsgKickOut);
        EXPECT_EQ(server.Stats().pushes, 0);
        for (int push = 1; push <= 2; ++push) {
            clock.Advance(push == 1 ? 1 : 3000);
            h = reader.Next();
            EXPECT_EQ(h.type, kMsgQuotes);
            EXPECT_EQ(h.seq, 41u) << "a push carries its subscription's number";
            EXPECT_TRUE(server.WaitFor([&](const QuoteServerStats& s) { return s.pushes == push; }));
        }
        server.Stop();
    }
    SetClock(nullptr);
}

TEST(QuoteServer, ControlLinesKickEverySessionOrAreRefusedWithoutEffect)
{
    CQuoteServer server(QuoteServerOptions{});
    ASSERT_TRUE(server.Start());
    CLoopbackClient client(server.Port());
    CFrameReader reader(client);
    client.Send(Post(Frame(kMsgQuotes, 5, kQuoteRequest)));
    ASSERT_EQ(reader.Next().type, kMsgQuotes);

    const struct {
        const char* line;
        const char* answer;  // "" for a line skipped without an answer
        int flag;            // of the kick-out pushed; -1 for none
    } cases[] = {
        {"kick", "ok kick 1", 1},
        {"kick 7\r", "ok kick 7", 7},
        {"  ", "", -1},
        {"kick 256", "error kick takes one flag of 0 to 255", -1},
        {"kick -1", "error kick takes one flag of 0 to 255", -1},
        {"kick two", "error kick takes a number", -1},
        {"kick 1 2", "error kick takes one flag of 0 to 255", -1},
        {"close", "error unknown command close", -1},
    };
    for (const auto& c : cases) {
        std::istringstream in(std::string(c.line) + "\n");
        std::ostringstream out;
        RunControlCommands(in, out, server);
        EXPECT_EQ(out.str(), *c.answer ? std::string(c.answer) + "\n" : "") << c.line;
        // A refused line posts nothing: after the line's own kick-out, if
        // any, comes the barrier's, flag 200.
        server.KickAll(200);
        if (c.flag >= 0) {
            EXPECT_EQ(reader.Next().type, kMsgKickOut) << c.line;
            EXPECT_EQ(reader.Body(), std::vector<uint8_t>{static_cast<uint8_t>(c.flag)}) << c.line;
        }
        EXPECT_EQ(reader.Next().type, kMsgKickOut) << c.line;
        EXPECT_EQ(reader.Body(), std::vector<uint8_t>{200}) << c.line;
    }
    server.Stop();
}

TEST(QuoteServer, DamagedRequestsAreCountedOrEndTheConnection)
{
    const struct {
        const char* name;
        std::string bytes;
        bool closes;
    } cases[] = {
        {"not a POST", "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
        {"no length", "POST / HTTP/1.1 \r\nHost: x\r\n\r\n", true},
        {"a length above the bound", "POST / HTTP/1.1 \r\nContent-Length: 1048577\r\n\r\n", true},
        {"no frame magic", Post(Frame(kMsgLbSpeed, 5, {}, 0x1234)), false},
        {"a check word that does not match", Post(Frame(kMsgLbSpeed, 5, {1, 2, 3}).replace(12, 1, "\x70")), false},
        {"a frame shorter than its header", Post("\x88\x99\x01\x02"), false},
    };
    CQuoteServer server(QuoteServerOptions{});
    ASSERT_TRUE(server.Start());
    int bad = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopbackClient client(server.Port());
        CFrameReader reader(client);
        // A sound request after the damage: answered only when the
        // connection stays.
        client.TrySend(c.bytes + Post(Frame(kMsgLbSpeed, 6, {})));
        const FrameHeader h = reader.Next();
        if (c.closes) {
            EXPECT_EQ(h.magic, 0);
            continue;
        }
        EXPECT_EQ(h.type, kMsgLbSpeed);
        EXPECT_EQ(h.seq, 6u);
        ++bad;
        EXPECT_TRUE(server.WaitFor([&](const QuoteServerStats& s) { return s.badRequests == bad; }));
    }
}

// ---- the seeded data ----

// The code table's records by goods id: id -> name up to its first zero.
std::map<uint32_t, std::string> TableNames(const std::vector<uint8_t>& records)
{
    std::map<uint32_t, std::string> out;
    for (std::size_t at = 0; at + 12 <= records.size(); at += 12) {
        const uint32_t id = records[at] | records[at + 1] << 8 | records[at + 2] << 16 |
            static_cast<uint32_t>(records[at + 3]) << 24;
        const char* name = reinterpret_cast<const char*>(records.data() + at + 4);
        out[id] = std::string(name, strnlen(name, 8));
    }
    return out;
}

// The goods id a data-centre code names: a goods id in decimal.
uint32_t IdOf(const std::string& code) { return static_cast<uint32_t>(std::stoul(code)); }

TEST(SeededData, EveryCodeTheDataCentreSendsIsAGoodsOfTheCodeTableWithANameAndPrices)
{
    // The demo's table, the program's default one and the small one of the
    // end-to-end tests, for two seeds.
    const struct {
        uint32_t seed;
        int goods;
    } cases[] = {{1, 400}, {1, 5000}, {7, 40}, {7, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.goods << " goods");
        QuoteServerOptions options;
        options.seed = c.seed;
        options.codeTableGoods = c.goods;
        const CQuoteServer server(options);
        const auto names = TableNames(server.CodeTableRecords());
        ASSERT_EQ(names.size(), static_cast<std::size_t>(c.goods));
        const CKSContent content(c.seed);

        // Every code, with the price the data centre quotes for it (0: none).
        std::vector<std::pair<std::string, double>> codes;
        for (int back = 0; back < 20; ++back)
            for (const auto& r : content.DayRecommendations(KSTradingDayBefore(CKSContent::kLastDay, back)))
                codes.emplace_back(r.code, r.price);
        const KSPortfolio portfolio = content.Portfolio();
        for (const auto& z : portfolio.positions)
            codes.emplace_back(z.code, z.costPrice);
        for (uint32_t date : content.HistoryDates()) {
            KSPortfolio his;
            ASSERT_TRUE(content.HistoryPortfolio(date, &his));
            for (const auto& z : his.positions)
                codes.emplace_back(z.code, z.costPrice);
        }
        for (const auto& g : content.Shares())
            for (const auto& r : content.StockRecommendations(std::to_string(g.id)))
                codes.emplace_back(std::to_string(g.id), r.price);
        // Company news name their stock by its display code.
        for (const auto& t : content.Titles(102)) {
            const auto open = t.title.find('(');
            ASSERT_NE(open, std::string::npos) << t.title;
            const std::string code = t.title.substr(open + 1, 6);
            codes.emplace_back(std::to_string(code[0] == '6' ? IdOf(code) : 1000000 + IdOf(code)), 0.0);
            EXPECT_EQ(t.title.substr(0, open), names.at(IdOf(codes.back().first))) << t.title;
        }
        ASSERT_GT(codes.size(), 30u);

        for (const auto& [code, price] : codes) {
            SCOPED_TRACE(code);
            const uint32_t id = IdOf(code);
            ASSERT_EQ(names.count(id), 1u) << "in the code table";
            EXPECT_FALSE(names.at(id).empty());
            // Minutes and a day series up to the trading date, priced.
            const std::vector<CMinute> minutes = server.Minutes(id);
            ASSERT_FALSE(minutes.empty());
            EXPECT_GT(minutes.back().price, 0u);
            const std::vector<CDay> days = server.Series(id, 1);
            ASSERT_GE(days.size(), 2u);
            EXPECT_EQ(days.back().key, options.tradeDate);
            const double close = days[days.size() - 2].close / 1000.0;
            // What the data centre quotes reads as a price of that stock.
            if (price > 0) {
                EXPECT_GT(price, close * 0.85);
                EXPECT_LT(price, close * 1.15);
            }
        }
        // The portfolio's figures: cash left, positions worth what they cost.
        double cost = 0;
        for (const auto& z : portfolio.positions) {
            EXPECT_GE(z.quantity, 100.0);
            EXPECT_DOUBLE_EQ(z.value4, std::round(z.quantity * z.costPrice * 100) / 100);
            cost += z.value4;
        }
        EXPECT_GT(portfolio.cash, 0.0);
        EXPECT_NEAR(portfolio.cash + cost, portfolio.initialCapital, 1.0);
        EXPECT_LT(cost / portfolio.initialCapital, 0.85);
    }
}

TEST(SeededData, SharesSitInIndustryBlocksNamedByTheirIndustry)
{
    QuoteServerOptions options;
    options.codeTableGoods = 400;
    const CQuoteServer server(options);
    const std::vector<uint8_t> file = SeedBlockFile(options.seed, server.CodeTableRecords());
    BlockFileSections sections;
    ASSERT_TRUE(ReadBlockFileSections(file.data(), file.size(), &sections));
    const CSeedUniverse universe(options.seed, options.codeTableGoods);
    const auto names = TableNames(server.CodeTableRecords());
    int placed = 0;
    for (const BlockFileEntry& block : sections[1]) {
        // Named as an industry is, and listed as one of the table's blocks.
        ASSERT_EQ(std::count(CSeedUniverse::Industries().begin(), CSeedUniverse::Industries().end(), block.name), 1)
            << block.name;
        const auto listed = std::find_if(names.begin(), names.end(), [&](const auto& n) {
            return n.first / 1000000 == 2 && n.second == block.name;
        });
        EXPECT_NE(listed, names.end()) << block.name;
        for (uint32_t id : block.ids) {
            const CSeedGoods* g = universe.Find(id);
            ASSERT_NE(g, nullptr) << id;
            EXPECT_EQ(g->industry, block.name) << id;
            ++placed;
        }
    }
    // Every share of the table is in the block of its industry.
    const auto shares = std::count_if(universe.Goods().begin(), universe.Goods().end(),
        [](const CSeedGoods& g) { return !g.industry.empty(); });
    EXPECT_EQ(placed, shares);
}

TEST(SeededData, TheGroupFileNamesEveryBlockOfTheBlockFileInItsCategory)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velmora-groups-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".dat")).string();
    {
        const std::vector<uint8_t> bytes = SeedGroupFile();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    }
    std::map<uint32_t, std::unique_ptr<CGroup>> groups;
    LoadGroupFile(path, [&groups](uint32_t id) {
        auto& g = groups[id];
        g = std::make_unique<CGroup>(id);
        return g.get();
    });
    std::filesystem::remove(path);
    // Each block of the download has a group of its name and category.
    QuoteServerOptions options;
    options.codeTableGoods = 400;
    const CQuoteServer server(options);
    const std::vector<uint8_t> file = SeedBlockFile(options.seed, server.CodeTableRecords());
    BlockFileSections sections;
    ASSERT_TRUE(ReadBlockFileSections(file.data(), file.size(), &sections));
    const char* const categories[] = {kConceptCategory, kIndustryCategory, kRegionCategory};
    std::size_t blocks = 0;
    for (std::size_t i = 0; i < sections.size(); ++i)
        for (const BlockFileEntry& block : sections[i]) {
            ++blocks;
            const auto named = std::find_if(groups.begin(), groups.end(),
                [&](const auto& g) { return g.second->m_strName == block.name.c_str(); });
            ASSERT_NE(named, groups.end()) << block.name;
            EXPECT_EQ(named->second->m_strCategory, categories[i]) << block.name;
        }
    EXPECT_EQ(groups.size(), blocks);
}

// The last-price, time and volume of one goods in a quote body's snapshot.
struct Seen {
    uint32_t time, last;
    int64_t volume;
};

TEST(SeededData, TheTradingDayRunsOnTheReplaceableClock)
{
    TTestClock clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0});
    SetClock(&clock);
    {
        QuoteServerOptions options;
        options.codeTableGoods = 400;
        options.pushIntervalMs = 3000;
        const CQuoteServer server(options);
        const uint32_t ids[] = {1, 600000, 1000651, 510050, 3000700, 4000001};
        CQuoteServer::QuoteState state;
        server.QuoteBody({std::begin(ids), std::end(ids)}, true, state);
        auto seen = [&state](uint32_t id) {
            const CQuoteSnapshot& s = state.prev.at(id);
            return Seen{s.time, s.last, PackedToInt64(s.volume)};
        };
        std::map<uint32_t, Seen> before;
        for (uint32_t id : ids) {
            before[id] = seen(id);
            // The day opens 30 minutes in.
            EXPECT_EQ(server.Minutes(id).size(), 30u) << id;
            EXPECT_EQ(server.Minutes(id).back().time, 1000u) << id;
        }
        // A push without the clock moving still moves the price.
        server.QuoteBody({std::begin(ids), std::end(ids)}, false, state);
        for (uint32_t id : ids)
            EXPECT_NE(seen(id).last, before[id].last) << id;

        // A minute on: one more minute, later quotes, more volume.
        clock.Advance(60000);
        server.QuoteBody({std::begin(ids), std::end(ids)}, false, state);
        for (uint32_t id : ids) {
            EXPECT_EQ(server.Minutes(id).size(), 31u) << id;
            EXPECT_EQ(seen(id).time, 100100u) << id;
            EXPECT_GT(seen(id).volume, before[id].volume) << id;
        }

        // Through the noon break to the close: every minute of the day, the
        // day's bar made of them.
        clock.Advance(5 * 3600 * 1000);
        server.QuoteBody({std::begin(ids), std::end(ids)}, false, state);
        for (uint32_t id : ids) {
            SCOPED_TRACE(id);
            const std::vector<CMinute> minutes = server.Minutes(id);
            ASSERT_EQ(minutes.size(), 240u);
            EXPECT_EQ(minutes[119].time, 1130u);
            EXPECT_EQ(minutes[120].time, 1301u);
            EXPECT_EQ(minutes.back().time, 1500u);
            EXPECT_EQ(seen(id).time, 150000u);
            const CDay today = server.Series(id, 1).back();
            EXPECT_EQ(today.key, options.tradeDate);
            EXPECT_EQ(today.close, minutes.back().price);
            const uint32_t factor = SeedWireFactor(id);
            EXPECT_EQ(seen(id).last * factor, today.close) << "the last quote is the close";
            // Amounts in thousandths of the currency: the day's average price
            // lies within its range. Bars count hands and whole units.
            const CQuoteSnapshot& s = state.prev.at(id);
            if (!IsFuturesID(id)) {
                const double average = static_cast<double>(PackedToInt64(s.amount)) / PackedToInt64(s.volume);
                EXPECT_GE(average, today.low);
                EXPECT_LE(average, today.high);
                EXPECT_EQ(PackedToInt64(today.volume), VolumeToHands(PackedToInt64(s.volume), id));
                EXPECT_NEAR(static_cast<double>(PackedToInt64(today.amount)),
                    static_cast<double>(PackedToInt64(s.amount)) / 1000, PackedToInt64(s.amount) / 1000 * 0.01);
            }
            for (const CMinute& m : minutes) {
                EXPECT_LE(m.price, today.high);
                EXPECT_GE(m.price, today.low);
            }
        }
    }
    SetClock(nullptr);
}

// The volume splits into the buyers' side (外盘) and the sellers' (内盘) by
// how each minute moved, so the two differ as on a real day; the day's bar
// carries the same split.
TEST(SeededData, TheBuyersAndSellersSidesOfTheVolumeFollowTheMinutesMoves)
{
    TTestClock clock(TSystemTime{2024, 1, 2, 2, 9, 30, 0, 0});
    SetClock(&clock);
    {
        QuoteServerOptions options;
        options.codeTableGoods = 400;
        options.pushIntervalMs = 3000;
        const CQuoteServer server(options);
        const uint32_t ids[] = {1, 600000, 1000651, 510050};
        CQuoteServer::QuoteState state;
        clock.Advance(90 * 60000);
        server.QuoteBody({std::begin(ids), std::end(ids)}, true, state);
        for (uint32_t id : ids) {
            const CQuoteSnapshot& s = state.prev.at(id);
            const int64_t outer = PackedToInt64(s.outerVolume), volume = PackedToInt64(s.volume);
            EXPECT_GT(outer, 0) << id;
            EXPECT_LT(outer, volume) << id;
            EXPECT_NE(outer * 2, volume) << id << ": 外盘 equal to 内盘";
        }
        clock.Advance(5 * 3600 * 1000);
        server.QuoteBody({std::begin(ids), std::end(ids)}, false, state);
        for (uint32_t id : ids) {
            SCOPED_TRACE(id);
            const std::vector<CMinute> minutes = server.Minutes(id);
            const CDay today = server.Series(id, 1).back();
            ASSERT_EQ(minutes.size(), 240u);
            int64_t outer = 0;
            uint32_t before = today.open;
            for (const CMinute& m : minutes) {
                const int64_t v = PackedToInt64(m.volume);
                outer += m.price > before ? v : (m.price < before ? 0 : v / 2);
                before = m.price;
            }
            // As exact as a packed number carries it (an index trades
            // billions).
            EXPECT_EQ(PackedToInt64(state.prev.at(id).outerVolume), PackedToInt64(MakePacked(outer)));
            EXPECT_EQ(PackedToInt64(today.outerVolume), PackedToInt64(MakePacked(VolumeToHands(outer, id))));
        }
    }
    SetClock(nullptr);
}

TEST(SeededData, ALiveDayIsTodaysAndStandsAtTheClocksTimeOfDay)
{
    const struct {
        const char* what;
        TSystemTime now;
        uint32_t date;
        std::size_t minutes;
    } cases[] = {
        {"in the afternoon", {2025, 3, 2, 4, 14, 20, 30, 0}, 20250304, 200},
        {"before the open: half an hour in", {2025, 3, 2, 4, 8, 0, 0, 0}, 20250304, 30},
        {"a Sunday evening: Friday's day", {2026, 12, 0, 13, 20, 0, 0, 0}, 20261211, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTestClock clock(c.now);
        SetClock(&clock);
        {
            QuoteServerOptions options;
            options.codeTableGoods = 40;
            options.pushIntervalMs = 3000;
            const CQuoteServer server(options);
            EXPECT_EQ(server.Series(1, 1).back().key, c.date);
            EXPECT_EQ(server.Minutes(600000).size(), c.minutes);
        }
        SetClock(nullptr);
    }
}

TEST(SeededData, DayAndIntradayBarsAreTradingDaysUpToTheTradingDate)
{
    QuoteServerOptions options;
    options.codeTableGoods = 400;
    const CQuoteServer server(options);
    for (const int16_t step : {1, 2, 3, 4}) {
        SCOPED_TRACE(step);
        const std::vector<CDay> bars = server.Series(1000651, step);
        ASSERT_EQ(bars.size(), static_cast<std::size_t>(CQuoteServer::kMaxSeriesBars));
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const CDay& d = bars[i];
            if (i > 0) {
                EXPECT_LT(bars[i - 1].key, d.key);
            }
            EXPECT_GT(d.low, 0u);
            EXPECT_LE(d.low, std::min(d.open, d.close));
            EXPECT_GE(d.high, std::max(d.open, d.close));
            const uint32_t date = step == 1 ? d.key : 20000000u + d.key / 10000;
            // Monday to Friday, never after the trading date.
            const int64_t days = DaysFromCivil(date / 10000, static_cast<int>(date / 100 % 100), static_cast<int>(date % 100));
            EXPECT_LT(((days % 7) + 7 + 3) % 7, 5) << d.key;
            EXPECT_LE(date, options.tradeDate);
        }
        EXPECT_EQ(step == 1 ? bars.back().key : 20000000u + bars.back().key / 10000, options.tradeDate);
    }
    // A day moves by at most the limit from the close before.
    const std::vector<CDay> days = server.Series(600000, 1);
    for (std::size_t i = 1; i < days.size(); ++i) {
        EXPECT_LE(days[i].high, days[i - 1].close * 1.1 + 10) << days[i].key;
        EXPECT_GE(days[i].low, days[i - 1].close * 0.9 - 10) << days[i].key;
    }
}

}  // namespace
