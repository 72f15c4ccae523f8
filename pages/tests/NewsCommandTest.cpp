// The news link's command and the paging rule every title list shares: the
// numbers a page hands over, read as atol reads them and held to 32 bits,
// and the box of a page before the first or after the last.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "pages/NewsCommand.h"
#include "platform/EventLoop.h"
#include "platform/desktop/Backend.h"
#include "platform/desktop/HeadlessBackend.h"

// Runs three functions over tables of literal input: ReadPageNumber turns text into a number,
// ParseNewsCommand splits a link into class and id, and TakeRequestedPage returns a page, or 0
// together with a message box. The first two tests need no set-up. The third installs a headless
// back end so that it can read the boxes back, and takes it out again at its end.
TEST(NewsCommand, NumbersReadAsAtolAndHeldToThirtyTwoBits)
{
    // Reading stops at the first character that does not fit: "0x10" gives 0, not 16, and "- 5"
    // gives 0 because the sign must touch its digits. The two longest rows overflow 64 bits as
    // well, so a wider integer alone would not hold them.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"3", 3},
        {"  \t12abc", 12},
        {"+7", 7},
        {"-1", -1},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999999999", INT32_MIN},
        {"99999999999999999999999999999999999999", INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadPageNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NewsCommand, LinksGiveClassAndIdAndAMissingPieceReadsZero)
{
    const struct {
        const char* command;
        bool isNews;
        int32_t newsClass, newsId;
    } cases[] = {
        {"$NEWS_102_901", true, 102, 901},
        {"$news_102_77", true, 102, 77},
        {"$NeWs_103_5_extra", true, 103, 5},
        {"$NEWS_102", true, 102, 0},
        {"$NEWS_", true, 0, 0},
        {"$NEWS__9", true, 0, 9},
        {"$NEWS_X_Y", true, 0, 0},
        {"$NEWS_-4_-8", true, -4, -8},
        {"$NEWS_102_99999999999", true, 102, INT32_MAX},
        {"$NEWS", false, 0, 0},
        {"$NEWSX102_1", false, 0, 0},
        {"NEWS_102_1", false, 0, 0},
        {"$FUN_ZCGLQ", false, 0, 0},
    };
    for (const auto& c : cases) {
        // No row expects -7, so finding it afterwards proves that a refused command leaves the
        // output untouched.
        TNewsCommand out{-7, -7};
        EXPECT_EQ(ParseNewsCommand(c.command, &out), c.isNews) << c.command;
        if (c.isNews) {
            EXPECT_EQ(out.newsClass, c.newsClass) << c.command;
            EXPECT_EQ(out.newsId, c.newsId) << c.command;
        } else {
            EXPECT_EQ(out.newsClass, -7) << c.command;
            EXPECT_EQ(out.newsId, -7) << c.command;
        }
        // The output may be null: the call then only answers whether the command is a news link.
        EXPECT_EQ(ParseNewsCommand(c.command, nullptr), c.isNews) << c.command;
    }
}

TEST(NewsCommand, APageBeforeTheFirstOrAfterTheLastShowsOnlyTheBox)
{
    InitEventLoop();
    auto backend = std::make_unique<THeadlessBackend>();
    // The back end is moved away on the next line; this pointer stays good until
    // SetDesktopBackend(nullptr).
    THeadlessBackend* headless = backend.get();
    SetDesktopBackend(std::move(backend));

    // "-2147483649" is held to the smallest 32-bit value and stays negative; wrapped, it would
    // turn into 2147483647 and pass as a page.
    const struct {
        const char* value;
        int32_t page;
        const char* box;
    } cases[] = {
        {"3", 3, nullptr},
        {" 12 ", 12, nullptr},
        {"0", 0, "已到首页"},
        {"", 0, "已到首页"},
        {"abc", 0, "已到首页"},
        {"-1", 0, "已到末页"},
        {"-2147483649", 0, "已到末页"},
    };
    for (const auto& c : cases) {
        const std::size_t before = headless->Boxes().size();
        EXPECT_EQ(TakeRequestedPage(c.value), c.page) << c.value;
        if (c.box == nullptr) {
            EXPECT_EQ(headless->Boxes().size(), before) << c.value;
            continue;
        }
        ASSERT_EQ(headless->Boxes().size(), before + 1) << c.value;
        const TMessageBoxRequest& box = headless->Boxes().back();
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.caption, "提示信息");
        EXPECT_EQ(box.flags, 0x30u);
        EXPECT_EQ(box.timeoutMs, 0u);
    }
    SetDesktopBackend(nullptr);
}
