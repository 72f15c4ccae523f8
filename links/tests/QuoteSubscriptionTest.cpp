// The quote subscription and the chart-request carrier: the request bytes,
// pushes applied to the goods of a model (whole, as differences, damaged, for
// goods the model lacks, with oversized index statistics), the carrier's
// cancel and detach, and all of it over loopback against the quote server.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "links/CDS_QuoteData.h"
#include "links/CTMSocket.h"
#include "links/tests/GoldenPush.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CBitStream.h"
#include "marketdata/CData.h"
#include "marketdata/CGoods.h"
#include "marketdata/CIndex.h"
#include "marketdata/CMinuteData.h"
#include "marketdata/CodeTables.h"
#include "marketdata/Globalvar.h"
#include "platform/tests/TestFolder.h"
#include "tools/encoders/BarEncoders.h"
#include "tools/encoders/SnapshotEncoders.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

const std::string kAccepted = " 登录并检查用户信息成功...";

// Goods of every kind the push carries: the three always subscribed, a
// Shanghai and a Shenzhen stock, a Hong Kong stock and an index future.
const std::vector<uint32_t> kGoods = {1, 300, 1399001, 600000, 1000002, 3000700, 4000001};

CBuffer& Frame(CBuffer& frame, uint16_t type, uint32_t seq, const std::vector<uint8_t>& body)
{
    FrameHeader h;
    h.type = type;
    h.seq = seq;
    h.length = static_cast<uint32_t>(body.size());
    uint8_t head[kFrameHeaderSize];
    WriteFrameHeader(head, h);
    frame.Clear();
    frame.readMode = 1;
    frame.Write(head, kFrameHeaderSize);
    if (!body.empty())
        frame.Write(body.data(), static_cast<int>(body.size()));
    return frame;
}

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// The ids a built subscription request carries, after checking its header.
std::vector<uint32_t> RequestIds(CSockData& req)
{
    CBuffer out;
    const int n = req.BuildRequest(out);
    EXPECT_GE(n, 18);
    const FrameHeader h = ReadFrameHeader(out.GetBuffer());
    EXPECT_EQ(h.type, kMsgQuotes);
    EXPECT_EQ(h.seq, req.Seq());
    EXPECT_EQ(h.length, static_cast<uint32_t>(n) - 16);
    const uint8_t* body = out.GetBuffer(16);
    const uint16_t count = static_cast<uint16_t>(body[0] | body[1] << 8);
    EXPECT_EQ(h.length, 2u + 4u * count);
    std::vector<uint32_t> ids;
    for (uint16_t i = 0; i < count; ++i)
        ids.push_back(Get32(body + 2 + 4 * i));
    return ids;
}

// A chart request object of the kind the carrier serves: it writes a fixed
// body and keeps what the replies bring.
class TestData : public CData {
public:
    explicit TestData(uint16_t typeWord, std::vector<uint8_t> body = {1, 2, 3, 4}) : m_Body(std::move(body))
    {
        m_nTypeWord = typeWord;
    }
    int BuildRequest(uint8_t* out) override
    {
        std::copy(m_Body.begin(), m_Body.end(), out);
        return static_cast<int>(m_Body.size());
    }
    int ParseReply(CBuffer* reply) override
    {
        ++m_Replies;
        m_LastReply.assign(reply->GetBuffer(), reply->GetBuffer() + reply->Used());
        return 1;
    }
    std::vector<uint8_t> m_Body;
    int m_Replies = 0;
    std::vector<uint8_t> m_LastReply;
};

class QuoteSubscriptionTest : public ClockedTest {
protected:
    void SetUp() override
    {
        CodeTableReady = 1;  // no code table in these tests
        m_Folder = std::make_unique<TestFolder>();
        CGlobalVarSetup setup;
        setup.programFolder = m_Folder->Path();
        setup.workingFolder = m_Folder->Path();
        m_Model = std::make_unique<CGlobalVar>(setup);
        for (uint32_t id : kGoods)
            ASSERT_NE(m_Model->GetOrAddGoods(id), nullptr);
        m_Posts = std::make_unique<PostRecorder>(m_Clock, true);
        m_Link = std::make_unique<CTMSocket>(*m_Model);
        m_Installed = std::make_unique<InstalledDataLink>(*m_Link);
        m_Link->SetPostHook(m_Posts->Hook());
        QuoteServerOptions options;
        options.seed = 7;
        m_Server = std::make_unique<CQuoteServer>(options);
    }

    void TearDown() override
    {
        m_Installed.reset();
        if (m_Link)
            m_Link->Stop();
        m_Link.reset();
        if (m_Server)
            m_Server->Stop();
        m_Server.reset();
        m_Model.reset();
        CodeTableReady = 0;
    }

    CDS_ValueData* Subscribe(const std::vector<AnsiString>& codes)
    {
        m_Link->SubscribeQuotes(codes);
        return m_Link->GetQuoteRequest();
    }

    // Feeds a push body to the subscription as the dispatcher would.
    void Push(CDS_ValueData* req, const std::vector<uint8_t>& body)
    {
        CBuffer frame;
        try {
            req->ParseReply(Frame(frame, kMsgQuotes, req->Seq(), body));
        } catch (int) {
            // The dispatcher counts the frame as handled.
        }
    }

    int QuotePosts() const { return m_Posts->Count(kMsgQuotes, ""); }

    CGoods& Goods(uint32_t id) { return *m_Model->FindGoods(id); }

    std::unique_ptr<TestFolder> m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
    std::unique_ptr<PostRecorder> m_Posts;
    std::unique_ptr<CTMSocket> m_Link;
    std::unique_ptr<InstalledDataLink> m_Installed;
    std::unique_ptr<CQuoteServer> m_Server;
};

TEST_F(QuoteSubscriptionTest, RequestCarriesTheFixedIdsAndTheCodesAscendingWithoutRepeats)
{
    struct Case {
        std::vector<AnsiString> codes;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {{}, {1, 300, 1399001}},
        // A text without digits subscribes goods id 0.
        {{""}, {0, 1, 300, 1399001}},
        {{"abc", "600000"}, {0, 1, 300, 600000, 1399001}},
        // Conversion stops at the first non-digit; repeats go.
        {{"1000002x", "600000", "000300", "1000002", "1"}, {1, 300, 600000, 1000002, 1399001}},
    };
    for (const Case& c : cases) {
        CDS_ValueData* req = Subscribe(c.codes);
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(req->GetIds(), c.ids);
        EXPECT_EQ(RequestIds(*req), c.ids);
        EXPECT_EQ(req->state.load(), kReqWaiting);
        EXPECT_EQ(req->noAck, 0);
    }
    // One object for the connection, queued again each time.
    EXPECT_EQ(m_Link->PendingCount(), 1);
}

TEST_F(QuoteSubscriptionTest, ChangedSubscriptionKeepsRecordsOfTheNewGoodsOnly)
{
    CDS_ValueData* req = Subscribe({"600000", "1000002"});
    const uint32_t seq = req->Seq();
    Push(req, m_Server->QuoteBody({600000}, true, *std::make_unique<CQuoteServer::QuoteState>()));
    EXPECT_EQ(req->SnapshotIds(), (std::vector<uint32_t>{1, 300, 600000, 1000002, 1399001}));
    EXPECT_NE(req->FindSnapshot(600000)->snapshot.time, 0u);

    ASSERT_EQ(Subscribe({"1000002", "3000700"}), req);
    EXPECT_EQ(req->Seq(), seq);
    EXPECT_EQ(RequestIds(*req), (std::vector<uint32_t>{1, 300, 1000002, 1399001, 3000700}));
    EXPECT_EQ(req->SnapshotIds(), (std::vector<uint32_t>{1, 300, 1000002, 1399001, 3000700}));
    EXPECT_EQ(req->FindSnapshot(3000700)->snapshot.time, 0u);
}

TEST_F(QuoteSubscriptionTest, FullThenDifferencePushesReachTheGoods)
{
    std::vector<AnsiString> codes;
    for (uint32_t id : kGoods)
        codes.push_back(AnsiString::Format("%u", id));
    CDS_ValueData* req = Subscribe(codes);
    CQuoteServer::QuoteState sent;
    Push(req, m_Server->QuoteBody(kGoods, true, sent));
    ASSERT_EQ(QuotePosts(), 1);
    for (int round = 0; round < 20; ++round)
        Push(req, m_Server->QuoteBody(kGoods, false, sent));
    EXPECT_EQ(QuotePosts(), 21);
    EXPECT_EQ(req->state.load(), kReqWaiting);
    for (uint32_t id : kGoods) {
        CGoods& g = Goods(id);
        TCriticalSectionHolder hold(g.m_Lock);
        const CQuoteSnapshot& want = sent.prev.at(id);
        const CQuoteSnapshot& have = req->FindSnapshot(id)->snapshot;
        EXPECT_EQ(have.time, want.time) << id;
        EXPECT_EQ(have.last, want.last) << id;
        EXPECT_EQ(have.volume.GetRawData(), want.volume.GetRawData()) << id;
        EXPECT_TRUE(std::equal(std::begin(have.levelPrices), std::end(have.levelPrices), std::begin(want.levelPrices)))
            << id;
        EXPECT_EQ(g.m_nTime, want.time) << id;
        EXPECT_EQ(g.m_nPreClose, id / 1000000 == 0 || id / 1000000 == 5 ? 105000u : 10500u) << id;
        const std::string name = AnsiString::Format("G%u", id).str().substr(0, 8);
        EXPECT_EQ(std::string(g.m_ShortName.data(), name.size()), name) << id;
        EXPECT_EQ(g.m_strEnglishName, AnsiString::Format("Goods %u", id)) << id;
        EXPECT_EQ(g.m_nAttribute, 0x100u + id / 1000000) << id;
        EXPECT_EQ(g.m_Prefix[0], 'N') << id;
        EXPECT_EQ(g.m_cStatus, 1) << id;
        EXPECT_EQ(g.m_nStaticDate, 20240102u) << id;
        EXPECT_EQ(g.m_nChanged, 1) << id;
        EXPECT_EQ(g.m_UpdateCounts[0], 1u) << id;
        EXPECT_EQ(g.m_UpdateCounts[1], 21u) << id;
        EXPECT_EQ(g.m_UpdateCounts[2], 1u) << id;
    }
    // Index statistics of the last push.
    const CIndex stat = m_Model->CopyIndexStat(1);
    EXPECT_EQ(stat.m_cValueCount, 3);
    EXPECT_EQ(stat.m_Values[0], 3000000u + sent.step * 10);
    EXPECT_EQ(stat.m_nRising, 500 + sent.step % 100);
    EXPECT_EQ(stat.m_nUnchanged, 100);
    EXPECT_EQ(stat.m_nFalling, 400);
    EXPECT_EQ(stat.m_Counts[2], 9);
}

TEST_F(QuoteSubscriptionTest, HandWrittenPushSetsPrefixSnapshotAndIndexStatistics)
{
    CDS_ValueData* req = Subscribe({"600000"});
    for (uint32_t id : {1u, 600000u}) {
        TCriticalSectionHolder hold(Goods(id).m_Lock);
        Goods(id).m_nPreClose = 1000;
    }
    const std::vector<uint8_t> body = golden_push::Body();
    // The section fills whole words: 8 + 4 x n bytes before it, so the index
    // flag of the first goods starts at a word of the body.
    ASSERT_EQ(golden_push::Section().size() % 4, 0u);
    CBuffer frame;
    EXPECT_EQ(req->ParseReply(Frame(frame, kMsgQuotes, req->Seq(), body)), static_cast<int>(body.size()));
    EXPECT_EQ(QuotePosts(), 1);
    for (uint32_t id : {1u, 600000u}) {
        CGoods& g = Goods(id);
        TCriticalSectionHolder hold(g.m_Lock);
        const CQuoteSnapshot& s = req->FindSnapshot(id)->snapshot;
        EXPECT_EQ(s.time, 93005u) << id;
        EXPECT_EQ(s.open, 1002u) << id;
        EXPECT_EQ(s.last, 1003u) << id;
        EXPECT_EQ(s.levelPrices[5], 997u) << id;    // bid 5
        EXPECT_EQ(s.levelPrices[14], 1007u) << id;  // ask 5
        EXPECT_EQ(s.field13, 5) << id;
        EXPECT_EQ(g.m_nTime, 93005u) << id;
        EXPECT_EQ(g.m_nChanged, 1) << id;
        EXPECT_EQ(g.m_UpdateCounts[1], 1u) << id;
    }
    EXPECT_EQ(std::string(Goods(600000).m_Prefix.data(), 2), "ST");
    EXPECT_EQ(Goods(600000).m_cStatus, 2);
    EXPECT_EQ(Goods(600000).m_UpdateCounts[2], 1u);
    EXPECT_EQ(Goods(1).m_UpdateCounts[2], 0u);
    const CIndex stat = m_Model->CopyIndexStat(1);
    EXPECT_EQ(stat.m_cValueCount, 2);
    EXPECT_EQ(stat.m_Values[0], 0x11223344u);
    EXPECT_EQ(stat.m_Values[1], 0x55667788u);
    EXPECT_EQ(stat.m_nRising, 10);
    EXPECT_EQ(stat.m_nUnchanged, 20);
    EXPECT_EQ(stat.m_nFalling, 30);
    EXPECT_EQ(stat.m_Counts[0], 40);
    EXPECT_EQ(stat.m_Counts[1], 50);
    EXPECT_EQ(stat.m_Counts[2], 60);
}

TEST_F(QuoteSubscriptionTest, EveryCutOfAPushKeepsWhatWasWholeAndAnnouncesOnlyAReadEnd)
{
    // The hand-written push cut after every byte. Body: count; goods 600000:
    // id, flags, prefix and status, a section, index flag 0; goods 1: id,
    // flags, a section, statistics (flag, count 2, two values, six counts).
    CDS_ValueData* req = Subscribe({"600000"});
    const std::vector<uint8_t> body = golden_push::Body();
    const std::size_t S = golden_push::Section().size();
    const std::size_t firstSection = 12, secondId = 13 + S, secondSection = 18 + S, stats = 18 + 2 * S;
    ASSERT_EQ(body.size(), stats + 22);
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        for (uint32_t id : {1u, 600000u}) {
            CGoods& g = Goods(id);
            TCriticalSectionHolder hold(g.m_Lock);
            g.m_nPreClose = 1000;
            g.m_nTime = 0;
            g.m_nChanged = 0;
            g.m_UpdateCounts = {};
            g.m_Prefix.fill(0);
            g.m_cStatus = 0;
        }
        m_Model->SetIndexStat(1, CIndex());
        req->state = kReqWaiting;
        const int posts = QuotePosts();
        const std::vector<uint8_t> part(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
        CBuffer frame;
        int used = -1;
        try {
            used = req->ParseReply(Frame(frame, kMsgQuotes, req->Seq(), part));
        } catch (int) {
            used = -2;
        }
        // A damaged (cut) section ends the frame without a notice; so does a
        // body that ends before a goods id. A goods cut anywhere else ends
        // that goods' work only, and the last goods' end is the frame's.
        const bool firstCutInSection = cut >= firstSection && cut < firstSection + S;
        const bool secondCutInSection = cut >= secondSection && cut < secondSection + S;
        const bool damaged = firstCutInSection || (cut >= secondId + 4 && secondCutInSection);
        const bool announced = cut >= secondId + 4 && !secondCutInSection;
        EXPECT_EQ(QuotePosts() - posts, announced ? 1 : 0) << "cut " << cut;
        EXPECT_EQ(req->state.load(), damaged ? kReqPersistent : kReqWaiting) << "cut " << cut;
        EXPECT_EQ(frame.GetDataSize(), 0u) << "cut " << cut << ": the frame is read to its end";
        if (announced || damaged) {
            EXPECT_GE(used, 0) << "cut " << cut;
        }
        EXPECT_EQ(Goods(600000).m_cStatus, cut >= 12 ? 2 : 0) << "cut " << cut;
        EXPECT_EQ(Goods(600000).m_nTime, cut >= firstSection + S ? 93005u : 0u) << "cut " << cut;
        EXPECT_EQ(Goods(1).m_nTime, cut >= stats ? 93005u : 0u) << "cut " << cut;
        EXPECT_EQ(Goods(1).m_nChanged, cut >= stats ? 1 : 0) << "cut " << cut;
        EXPECT_EQ(m_Model->CopyIndexStat(1).m_nRising, cut == body.size() ? 10 : 0) << "cut " << cut;
    }
}

TEST_F(QuoteSubscriptionTest, GoodsAbsentFromTheModelEndsThePushWhichIsStillAnnounced)
{
    CDS_ValueData* req = Subscribe({"600000"});
    CQuoteServer::QuoteState sent;
    // 599999 is not in the model and comes first: nothing after it is read.
    Push(req, m_Server->QuoteBody({599999, 600000}, true, sent));
    EXPECT_EQ(QuotePosts(), 1);
    EXPECT_EQ(Goods(600000).m_nChanged, 0);
    EXPECT_EQ(Goods(600000).m_nTime, 0u);
    EXPECT_EQ(req->state.load(), kReqWaiting);
    // After it: the goods before it are applied.
    Push(req, m_Server->QuoteBody({600000, 600001}, true, sent));
    EXPECT_EQ(QuotePosts(), 2);
    EXPECT_EQ(Goods(600000).m_nChanged, 1);
}

TEST_F(QuoteSubscriptionTest, DamagedSectionLeavesStateThreeAndTheNextPushParses)
{
    CDS_ValueData* req = Subscribe({"600000", "1000002"});
    CQuoteServer::QuoteState sent;
    const std::vector<uint8_t> good = m_Server->QuoteBody({600000}, true, sent);

    // A snapshot section whose trailing check is off by one.
    const CQuoteSnapshot s = MakeSampleSnapshot(3, 1, 10500, true);
    CSnapshotPlan plan;
    plan.level2 = true;
    plan.checkDelta = 1;
    CBitWriter w;
    EncodeQuoteSnapshot(w, 1, 10500, s, nullptr, plan);
    std::vector<uint8_t> damaged;
    Put16(damaged, 1);
    Put32(damaged, 1000002);
    damaged.push_back(0x02);
    const std::vector<uint8_t> section = w.Finish();
    damaged.insert(damaged.end(), section.begin(), section.end());
    damaged.push_back(0);

    // A snapshot for a goods of the model that is not subscribed: no record.
    ASSERT_NE(m_Model->GetOrAddGoods(1000001), nullptr);
    std::vector<uint8_t> unsubscribed = damaged;
    unsubscribed[2] = 0x41;
    unsubscribed[3] = 0x42;
    unsubscribed[4] = 0x0F;
    unsubscribed[5] = 0x00;  // 1000001

    for (const auto* bad : {&damaged, &unsubscribed}) {
        const int before = QuotePosts();
        req->state = kReqWaiting;
        Push(req, *bad);
        EXPECT_EQ(req->state.load(), kReqPersistent);
        EXPECT_EQ(QuotePosts(), before);
        EXPECT_EQ(Goods(1000002).m_nTime, 0u);
        EXPECT_EQ(Goods(1000002).m_nChanged, 0);
        EXPECT_EQ(Goods(1000001).m_nChanged, 0);
        // The next push is parsed as usual.
        Push(req, good);
        EXPECT_EQ(QuotePosts(), before + 1);
    }
    EXPECT_EQ(Goods(600000).m_nChanged, 1);
}

TEST_F(QuoteSubscriptionTest, IndexStatisticsKeepTenValuesAndStepOverTheRest)
{
    CDS_ValueData* req = Subscribe({"600000"});
    CQuoteServer::QuoteState sent;
    // Goods 1 with 12 values, then goods 600000: both must be applied.
    std::vector<uint8_t> body = m_Server->QuoteBody({1, 600000}, true, sent);
    std::vector<uint8_t> one = m_Server->QuoteBody({1}, true, *std::make_unique<CQuoteServer::QuoteState>());
    const std::vector<uint8_t> tail =
        std::vector<uint8_t>(body.begin() + static_cast<std::ptrdiff_t>(one.size()), body.end());
    // The last 3 x 4 + 12 bytes of goods 1 are its statistics: put 12 values instead.
    std::vector<uint8_t> first(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(one.size()) - 25);
    first.push_back(12);
    for (uint32_t k = 0; k < 12; ++k)
        Put32(first, 100 + k);
    for (uint16_t v : {11, 22, 33, 44, 55, 66})
        Put16(first, v);
    first.insert(first.end(), tail.begin(), tail.end());
    Push(req, first);
    EXPECT_EQ(QuotePosts(), 1);
    const CIndex stat = m_Model->CopyIndexStat(1);
    EXPECT_EQ(stat.m_cValueCount, 10);
    EXPECT_EQ(stat.m_Values[9], 109u);
    EXPECT_EQ(stat.m_nRising, 11);
    EXPECT_EQ(stat.m_nFalling, 33);
    EXPECT_EQ(stat.m_Counts[2], 66);
    EXPECT_EQ(Goods(600000).m_nChanged, 1);
}

TEST_F(QuoteSubscriptionTest, CarrierSendsTheTypeWordAndBodyAndDetaches)
{
    ASSERT_EQ(GetDataLink(), m_Link.get());
    TestData minutes(kMsgMinutes, {0xC0, 0x27, 0x09, 0x00});
    minutes.m_pGoods = &Goods(600000);
    m_Link->QueueRequest(minutes);
    CDS_DataData* carrier = minutes.m_pCarrier;
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->state.load(), kReqWaiting);
    EXPECT_EQ(carrier->noAck, 0);
    CBuffer out;
    carrier->state = kReqToSend;
    ASSERT_EQ(carrier->BuildRequest(out), 20);
    const FrameHeader h = ReadFrameHeader(out.GetBuffer());
    EXPECT_EQ(h.type, kMsgMinutes);
    EXPECT_EQ(h.length, 4u);
    EXPECT_EQ(Get32(out.GetBuffer(16)), 600000u);

    // A second request goes through the same carrier with its number.
    m_Link->QueueRequest(minutes);
    EXPECT_EQ(minutes.m_pCarrier, carrier);
    EXPECT_EQ(m_Link->PendingCount(), 1);

    // A reply reaches the object.
    CBuffer frame;
    carrier->ParseReply(Frame(frame, kMsgMinutes, carrier->Seq(), {9, 8, 7}));
    EXPECT_EQ(minutes.m_Replies, 1);
    EXPECT_EQ(minutes.m_LastReply, (std::vector<uint8_t>{9, 8, 7}));

    // Deleting the carrier clears the object's field.
    m_Link->DeleteAll();
    EXPECT_EQ(minutes.m_pCarrier, nullptr);
}

TEST_F(QuoteSubscriptionTest, CarrierCancelledBeforeItWasSentSendsNothingAndGoes)
{
    // An object without a type word builds nothing: its carrier is never sent.
    TestData silent(0);
    m_Link->QueueRequest(silent);
    CDS_DataData* carrier = silent.m_pCarrier;
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->state.load(), kReqAckDue);
    EXPECT_EQ(carrier->noAck, 1);
    CBuffer out;
    EXPECT_EQ(carrier->BuildAck(out), 0);
    carrier->state = kReqAckDue;

    m_Link->QueueCancel(silent);
    EXPECT_EQ(silent.m_pCarrier, nullptr);
    EXPECT_EQ(carrier->state.load(), kReqDone);
    EXPECT_EQ(m_Link->PendingCount(), 1);
    m_Link->PurgeDone();
    EXPECT_EQ(m_Link->PendingCount(), 0);

    // A carrier that was sent cancels with the bare header and its number.
    TestData sent(kMsgBars);
    m_Link->QueueRequest(sent);
    CDS_DataData* c2 = sent.m_pCarrier;
    const uint32_t seq = c2->Seq();
    m_Link->QueueCancel(sent);
    EXPECT_EQ(sent.m_pCarrier, nullptr);
    EXPECT_EQ(c2->state.load(), kReqDone);
    c2->state = kReqAckDue;
    out.Clear();
    ASSERT_EQ(c2->BuildAck(out), 16);
    EXPECT_EQ(ReadFrameHeader(out.GetBuffer()).type, kMsgAck);
    EXPECT_EQ(ReadFrameHeader(out.GetBuffer()).seq, seq);
    // A reply that arrives after the cancel reaches nobody.
    CBuffer frame;
    c2->ParseReply(Frame(frame, kMsgBars, seq, {1}));
    EXPECT_EQ(sent.m_Replies, 0);
    EXPECT_EQ(c2->state.load(), kReqAckDue);
}

// Where a decode stands: it tells when it has reached the gate and waits
// there until the test opens it.
struct DecodeGate {
    std::promise<void> reached;
    std::promise<void> open;
};

// A request object whose replies are decoded in a scratch that stops at a
// gate, so that the test can look at what is held while a decode runs.
class GatedData : public CData {
public:
    explicit GatedData(DecodeGate& gate) : m_Gate(gate) { m_nTypeWord = kMsgBars; }
    int BuildRequest(uint8_t* out) override
    {
        out[0] = 1;
        return 1;
    }
    class Scratch : public CDataReply {
    public:
        explicit Scratch(DecodeGate& gate) : m_Gate(gate) { }
        void Decode(CBuffer* reply) override
        {
            m_Bytes.assign(reply->GetBuffer(), reply->GetBuffer() + reply->Used());
            m_Gate.reached.set_value();
            m_Gate.open.get_future().wait();
        }
        DecodeGate& m_Gate;
        std::vector<uint8_t> m_Bytes;
    };
    std::unique_ptr<CDataReply> BeginReply() override { return std::make_unique<Scratch>(m_Gate); }
    int CommitReply(CDataReply& reply) override
    {
        m_Taken = static_cast<Scratch&>(reply).m_Bytes;
        GetDataLink()->PostDataMessage(kMsgBars, "taken");
        return 1;
    }
    DecodeGate& m_Gate;
    std::vector<uint8_t> m_Taken;  // worker only until the worker is joined
};

// While a reply is decoded on the worker, the goods' lock is free for the
// main thread's readers; an object released meanwhile takes nothing in.
TEST_F(QuoteSubscriptionTest, CarrierDecodesWithoutTheGoodsLockAndCommitsOnlyToAnAttachedObject)
{
    struct Case {
        const char* what;
        bool releasedDuringDecode;
    };
    const Case cases[] = {{"kept", false}, {"released during the decode", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeGate gate;
        GatedData data(gate);
        CGoods& goods = Goods(600000);
        data.m_pGoods = &goods;
        m_Link->QueueRequest(data);
        CDS_DataData* carrier = data.m_pCarrier;
        ASSERT_NE(carrier, nullptr);
        const uint32_t seq = carrier->Seq();
        const int postsBefore = m_Posts->Count(kMsgBars, "taken");
        std::future<void> reached = gate.reached.get_future();
        std::thread worker([&] {
            CBuffer frame;
            carrier->ParseReply(Frame(frame, kMsgBars, seq, {5, 6, 7}));
        });
        reached.wait();
        // As the main thread would: read the goods, and release the object
        // as the registry does, under the goods' lock.
        const bool free = goods.m_Lock.TryEnter();
        if (free) {
            if (c.releasedDuringDecode)
                m_Link->QueueCancel(data);
            goods.m_Lock.Leave();
        }
        gate.open.set_value();
        worker.join();
        EXPECT_TRUE(free);
        if (c.releasedDuringDecode) {
            EXPECT_TRUE(data.m_Taken.empty());
            EXPECT_EQ(m_Posts->Count(kMsgBars, "taken"), postsBefore);
        } else {
            EXPECT_EQ(data.m_Taken, (std::vector<uint8_t>{5, 6, 7}));
            EXPECT_EQ(m_Posts->Count(kMsgBars, "taken"), postsBefore + 1);
        }
        m_Link->DeleteAll();
    }
}

// The main thread wakes on a reply's post and reads the goods at once: the
// worker has let go of the goods' lock by the time it posts.
TEST_F(QuoteSubscriptionTest, ReplyIsPostedWithTheGoodsLockFree)
{
    CGoods& goods = Goods(600000);
    std::vector<bool> freeAtPost;
    LinkPostHook recorded = m_Posts->Hook();
    LinkPostHook hook = recorded;
    hook.post = [&](UINT msg, WPARAM wParam, const AnsiString& text) {
        if (wParam == kMsgMinutes) {
            // As the woken main thread would, from a thread of its own.
            auto reader = std::async(std::launch::async, [&goods] {
                const bool free = goods.m_Lock.TryEnter();
                if (free)
                    goods.m_Lock.Leave();
                return free;
            });
            freeAtPost.push_back(reader.get());
        }
        recorded.post(msg, wParam, text);
    };
    m_Link->SetPostHook(hook);

    CMinuteData minutes;
    minutes.m_pGoods = &goods;
    minutes.m_nType = 2;
    minutes.m_nRequestable = 1;
    m_Link->QueueRequest(minutes);
    CDS_DataData* carrier = minutes.m_pCarrier;
    ASSERT_NE(carrier, nullptr);
    std::vector<uint8_t> body;
    for (uint32_t word : {goods.GetGoodsID(), 20240102u})
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(word >> (8 * i)));
    CBitWriter w;
    EncodeMinutes(w, goods.GetGoodsID(), MakeSampleMinutes(3, goods.GetGoodsID(), 5, CMinuteReplyOptions{}),
        CMinuteReplyOptions{});
    const std::vector<uint8_t>& section = w.Finish();
    body.insert(body.end(), section.begin(), section.end());
    CBuffer frame;
    carrier->ParseReply(Frame(frame, kMsgMinutes, carrier->Seq(), body));

    EXPECT_EQ(minutes.CopyMinutes().size(), 5u);
    EXPECT_EQ(freeAtPost, std::vector<bool>{true});
    EXPECT_EQ(m_Posts->Count(kMsgMinutes, "600000,2,0"), 1) << m_Posts->Dump();
    m_Link->DeleteAll();
}

}  // namespace

namespace {

// Minute data of one goods as a chart holds it: the request is the goods id,
// the reply the goods id, the date and the minute section.
class TestMinutes : public CData {
public:
    TestMinutes() { m_nTypeWord = kMsgMinutes; }
    int BuildRequest(uint8_t* out) override
    {
        const uint32_t id = m_pGoods->GetGoodsID();
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<uint8_t>(id >> (8 * i));
        return 4;
    }
    int ParseReply(CBuffer* reply) override
    {
        if (reply->ReadDWord() != m_pGoods->GetGoodsID())
            return 0;
        m_nDate = reply->ReadDWord();
        CBitStream stream(reply);
        m_nResult = DecodeMinutes(&stream, m_pGoods->GetGoodsID(), &m_Minutes);
        GetDataLink()->PostDataMessage(kMsgMinutes, "minutes");
        return 1;
    }
    uint32_t m_nDate = 0;
    int m_nResult = 0;
    CMinuteSortArray m_Minutes;  // guarded by the goods' lock
};

// K-lines of one goods: the 27-byte request with the summary of the bars
// held, and the reply with or without the reset in front of the bars.
class TestBars : public CData {
public:
    TestBars(int16_t type, int16_t period, int16_t stepCode) : m_nStepCode(stepCode)
    {
        m_nTypeWord = kMsgBars;
        m_nType = type;
        m_nPeriod = period;
    }
    int BuildRequest(uint8_t* out) override
    {
        std::vector<uint8_t> b;
        Put32(b, m_pGoods->GetGoodsID());
        Put16(b, static_cast<uint16_t>(m_nType));
        Put16(b, static_cast<uint16_t>(m_nPeriod));
        Put16(b, 1);
        Put32(b, 0);
        const int n = m_Bars.GetCount();
        uint32_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<uint32_t>(DayRecordSum(m_Bars[i]));
        Put32(b, static_cast<uint32_t>(n));
        Put32(b, n ? m_Bars[0].key : 0);
        Put32(b, n ? m_Bars[n - 1].key : 0);
        b.push_back(static_cast<uint8_t>(sum + m_nCheckDelta));
        std::copy(b.begin(), b.end(), out);
        return static_cast<int>(b.size());
    }
    int ParseReply(CBuffer* reply) override
    {
        CBitStream stream(reply);
        m_bReset = stream.ReadBits(1) != 0;
        if (m_bReset) {
            stream.ReadBits(1);
            uint32_t expected = 0;
            uint8_t bits = 0;
            stream.ReadCode(expected, bits, BarCodes13);
            m_nExpected = expected;
            const uint32_t firstKey = stream.ReadBits(32);
            while (m_Bars.GetCount() > 0 && m_Bars[0].key < firstKey)
                m_Bars.Remove(0);
            stream.ReadBits(1);
            DecodeBarDate(&stream);
        }
        m_nResult = DecodeBars(&stream, m_pGoods->GetGoodsID(), &m_Bars, m_nStepCode);
        GetDataLink()->PostDataMessage(kMsgBars, "bars");
        return 1;
    }
    int16_t m_nStepCode;
    int m_nCheckDelta = 0;
    bool m_bReset = false;
    uint32_t m_nExpected = 0;
    int m_nResult = 0;
    CSortVector<CDay> m_Bars;  // guarded by the goods' lock
};

class QuoteLoopbackTest : public QuoteSubscriptionTest {
protected:
    void StartAll(std::set<uint16_t> unanswered = {})
    {
        QuoteServerOptions options;
        options.unansweredTypes = std::move(unanswered);
        options.seed = 7;
        options.barsPerSeries = 100;
        options.barsGrowth = 5;
        m_Server = std::make_unique<CQuoteServer>(options);
        ASSERT_TRUE(m_Server->Start());
        m_Link->SetUserInfo("demo", "secret", 3);
        m_Link->Start("127.0.0.1", m_Server->Port(), 1, WM_DS_MESSAGE, 0);
        ASSERT_TRUE(m_Posts->WaitForText(21015, kAccepted)) << m_Posts->Dump();
    }
};

TEST_F(QuoteLoopbackTest, SubscribesAndAppliesFullThenDifferencePushes)
{
    StartAll();
    std::vector<AnsiString> codes;
    for (uint32_t id : kGoods)
        codes.push_back(AnsiString::Format("%u", id));
    m_Link->SubscribeQuotes(codes);
    ASSERT_TRUE(m_Posts->WaitForText(kMsgQuotes, "")) << m_Posts->Dump();
    constexpr int kRounds = 60;
    m_Server->PushQuotes(kRounds);
    ASSERT_TRUE(m_Posts->WaitForText(kMsgQuotes, "", 1 + kRounds)) << m_Posts->Dump();
    std::vector<uint32_t> ascending = kGoods;
    std::sort(ascending.begin(), ascending.end());
    EXPECT_EQ(m_Server->Stats().lastSubscribedIds, ascending);
    EXPECT_EQ(m_Server->Stats().pushes, kRounds);

    // The server's pushes are reproducible: the same bodies give the goods'
    // final snapshots.
    CQuoteServer::QuoteState sent;
    m_Server->QuoteBody(kGoods, true, sent);
    for (int i = 0; i < kRounds; ++i)
        m_Server->QuoteBody(kGoods, false, sent);
    for (uint32_t id : kGoods) {
        CGoods& g = Goods(id);
        TCriticalSectionHolder hold(g.m_Lock);
        EXPECT_EQ(g.m_nTime, sent.prev.at(id).time) << id;
        EXPECT_EQ(g.m_UpdateCounts[1], 1u + kRounds) << id;
        EXPECT_EQ(g.m_nChanged, 1) << id;
    }
    // Every push carried the subscription's sequence number.
    const QuoteServerStats s = m_Server->Stats();
    ASSERT_EQ(std::count(s.requestTypes.begin(), s.requestTypes.end(), kMsgQuotes), 1);
}

TEST_F(QuoteLoopbackTest, MinutesAndKLinesIncrementallyThenCancel)
{
    StartAll();
    ASSERT_EQ(GetDataLink(), m_Link.get());
    CGoods& goods = Goods(600000);
    // Pushes for the same goods run through everything below.
    m_Link->SubscribeQuotes({"600000"});
    m_Server->PushQuotes(40);

    TestMinutes minutes;
    minutes.m_pGoods = &goods;
    GetDataLink()->QueueRequest(minutes);
    ASSERT_TRUE(m_Posts->WaitForText(kMsgMinutes, "minutes")) << m_Posts->Dump();
    {
        TCriticalSectionHolder hold(goods.m_Lock);
        EXPECT_EQ(minutes.m_nDate, 20240102u);
        EXPECT_EQ(minutes.m_nResult, static_cast<int>(m_Server->Minutes(600000).size()));
        EXPECT_EQ(minutes.m_Minutes.GetSize(), minutes.m_nResult);
    }

    struct Case {
        int16_t type, period, stepCode;
    };
    int bars = 0;
    for (const Case c : {Case{4, 1, 1}, Case{3, 5, 3}}) {
        TestBars kline(c.type, c.period, c.stepCode);
        kline.m_pGoods = &goods;
        const std::vector<CDay> series = m_Server->Series(600000, c.stepCode);
        // First request: nothing held, a reset with the whole series.
        // Second: the summary matches, only the new bars come.
        // Third: a summary whose check does not match gets the reset again.
        const struct {
            int checkDelta;
            bool reset;
            int held;
        } steps[] = {{0, true, 100}, {0, false, 105}, {1, true, 110}};
        for (const auto& step : steps) {
            {
                TCriticalSectionHolder hold(goods.m_Lock);
                kline.m_nCheckDelta = step.checkDelta;
            }
            GetDataLink()->QueueRequest(kline);
            ASSERT_TRUE(m_Posts->WaitForText(kMsgBars, "bars", ++bars)) << m_Posts->Dump();
            TCriticalSectionHolder hold(goods.m_Lock);
            EXPECT_EQ(kline.m_bReset, step.reset) << c.stepCode;
            EXPECT_EQ(kline.m_Bars.GetCount(), step.held) << c.stepCode;
            EXPECT_EQ(kline.m_nResult, step.reset ? step.held : 5) << c.stepCode;
            ASSERT_GE(series.size(), static_cast<std::size_t>(step.held));
            for (int i = 0; i < kline.m_Bars.GetCount(); ++i)
                ASSERT_EQ(kline.m_Bars[i].key, series[static_cast<std::size_t>(i)].key) << i;
        }
        const QuoteServerStats s = m_Server->Stats();
        EXPECT_EQ(s.lastBarRequest.size(), 27u);
        // Cancelling a sent carrier sends the bare header with its number.
        const uint32_t seq = kline.m_pCarrier->Seq();
        const int cancels = s.cancels;
        GetDataLink()->QueueCancel(kline);
        EXPECT_EQ(kline.m_pCarrier, nullptr);
        ASSERT_TRUE(m_Server->WaitFor([&](const QuoteServerStats& st) { return st.cancels == cancels + 1; }));
        const QuoteServerStats after = m_Server->Stats();
        EXPECT_EQ(after.requestTypes.back(), kMsgAck);
        EXPECT_EQ(after.requestSeqs.back(), seq);
    }
    EXPECT_EQ(m_Server->Stats().barResets, 4);
    {
        // As a goods releases its last reference: under the goods' lock.
        TCriticalSectionHolder hold(goods.m_Lock);
        GetDataLink()->QueueCancel(minutes);
    }
    ASSERT_TRUE(m_Server->WaitFor([&](const QuoteServerStats& st) { return st.cancels == 3; }));
    m_Link->Stop();
}

TEST_F(QuoteLoopbackTest, AChartRequestLeftUnansweredKeepsTheLinkAndIsAskedAgainByTheNextRequest)
{
    StartAll({kMsgMinutes});
    CGoods& goods = Goods(600000);
    TestMinutes minutes;
    minutes.m_pGoods = &goods;
    auto asked = [&](int times) {
        return m_Server->WaitFor([&](const QuoteServerStats& s) {
            return std::count(s.requestTypes.begin(), s.requestTypes.end(), kMsgMinutes) == times;
        });
    };
    GetDataLink()->QueueRequest(minutes);
    ASSERT_TRUE(asked(1));
    // The clock requests are answered, so the link stays however long the
    // chart waits; each step waits for the clock reply it brought.
    for (int step = 0; step < 4; ++step) {
        const uint32_t before = m_Link->LastTradeTime();
        m_Posts->AdvanceAndSettle(CTMSocket::kClockIntervalMs);
        ASSERT_TRUE(m_Posts->WaitFor([&](const PostRecorder&) { return m_Link->LastTradeTime() != before; }));
    }
    EXPECT_EQ(m_Posts->Count(kMsgMinutes, "minutes"), 0);
    EXPECT_EQ(m_Posts->CountPrefix("超时"), 0) << m_Posts->Dump();
    EXPECT_TRUE(m_Link->IsLoggedIn());
    // The same chart asked again goes out again on its carrier.
    GetDataLink()->QueueRequest(minutes);
    ASSERT_TRUE(asked(2));
    {
        TCriticalSectionHolder hold(goods.m_Lock);
        GetDataLink()->QueueCancel(minutes);
    }
    m_Link->Stop();
}

}  // namespace
