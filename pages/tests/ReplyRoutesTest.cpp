// The reply table of the page switcher: which page on show takes which
// stored data-centre reply, and as which of its reactions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pages/PageSwitcher.h"
#include "pages/ReplyRoutes.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"

namespace {

// A page that writes each reaction it is asked for into the test's log.
class ReactingPage : public TForm, public IPageForm {
public:
    // Row and log are kept by reference, so both must outlive the page. The panel is owned here
    // and is destroyed before the form base it was built on.
    ReactingPage(const TPageRow& row, std::vector<std::string>& log)
        : m_row(row), m_log(log), m_panel(std::make_unique<TPanel>(this))
    {
    }
    TForm& Form() override { return *this; }
    TPanel& FormPanel() override { return *m_panel; }
    // Loading and scripts leave no line in the log, so what a test reads there comes from the
    // reactions below.
    void LoadPage(const AnsiString&, int) override { }
    int RunScript(const AnsiString&) override { return 1; }
    void UpdateNewsListData() override { Log("UpdateNewsListData"); }
    void UpdateNewsContentData() override { Log("UpdateNewsContentData"); }
    // The flag goes into the line, so an expected "UpdatePortfolioStats 1" checks the argument as
    // well as the call.
    void UpdatePortfolioStats(int flag) override { Log("UpdatePortfolioStats " + std::to_string(flag)); }
    void UpdateRecommendedData() override { Log("UpdateRecommendedData"); }
    void UpdateCompanyNews(int flag) override { Log("UpdateCompanyNews " + std::to_string(flag)); }

private:
    // The row's page id comes first, so a reply taken by the wrong page differs from the expected
    // line even when the reaction is the same.
    void Log(const std::string& what) { m_log.push_back(std::to_string(m_row.pageId) + " " + what); }
    const TPageRow& m_row;
    std::vector<std::string>& m_log;
    std::unique_ptr<TPanel> m_panel;
};

struct ReplyRoutes : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        SetDesktopBackend(std::make_unique<THeadlessBackend>());
        main = std::make_unique<TForm>();
        content = std::make_unique<TPanel>(main.get());
        switcher.SetHost({main.get(), content.get(), [](int32_t) {}, [](int32_t) {}});
        // No page is registered in this fixture, so the switcher gets its pages from here, each
        // writing into the one shared log.
        switcher.SetFallbackFactory([this](const TPageRow& row, TForm*) -> std::unique_ptr<IPageForm> {
            return std::make_unique<ReactingPage>(row, log);
        });
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, which would end log before switcher. Pages refer
        // to log, so they are released here while it still exists.
        switcher.ReleaseAll();
        ProcessMessages();
        content.reset();
        main.reset();
        // The back end goes last, after the panel and the form that were created under it.
        SetDesktopBackend(nullptr);
    }
    std::vector<std::string> Deliver(uint32_t message, int32_t newsClass)
    {
        // Drops what earlier replies or the showing of a page wrote, so the result holds this
        // reply's reactions alone.
        log.clear();
        const int32_t id = DeliverReply(switcher, message, newsClass);
        EXPECT_EQ(id, ReplyPageId(switcher, message, newsClass));
        // Checks one direction only: no taker means no reaction. A page id with an empty log
        // passes here and is caught by the caller's comparison.
        if (id == kNoReplyPage) {
            EXPECT_TRUE(log.empty());
        }
        return log;
    }

    std::unique_ptr<TForm> main;
    std::unique_ptr<TPanel> content;
    CPageSwitcher switcher;
    std::vector<std::string> log;
};

TEST_F(ReplyRoutes, NoPageOnShowTakesNothing)
{
    // Class 101 with 3101 does have a taker in the table below, page 0, so the empty result here
    // comes from no page being on show.
    for (uint32_t message : {3101u, 3102u, 3103u, 3105u, 3108u})
        EXPECT_EQ(Deliver(message, 101), std::vector<std::string>{}) << message;
}

TEST_F(ReplyRoutes, ThePageOnShowTakesOnlyTheRepliesOfItsKind)
{
    using Lines = std::vector<std::string>;
    const struct {
        int32_t shown;
        uint32_t message;
        int32_t newsClass;
        Lines taken;
    } cases[] = {
        // News lists and articles: the page of the class, nobody else.
        {kPageJrsd, 3101, 100, {"2 UpdateNewsListData"}},
        {kPageJrsd, 3102, 100, {"2 UpdateNewsContentData"}},
        {kPageJrsd, 3101, 102, {}},
        {kPageCzcl, 3101, 101, {"0 UpdateNewsListData"}},
        {kPageLsch, 3102, 107, {"1 UpdateNewsContentData"}},
        {kPageXxrs, 3101, 106, {"8 UpdateNewsListData"}},
        {kPageHdjlb, 3101, 603, {"3 UpdateNewsListData"}},
        {kPageHdjlb, 3102, 604, {"3 UpdateNewsContentData"}},
        {kPageHdjlb, 3101, 605, {}},
        // The stock page's company news is class 102 too, shown its own way.
        {kPageStock, 3101, 102, {"-2 UpdateCompanyNews 1"}},
        {kPageStock, 3102, 102, {"-2 UpdateNewsContentData"}},
        {kPageStock, 3101, 101, {}},
        // A failed reply names class 0: nobody.
        {kPageDjbg, 3101, 0, {}},
        // Replies of no class: the strategy page's and the stock page's own.
        {kPageCzcl, 3103, 0, {"0 UpdatePortfolioStats 1"}},
        {kPageCzcl, 3105, 0, {"0 UpdateRecommendedData"}},
        {kPageCzcl, 3108, 0, {}},
        {kPageStock, 3108, 0, {"-2 UpdateRecommendedData"}},
        {kPageStock, 3105, 0, {}},
        {kPageAsset, 3103, 0, {}},
        {kPageCzcl, 3106, 0, {}},
    };
    for (const auto& c : cases) {
        // One switcher serves the whole table and neighbouring rows repeat a page, so showing the
        // page already on show must succeed too. A failed showing ends the test, since the reply
        // would meet the wrong page.
        ASSERT_TRUE(switcher.ShowPage(c.shown));
        EXPECT_EQ(Deliver(c.message, c.newsClass), c.taken)
            << "page " << c.shown << " reply " << c.message << " class " << c.newsClass;
    }
}

}  // namespace
