// Two models in one process, each filled by its own quote link from its own
// server: whatever one server says lands in its model and nowhere else.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "links/CDS_Downloads.h"
#include "links/CDS_QuoteData.h"
#include "links/CTMSocket.h"
#include "links/tests/LinkTestKit.h"
#include "links/tests/QuoteLinkKit.h"
#include "marketdata/CGoods.h"
#include "marketdata/Globalvar.h"
#include "tools/quoteserver/QuoteServer.h"

namespace {

const std::string kAccepted = " 登录并检查用户信息成功...";

// Members are destroyed in reverse order, so the link goes first, then the recorder behind its
// hook, the server and the model the link fills. Keep link last and model ahead of it.
struct Side {
    uint32_t tradeDate;
    uint32_t tradeTime;
    int fileRecords;
    int pushRounds;
    std::unique_ptr<TestModel> model;
    std::unique_ptr<CQuoteServer> server;
    std::unique_ptr<PostRecorder> posts;
    std::unique_ptr<CTMSocket> link;
};

class SideBySideLinksTest : public ClockedTest {
protected:
    // No code table: readiness is one flag for the process.
    void SetUp() override { CodeTableReady = 1; }
    // Also runs after a failed ASSERT, when a side may be only half built, hence the null checks.
    // Each link is stopped and released before its own server stops.
    void TearDown() override
    {
        for (Side& s : m_Sides) {
            if (s.link)
                s.link->Stop();
            s.link.reset();
            if (s.server)
                s.server->Stop();
        }
        CodeTableReady = 0;
    }

    std::vector<Side> m_Sides;
};

TEST_F(SideBySideLinksTest, TwoModelsWithTwoQuoteLinks)
{
    // The sides differ in date, time, file records (20 and 30) and push rounds (3 and 5), so data
    // landing in the wrong model changes a checked value.
    m_Sides.push_back(Side{20240315, 101500, 20, 3, nullptr, nullptr, nullptr, nullptr});
    m_Sides.push_back(Side{20240318, 140000, 30, 5, nullptr, nullptr, nullptr, nullptr});
    uint32_t seed = 3;
    for (Side& s : m_Sides) {
        s.model = std::make_unique<TestModel>();
        // The goods are created before the link starts; the final loop dereferences FindGoods for
        // these same ids without a null check.
        for (uint32_t id : CDS_ValueData::kAlwaysSubscribed)
            ASSERT_NE((*s.model)->GetOrAddGoods(id), nullptr);
        QuoteServerOptions options;
        options.seed = seed++;
        options.tradeDate = s.tradeDate;
        options.tradeTime = s.tradeTime;
        options.fileRecords = s.fileRecords;
        s.server = std::make_unique<CQuoteServer>(options);
        ASSERT_TRUE(s.server->Start());
        // The recorder must exist before the link, which takes its hook on the next line.
        s.posts = std::make_unique<PostRecorder>(m_Clock, true);
        s.link = MakeQuoteLink(**s.model, s.posts->Hook());
    }
    // Both run at once.
    for (Side& s : m_Sides)
        StartQuoteLinkAt(*s.link, s.server->Port());
    // Subscribing waits for the accepted login. The list is empty because the test checks only the
    // always-subscribed ids.
    for (Side& s : m_Sides) {
        ASSERT_TRUE(s.posts->WaitForText(21015, kAccepted)) << s.posts->Dump();
        s.link->SubscribeQuotes({});
    }
    for (Side& s : m_Sides) {
        // The first quote post has to arrive before any round is pushed, so that it and the rounds
        // count separately: 1 + 3 posts for the first side, 1 + 5 for the second.
        ASSERT_TRUE(s.posts->WaitForText(kMsgQuotes, "")) << s.posts->Dump();
        s.server->PushQuotes(s.pushRounds);
    }
    for (Side& s : m_Sides) {
        CGlobalVar& model = **s.model;
        ASSERT_TRUE(s.posts->WaitForText(kMsgQuotes, "", 1 + s.pushRounds)) << s.posts->Dump();
        // The two files arrive apart from the quotes, so their dates are polled until both are no
        // longer 0; reading them straight after the quote posts could be too early.
        ASSERT_TRUE(s.posts->WaitFor([&](const PostRecorder&) {
            return model.GetFHSPAll().GetDate() != 0 && model.GetJBMAll().GetDate() != 0;
        })) << s.posts->Dump();
        EXPECT_EQ(model.TradeDate.load(), s.tradeDate);
        EXPECT_EQ(model.TradeTime.load(), s.tradeTime);
        // The files are versioned with the server's trading date.
        EXPECT_EQ(model.GetFHSPAll().GetDate(), s.tradeDate);
        EXPECT_EQ(model.GetJBMAll().GetDate(), s.tradeDate);
        EXPECT_EQ(model.GetJBMAll().GetCount(), s.fileRecords);
        // Every push of its own server and none of the other's.
        for (uint32_t id : CDS_ValueData::kAlwaysSubscribed) {
            CGoods& g = *model.FindGoods(id);
            // The link is still running at this point, so the counter is read under the goods' own
            // lock.
            TCriticalSectionHolder hold(g.m_Lock);
            EXPECT_EQ(g.m_UpdateCounts[1], 1u + static_cast<uint32_t>(s.pushRounds)) << id;
        }
    }
}

}  // namespace
