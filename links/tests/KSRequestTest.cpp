// The request API of the data-centre link: each request's body byte for byte
// as it leaves in the envelope, the readiness rule and the argument checks
// with their texts, the bodies the envelope cannot carry, and the stock-news
// codes cut into requests that fit.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KSTestKit.h"
#include "LinkTestKit.h"
#include "links/CKSSocket.h"
#include "links/Ksvar.h"

namespace {

using namespace kstest;

// The link is driven directly in these tests, with no server: a request is queued on the
// logged-in, connected probe, and Sent then opens the queued bytes. The edition is set to 3 before
// the login because each expected body begins with it, as 0, 0, 0, 3.
class KSRequestTest : public ClockedTest {
protected:
    KSRequestTest()
    {
        m_Store.m_nEdition = 3;
        m_Link.LogIn();
        m_Link.SetConnected(true);
        // Drops the posts made during setup, so that a test comparing the posts sees only those of
        // its own requests.
        m_Link.TakePosts();
    }

    // Every envelope queued since the last call: inner header and body.
    std::vector<std::pair<KSHeader, Bytes>> Sent()
    {
        // Takes the queue out of the link, so a second call sees only what was queued in between.
        // The opener then consumes the bytes envelope by envelope, and a remainder fails the test
        // instead of being passed over.
        Bytes sent = m_Link.TakeSent();
        std::vector<std::pair<KSHeader, Bytes>> out;
        KSHeader inner;
        Bytes body;
        while (m_Opener.Next(sent, &inner, &body))
            out.emplace_back(inner, body);
        EXPECT_TRUE(sent.empty()) << sent.size() << " bytes left that are no envelope";
        return out;
    }

    // Must stay above m_Link: members are built in the order of declaration, and the link is
    // constructed from this store.
    CKSVar m_Store;
    ProbeLink m_Link{m_Store};
    EnvelopeOpener m_Opener;
};

struct BodyCase {
    // The part before the first space must be the exact method name, since the readiness test
    // builds its expected text from it. What follows the space only tells the rows of one method
    // apart.
    const char* name;
    // Takes the link as an argument so that the same row can run on the fixture's link and on the
    // fresh ones of the readiness test.
    std::function<int(CKSSocket&)> send;
    uint16_t type;
    Bytes body;
};

// The bodies, worked out by hand from the message descriptions (edition 3).
const BodyCase kBodies[] = {
    {"SendNewsTitleData", [](CKSSocket& s) { return s.SendNewsTitleData(100, 12, 12, 0); }, 3101,
        {0, 0, 0, 3, 0, 0, 0, 0x64, 0, 0, 0, 0x0C, 0, 0, 0, 0x0C, 0, 0, 0, 0}},
    {"SendNewsTitleData date", [](CKSSocket& s) { return s.SendNewsTitleData(603, 2, 1, 20240102); }, 3101,
        {0, 0, 0, 3, 0, 0, 0x02, 0x5B, 0, 0, 0, 2, 0, 0, 0, 1, 0x01, 0x34, 0xD6, 0xE6}},
    {"SendNewsData", [](CKSSocket& s) { return s.SendNewsData(603, 12345); }, 3102,
        {0, 0, 0, 3, 0, 0, 0x02, 0x5B, 0, 0, 0x30, 0x39}},
    {"SendStockNewsTitleData trims",
        [](CKSSocket& s) {
            // The blank and the tab must be gone from the body: the first code is 8 characters
            // here but is written with length 6.
            return s.SendStockNewsTitleData({" 600000\t", "000001"});
        },
        3103,
        {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0, 6, '6', '0', '0', '0', '0', '0', 0, 6, '0', '0', '0', '0', '0', '1'}},
    {"SendStockNewsTitleData none", [](CKSSocket& s) { return s.SendStockNewsTitleData({}); }, 3103,
        {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0}},
    {"SendStockNewsData", [](CKSSocket& s) { return s.SendStockNewsData(77, "600000"); }, 3104,
        {0, 0, 0, 3, 0, 0, 0, 0x4D, 0, 6, '6', '0', '0', '0', '0', '0'}},
    {"SendRecommendedData", [](CKSSocket& s) { return s.SendRecommendedData("20120105"); }, 3105,
        {0, 0, 0, 3, 0x01, 0x33, 0x02, 0x29}},
    // atol reads the digits before the first non-digit.
    {"SendRecommendedData atol", [](CKSSocket& s) { return s.SendRecommendedData("2012-1-5"); }, 3105,
        {0, 0, 0, 3, 0, 0, 0x07, 0xDC}},
    {"SendChartLSSYData", [](CKSSocket& s) { return s.SendChartLSSYData(); }, 3106, {0, 0, 0, 3, 1}},
    {"SendTzzhInfoData", [](CKSSocket& s) { return s.SendTzzhInfoData(); }, 3107, {0, 0, 0, 3, 1}},
    {"SendStockRecommendedData", [](CKSSocket& s) { return s.SendStockRecommendedData("600000"); }, 3108,
        {0, 0, 0, 3, 0, 6, '6', '0', '0', '0', '0', '0'}},
    {"SendSearchData", [](CKSSocket& s) { return s.SendSearchData("新闻", 100); }, 3109,
        {0, 0, 0, 3, 0, 0, 0, 0x64, 0, 4, 0xD0, 0xC2, 0xCE, 0xC5}},
    {"SendTzzhHisDateInfoData", [](CKSSocket& s) { return s.SendTzzhHisDateInfoData(); }, 3110, {0, 0, 0, 3}},
    {"SendTzzhHisInfoData", [](CKSSocket& s) { return s.SendTzzhHisInfoData(20240102); }, 3111,
        {0, 0, 0, 3, 1, 0x01, 0x34, 0xD6, 0xE6}},
};

TEST_F(KSRequestTest, EachRequestLeavesInTheEnvelopeWithItsBody)
{
    // Starting from 0 also requires the first sequence number to be above zero. It lives outside
    // the loop because the numbers must rise from one request to the next.
    uint32_t lastSeq = 0;
    for (const BodyCase& c : kBodies) {
        EXPECT_EQ(c.send(m_Link), 1) << c.name;
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        const KSHeader& inner = sent[0].first;
        EXPECT_EQ(inner.type, c.type) << c.name;
        EXPECT_EQ(inner.version, 101) << c.name;
        // The inner total counts its 12-byte header too: SendNewsData has a body of 12 bytes, so
        // its total is 24.
        EXPECT_EQ(inner.total, c.body.size() + 12) << c.name;
        EXPECT_GT(inner.seq, lastSeq) << c.name;
        lastSeq = inner.seq;
        EXPECT_EQ(sent[0].second, c.body) << c.name;
        // A request that was accepted posts no text; posts belong to the refusals.
        EXPECT_TRUE(m_Link.TakePosts().empty()) << c.name;
    }
    // Each waits in the pending list for its reply.
    EXPECT_EQ(m_Link.PendingCount(), static_cast<int>(std::size(kBodies)));
}

TEST_F(KSRequestTest, NotLoggedInOrNotConnectedQueuesNothing)
{
    for (const BodyCase& c : kBodies) {
        std::string op = c.name;
        // "SendNewsTitleData date" becomes "SendNewsTitleData". A name without a space is kept
        // whole, as find then gives npos and substr takes everything.
        op = op.substr(0, op.find(' '));
        // Step 0 is connected but not logged in, step 1 logged in but not connected, so each
        // condition is seen to refuse by itself and with its own text.
        for (int step = 0; step < 2; ++step) {
            // A fresh store and link for each step keep a login or a queued request from reaching
            // the next one.
            CKSVar store;
            store.m_nEdition = 3;
            ProbeLink link(store);
            link.SetConnected(true);
            std::string expected = op + "未登陆.";
            if (step == 1) {
                // Logged in, then the connection went.
                link.LogIn();
                link.SetConnected(false);
                expected = op + "未连接.";
            }
            // Clears what the login and the connection changes posted, since the comparison below
            // expects exactly one text.
            link.TakePosts();
            EXPECT_EQ(c.send(link), 0) << c.name;
            EXPECT_EQ(Texts(link.TakePosts()), (TextList{{7, expected}})) << c.name;
            EXPECT_EQ(link.PendingCount(), 0) << c.name;
            EXPECT_TRUE(link.TakeSent().empty()) << c.name;
        }
    }
}

TEST_F(KSRequestTest, ArgumentsThatDoNotPassAreRefusedWithTheirText)
{
    struct Case {
        const char* what;
        std::function<int(CKSSocket&)> send;
        const char* text;
    };
    const Case cases[] = {
        {"date of 7", [](CKSSocket& s) { return s.SendRecommendedData("2012010"); }, "strDate格式错误."},
        {"date of 9", [](CKSSocket& s) { return s.SendRecommendedData("201201050"); }, "strDate格式错误."},
        {"empty code", [](CKSSocket& s) { return s.SendStockRecommendedData(""); }, "stockcode格式错误."},
        {"empty keyword", [](CKSSocket& s) { return s.SendSearchData("", 100); }, "搜索关键字格式错误."},
        // 4 + 4 + 2 + 108 = 118 bytes: one more than an RSA block carries.
        {"keyword of 108", [](CKSSocket& s) { return s.SendSearchData(std::string(108, 'k'), 100); },
            "SendSearchData请求过长."},
        {"stock code of 108", [](CKSSocket& s) { return s.SendStockNewsData(1, std::string(108, '6')); },
            "SendStockNewsData请求过长."},
        // 4 + 2 + 112 = 118.
        {"recommended code of 112", [](CKSSocket& s) { return s.SendStockRecommendedData(std::string(112, '6')); },
            "SendStockRecommendedData请求过长."},
        // One code that alone fills more than the envelope: nothing at all
        // is queued, not even the codes that would fit.
        {"list code of 104",
            [](CKSSocket& s) {
                // The long code alone takes 12 + 2 + 104 = 118 bytes, one over the 117 an envelope
                // carries, and cannot be split. "600000" stands first to show that the lengths are
                // checked before anything is queued.
                return s.SendStockNewsTitleData({"600000", std::string(104, '6')});
            },
            "SendStockNewsTitleData请求过长."},
    };
    // The cases share one link, so each refusal must leave the pending list and the send queue
    // empty for the next case to start from nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(c.send(m_Link), 0) << c.what;
        EXPECT_EQ(Texts(m_Link.TakePosts()), (TextList{{7, c.text}})) << c.what;
        EXPECT_EQ(m_Link.PendingCount(), 0) << c.what;
        EXPECT_TRUE(m_Link.TakeSent().empty()) << c.what;
    }
}

// The accepting side of the limit: the keyword is one byte shorter than the one refused above, and
// a fourteenth code would bring the list to 124 bytes.
TEST_F(KSRequestTest, BodiesAtTheEnvelopeLimitAreSent)
{
    // 4 + 4 + 2 + 107 = 117 bytes.
    EXPECT_EQ(m_Link.SendSearchData(std::string(107, 'k'), 100), 1);
    // 12 + 13 x 8 = 116 bytes.
    EXPECT_EQ(m_Link.SendStockNewsTitleData(std::vector<AnsiString>(13, "600000")), 1);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second.size(), 117u);
    EXPECT_EQ(sent[1].second.size(), 116u);
    EXPECT_TRUE(m_Link.TakePosts().empty());
}

TEST_F(KSRequestTest, StockNewsCodesGoInRequestsThatFit)
{
    struct Case {
        const char* what;
        std::size_t codes;
        std::size_t codeLength;
        // How many codes each request must carry, in sending order; its length is the number of
        // requests expected.
        std::vector<uint32_t> perRequest;
    };
    const Case cases[] = {
        {"13 six-character codes", 13, 6, {13}},
        {"14 six-character codes", 14, 6, {13, 1}},
        {"27 six-character codes", 27, 6, {13, 13, 1}},
        // 12 + 11 x 9 = 111; a twelfth would make 120.
        {"14 seven-character codes", 14, 7, {11, 3}},
    };
    for (const Case& c : cases) {
        std::vector<AnsiString> codes;
        // The two-digit ending makes each code different, so a lost, repeated or swapped one shows
        // up: with length 6 they run "666610", "666611" and on. The length stays right only while
        // 10 + i has two digits, and codeLength must be at least 2 or the subtraction wraps.
        for (std::size_t i = 0; i < c.codes; ++i)
            codes.push_back(AnsiString(std::string(c.codeLength - 2, '6') + std::to_string(10 + i)));
        // The result is 1 for the whole call, even when the codes leave in several requests.
        EXPECT_EQ(m_Link.SendStockNewsTitleData(codes), 1) << c.what;
        const auto sent = Sent();
        // Has to stop the test on a mismatch, because perRequest is indexed by request below.
        ASSERT_EQ(sent.size(), c.perRequest.size()) << c.what;
        // Runs on across the requests and is not reset, so the order is also checked where one
        // request ends and the next begins.
        std::size_t next = 0;
        for (std::size_t r = 0; r < sent.size(); ++r) {
            const Bytes& body = sent[r].second;
            EXPECT_EQ(sent[r].first.type, 3103) << c.what;
            ASSERT_LE(body.size(), kKSMaxEnvelopeBody) << c.what;
            // Each part is a complete request: it repeats this field and carries its own count,
            // not the count of the whole list.
            EXPECT_EQ(Get32(body, 4), 3u) << c.what;
            const uint32_t n = Get32(body, 8);
            EXPECT_EQ(n, c.perRequest[r]) << c.what << " request " << r;
            // The codes, in order, none lost or repeated.
            std::size_t at = 12;
            for (uint32_t i = 0; i < n; ++i, ++next) {
                // The length is two bytes, high byte first: 0, 6 gives 6, and the next code starts
                // 8 bytes further on.
                const std::size_t len = (std::size_t{body[at]} << 8) | body[at + 1];
                EXPECT_EQ(std::string(
                              body.begin() + static_cast<long>(at) + 2, body.begin() + static_cast<long>(at + 2 + len)),
                    codes[next].str())
                    << c.what;
                at += 2 + len;
            }
            // The walk must end exactly at the end of the body, so bytes beyond the counted codes
            // fail: 13 codes of six end at 12 + 13 x 8 = 116.
            EXPECT_EQ(at, body.size()) << c.what;
        }
        // Catches codes missing at the end of the list, which the comparisons inside the loop
        // would not reach.
        EXPECT_EQ(next, c.codes) << c.what;
    }
}

}  // namespace
