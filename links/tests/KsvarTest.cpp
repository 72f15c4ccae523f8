// The data-centre store: defaults, held codes, the news lists replaced whole,
// the stock-news and recommendation matches, and readers that hold copies
// while the worker replaces a class.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "links/Ksvar.h"

namespace {

CLSNewsTitlesData Title(uint32_t id, const char* title)
{
    CLSNewsTitlesData t;
    t.id = id;
    t.title = title;
    t.date = "2012-01-05";
    return t;
}

std::vector<uint32_t> Ids(const std::vector<CLSNewsTitlesData>& v)
{
    std::vector<uint32_t> out;
    for (const auto& t : v)
        out.push_back(t.id);
    return out;
}

TEST(Ksvar, FreshStore)
{
    const CKSVar s;
    EXPECT_EQ(s.m_nEdition.load(), -1);
    EXPECT_EQ(s.m_nDemo.load(), 0u);
    EXPECT_EQ(s.m_cAdvice.load(), '0');
    EXPECT_EQ(s.m_nMinDate.load(), 0u);
    for (uint32_t cls : CKSVar::kNewsClasses)
        EXPECT_EQ(s.GetNewsVersion(cls), 0u);
    EXPECT_EQ(s.GetCodeCount(), 0);
    EXPECT_TRUE(s.GetCodes().empty());
    EXPECT_EQ(s.GetNewsTitleCount(), 0);
    EXPECT_TRUE(s.GetPortfolios().empty());
    EXPECT_TRUE(s.GetRecommendedCodes().empty());
}

TEST(Ksvar, NewsVersionSlots)
{
    CKSVar s;
    EXPECT_EQ(CKSVar::NewsVersionSlot(500), 0);
    EXPECT_EQ(CKSVar::NewsVersionSlot(107), 13);
    EXPECT_EQ(CKSVar::NewsVersionSlot(601), 8);
    EXPECT_EQ(CKSVar::NewsVersionSlot(606), -1);
    s.SetNewsVersion(605, 42);
    s.SetNewsVersion(606, 7);  // no slot: kept nowhere
    EXPECT_EQ(s.GetNewsVersion(605), 42u);
    EXPECT_EQ(s.GetNewsVersion(606), 0u);
}

TEST(Ksvar, HeldCodes)
{
    CKSVar s;
    s.AddCode(600001);
    s.AddCode(2);
    s.AddCode(600001);  // held already
    EXPECT_EQ(s.GetCodes(), (std::vector<AnsiString>{"600001", "2"}));
    EXPECT_TRUE(s.HasCode(2));
    s.RemoveCode(600001);
    EXPECT_FALSE(s.HasCode(600001));
    EXPECT_EQ(s.GetCodeCount(), 1);
    s.ClearCodes();
    EXPECT_EQ(s.GetCodeCount(), 0);
}

TEST(Ksvar, TitlesOfOneClassAreReplacedOthersKept)
{
    CKSVar s;
    s.ReplaceNewsTitles(100, {Title(1, "a"), Title(2, "b")});
    s.ReplaceNewsTitles(101, {Title(1, "x")});
    s.ReplaceNewsTitles(100, {Title(5, "c"), Title(3, "d"), Title(4, "e")});
    EXPECT_EQ(Ids(s.GetNewsTitles(100, false)), (std::vector<uint32_t>{5, 3, 4}));
    EXPECT_EQ(Ids(s.GetNewsTitles(100, true)), (std::vector<uint32_t>{5}));
    EXPECT_EQ(Ids(s.GetNewsTitles(101, false)), (std::vector<uint32_t>{1}));
    EXPECT_EQ(s.GetNewsTitles(101, false)[0].newsClass, 101);
    EXPECT_FALSE(s.FindNewsTitle(100, 1).has_value());
    s.ReplaceNewsTitles(100, {});
    EXPECT_TRUE(s.GetNewsTitles(100, false).empty());
    EXPECT_EQ(s.GetNewsTitleCount(), 1);
}

TEST(Ksvar, NewsDetailReachesTheFirstMatchOnly)
{
    CKSVar s;
    s.ReplaceNewsTitles(102, {Title(9, "t1"), Title(8, "t2"), Title(9, "t3")});
    EXPECT_EQ(s.UpdateNewsDetail(102, 9, "body", "", "2012-02-01", 0, -3, 1), 0);
    EXPECT_EQ(s.UpdateNewsDetail(103, 9, "x", "", "", 0, 0, 0), -1);
    const auto t = s.FindNewsTitle(102, 9);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->title, "t1");
    EXPECT_EQ(t->content, "body");
    EXPECT_EQ(t->flag, -3);
    EXPECT_EQ(t->hasArchive, 1);
    EXPECT_EQ(s.GetNewsTitles(102, false)[2].content, "");
}

TEST(Ksvar, StockNewsMatchTrimsTheStoredCodeOnly)
{
    CKSVar s;
    CLSStockNewsData a;
    a.id = 1;
    a.code = " 600001\t";
    a.title = "A";
    CLSStockNewsData b;
    b.id = 2;
    b.code = "600001";
    b.title = "B";
    CLSStockNewsData a2 = a;
    a2.code = "600001";
    a2.title = "A2";  // same code and id as a: replaces it
    s.MergeStockNews({a, b});
    s.MergeStockNews({a2});
    EXPECT_EQ(s.GetStockNewsTitles("600001"), "BA2");
    EXPECT_EQ(s.GetStockNewsTitles(" 600001"), "");
    EXPECT_EQ(s.UpdateStockNewsDetail("600001", 2, "c", "2012-01-01"), 0);
    EXPECT_EQ(s.UpdateStockNewsDetail("600001", 3, "c", "2012-01-01"), -1);
    s.RemoveStockNews("600001", 2);
    EXPECT_EQ(s.GetStockNewsTitles("600001"), "A2");
    EXPECT_TRUE(CKSVar::CodeEqualsIgnoreCase("sh600001", "SH600001"));
    EXPECT_FALSE(CKSVar::CodeEqualsIgnoreCase("600001", "600001 "));
}

CLSStockNewsData Item(uint32_t id, const std::string& code, const std::string& title)
{
    CLSStockNewsData n;
    n.id = id;
    n.code = code;
    n.title = title;
    return n;
}

// What a merge must give, item by item as the reply is read: remove every
// held match, append.
void MergeOneByOne(std::vector<CLSStockNewsData>& held, const std::vector<CLSStockNewsData>& items)
{
    for (const CLSStockNewsData& item : items) {
        std::erase_if(held,
            [&](const CLSStockNewsData& h) { return h.id == item.id && CKSVar::StockNewsCodeMatches(h.code, item.code); });
        held.push_back(item);
    }
}

using Row = std::tuple<uint32_t, std::string, std::string>;  // id, code, title

std::vector<Row> Rows(const std::vector<CLSStockNewsData>& v)
{
    std::vector<Row> out;
    out.reserve(v.size());
    for (const auto& n : v)
        out.emplace_back(n.id, n.code.str(), n.title.str());
    return out;
}

TEST(Ksvar, StockNewsMergeKeepsTheItemByItemRule)
{
    // Few ids and codes that match each other in every way the rule knows:
    // blanks and controls around a held code, ASCII case, a GBK code whose
    // trail byte is a lower-case letter, and given codes with blanks, which
    // match nothing held.
    const std::vector<std::string> codes = {"600001", " 600001", "600001\t", "sh600001", "SH600001 ", "sH600001",
        "\xC6\x61", "\xC6\x41", "", " "};
    std::mt19937 random(20240102);
    CKSVar s;
    std::vector<CLSStockNewsData> want;
    int title = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<CLSStockNewsData> items(random() % 12);
        for (auto& item : items)
            item = Item(random() % 3, codes[random() % codes.size()], std::to_string(title++));
        s.MergeStockNews(items);
        MergeOneByOne(want, items);
        ASSERT_EQ(Rows(s.GetStockNews()), Rows(want)) << "round " << round;
    }
}

TEST(Ksvar, StockNewsMergeOf100000Items)
{
    // Held: 100,000 items, every third with its code in blanks and lower case.
    // The reply: 99,000 items, the even ones replacing the held item of
    // their position, the odd ones new; then 1,000 that repeat the first
    // thousand new ones.
    auto code = [](uint32_t i, bool held) {
        char text[16];
        std::snprintf(text, sizeof text, held && i % 3 == 0 ? " sh%06u\t" : "SH%06u", i % 1000);
        return std::string(text);
    };
    std::vector<CLSStockNewsData> held;
    for (uint32_t i = 0; i < 100000; ++i)
        held.push_back(Item(i, code(i, true), "h" + std::to_string(i)));
    std::vector<CLSStockNewsData> reply;
    for (uint32_t k = 0; k < 99000; ++k)
        reply.push_back(k % 2 == 0 ? Item(k, code(k, false), "r" + std::to_string(k))
                                   : Item(200000 + k, "000001", "n" + std::to_string(k)));
    for (uint32_t r = 0; r < 1000; ++r)
        reply.push_back(Item(200000 + 2 * r + 1, "000001", "again" + std::to_string(r)));
    ASSERT_EQ(reply.size(), 100000u);

    std::vector<Row> want;
    for (uint32_t i = 0; i < 100000; ++i)
        if (i % 2 == 1 || i >= 99000)
            want.emplace_back(held[i].id, held[i].code.str(), held[i].title.str());
    for (uint32_t k = 0; k < 100000; ++k)
        if (k % 2 == 0 || k >= 2000)
            want.emplace_back(reply[k].id, reply[k].code.str(), reply[k].title.str());

    CKSVar s;
    s.MergeStockNews(std::move(held));
    s.MergeStockNews(std::move(reply));
    EXPECT_TRUE(Rows(s.GetStockNews()) == want);
}

TEST(Ksvar, RecommendedCodesSortedAndDistinct)
{
    CKSVar s;
    std::vector<CLSRecommendedData> r(3);
    r[0].code = "600001";
    r[1].code = "000002";
    r[2].code = "600001";
    s.ReplaceDayRecommended(r);
    EXPECT_EQ(s.GetRecommendedCodes(), (std::vector<AnsiString>{"000002", "600001"}));
    // The quote subscription appends them behind the codes it already has.
    std::vector<AnsiString> codes{"600001"};
    s.GetRecommendedCodes(codes);
    EXPECT_EQ(codes, (std::vector<AnsiString>{"600001", "000002", "600001"}));
    s.ReplaceDayRecommended({});
    EXPECT_TRUE(s.GetRecommendedCodes().empty());
}

// A reader copying a class while the worker replaces it sees a whole list,
// old or new, and holds nothing the worker frees.
TEST(Ksvar, ReadersSeeWholeListsWhileTheWorkerReplaces)
{
    CKSVar s;
    std::atomic<bool> torn{false};
    std::thread worker([&] {
        for (uint32_t round = 0; round < 300; ++round) {
            std::vector<CLSNewsTitlesData> v;
            for (uint32_t i = 0; i < 20; ++i)
                v.push_back(Title(round * 100 + i, "title text long enough to be on the heap"));
            s.ReplaceNewsTitles(104, std::move(v));
        }
    });
    for (int i = 0; i < 300; ++i) {
        const auto titles = s.GetNewsTitles(104, false);
        if (!titles.empty() && titles.size() != 20)
            torn = true;
        for (std::size_t k = 1; k < titles.size(); ++k)
            if (titles[k].id != titles[0].id + k)
                torn = true;
    }
    worker.join();
    EXPECT_FALSE(torn.load());
    EXPECT_EQ(s.GetNewsTitles(104, false).size(), 20u);
}

}  // namespace
