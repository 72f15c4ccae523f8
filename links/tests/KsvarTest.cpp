// The data-centre store: defaults, held codes, the news lists replaced whole,
// the stock-news and recommendation matches, and readers that hold copies
// while the worker replaces a class.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
